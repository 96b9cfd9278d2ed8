// Test servers of the offline cases: a server on 127.0.0.1 that accepts every connection and
// reads its request but does not answer (a captive portal, a dead proxy) until it is told to, and
// an address whose port nothing listens on.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quvo::app::testing {

class HoldingHttpServer {
 public:
  // Make it once the application object exists.
  HoldingHttpServer() : server_(std::make_unique<QTcpServer>()) {
    if (!server_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("cannot listen on 127.0.0.1");
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) serve(socket);
    });
  }
  ~HoldingHttpServer() {
    for (auto& [socket, path] : held_) {
      if (socket) socket->abort();
    }
  }

  // "http://127.0.0.1:<port>/"
  QString root() const { return QString("http://127.0.0.1:%1/").arg(server_->serverPort()); }
  // Requests received (held or answered) and connections accepted.
  int requests() const { return requests_; }
  int connections() const { return connections_; }
  int held() const { return static_cast<int>(held_.size()); }

  // From now on every request is answered: a path ending in config.json with `catalogue`, any
  // other with 404. The held requests are answered first.
  void answer(QByteArray catalogue) {
    catalogue_ = std::move(catalogue);
    auto held = std::move(held_);
    held_.clear();
    for (auto& [socket, path] : held) {
      if (socket) respond(socket, path);
    }
  }

 private:
  void serve(QTcpSocket* socket) {
    ++connections_;
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      if (!buffer->contains("\r\n\r\n")) return;
      const QList<QByteArray> words = buffer->left(buffer->indexOf("\r\n")).split(' ');
      buffer->clear();
      const QString path = words.size() > 1 ? QString::fromLatin1(words[1]) : QString();
      ++requests_;
      if (catalogue_) {
        respond(socket, path);
      } else {
        held_.emplace_back(socket, path);
      }
    });
  }

  void respond(QTcpSocket* socket, const QString& path) {
    const bool found = path.endsWith("/config.json");
    const QByteArray body = found ? *catalogue_ : QByteArray("<html>Not Found</html>");
    socket->write("HTTP/1.1 " + QByteArray(found ? "200 OK" : "404 Not Found") +
                  "\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

  std::unique_ptr<QTcpServer> server_;
  std::optional<QByteArray> catalogue_;
  std::vector<std::pair<QPointer<QTcpSocket>, QString>> held_;
  int requests_ = 0;
  int connections_ = 0;
};

// "http://127.0.0.1:<port>/" for a port that was free a moment ago and that nothing listens on.
inline QString closedPortRoot() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("cannot listen on 127.0.0.1");
  const quint16 port = probe.serverPort();
  probe.close();
  return QString("http://127.0.0.1:%1/").arg(port);
}

}  // namespace quvo::app::testing
