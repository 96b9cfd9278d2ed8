#include "utilitys/firmware/firmware_http.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace quvo::app::firmware {

namespace {

// Reply properties: the failure text of a request ended by its answer limit, and whether the
// HTTP answer (headers) came.
constexpr const char* kTimedOut = "quvoTimedOut";
constexpr const char* kAnswered = "quvoAnswered";

QNetworkAccessManager& manager() {
  // Lives as long as the application object, and never past the program's end: its HTTP thread
  // is stopped before the libraries' static data goes, so that an exit with a request still open
  // does not take that thread down in the middle of the request.
  static QNetworkAccessManager* network = nullptr;
  if (network == nullptr) {
    network = new QNetworkAccessManager(QCoreApplication::instance());
    network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QObject::connect(network, &QObject::destroyed, [] { network = nullptr; });
    static const bool stopsAtExit = std::atexit([] { delete network; }) == 0;
    (void)stopsAtExit;
  }
  return *network;
}

QString seconds(int ms) { return QString::number(ms / 1000.0, 'g', 3) + " s"; }

std::optional<int> httpStatus(QNetworkReply* reply) {
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return std::nullopt;
  return status.toInt();
}

// Why a reply ended without its whole body, in words; empty when it did not.
QString failureText(QNetworkReply* reply) {
  const QVariant timedOut = reply->property(kTimedOut);
  if (timedOut.isValid()) return timedOut.toString();
  const QNetworkReply::NetworkError error = reply->error();
  const QString host = reply->url().host();
  // The request's transfer limit ends the reply itself.
  if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
    const int stall = reply->request().transferTimeout();
    return reply->property(kAnswered).toBool() ? "the transfer from " + host + " stopped for " + seconds(stall)
                                               : "no answer from " + host + " within " + seconds(stall);
  }
  // Errors of the connection itself; the HTTP status errors (a 404 page) are answers.
  if (error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError) return reply->errorString();
  return {};
}

QNetworkReply* get(const QString& address) {
  const QUrl url(address);
  if (!allowedFirmwareUrl(url)) throw HttpError("Refused address " + address.toStdString());
  const HttpLimits limits = httpLimits();
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(std::max(1, limits.stallMs));
  QNetworkReply* reply = manager().get(request);
  // The transfer limit restarts with every byte; the answer itself has a limit of its own, from
  // the start, so that a host that never answers (a name lookup or a connection that hangs, a
  // server that accepts and stays silent) ends the request in time.
  auto* answer = new QTimer(reply);
  answer->setSingleShot(true);
  QObject::connect(answer, &QTimer::timeout, reply, [reply, host = url.host(), limit = limits.answerMs] {
    if (reply->isFinished()) return;
    reply->setProperty(kTimedOut, "no answer from " + host + " within " + seconds(limit));
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, answer, [reply, answer] {
    reply->setProperty(kAnswered, true);
    answer->stop();
  });
  answer->start(std::max(1, limits.answerMs));
  return reply;
}

// The started request, or null with `result` failed.
QNetworkReply* startGet(const QString& address, const Future<HttpReply>& result) {
  try {
    return get(address);
  } catch (...) {
    result.fail(std::current_exception());
    return nullptr;
  }
}

}  // namespace

HttpLimits& httpLimits() {
  static HttpLimits limits;
  return limits;
}

bool allowedFirmwareUrl(const QUrl& url) {
  if (!url.isValid()) return false;
  if (url.scheme() == "https") return true;
  return url.scheme() == "http" && QHostAddress(url.host()) == QHostAddress(QHostAddress::LocalHost);
}

Future<HttpReply> httpGet(const QString& address) {
  Future<HttpReply> result;
  QNetworkReply* reply = startGet(address, result);
  if (reply == nullptr) return result;
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, result] {
    reply->deleteLater();
    const auto status = httpStatus(reply);
    const QString failure = failureText(reply);
    if (!status || !failure.isEmpty()) {
      // A body cut off by a limit or a broken connection is no answer either.
      result.fail(std::make_exception_ptr(HttpError((failure.isEmpty() ? reply->errorString() : failure).toStdString())));
      return;
    }
    const QByteArray body = reply->readAll();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && body.size() < announced.toLongLong()) {
      result.fail(std::make_exception_ptr(HttpError("the reply ended after " + std::to_string(body.size()) + " of " +
                                                    std::to_string(announced.toLongLong()) + " bytes")));
      return;
    }
    result.complete(HttpReply{*status, body});
  });
  return result;
}

Future<HttpReply> HttpDownload::start(const QString& address, Progress onChunk) {
  Future<HttpReply> result;
  QNetworkReply* reply = startGet(address, result);
  if (reply == nullptr) return result;
  reply_ = reply;
  auto body = std::make_shared<QByteArray>();
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, onChunk] {
    if (httpStatus(reply).value_or(0) != 200) return;
    body->append(reply->readAll());
    const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (onChunk) onChunk(body->size(), total > 0 ? total : 0);
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [abortReason = abortReason_, reply, body, result] {
    reply->deleteLater();
    if (*abortReason) {
      result.fail(std::make_exception_ptr(HttpError((*abortReason)->toStdString())));
      return;
    }
    const auto status = httpStatus(reply);
    if (status && *status != 200) {
      result.complete(HttpReply{*status, {}});
      return;
    }
    if (reply->error() != QNetworkReply::NoError) {
      const QString failure = failureText(reply);
      result.fail(std::make_exception_ptr(HttpError((failure.isEmpty() ? reply->errorString() : failure).toStdString())));
      return;
    }
    body->append(reply->readAll());
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && body->size() < announced.toLongLong()) {
      result.fail(std::make_exception_ptr(HttpError("the reply ended after " + std::to_string(body->size()) +
                                                    " of " + std::to_string(announced.toLongLong()) + " bytes")));
      return;
    }
    result.complete(HttpReply{status.value_or(200), *body});
  });
  return result;
}

void HttpDownload::abort(const QString& reason) {
  if (!reply_) return;
  *abortReason_ = reason;
  reply_->abort();
}

}  // namespace quvo::app::firmware
