#pragma once

// The per-device report decoder: checks every received report, joins the segments of a packet and
// hands each completed packet to the broadcast handler, the screen buffer or the oldest open
// waiter of its (report id, command, index).
//
// Locking: the decoder's own lock (`lock()`) is taken by whoever works on it: the report listener
// (blocking, on a HID reading thread) around join(), the screen-buffer pull around the
// screen-buffer functions, and a task of the runtime that hands over a held packet (see the rule
// below). Inside it the pending segments and the waiter table each have a small mutex of their
// own, never held together; a request registers its waiter under the waiter table's mutex alone
// (inside the writer's lock, report_codec/device_writer.h).

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>

#include "api/quvo_device/bytes/reusable_buffer.h"
#include "api/hid/device_id.h"
#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/report_codec/device_writer.h"
#include "api/quvo_device/report_codec/report_frame.h"
#include "api/runtime/deadlines.h"
#include "api/runtime/object_lock.h"
#include "api/runtime/runtime.h"

namespace quvo::device {

// The reply key: report id, command and index of a header; echo and status are not part of it.
struct WaiterKey {
  std::uint8_t report_id = 0;
  std::uint8_t cmd = 0;
  std::uint8_t index = 0;

  std::uint32_t value() const { return report_id | (cmd << 8) | (index << 16); }
  bool operator==(const WaiterKey&) const = default;
  // "(22, 11, 03)"
  std::string text() const;
};

struct WaiterKeyHash {
  std::size_t operator()(const WaiterKey& k) const noexcept { return k.value() * 0x9E3779B1u; }
};

using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

// A completed packet: the header of its last segment as received, and the joined payload.
struct Packet {
  HeaderBytes header{};
  ByteVec payload;

  std::uint8_t status() const { return static_cast<std::uint8_t>(header[5] >> 2); }
};

// Largest joined payload kept for one key while its last segment has not come.
inline constexpr std::size_t kMaxPendingPayload = 1u << 20;

namespace detail {
// State shared by the two ends of one waiter: a slot that the reader thread fills and whose
// waiting request it wakes itself (one resumption of the request's coroutine on its own loop).
struct WaiterState {
  std::mutex mutex;
  bool closed = false;     // the request stopped waiting
  bool sent = false;       // the packet is in the slot
  bool dropped = false;    // the sending end went without a packet
  bool timed_out = false;  // the deadline ended the wait
  // The request's writes were handed to another thread: the reply's time limit starts when they
  // are done, and a failed write ends the wait.
  bool awaits_writes = false;
  bool write_failed = false;
  std::optional<std::chrono::steady_clock::duration> limit;  // set while the request waits
  rt::Deadlines::Ticket ticket;
  std::optional<Packet> packet;
  std::function<void()> wake;  // set while the request waits; called once, outside the mutex
};
}  // namespace detail

// The decoder's end of a waiter. Dropping it without sending ends the request's wait ("rx Error").
class WaiterSender {
 public:
  explicit WaiterSender(std::shared_ptr<detail::WaiterState> s) : state_(std::move(s)) {}
  WaiterSender(WaiterSender&&) noexcept = default;
  WaiterSender& operator=(WaiterSender&&) noexcept;
  ~WaiterSender();

  bool is_open() const;
  // Hands the packet over; gives it back when the receiving end has gone meanwhile.
  std::optional<Packet> send(Packet packet);

 private:
  void drop();
  std::shared_ptr<detail::WaiterState> state_;
};

// The request's end of a waiter. Dropping it closes the waiter.
class WaiterReceiver {
 public:
  WaiterReceiver() = default;
  explicit WaiterReceiver(std::shared_ptr<detail::WaiterState> s) : state_(std::move(s)) {}
  WaiterReceiver(WaiterReceiver&&) noexcept = default;
  WaiterReceiver& operator=(WaiterReceiver&&) noexcept;
  ~WaiterReceiver();

  enum class Outcome { Value, Timeout, Dropped, WriteFailed };
  struct Result {
    Outcome outcome = Outcome::Timeout;
    std::optional<Packet> packet;
  };
  // Waits until the packet comes, the sending end is dropped, or `limit` passes. The waiter is
  // closed afterwards, whatever the outcome. A packet already there is taken without a wait.
  rt::Task<Result> wait(std::chrono::steady_clock::duration limit);

  // The request's writes run on another thread while the request already waits: its `limit`
  // starts when writes_done() says they succeeded, and a failure ends the wait (WriteFailed), so
  // the request is woken once, by whichever comes.
  void expect_writes();
  std::function<void(bool ok)> writes_done() const;

  void close();

 private:
  std::shared_ptr<detail::WaiterState> state_;
};

// Called with the device uuid and the broadcast payload (a view over a buffer of its own).
using BroadcastHandler = std::function<void(DeviceId, const RwBytes&)>;

// How the decoder tells the packets of a key apart. The protocol carries no sequence number, so
// the rule comes from how a device sends: the segments of one packet come back to back, within
// a few report intervals (`segment_follow`), while the rest of a packet that was lost or comes
// late is separated from its beginning by the reply time limit.
//
//  1. Normal: a segment of status 1 joins the key's unfinished packet; any other status completes
//     it, and the packet is handed over at once.
//  2. Stale: an unfinished packet whose next segment comes more than `segment_gap` after the one
//     before lost its rest: its segments are dropped whole ("Dropped unfinished packet: "). When
//     the request of a key times out while the key has an unfinished packet, that packet is kept
//     only while it is still arriving: dropped at once when its last segment is older than
//     `segment_follow`, else dropped when its next segment is.
//  3. Broken: a segment whose checksum fails loses its packet: the key's unfinished segments are
//     dropped whole ("Dropped packet with a lost segment: "), and the segments of the key that
//     follow it back to back (each within `segment_follow` of the one before) are its rest, up to
//     and including the first whose status is not 1, and are dropped too.
//  4. Lost track: after 2 or 3, or a packet dropped for its size, the key does not know where a
//     packet begins. A packet that completes then (a broadcast excepted) is held for
//     `segment_follow`: when another segment of the key follows right behind it, it was the
//     stray rest of an earlier packet and is dropped ("Dropped stray packet: "); when none
//     comes, it is handed over and the key is back on track.
// Only the key's own segments count: other keys, broadcasts and screen-buffer packets in between
// change nothing.
class ReportDecoder : public std::enable_shared_from_this<ReportDecoder> {
 public:
  ReportDecoder(DeviceId uuid, BroadcastHandler handler);
  ReportDecoder(const ReportDecoder&) = delete;
  ReportDecoder& operator=(const ReportDecoder&) = delete;

  DeviceId uuid() const { return uuid_; }

  // The decoder's own lock (see the file comment).
  rt::ObjectLock& lock() { return lock_; }

  // Checks one received report and joins it; may change `report` in place (checksum field
  // cleared, zero extension). Errors: BadReportHeaderLength, CrcError, BadReportLength (a length
  // field below 4). The caller holds lock().
  std::optional<ReportCodecError> join(ByteVec& report);

  // Delivers one completed packet. The caller holds lock().
  void dispatch_packet(Packet packet);

  // Appends a new waiter to the key's queue. Takes only the waiter table's own mutex, so a
  // request registers without waiting for the report listener.
  WaiterReceiver register_waiter(const WaiterKey& key);

  // A request of the key stopped waiting at its time limit (rule 2 above).
  void wait_timed_out(const WaiterKey& key);

  // Writes the requests of the device (see report_codec/device_writer.h).
  DeviceWriter& writer() { return writer_; }

  // Screen buffer (the caller holds lock()).
  void get_screen_buffer(ByteVec& out) const;
  void resize_screen_buffer(std::uint64_t len);
  // Places a screen-buffer packet's payload ([u32 address][bytes]) into the screen buffer.
  void place_screen(std::span<const std::uint8_t> payload);
  // The reply buffer of this device's screen pulls, reused from pull to pull.
  const std::shared_ptr<ReusableBuffer>& screen_reply() const { return screen_reply_; }
  const ByteVec& screen_buffer() const { return screen_buffer_; }

  // Number of keys with a joined-so-far packet (for tests).
  std::size_t pending_keys();

 private:
  using Clock = std::chrono::steady_clock;

  // One key's state (rules 1 to 4 in the class comment).
  struct KeyTrack {
    ByteVec bytes;             // payload of the unfinished packet's segments so far
    bool pending = false;      // an unfinished packet is joined
    bool orphaned = false;     // its request stopped waiting
    bool broken = false;       // the rest of a broken packet is still coming
    bool lost = false;         // the key lost track: completed packets are held
    Clock::time_point last{};  // arrival of the key's latest segment
    std::optional<Packet> held;
    Clock::time_point held_at{};
    bool idle() const { return !pending && !broken && !lost && !held; }
  };

  // The key's segment that arrived `now` follows what the key had: a held packet it comes right
  // behind is dropped, an unfinished packet it comes too late for is dropped. Under pending_mutex_.
  void follow(const WaiterKey& key, KeyTrack& track, Clock::time_point now);
  // Drops the key's unfinished packet; under pending_mutex_.
  static void drop_unfinished(KeyTrack& track, const char* why, const WaiterKey& key);
  // Holds a packet completed while its key lost track, and has it handed over once no segment
  // followed it; under pending_mutex_.
  void hold(KeyTrack& track, Packet packet, Clock::time_point now);
  // Hands over the held packets whose time came by `now`. The caller holds lock().
  void hand_over_held(Clock::time_point now);

  DeviceId uuid_;
  BroadcastHandler handler_;
  rt::ObjectLock lock_;

  std::mutex pending_mutex_;
  std::unordered_map<WaiterKey, KeyTrack, WaiterKeyHash> tracks_;
  // Keys with a held packet; changed under pending_mutex_ inside lock(), so that join() (under
  // lock()) looks at it without the mutex.
  std::atomic<std::size_t> held_{0};

  std::mutex waiters_mutex_;
  std::unordered_map<WaiterKey, std::deque<WaiterSender>, WaiterKeyHash> waiters_;

  DeviceWriter writer_;

  ByteVec screen_buffer_;
  std::optional<std::uint64_t> screen_limit_;  // the length last asked for
  std::shared_ptr<ReusableBuffer> screen_reply_ = std::make_shared<ReusableBuffer>();
};

// The reply-status line for a received segment, or "" for statuses without one.
std::string report_status_line(std::uint8_t status, std::uint8_t cmd, std::uint8_t index,
                               std::span<const std::uint8_t> report);

// "Report arrived: " / "Sending report: " body: "[header] [rest]"; the rest of a report of the
// lock, unlock and password commands is shown only by its length.
std::string report_text(std::span<const std::uint8_t> report);
// Appends the same text to `out`.
void append_report_text(std::string& out, std::span<const std::uint8_t> report);

// "Report arrived: " / "Sending report: " lines (Report lines): nothing is done when the sink does
// not keep them; otherwise the report is copied and its text is made once by the log's delivery
// thread, so the request path pays only for the copy.
void log_report_line(const char* prefix, std::span<const std::uint8_t> report);

// Commands whose reports are not logged when they arrive or are sent.
bool is_quiet_command(std::uint8_t c, bool arriving);

}  // namespace quvo::device
