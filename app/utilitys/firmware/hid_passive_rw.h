// A request/response reader over the raw reports of one device. Replies are matched to requests
// by order only: any input report of the device completes the oldest request still waiting.
//
//   auto reader = co_await HidPassiveRW::create(HidDevice(uuid));
//   std::optional<QByteArray> reply = co_await reader->request(frame, 2000);
//   reader->dispose();
//
// The bootloader exchange numbers no request, so a reader has its device to itself: one created
// while another reader of the device lives waits until that one is disposed (readers get the
// device in the order they were created). Frames go out in the order they were sent, one write
// at a time.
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

  // Waits until no other reader holds the device, then registers the reader's listener with the
  // library; fails with the library's error.
  static Future<std::shared_ptr<HidPassiveRW>> create(HidDevice device);
  // Whether a reader holds the device.
  static bool held(u128 uuid);
  ~HidPassiveRW();

  const HidDevice& device() const { return device_; }

  // Sends one report (report id first) without waiting for the send; it goes out after the
  // reports sent before it, also when the reader is let go before it went out.
  void send(const QByteArray& bytes);
  // One request and its reply: a report that came while no request waited answers none of them
  // and is dropped; then the frame is sent and its reply read.
  Future<std::optional<QByteArray>> request(const QByteArray& bytes, int timeoutMs = kDefaultTimeoutMs);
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
  void sendNext();
  // Lets the next reader have the device once this one is disposed and its frames went out.
  void releaseWhenSent();

  HidDevice device_;
  std::deque<std::shared_ptr<Signal>> pending_;
  std::deque<QByteArray> received_;
  std::deque<QByteArray> outbox_;
  bool sending_ = false;
  bool holding_ = false;
  std::optional<SafeCallback2U128VecU8> callback_;
  bool disposed_ = false;
  bool aborted_ = false;
};

}  // namespace quvo::app::firmware
