#include "api/quvo_device/report_codec/report_decoder.h"

#include <algorithm>

#include "api/log.h"
#include "api/runtime/call_order.h"

namespace quvo::device {

std::string WaiterKey::text() const {
  return "(" + hex_byte(report_id) + ", " + hex_byte(cmd) + ", " + hex_byte(index) + ")";
}

// ---- waiter ends ---------------------------------------------------------------------------

WaiterSender& WaiterSender::operator=(WaiterSender&& o) noexcept {
  if (this != &o) {
    drop();
    state_ = std::move(o.state_);
  }
  return *this;
}

WaiterSender::~WaiterSender() { drop(); }

void WaiterSender::drop() {
  if (!state_) return;
  std::function<void()> wake;
  {
    std::lock_guard held(state_->mutex);
    if (!state_->sent) {
      state_->dropped = true;
      wake = std::move(state_->wake);
    }
  }
  state_.reset();
  if (wake) wake();
}

bool WaiterSender::is_open() const {
  if (!state_) return false;
  std::lock_guard held(state_->mutex);
  return !state_->closed && !state_->sent;
}

std::optional<Packet> WaiterSender::send(Packet packet) {
  if (!state_) return packet;
  std::function<void()> wake;
  {
    std::lock_guard held(state_->mutex);
    if (state_->closed || state_->sent) return packet;
    state_->packet = std::move(packet);
    state_->sent = true;
    wake = std::move(state_->wake);
  }
  if (wake) wake();  // the waiting request resumes on its own loop
  return std::nullopt;
}

WaiterReceiver& WaiterReceiver::operator=(WaiterReceiver&& o) noexcept {
  if (this != &o) {
    close();
    state_ = std::move(o.state_);
  }
  return *this;
}

WaiterReceiver::~WaiterReceiver() { close(); }

void WaiterReceiver::close() {
  if (!state_) return;
  {
    std::lock_guard held(state_->mutex);
    state_->closed = true;
    state_->wake = nullptr;
  }
  state_.reset();
}

namespace {

// The outcome of a wait that ended; the caller holds the state's mutex.
WaiterReceiver::Result outcome_of(detail::WaiterState& state) {
  WaiterReceiver::Result result;
  if (state.sent) {
    result.outcome = WaiterReceiver::Outcome::Value;
    result.packet = std::move(state.packet);
  } else if (state.write_failed) {
    result.outcome = WaiterReceiver::Outcome::WriteFailed;
  } else if (state.dropped) {
    result.outcome = WaiterReceiver::Outcome::Dropped;
  } else {
    result.outcome = WaiterReceiver::Outcome::Timeout;
  }
  state.closed = true;
  return result;
}

// Arms the reply's time limit of a waiting request; the caller holds the state's mutex.
void arm_reply_limit(const std::shared_ptr<detail::WaiterState>& state) {
  // At the deadline the waiter closes, so a packet that comes later goes to the next waiter of
  // its key.
  state->deadline = std::chrono::steady_clock::now() + *state->limit;
  state->ticket = rt::Deadlines::instance().arm(*state->deadline, [state] {
    std::function<void()> wake;
    {
      std::lock_guard inner(state->mutex);
      if (state->sent || state->dropped || state->write_failed) return;
      state->timed_out = true;
      state->closed = true;
      wake = std::move(state->wake);
    }
    if (wake) wake();
  });
}

bool wait_over(const detail::WaiterState& state) { return state.sent || state.dropped || state.write_failed; }

}  // namespace

void WaiterReceiver::expect_writes() {
  if (!state_) return;
  std::lock_guard held(state_->mutex);
  state_->awaits_writes = true;
}

std::function<void(bool ok)> WaiterReceiver::writes_done() const {
  return [state = state_](bool ok) {
    if (!state) return;
    std::function<void()> wake;
    {
      std::lock_guard held(state->mutex);
      if (!state->awaits_writes || state->closed) return;
      state->awaits_writes = false;
      if (ok) {
        if (state->limit && !wait_over(*state)) arm_reply_limit(state);
        return;
      }
      if (wait_over(*state)) return;
      state->write_failed = true;
      state->closed = true;
      wake = std::move(state->wake);
    }
    if (wake) wake();
  };
}

rt::Task<WaiterReceiver::Result> WaiterReceiver::wait(std::chrono::steady_clock::duration limit) {
  Result result;
  if (!state_) {
    result.outcome = Outcome::Dropped;
    co_return result;
  }
  auto state = state_;
  {
    std::lock_guard held(state->mutex);
    if (wait_over(*state)) {
      result = outcome_of(*state);
      state_.reset();
      co_return result;
    }
  }
  auto executor = co_await asio::this_coro::executor;
  // A named awaitable: no temporary with a destructor may live inside a co_await expression.
  auto initiated = asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [state, executor, limit](auto handler) {
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        std::unique_lock held(state->mutex);
        if (wait_over(*state)) {
          held.unlock();
          asio::defer(executor, [resume]() mutable { (*resume)(); });
          return;
        }
        // Only the handler is captured (its executor is the request's): the wake fits in the
        // function object itself, without an allocation of its own.
        // A request of the shared runtime completed by a reading thread is resumed there (see
        // rt::ResumeHere), without a worker woken for it.
        state->wake = [resume] {
          auto on = asio::get_associated_executor(*resume);
          if (rt::runs_on(on, rt::Runtime::instance().io())) {
            std::function<void()> here = [resume] { (*resume)(); };
            if (rt::ResumeHere::offer(here)) return;
          }
          asio::post(on, [resume]() mutable { (*resume)(); });
        };
        state->limit = limit;
        // Writes still running on another thread arm the limit when they are done.
        if (!state->awaits_writes) arm_reply_limit(state);
      },
      asio::use_awaitable);
  co_await std::move(initiated);
  rt::Deadlines::Ticket ticket;
  {
    std::lock_guard held(state->mutex);
    result = outcome_of(*state);
    ticket = state->ticket;
  }
  rt::Deadlines::instance().disarm(ticket);
  state_.reset();
  co_return result;
}

// ---- log texts ------------------------------------------------------------------------------

void log_report_line(const char* prefix, std::span<const std::uint8_t> report) {
  log_bytes(prefix, report, &append_report_text);
}

bool is_quiet_command(std::uint8_t c, bool arriving) {
  return c == cmd::kTouchSensitivity || c == cmd::kHallValues || c == cmd::kScreenBuffer ||
         c == cmd::kLedStatus || (arriving && c == cmd::kBroadcast);
}

static void append_secret_header(std::string& out, std::span<const std::uint8_t> header) {
  const std::size_t from = out.size();
  append_hex_list(out, header);
  // "[21, 13, C5, 0A, …": byte i stands at 1 + 4 * i; bytes 2 and 3 are the checksum.
  for (std::size_t i = 2; i < 4 && i < header.size(); ++i) out.replace(from + 1 + 4 * i, 2, "**");
}

void append_report_text(std::string& out, std::span<const std::uint8_t> report) {
  const std::size_t head = std::min(report.size(), kHeaderSize);
  auto rest = report.subspan(head);
  const bool secret = report.size() > 6 && is_secret_command(report[6]);
  // One reservation for the whole text: the buffer grows at most once.
  out.reserve(out.size() + hex_list_size(head) + 1 + (secret ? 32 : hex_list_size(rest.size())));
  if (secret) {
    // The checksum is a sum over the payload: of a password it tells nearly as much as the
    // payload itself, so it is masked as the payload is.
    append_secret_header(out, report.first(head));
  } else {
    append_hex_list(out, report.first(head));
  }
  out.push_back(' ');
  if (secret) {
    out += '(';
    out += std::to_string(rest.size());
    out += " bytes)";
  } else {
    append_hex_list(out, rest);
  }
}

std::string report_text(std::span<const std::uint8_t> report) {
  std::string out;
  append_report_text(out, report);
  return out;
}

std::string report_status_line(std::uint8_t status, std::uint8_t c, std::uint8_t index,
                               std::span<const std::uint8_t> report) {
  if (status <= 0x02) return {};  // the statuses of an accepted report have no line
  const std::string ci = hex_byte(c) + " " + hex_byte(index);
  switch (status) {
    case 0x00:
    case 0x01:
    case 0x02: return {};
    case 0x03: return "UTF16LE string: " + ci;
    case 0x10: return "Index does not exist: " + ci;
    case 0x11: {
      // The report may be a secret one: then only its header is shown.
      std::string r = is_secret_command(c) ? report_text(report) : hex_list(report);
      return "Data length too long: " + ci + " max len " + r;
    }
    case 0x12: return "Data length too short: " + ci;
    case 0x13: return "Data mismatch: " + ci;
    case 0x14: return "Alignment error: " + ci;
    case 0x3C: {
      std::string r = is_secret_command(c) ? report_text(report) : hex_list(report);
      return "CRC error: " + ci + " " + r;
    }
    case 0x3D: return "Data length too long: " + ci;
    case 0x3E: return "Index cannot be written: " + ci;
    case 0x3F: return "Cmd does not exist: " + ci;
    default: return "Unknown status: " + hex_byte(c) + " " + hex_byte(status);
  }
}

// ---- decoder --------------------------------------------------------------------------------

ReportDecoder::ReportDecoder(DeviceId uuid, BroadcastHandler handler)
    : uuid_(uuid), handler_(std::move(handler)) {}

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration limit_of(const rt::Limit& limit) {
  return std::chrono::duration_cast<Clock::duration>(limit.load());
}

bool is_broadcast(const HeaderBytes& header) { return header[1] == 0 && header[6] == cmd::kBroadcast; }

}  // namespace

namespace {

// The request still waited at `at` (one that timed out since then counts until its deadline).
bool waiting_at(detail::WaiterState& state, Clock::time_point at) {
  std::lock_guard held(state.mutex);
  if (state.sent || state.dropped || state.write_failed) return false;
  if (state.timed_out) return state.deadline && *state.deadline > at;
  return !state.closed;
}

bool is_requested_command(std::uint8_t c) { return c != cmd::kBroadcast && c != cmd::kScreenBuffer; }

}  // namespace

// ---- waiter table queries --------------------------------------------------------------------

bool ReportDecoder::requested(const WaiterKey& key) {
  std::lock_guard held(waiters_mutex_);
  return waiters_.count(key) != 0;
}

template <class Visit>
void ReportDecoder::visit_open_waiters(const WaiterKey& key, Visit visit) {
  std::lock_guard held(waiters_mutex_);
  auto it = waiters_.find(key);
  if (it == waiters_.end()) return;
  for (const WaiterSender& sender : it->second) {
    const WaiterPtr& state = sender.state();
    if (!state) continue;
    std::lock_guard inner(state->mutex);
    if (state->closed || state->sent) continue;
    if (!visit(state)) return;
  }
}

ReportDecoder::WaiterPtr ReportDecoder::reply_target(const WaiterKey& key, std::optional<Clock::time_point> by) {
  WaiterPtr target, first_open;
  visit_open_waiters(key, [&](const WaiterPtr& state) {
    if (by && state->registered > *by) return false;  // the queue is in the order of registration
    if (!state->reply_lost) {
      target = state;
      return false;
    }
    if (!first_open) first_open = state;
    return true;
  });
  return target ? target : first_open;
}

bool ReportDecoder::registered_after(const WaiterKey& key, Clock::time_point at) {
  bool found = false;
  visit_open_waiters(key, [&](const WaiterPtr& state) {
    found = state->registered > at;
    return !found;
  });
  return found;
}

ReportDecoder::Waiting ReportDecoder::waiting(const WaiterKey& key, Clock::time_point now) {
  Waiting out;
  visit_open_waiters(key, [&](const WaiterPtr& state) {
    if (state->reply_lost) return true;
    ++out.count;
    // A limit that is not running yet (its writes are still going out) ends later than this.
    const auto end = state->deadline ? *state->deadline
                                     : now + (state->limit ? *state->limit : limit_of(rt::timing().reply));
    out.first_end = std::min(out.first_end, end);
    return true;
  });
  return out;
}

void ReportDecoder::mark_reply_lost(const WaiterPtr& waiter) {
  if (!waiter) return;
  std::lock_guard held(waiter->mutex);
  waiter->reply_lost = true;
}

// ---- joining rule ----------------------------------------------------------------------------

void ReportDecoder::drop_unfinished(KeyTrack& track, const char* why, const WaiterKey& key) {
  log_message(why + key.text());
  track.bytes.clear();
  track.bytes.shrink_to_fit();
  track.pending = false;
  track.owner.reset();
}

void ReportDecoder::lose_track(const WaiterKey& key, KeyTrack& track) {
  if (is_requested_command(key.cmd) && requested(key)) ++track.strays;
}

bool ReportDecoder::continues(const WaiterKey& key, const KeyTrack& track, Clock::time_point at) {
  const auto gap = at - track.last;
  if (gap <= limit_of(rt::timing().segment_follow)) return true;
  if (track.owner) return waiting_at(*track.owner, at);
  // Nobody waited for it when it began: a request registered since then waits for a reply that
  // begins after its registration, not for this packet's rest.
  return gap <= limit_of(rt::timing().segment_gap) && !registered_after(key, track.began);
}

void ReportDecoder::begin_packet(const WaiterKey& key, KeyTrack& track, std::span<const std::uint8_t> payload,
                                 Clock::time_point at) {
  track.bytes.assign(payload.begin(), payload.end());
  track.pending = true;
  track.began = at;
  track.last = at;
  track.owner = is_requested_command(key.cmd) ? reply_target(key, at) : nullptr;
}

void ReportDecoder::lost_segment(Clock::time_point at, std::optional<Claim> claim) {
  bool claimed_pending = false;  // the key the segment names had an unfinished packet
  for (auto it = tracks_.begin(); it != tracks_.end();) {
    const WaiterKey& key = it->first;
    KeyTrack& track = it->second;
    if (track.pending && key.cmd != cmd::kBroadcast) {
      WaiterPtr owner = track.owner;
      const bool named = claim && claim->key == key;
      drop_unfinished(track, "Dropped packet with a lost segment: ", key);
      track.last = at;
      if (key.cmd == cmd::kScreenBuffer) {
        track.skip_rest = true;
        if (named) claim.reset();  // dealt with
      } else {
        mark_reply_lost(owner);
        lose_track(key, track);  // its rest may still come
        if (named) claimed_pending = true;
      }
    }
    it = track.idle() ? tracks_.erase(it) : std::next(it);
  }
  if (!claim || claim->key.cmd == cmd::kBroadcast) return;
  if (claim->key.cmd == cmd::kScreenBuffer) {
    if (claim->status != 1) return;  // a whole screen packet: nothing of it follows
    KeyTrack& track = tracks_[claim->key];
    track.skip_rest = true;
    track.last = at;
    return;
  }
  if (!requested(claim->key)) return;
  // A lone segment: the reply of the oldest request that waited when it was read (a reply cannot
  // begin before its request registered). Said to be a whole packet, nothing of it follows.
  if (!claimed_pending) mark_reply_lost(reply_target(claim->key, at));
  if (claim->status != 1) return;
  // More follows: its rest comes back to back, or later as a stray.
  KeyTrack& track = tracks_[claim->key];
  track.skip_rest = true;
  track.last = at;
  if (!claimed_pending) ++track.strays;
}

void ReportDecoder::hold(const WaiterKey& key, KeyTrack& track, Packet packet, Clock::time_point now) {
  if (track.held.empty()) ++held_keys_;
  track.held.push_back(std::move(packet));
  settle(key, track, now);
  if (track.idle()) tracks_.erase(key);
}

void ReportDecoder::settle(const WaiterKey& key, KeyTrack& track, Clock::time_point now) {
  if (track.held.empty()) return;
  const Waiting w = waiting(key, now);
  // More packets than requests that wait for one: the first ones are rests of lost packets, one
  // for each packet the key lost.
  while (track.lost() && track.held.size() > w.count) {
    log_message("Dropped stray packet: " + key.text());
    track.held.pop_front();
    --track.strays;
    if (track.held.empty()) {
      --held_keys_;
      return;
    }
  }
  std::vector<Packet> out;
  if (!track.lost()) {
    release(track, out);  // no rest can come any more
  } else {
    const auto margin = limit_of(rt::timing().segment_follow);
    track.latest_release = w.first_end - margin;
    const auto due = std::min(track.last + limit_of(rt::timing().segment_gap), track.latest_release);
    if (due <= now) {
      release(track, out);
    } else {
      wake_at(due);
    }
  }
  for (Packet& p : out) dispatch_packet(std::move(p));
}

void ReportDecoder::release(KeyTrack& track, std::vector<Packet>& out) {
  --held_keys_;
  for (Packet& p : track.held) out.push_back(std::move(p));
  track.held.clear();
  track.strays = 0;  // back on track
  track.latest_release = Clock::time_point::max();
}

void ReportDecoder::wake_at(Clock::time_point when) {
  if (wake_armed_ && *wake_armed_ <= when) return;  // an earlier task looks again then
  wake_armed_ = when;
  // Handed over by the next report of the device, or else by a task of the runtime under the
  // decoder's lock. (A decoder that nobody shares has it handed over by its next report only.)
  rt::Deadlines::instance().arm(when, [weak = weak_from_this()] {
    auto decoder = weak.lock();
    if (!decoder) return;
    rt::Runtime::instance().spawn([](std::shared_ptr<ReportDecoder> d) -> rt::Task<void> {
      auto held = co_await d->lock().async_lock(rt::ObjectLock::Mode::Write);
      d->wake_armed_.reset();
      d->hand_over_held(Clock::now());
    }(std::move(decoder)));
  });
}

void ReportDecoder::hand_over_held(Clock::time_point now) {
  if (held_keys_ == 0) return;
  const auto quiet = limit_of(rt::timing().segment_gap);
  std::vector<Packet> out;
  std::optional<Clock::time_point> next;
  for (auto it = tracks_.begin(); it != tracks_.end();) {
    KeyTrack& track = it->second;
    if (!track.held.empty()) {
      const auto due = std::min(track.last + quiet, track.latest_release);
      if (due <= now) {
        release(track, out);
      } else {
        next = next ? std::min(*next, due) : due;
      }
    }
    it = track.idle() ? tracks_.erase(it) : std::next(it);
  }
  if (next) wake_at(*next);
  for (Packet& p : out) dispatch_packet(std::move(p));
}

std::optional<ReportCodecError> ReportDecoder::join(ByteVec& report) { return join(report, Clock::now()); }

std::optional<ReportCodecError> ReportDecoder::join(ByteVec& report, Clock::time_point read_at) {
  const bool ours = !report.empty() && (report[0] == kReportIdShort || report[0] == kReportIdLong);
  if (report.size() < kHeaderSize) {
    log_message("Bad Report Header Length " + std::to_string(report.size()));
    if (ours) lost_segment(read_at, std::nullopt);
    return ReportCodecError{ReportCodecError::BadReportHeaderLength, report.size()};
  }
  if (!ours) return std::nullopt;
  const std::uint8_t report_id = report[0];
  const WaiterKey key{report_id, report[6], report[7]};
  const std::uint8_t status = status_of(report);
  const std::uint8_t echo = report[1];
  if (echo != 0 && echo != kEchoHost) {
    // Not a report of this protocol as it stands: dropped without a line, but it may have been a
    // segment of a packet that is being joined.
    lost_segment(read_at, Claim{key, status});
    return std::nullopt;
  }

  // Held packets whose time came go first, in the order of arrival.
  hand_over_held(read_at);

  HeaderBytes header;
  std::copy_n(report.begin(), kHeaderSize, header.begin());

  if (echo == kEchoHost) {
    const std::uint16_t received = static_cast<std::uint16_t>(report[2] | (report[3] << 8));
    report[2] = 0;
    report[3] = 0;
    if (report_checksum(report) != received) {
      if (is_secret_command(report[6]))
        log_message("CRC error, broken packet: " + report_text(report));
      else
        log_message("CRC error, broken packet: " + hex_list(report));
      lost_segment(read_at, Claim{key, status});
      return ReportCodecError{ReportCodecError::CrcError, 0};
    }
  }

  const std::size_t len = len_of(report);
  if (len < 4) {
    log_message("Bad Report Length " + std::to_string(report.size()));
    lost_segment(read_at, Claim{key, status});
    return ReportCodecError{ReportCodecError::BadReportLength, len};
  }
  if (report.size() < len + 4) {
    log_message("Bad Report Length " + std::to_string(report.size()));
    report.resize(len + 4, 0);
  }

  if (const std::string line = report_status_line(status, key.cmd, key.index, report); !line.empty())
    log_message(line);

  const std::span<const std::uint8_t> payload(report.data() + kHeaderSize, len - 4);
  const bool screen = key.cmd == cmd::kScreenBuffer;

  auto it = tracks_.find(key);
  if (it == tracks_.end()) {
    // The normal path: nothing of the key is pending, held or lost.
    if (status == 1) {
      begin_packet(key, tracks_[key], payload, read_at);
      return std::nullopt;
    }
    if (screen) {
      // A whole screen-buffer packet in one report goes into the screen buffer from the report
      // itself: no packet is built for it.
      place_screen(payload);
      return std::nullopt;
    }
    dispatch_packet(Packet{header, ByteVec(payload.begin(), payload.end())});
    return std::nullopt;
  }

  KeyTrack& track = it->second;
  if (track.skip_rest) {
    if (read_at - track.last <= limit_of(rt::timing().segment_follow)) {
      // The rest of a packet that lost a segment (rules 2 and 6).
      track.last = read_at;
      if (status != 1) {
        track.skip_rest = false;
        log_message("Dropped stray packet: " + key.text());
        if (track.lost()) {
          --track.strays;  // that rest came
          settle(key, track, read_at);
        }
        if (track.idle()) tracks_.erase(it);
      }
      return std::nullopt;
    }
    // Its rest did not come back to back: a screen key begins something new, a reply key holds
    // what completes until the rest came (rule 4).
    track.skip_rest = false;
  }
  if (track.pending && !continues(key, track, read_at)) {
    drop_unfinished(track, "Dropped unfinished packet: ", key);
    lose_track(key, track);
  }
  track.last = read_at;
  if (status == 1) {
    if (!track.pending) {
      begin_packet(key, track, payload, read_at);
    } else if (track.bytes.size() + payload.size() > kMaxPendingPayload) {
      WaiterPtr owner = track.owner;
      drop_unfinished(track, "Packet too large, dropped: ", key);
      lose_track(key, track);
      mark_reply_lost(owner);
    } else {
      track.bytes.insert(track.bytes.end(), payload.begin(), payload.end());
    }
    return std::nullopt;
  }
  Packet packet;
  packet.header = header;
  packet.payload = std::move(track.bytes);
  track.bytes = ByteVec{};
  track.pending = false;
  track.owner.reset();
  packet.payload.insert(packet.payload.end(), payload.begin(), payload.end());
  if (track.lost() && !screen && !is_broadcast(header)) {
    hold(key, track, std::move(packet), read_at);
    return std::nullopt;
  }
  if (track.idle()) tracks_.erase(it);
  dispatch_packet(std::move(packet));
  return std::nullopt;
}

void ReportDecoder::place_screen(std::span<const std::uint8_t> payload) {
  if (payload.size() < 4) {
    log_message("Failed to fill screen buffer: " + ReportCodecError{ReportCodecError::BadScreenBuffer, 0}.text());
    return;
  }
  const std::uint64_t addr = std::uint64_t(payload[0]) | (std::uint64_t(payload[1]) << 8) |
                             (std::uint64_t(payload[2]) << 16) | (std::uint64_t(payload[3]) << 24);
  std::uint64_t n = payload.size() - 4;
  if (addr > screen_buffer_.size()) {
    log_message("Failed to fill screen buffer: " + ReportCodecError{ReportCodecError::BadScreenBuffer, 0}.text());
    return;
  }
  // The buffer grows only up to the length that was asked for.
  const std::uint64_t limit = screen_limit_ ? *screen_limit_ : kMaxPendingPayload;
  const std::uint64_t room = addr < limit ? limit - addr : 0;
  n = std::min(n, room);
  if (addr + n > screen_buffer_.size()) screen_buffer_.resize(addr + n, 0);
  std::copy_n(payload.begin() + 4, n, screen_buffer_.begin() + static_cast<std::ptrdiff_t>(addr));
}

void ReportDecoder::dispatch_packet(Packet packet) {
  const std::uint8_t echo = packet.header[1];
  const std::uint8_t c = packet.header[6];
  if (echo == 0 && c == cmd::kBroadcast) {
    RwBytes broadcast = RwBytes::from_vec(std::move(packet.payload));
    if (handler_) handler_(uuid_, broadcast);
    return;
  }
  if (c == cmd::kScreenBuffer) {
    place_screen(packet.payload);
    return;
  }

  const WaiterKey key{packet.header[0], c, packet.header[7]};
  std::optional<WaiterSender> chosen;
  {
    std::lock_guard held(waiters_mutex_);
    auto it = waiters_.find(key);
    if (it == waiters_.end()) {
      log_message("No waiter list found for: " + hex_byte(c));
      return;
    }
    auto& queue = it->second;
    while (!queue.empty() && !queue.front().is_open()) queue.pop_front();
    // The oldest open waiter, unless its reply broke on the way and a later one still waits for
    // its own (the device answers a key's requests in order; it sends no broken reply again).
    const auto awaits_own_reply = [](const WaiterSender& waiter) {
      const auto& state = waiter.state();
      std::lock_guard inner(state->mutex);
      return !state->closed && !state->sent && !state->reply_lost;
    };
    auto pick = queue.begin();
    if (pick != queue.end() && !awaits_own_reply(*pick)) {
      auto later = std::find_if(std::next(pick), queue.end(), awaits_own_reply);
      if (later != queue.end()) pick = later;
    }
    if (pick != queue.end()) {
      chosen.emplace(std::move(*pick));
      queue.erase(pick);
    }
  }
  if (!chosen) {
    log_message("No waiter found");
    return;
  }
  if (auto back = chosen->send(std::move(packet))) {
    ByteVec header(back->header.begin(), back->header.end());
    const bool secret = is_secret_command(c);
    if (secret) std::fill_n(header.begin() + 2, 2, std::uint8_t{0});  // the checksum, as in report_text
    RwBytes hdr = RwBytes::from_vec(std::move(header));
    const std::string payload = secret ? "(" + std::to_string(back->payload.size()) + " bytes)"
                                       : dec_list(back->payload);
    log_message("tx send Error: (HidReportHeader { bytes: " + hdr.debug_string() + " }, " + payload +
                ")");
  }
}

WaiterReceiver ReportDecoder::register_waiter(const WaiterKey& key) {
  auto state = std::make_shared<detail::WaiterState>();
  state->registered = Clock::now();
  {
    std::lock_guard held(waiters_mutex_);
    waiters_[key].emplace_back(state);
  }
  return WaiterReceiver(std::move(state));
}

void ReportDecoder::get_screen_buffer(ByteVec& out) const { out = screen_buffer_; }

void ReportDecoder::resize_screen_buffer(std::uint64_t len) {
  screen_buffer_.resize(len, 0);
  screen_limit_ = len;
}

std::size_t ReportDecoder::pending_keys() {
  auto held = lock().lock(rt::ObjectLock::Mode::Read);
  return static_cast<std::size_t>(
      std::count_if(tracks_.begin(), tracks_.end(), [](const auto& entry) { return entry.second.pending; }));
}

}  // namespace quvo::device
