// The program's HTTP client (firmware catalogue and images, application updates): one network
// manager for the whole program, redirects that never leave HTTPS, addresses limited to HTTPS
// (plain HTTP only to 127.0.0.1), and a time limit on every request.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "bridge/future.h"

class QNetworkReply;

namespace quvo::app::firmware {

// A request that got no HTTP answer, or an image that broke off.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether the program may fetch from this address.
bool allowedFirmwareUrl(const QUrl& url);

// The time limits of every request: the HTTP answer (status line and headers) must come within
// `answerMs` of the start, name lookup and connection included; after that the transfer may go
// `stallMs` without a byte. A request past either limit fails with HttpError.
struct HttpLimits {
  int answerMs = 10000;
  int stallMs = 20000;
};
// The limits of the requests started from now on (tests shorten them).
HttpLimits& httpLimits();

struct HttpReply {
  int status = 0;
  QByteArray body;
};

// GET of a text body: the reply whatever its HTTP status; fails with HttpError when no HTTP answer
// came (address refused, transport error, time limit) or the body broke off.
Future<HttpReply> httpGet(const QString& address);

// A streamed GET. `onChunk` gets the bytes so far and the announced length (0 when none) after
// every chunk. The future answers the status and, for 200, the whole body; it fails with
// HttpError when the transfer breaks off or ends before its announced length.
class HttpDownload {
 public:
  using Progress = std::function<void(qint64 received, qint64 total)>;
  Future<HttpReply> start(const QString& address, Progress onChunk);
  // Ends the transfer; the future fails with `reason`.
  void abort(const QString& reason);

 private:
  QPointer<QNetworkReply> reply_;
  std::shared_ptr<std::optional<QString>> abortReason_ = std::make_shared<std::optional<QString>>();
};

}  // namespace quvo::app::firmware
