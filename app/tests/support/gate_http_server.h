// A server on 127.0.0.1 with fixed answers by path, that holds the answer of one path until it
// is released: a test sees what a page does while a download is under way.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <utility>

#include "support/local_http_server.h"

namespace quvo::app::testing {

class GateHttpServer : public LocalHttpServer {
 public:
  void route(const QString& path, int status, QByteArray body) { routes_[path] = {status, std::move(body)}; }
  void hold(const QString& path) { heldPath_ = path; }
  bool holding() const { return !held_.isNull(); }
  int hits(const QString& path) const { return hits_.value(path, 0); }
  void release() {
    heldPath_.clear();
    if (held_) respond(held_, heldAt_);
    held_.clear();
  }

 protected:
  void onRequest(QTcpSocket* socket, const QString& path) override {
    hits_[path] += 1;
    if (path == heldPath_) {
      held_ = socket;
      heldAt_ = path;
      return;
    }
    respond(socket, path);
  }

 private:
  void respond(QTcpSocket* socket, const QString& path) {
    const auto answer = routes_.value(path, {404, "<html>Not Found</html>"});
    socket->write("HTTP/1.1 " + QByteArray::number(answer.first) + (answer.first == 200 ? " OK" : " Error") +
                  "\r\nContent-Length: " + QByteArray::number(answer.second.size()) +
                  "\r\nConnection: close\r\n\r\n" + answer.second);
    socket->disconnectFromHost();
  }

  QHash<QString, std::pair<int, QByteArray>> routes_;
  QHash<QString, int> hits_;
  QString heldPath_;
  QPointer<QTcpSocket> held_;
  QString heldAt_;
};

}  // namespace quvo::app::testing
