#pragma once

// The per-device report decoder: checks every received report, joins the segments of a packet and
// hands each completed packet to the broadcast handler, the screen buffer or the oldest open
// waiter of its (report id, command, index).
//
// Locking: the decoder's own lock (`lock()`) is taken by whoever works on it: the report listener
// (blocking, on a HID reading thread) around join(), the screen-buffer pull around the
// screen-buffer functions, and a task of the runtime that hands over a held packet (see the rule
// below). The joining state of the keys is touched only under it. The waiter table has a small
// mutex of its own: a request registers its waiter under that mutex alone (inside the writer's
// lock, report_codec/device_writer.h), so it never waits for the report listener.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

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
  // The decoder found the request's reply broken on the way (a segment it could not read, or a
  // packet too large): nothing the device sends later is this request's own reply.
  bool reply_lost = false;
  // When the request registered: a reply to it cannot begin before.
  std::chrono::steady_clock::time_point registered{};
  std::optional<std::chrono::steady_clock::duration> limit;  // set while the request waits
  std::optional<std::chrono::steady_clock::time_point> deadline;  // set once the limit runs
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

  const std::shared_ptr<detail::WaiterState>& state() const { return state_; }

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

// How the decoder tells the packets of a key apart. The protocol carries no sequence number; what
// the decoder knows is the requests that wait for each key (registered before their reports are
// written, each with its registration time and reply limit), when each report was read from the
// device, and the segments' statuses. Times below are read times; only a key's own segments count
// for its gaps; "back to back" is within `segment_follow` of the key's segment before.
//
//  1. Joining: a segment of status 1 joins the key's unfinished packet, any other status
//     completes it, and the packet is handed over at once. A reply cannot begin before its request
//     registered: an unfinished packet is for the oldest waiting request of the key that registered
//     before its first segment was read. It takes the key's next segment however late it comes
//     while that request still waits, and only back to back once it stopped waiting. A packet that
//     began while nobody waited takes it within `segment_gap` of the segment before, and only back
//     to back once a request of the key registered after the packet began. Otherwise it is dropped
//     whole ("Dropped unfinished packet: "), the key loses track of it (4), and the segment begins
//     a new packet.
//  2. Unreadable segment (checksum wrong, length field below 4, an echo byte other than 0 and
//     0x13, fewer than 8 bytes): its key and status are not sure. Every unfinished packet
//     (broadcasts aside) is dropped whole ("Dropped packet with a lost segment: "), its key loses
//     track of it and the request it was for is marked: its reply broke. A segment that names a
//     requested key without an unfinished packet counts as the reply of the oldest unmarked
//     request of the key that waited when it was read: that request is marked. A segment that
//     says more follows (status 1) has its rest dropped: the key's segments that come back to back
//     behind it, up to the first one that is not status 1 ("Dropped stray packet: "); when that
//     rest does not come back to back, the key loses track of it (4). A segment that says it is a
//     whole packet, and names no unfinished packet, leaves its key on track.
//  3. A packet larger than kMaxPendingPayload is dropped ("Packet too large, dropped: "); its key
//     loses track of it and its request is marked.
//  4. Lost track: the key counts the packets whose rest may still come, each as one packet of its
//     own (a stray) before the replies that follow it. While the count is not zero, the packets
//     that complete are held. While they outnumber the key's waiting unmarked requests, the first
//     is a stray: dropped ("Dropped stray packet: "), and the count goes down by one. Once the
//     count is zero the held packets are handed over in order at once; otherwise they are handed
//     over in order once the key has been quiet for `segment_gap` after its latest segment, and at
//     the latest `segment_follow` before the reply limit of its first waiting request ends, and
//     the key is back on track.
//  5. A completed packet goes to the oldest waiting request of its key whose reply did not
//     break, else to the oldest waiting one.
//  6. Broadcasts are never held and never lose track. Screen-buffer packets are never held: a
//     screen key whose unfinished packet an unreadable segment dropped, or whose unreadable
//     segment said more follows (status 1), drops its next segments up to the first one that is
//     not status 1 when they come back to back (that packet's rest); every other screen packet
//     is placed at once.
//
// What these rules cannot tell apart, since no segment says which packet it belongs to:
//  - a late packet's rest and the reply to a request written right behind it, when both come back
//    to back: two requests of one key at once whose first reply lost its tail give the first
//    request its head joined to the second's reply;
//  - a stray and the reply of the request waiting for its own, when that reply comes more than
//    `segment_gap` behind the stray or never: the stray is handed over to that request;
//  - an unreadable segment naming a key for which two requests wait: the oldest is marked, so
//    when the segment was not its reply, the two replies go to each other's requests;
//  - an unreadable report between the segments of a reply, of any key: it may be one of them, so
//    the reply is dropped rather than handed over short;
//  - an unreadable segment whose status field itself was damaged.
class ReportDecoder : public std::enable_shared_from_this<ReportDecoder> {
 public:
  ReportDecoder(DeviceId uuid, BroadcastHandler handler);
  ReportDecoder(const ReportDecoder&) = delete;
  ReportDecoder& operator=(const ReportDecoder&) = delete;

  DeviceId uuid() const { return uuid_; }

  // The decoder's own lock (see the file comment).
  rt::ObjectLock& lock() { return lock_; }

  // Checks one received report, read from the device at `read_at`, and joins it; may change
  // `report` in place (checksum field cleared, zero extension). Errors: BadReportHeaderLength,
  // CrcError, BadReportLength (a length field below 4). The caller holds lock().
  std::optional<ReportCodecError> join(ByteVec& report, std::chrono::steady_clock::time_point read_at);
  // The same for a report read just now.
  std::optional<ReportCodecError> join(ByteVec& report);

  // Delivers one completed packet. The caller holds lock().
  void dispatch_packet(Packet packet);

  // Appends a new waiter to the key's queue. Takes only the waiter table's own mutex, so a
  // request registers without waiting for the report listener.
  WaiterReceiver register_waiter(const WaiterKey& key);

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

  // Number of keys with a joined-so-far packet (for tests; takes lock()).
  std::size_t pending_keys();

 private:
  using Clock = std::chrono::steady_clock;
  using WaiterPtr = std::shared_ptr<detail::WaiterState>;

  // One key's joining state (rules 1 to 6 in the class comment).
  struct KeyTrack {
    ByteVec bytes;             // payload of the unfinished packet's segments so far
    bool pending = false;      // an unfinished packet is joined
    WaiterPtr owner;           // the request the unfinished packet is for; none: nobody waited
    Clock::time_point began{};  // read time of the unfinished packet's first segment
    Clock::time_point last{};  // read time of the key's latest segment
    // Rule 4: rests of packets the key lost that may still come; while there are any, completed
    // packets are held.
    std::size_t strays = 0;
    std::deque<Packet> held;
    Clock::time_point latest_release = Clock::time_point::max();  // rule 4's bound by a reply limit
    bool skip_rest = false;    // rules 2 and 6: the rest of a broken packet is on its way
    bool lost() const { return strays != 0; }
    bool idle() const { return !pending && !lost() && held.empty() && !skip_rest; }
  };

  // What an unreadable segment said of itself (it cannot be trusted).
  struct Claim {
    WaiterKey key;
    std::uint8_t status = 0;
  };

  // The waiting requests of a key that may still get a reply of their own (open, reply not
  // broken), and when the first of their reply limits ends.
  struct Waiting {
    std::size_t count = 0;
    Clock::time_point first_end = Clock::time_point::max();
  };

  // Rule 1: the unfinished packet takes a segment read at `at`.
  bool continues(const WaiterKey& key, const KeyTrack& track, Clock::time_point at);
  // Begins the key's unfinished packet with a status-1 segment.
  void begin_packet(const WaiterKey& key, KeyTrack& track, std::span<const std::uint8_t> payload,
                    Clock::time_point at);
  static void drop_unfinished(KeyTrack& track, const char* why, const WaiterKey& key);
  // The key lost track of one packet whose rest may still come (a key nobody ever asked for has
  // nothing to protect).
  void lose_track(const WaiterKey& key, KeyTrack& track);
  // Rule 2.
  void lost_segment(Clock::time_point at, std::optional<Claim> claim);
  // Rule 4: a packet completed while its key lost track.
  void hold(const WaiterKey& key, KeyTrack& track, Packet packet, Clock::time_point now);
  // Rule 4: drops the held strays that are known to be strays, and hands over what is left once
  // no stray can come any more (or arms the hand-over).
  void settle(const WaiterKey& key, KeyTrack& track, Clock::time_point now);
  // Hands over the held packets whose time came by `now`.
  void hand_over_held(Clock::time_point now);
  // Takes the key's held packets out (the key is back on track) and appends them to `out`.
  void release(KeyTrack& track, std::vector<Packet>& out);
  // Has hand_over_held run by a task of the runtime at `when`.
  void wake_at(Clock::time_point when);

  // Waiter table queries (each under the table's mutex).
  bool requested(const WaiterKey& key);
  // Calls `visit` with the state of each open waiter of the key, in the order of registration,
  // under the table's mutex and the state's own, until it answers false.
  template <class Visit>
  void visit_open_waiters(const WaiterKey& key, Visit visit);
  // The waiter a packet of the key would go to now (rule 5), or none; with `by`, only a request
  // registered by then.
  WaiterPtr reply_target(const WaiterKey& key, std::optional<Clock::time_point> by = std::nullopt);
  // A request of the key that still waits registered after `at`.
  bool registered_after(const WaiterKey& key, Clock::time_point at);
  Waiting waiting(const WaiterKey& key, Clock::time_point now);
  // Marks the request whose reply broke.
  static void mark_reply_lost(const WaiterPtr& waiter);

  DeviceId uuid_;
  BroadcastHandler handler_;
  rt::ObjectLock lock_;

  // Under lock().
  std::unordered_map<WaiterKey, KeyTrack, WaiterKeyHash> tracks_;
  std::size_t held_keys_ = 0;  // keys with held packets
  std::optional<Clock::time_point> wake_armed_;  // the earliest hand-over task armed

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
