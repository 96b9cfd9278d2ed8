#include "utilitys/firmware/hid_passive_rw.h"

#include <QTimer>

#include <algorithm>

#include "bridge/core_lib.h"
#include "bridge/modules.h"
#include "utilitys/firmware/async.h"

namespace quvo::app::firmware {

Future<Unit> delay(int ms) {
  Future<Unit> done;
  QTimer::singleShot(std::max(0, ms), [done] { done.complete(Unit{}); });
  return done;
}

Future<std::shared_ptr<HidPassiveRW>> HidPassiveRW::create(HidDevice device) {
  std::shared_ptr<HidPassiveRW> reader(new HidPassiveRW(device));
  std::weak_ptr<HidPassiveRW> weak = reader;
  reader->callback_ = utility::createSafeCallbackU128Vecu8([weak](u128, QByteArray report) {
    if (auto self = weak.lock()) self->arrived(std::move(report));
    return true;
  });
  co_await device.addReportListener(*reader->callback_);
  co_return reader;
}

HidPassiveRW::~HidPassiveRW() { dispose(); }

void HidPassiveRW::arrived(QByteArray report) {
  if (disposed_) return;
  received_.push_back(std::move(report));
  if (pending_.empty()) return;
  const auto oldest = pending_.front();
  pending_.pop_front();
  oldest->fired.complete(true);
}

void HidPassiveRW::send(const QByteArray& bytes) {
  pending_.push_back(std::make_shared<Signal>());
  try {
    device_.sendReport(bytes);  // a failed send shows only as a missing reply
  } catch (const std::exception&) {
  }
}

Future<std::optional<QByteArray>> HidPassiveRW::read(int timeoutMs) {
  Future<std::optional<QByteArray>> result;
  if (!received_.empty()) {
    QByteArray report = std::move(received_.front());
    received_.pop_front();
    result.complete(std::move(report));
    return result;
  }
  if (pending_.empty() || aborted_) {
    result.complete(std::nullopt);
    return result;
  }
  const std::shared_ptr<Signal> oldest = pending_.front();
  std::weak_ptr<HidPassiveRW> weak = weak_from_this();
  QTimer::singleShot(std::max(0, timeoutMs), [weak, oldest] {
    if (oldest->fired.isFinished()) return;
    if (auto self = weak.lock()) {
      auto& pending = self->pending_;
      pending.erase(std::remove(pending.begin(), pending.end(), oldest), pending.end());
    }
    oldest->fired.complete(false);
  });
  oldest->fired.then([weak, result](const Future<bool>& fired) {
    auto self = weak.lock();
    if (!self || !fired.result() || self->received_.empty()) {
      result.complete(std::nullopt);
      return;
    }
    // Taken before completing: the reader's owner resumes inside complete() and may read again.
    QByteArray report = std::move(self->received_.front());
    self->received_.pop_front();
    result.complete(std::move(report));
  });
  return result;
}

void HidPassiveRW::dispose() {
  if (disposed_ || !callback_) return;
  disposed_ = true;
  try {
    if (CoreLib::instance().isInitialized()) device_.removeReportListener(*callback_);
  } catch (const std::exception&) {
  }
}

void HidPassiveRW::abort() {
  aborted_ = true;
  auto pending = std::move(pending_);
  pending_.clear();
  for (const auto& signal : pending) signal->fired.complete(false);
}

}  // namespace quvo::app::firmware
