#include "utilitys/firmware/hid_passive_rw.h"

#include <QTimer>

#include <algorithm>
#include <map>

#include "base/console.h"
#include "bridge/core_lib.h"
#include "bridge/modules.h"
#include "utilitys/firmware/async.h"
#include "utilitys/firmware/bootloader_frame.h"

namespace quvo::app::firmware {

namespace {

// The devices a reader holds, with the readers waiting for each in the order they came.
std::map<u128, std::deque<Future<Unit>>>& holders() {
  static std::map<u128, std::deque<Future<Unit>>> held;
  return held;
}

Future<Unit> takeDevice(u128 uuid) {
  auto& held = holders();
  auto it = held.find(uuid);
  if (it == held.end()) {
    held.emplace(uuid, std::deque<Future<Unit>>{});
    return Future<Unit>::ready(Unit{});
  }
  Future<Unit> turn;
  it->second.push_back(turn);
  return turn;
}

void giveDeviceBack(u128 uuid) {
  auto& held = holders();
  auto it = held.find(uuid);
  if (it == held.end()) return;
  if (it->second.empty()) {
    held.erase(it);
    return;
  }
  Future<Unit> next = it->second.front();
  it->second.pop_front();
  // The next reader goes on from the event loop, not inside the disposal of this one.
  QTimer::singleShot(0, [next] { next.complete(Unit{}); });
}

}  // namespace

Future<Unit> delay(int ms) {
  Future<Unit> done;
  QTimer::singleShot(std::max(0, ms), [done] { done.complete(Unit{}); });
  return done;
}

bool HidPassiveRW::held(u128 uuid) { return holders().count(uuid) != 0; }

Future<std::shared_ptr<HidPassiveRW>> HidPassiveRW::create(HidDevice device) {
  co_await takeDevice(device.uuid());
  std::shared_ptr<HidPassiveRW> reader(new HidPassiveRW(device));
  reader->holding_ = true;  // given back when the reader is disposed, also on a failure below
  std::weak_ptr<HidPassiveRW> weak = reader;
  reader->callback_ = utility::createSafeCallbackU128Vecu8([weak](u128, QByteArray report) {
    if (auto self = weak.lock()) self->arrived(std::move(report));
    return true;
  });
  co_await device.addReportListener(*reader->callback_);
  co_return reader;
}

HidPassiveRW::~HidPassiveRW() {
  dispose();
  if (holding_) giveDeviceBack(device_.uuid());
}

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
  outbox_.push_back(bytes);
  if (!sending_) sendNext();
}

void HidPassiveRW::sendNext() {
  if (outbox_.empty()) {
    sending_ = false;
    releaseWhenSent();
    return;
  }
  sending_ = true;
  const QByteArray bytes = std::move(outbox_.front());
  outbox_.pop_front();
  // The reader lives until its last frame went out: a frame sent just before the reader is let go
  // (the restart into the firmware) is not lost.
  std::shared_ptr<HidPassiveRW> self = shared_from_this();
  try {
    // A failed send shows only as a missing reply.
    device_.sendReport(bytes).then([self](const auto&) { self->sendNext(); });
  } catch (const std::exception&) {
    sendNext();
  }
}

Future<std::optional<QByteArray>> HidPassiveRW::request(const QByteArray& bytes, int timeoutMs) {
  if (pending_.empty()) {
    for (const QByteArray& stray : received_) consolePrint("Dropped a report that answers no request: " + frame::hexBytes(stray));
    received_.clear();
  }
  send(bytes);
  return read(timeoutMs);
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
  if (disposed_) return;
  disposed_ = true;
  try {
    if (callback_ && CoreLib::instance().isInitialized()) device_.removeReportListener(*callback_);
  } catch (const std::exception&) {
  }
  releaseWhenSent();
}

void HidPassiveRW::releaseWhenSent() {
  if (!disposed_ || sending_ || !holding_) return;
  holding_ = false;
  giveDeviceBack(device_.uuid());
}

void HidPassiveRW::abort() {
  aborted_ = true;
  auto pending = std::move(pending_);
  pending_.clear();
  for (const auto& signal : pending) signal->fired.complete(false);
}

}  // namespace quvo::app::firmware
