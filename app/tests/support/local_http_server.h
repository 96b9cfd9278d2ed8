// A server on 127.0.0.1 on a free port that reads each request's head and hands its path on.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <stdexcept>

namespace quvo::app::testing {

class LocalHttpServer {
 public:
  // Make it once the application object exists: its sockets need the event loop.
  LocalHttpServer() : server_(std::make_unique<QTcpServer>()) {
    if (!server_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = server_->serverPort();
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) accept(socket);
    });
  }
  virtual ~LocalHttpServer() = default;
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // "http://127.0.0.1:<port>/"
  QString root() const { return QString("http://127.0.0.1:%1/").arg(port_); }
  // Connections accepted so far.
  int connections() const { return connections_; }
  // Refuses every connection from now on (as a server that is down), until listenAgain() takes
  // the same port back.
  void stopListening() { server_->close(); }
  void listenAgain() {
    if (!server_->listen(QHostAddress::LocalHost, port_)) throw std::runtime_error("cannot listen on 127.0.0.1 again");
  }

 protected:
  // A request whose head has arrived whole on `socket`; `path` is its request line's target.
  virtual void onRequest(QTcpSocket* socket, const QString& path) = 0;

 private:
  void accept(QTcpSocket* socket) {
    ++connections_;
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      if (!buffer->contains("\r\n\r\n")) return;
      const QList<QByteArray> words = buffer->left(buffer->indexOf("\r\n")).split(' ');
      buffer->clear();
      onRequest(socket, words.size() > 1 ? QString::fromLatin1(words[1]) : QString());
    });
  }

  std::unique_ptr<QTcpServer> server_;
  quint16 port_ = 0;
  int connections_ = 0;
};

}  // namespace quvo::app::testing
