#include "utilitys/firmware/firmware_http.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace quvo::app::firmware {

namespace {

QNetworkAccessManager& manager() {
  static QNetworkAccessManager* network = [] {
    auto* m = new QNetworkAccessManager;  // lives for the whole program run
    m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return m;
  }();
  return *network;
}

std::optional<int> httpStatus(QNetworkReply* reply) {
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return std::nullopt;
  return status.toInt();
}

QNetworkReply* get(const QString& address) {
  const QUrl url(address);
  if (!allowedFirmwareUrl(url)) throw HttpError("Refused address " + address.toStdString());
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  return manager().get(request);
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
    if (!status) {
      result.fail(std::make_exception_ptr(HttpError(reply->errorString().toStdString())));
      return;
    }
    result.complete(HttpReply{*status, reply->readAll()});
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
      result.fail(std::make_exception_ptr(HttpError(reply->errorString().toStdString())));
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
