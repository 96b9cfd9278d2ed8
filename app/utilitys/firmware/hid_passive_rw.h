// A request/response reader over the raw reports of one device. Replies are matched to requests
// by order only: any input report of the device completes the oldest request still waiting.
//
//   auto reader = co_await HidPassiveRW::create(HidDevice(uuid));
//   reader->send(frame);
//   std::optional<QByteArray> reply = co_await reader->read(2000);
//   reader->dispose();
#pragma once

#include <QByteArray>

#include <deque>
#include <memory>
#include <optional>

#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"

namespace quvo::app::firmware {

class HidPassiveRW : public std::enable_shared_from_this<HidPassiveRW> {
 public:
  static constexpr int kDefaultTimeoutMs = 2000;

  // Registers the reader's listener with the library; fails with the library's error.
  static Future<std::shared_ptr<HidPassiveRW>> create(HidDevice device);
  ~HidPassiveRW();

  const HidDevice& device() const { return device_; }

  // Sends one report (report id first) without waiting for the send.
  void send(const QByteArray& bytes);
  // The next report: one already received at once; none at once when no request waits;
  // otherwise the reply to the oldest request, or none after `timeoutMs`.
  Future<std::optional<QByteArray>> read(int timeoutMs = kDefaultTimeoutMs);
  // Removes the listener; the reader receives nothing more. Idempotent.
  void dispose();
  // The device went away: every waiting read ends at once with none, and so does every later
  // read that finds nothing received.
  void abort();
  bool aborted() const { return aborted_; }

  // Reports received that no read has taken yet.
  std::size_t unread() const { return received_.size(); }
  // The listener registered with the library.
  const SafeCallback2U128VecU8& callback() const { return *callback_; }

 private:
  struct Signal {
    Future<bool> fired;  // true: a report came; false: timed out or aborted
  };

  explicit HidPassiveRW(HidDevice device) : device_(device) {}
  void arrived(QByteArray report);

  HidDevice device_;
  std::deque<std::shared_ptr<Signal>> pending_;
  std::deque<QByteArray> received_;
  std::optional<SafeCallback2U128VecU8> callback_;
  bool disposed_ = false;
  bool aborted_ = false;
};

}  // namespace quvo::app::firmware
