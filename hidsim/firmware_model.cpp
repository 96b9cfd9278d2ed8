#include "firmware_model.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "bounded_record.h"

namespace quvo::hidsim {

namespace frame {

std::uint16_t checksum(const Bytes& report) {
  // The sum of the little-endian words but the checksum field (bytes 2 and 3), a lone last byte
  // as a low byte: word by word, then the field taken out again (modulo 2^32, as the sum runs).
  // Eight bytes at a time: the low bytes and the high bytes of four words gather in the 16-bit
  // lanes of two sums, folded into the total before a lane could overflow (255 adds of 255).
  static_assert(std::endian::native == std::endian::little);
  constexpr std::uint64_t kLanes = 0x00FF00FF00FF00FFull;
  const auto fold = [](std::uint64_t v) {
    return std::uint32_t((v & 0xFFFF) + ((v >> 16) & 0xFFFF) + ((v >> 32) & 0xFFFF) + (v >> 48));
  };
  const std::uint8_t* d = report.data();
  const std::size_t n = report.size();
  std::uint32_t sum = 0;
  std::size_t i = 0;
  while (i + 8 <= n) {
    std::uint64_t low = 0, high = 0;
    for (int k = 0; k < 255 && i + 8 <= n; ++k, i += 8) {
      std::uint64_t w;
      std::memcpy(&w, d + i, sizeof w);
      low += w & kLanes;
      high += (w >> 8) & kLanes;
    }
    sum += fold(low) + (fold(high) << 8);
  }
  for (; i + 1 < n; i += 2) sum += std::uint32_t(d[i]) | (std::uint32_t(d[i + 1]) << 8);
  if (i < n) sum += d[i];
  if (n > 2) sum -= d[2];
  if (n > 3) sum -= std::uint32_t(d[3]) << 8;
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

std::size_t report_size(std::uint8_t report_id) {
  return report_id == 0x21 ? 64 : report_id == 0x22 ? 1024 : 0;
}

std::vector<Bytes> encode(std::uint8_t report_id, std::uint8_t echo, std::uint8_t cmd,
                          std::uint8_t index, std::uint8_t last_status, const Bytes& payload,
                          std::size_t pad_to) {
  const std::size_t seg = report_id == 0x22 ? 1016 : 56;
  std::vector<Bytes> out;
  std::size_t offset = 0;
  do {
    const std::size_t n = std::min(seg, payload.size() - offset);
    const bool more = offset + n < payload.size();
    const std::uint16_t sta_len =
        static_cast<std::uint16_t>(((more ? 1u : last_status & 0x3Fu) << 10) | ((n + 4) & 0x3FF));
    Bytes r{report_id, echo, 0, 0, static_cast<std::uint8_t>(sta_len & 0xFF),
            static_cast<std::uint8_t>(sta_len >> 8), cmd, index};
    r.reserve(std::max(pad_to, 8 + n + 3));
    r.insert(r.end(), payload.begin() + static_cast<long>(offset),
             payload.begin() + static_cast<long>(offset + n));
    if (pad_to) r.resize(std::max(pad_to, r.size()), 0);
    while (r.size() % 4) r.push_back(0);
    const std::uint16_t crc = checksum(r);
    r[2] = static_cast<std::uint8_t>(crc & 0xFF);
    r[3] = static_cast<std::uint8_t>(crc >> 8);
    out.push_back(std::move(r));
    offset += n;
  } while (offset < payload.size());
  return out;
}

}  // namespace frame

namespace {

constexpr std::uint8_t kDisplayAssetsCmd = 0x20;

using Key = std::uint32_t;  // report id | cmd << 8 | index << 16
Key key_of(std::uint8_t rid, std::uint8_t cmd, std::uint8_t index) {
  return Key(rid) | (Key(cmd) << 8) | (Key(index) << 16);
}
std::uint16_t rc_key(std::uint8_t cmd, std::uint8_t index) {
  return static_cast<std::uint16_t>(cmd | (index << 8));
}

Bytes u32_le(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

}  // namespace

struct FirmwareModel::State {
  DeviceId device = 0;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;

  std::map<Key, Bytes> pending;  // segments joined so far
  std::deque<Request> requests;  // the last ones, up to the record bound
  std::size_t request_total = 0; // since the last clear_requests, those let go included
  std::size_t bad = 0;
  // Writes being answered now; once the model is retired (its end) no new one starts.
  std::size_t answering = 0;
  bool retired = false;
  std::map<std::uint8_t, std::string> path_of_id;

  std::map<std::uint16_t, Reply> records;
  std::map<std::uint8_t, std::pair<std::vector<Bytes>, std::uint8_t>> lists;
  std::map<std::uint8_t, Reply> every_index;
  struct TextList {
    std::vector<TextItem> items;
    std::uint8_t end_status = 0x10;
  };
  std::map<std::uint8_t, TextList> text_lists;
  std::size_t unplug_countdown = 0;
  std::map<std::uint8_t, Handler> handlers;

  struct Store {
    Bytes data;
    std::size_t capacity = 0;
    std::optional<std::uint32_t> read_stop;
    std::deque<std::pair<std::uint32_t, Bytes>> writes;  // the last ones, up to the record bound
    bool script_slot = false;  // a fixed-size script slot (answer_script_slot)
  };
  std::map<std::uint16_t, Store> stores;
  std::size_t read_chunk = 1000;

  std::optional<Bytes> screen;
  std::size_t screen_packet = 1000;
  std::function<void(Bytes&)> screen_source;  // a moving screen: paints the next frame per pull

  // Display assets: the slots whose next write fails, with the packets still accepted first.
  std::map<std::uint8_t, std::size_t> display_write_fails;

  std::map<std::uint16_t, Fault> faults;
  std::map<std::uint16_t, int> fault_seen;

  // What a save keeps and a restart brings back.
  struct Memory {
    std::map<std::uint16_t, Reply> records;
    std::map<std::uint8_t, std::pair<std::vector<Bytes>, std::uint8_t>> lists;
    std::map<std::uint16_t, Bytes> stores;
  };
  Memory saved;
  Memory factory;
  // Work a handler leaves for after its answer went out (taken by the writing thread).
  std::vector<std::function<void()>> after_reply;
  // Takes the bootloader entry instead of the plain restart (a device with a bootloader).
  std::function<void(const std::string& reply_path)> bootloader_entry;

  // The device lock (emulate_firmware): the stored password's text area, whether the device is
  // locked now, and the wrong unlock attempts since the last good one.
  std::optional<Bytes> lock_password;
  bool locked = false;
  int failed_unlocks = 0;
  std::chrono::milliseconds tap_hold{100};  // 0x1E: a tapped key's press lasts this long

  // What a locked device answers instead of running the request: its information with the API
  // list [0x06], an error for everything else. Nothing: the request runs as usual.
  std::optional<Reply> locked_answer(const Request& rq) const {
    if (!locked || rq.cmd == 0x06 || rq.cmd == 0x0E) return std::nullopt;
    if (rq.cmd != 0x00 || !rq.payload.empty()) return Reply{0x3F, {}};
    Bytes info(12, 0);
    if (auto r = records.find(rc_key(0x00, rq.index)); r != records.end()) {
      std::copy_n(r->second.payload.begin(), std::min<std::size_t>(12, r->second.payload.size()), info.begin());
    }
    info.push_back(0x06);
    return Reply{0, std::move(info)};
  }

  Memory memory() const {
    Memory m{records, lists, {}};
    for (const auto& [key, st] : stores) m.stores[key] = st.data;
    return m;
  }
  void restore(const Memory& m) {
    records = m.records;
    lists = m.lists;
    for (auto& [key, st] : stores) {
      auto found = m.stores.find(key);
      st.data = found == m.stores.end() ? Bytes{} : found->second;
    }
  }

  std::string path_for(std::uint8_t report_id) {
    auto it = path_of_id.find(report_id);
    if (it != path_of_id.end()) return it->second;
    auto paths = interface_paths(device);
    return paths.empty() ? std::string() : paths.front();
  }

  // Answer of the stored data, or nothing (silence). Called with the mutex held.
  std::optional<Reply> answer(const Request& rq) {
    const auto rk = rc_key(rq.cmd, rq.index);
    if (rq.cmd == kDisplayAssetsCmd) {
      if (auto refused = refuse_display_write(rq)) return refused;
    }
    if (auto s = stores.find(rk); s != stores.end())
      return s->second.script_slot ? answer_script_slot(rq, s->second) : answer_store(rq, s->second);
    if (rq.cmd == 0x1A || rq.cmd == 0x20) {
      // An empty slot: the probe answers length 0.
      if (rq.payload == Bytes{0xFF, 0xFF, 0xFF, 0xFF}) return Reply{0x11, u32_le(0)};
      return Reply{0x10, {}};
    }
    if (auto t = text_lists.find(rq.cmd); t != text_lists.end()) return answer_text(rq, t->second);
    if (auto r = records.find(rk); r != records.end()) {
      // A write keeps the record's own status for later reads (a name answers its encoding).
      if (!rq.payload.empty()) {
        r->second.payload = rq.payload;
        return Reply{0, rq.payload};
      }
      return r->second;
    }
    if (auto l = lists.find(rq.cmd); l != lists.end()) {
      auto& items = l->second.first;
      if (rq.index < items.size()) {
        if (!rq.payload.empty()) items[rq.index] = rq.payload;
        return Reply{0, items[rq.index]};
      }
      return Reply{l->second.second, {}};
    }
    if (auto e = every_index.find(rq.cmd); e != every_index.end()) return e->second;
    return Reply{0x3F, {}};
  }

  static Reply answer_text(const Request& rq, TextList& list) {
    if (rq.index >= list.items.size()) return Reply{list.end_status, {}};
    TextItem& item = list.items[rq.index];
    if (rq.payload.empty()) return Reply{item.encoding, item.text};
    item = TextItem{rq.status, rq.payload};
    return Reply{0, item.text};
  }

  // An armed write fault of a display-asset storage: the refusal of this packet, or nothing.
  std::optional<Reply> refuse_display_write(const Request& rq) {
    const bool write = rq.payload.size() > 4;
    auto armed = display_write_fails.find(rq.index);
    if (!write || armed == display_write_fails.end()) return std::nullopt;
    if (armed->second > 0) {
      --armed->second;
      return std::nullopt;
    }
    display_write_fails.erase(armed);
    return Reply{0x3F, {}};
  }

  // Command 0x1A on a fixed-size slot: probe and reads as any store; a write keeps what fits.
  std::optional<Reply> answer_script_slot(const Request& rq, Store& st) {
    if (rq.payload.size() <= 4) return answer_store(rq, st);
    const std::uint32_t addr = std::uint32_t(rq.payload[0]) | (std::uint32_t(rq.payload[1]) << 8) |
                               (std::uint32_t(rq.payload[2]) << 16) | (std::uint32_t(rq.payload[3]) << 24);
    Bytes chunk(rq.payload.begin() + 4, rq.payload.end());
    if (addr < st.data.size()) {
      const std::size_t n = std::min(chunk.size(), st.data.size() - addr);
      std::copy(chunk.begin(), chunk.begin() + static_cast<long>(n), st.data.begin() + addr);
    }
    keep(st.writes, std::pair{addr, std::move(chunk)});
    return Reply{0, u32_le(addr)};
  }

  std::optional<Reply> answer_store(const Request& rq, Store& st) {
    if (rq.payload.size() < 4) return Reply{0x12, {}};
    const std::uint32_t addr = std::uint32_t(rq.payload[0]) | (std::uint32_t(rq.payload[1]) << 8) |
                               (std::uint32_t(rq.payload[2]) << 16) | (std::uint32_t(rq.payload[3]) << 24);
    if (rq.payload.size() == 4) {
      if (addr == 0xFFFFFFFFu) return Reply{0x11, u32_le(static_cast<std::uint32_t>(st.data.size()))};
      if (st.read_stop && addr >= *st.read_stop) return std::nullopt;
      Bytes out = u32_le(addr);
      if (addr < st.data.size()) {
        const std::size_t n = std::min(read_chunk, st.data.size() - addr);
        out.insert(out.end(), st.data.begin() + addr, st.data.begin() + static_cast<long>(addr + n));
      }
      return Reply{0, std::move(out)};
    }
    Bytes chunk(rq.payload.begin() + 4, rq.payload.end());
    keep(st.writes, std::pair{addr, chunk});
    if (std::size_t(addr) + chunk.size() > st.capacity) return Reply{0x11, {}};
    if (st.data.size() < addr + chunk.size()) st.data.resize(addr + chunk.size(), 0);
    std::copy(chunk.begin(), chunk.end(), st.data.begin() + addr);
    return Reply{0, u32_le(addr)};
  }
};

namespace {

void deliver(const std::string& path, std::vector<Bytes> reports, std::chrono::milliseconds delay) {
  if (delay.count() > 0) {
    std::thread([path, reports = std::move(reports), delay]() mutable {
      std::this_thread::sleep_for(delay);
      push_inputs(path, std::move(reports));
    }).detach();
    return;
  }
  // An answer of many segments (a screen pull streams dozens) is queued at once: the reader is
  // woken once for all of them instead of once for each.
  push_inputs(path, std::move(reports));
}

// The broadcasts a handler sends on the writing thread while it answers a request, held to go out
// with the answer in one delivery (in their order, before it): the reader is woken once for all.
// Whatever is left (the answer withheld, the handler failed) goes out on its own.
struct Outbox {
  const std::string& path;
  std::vector<Bytes> reports;
  void flush() {
    if (!reports.empty()) deliver(path, std::exchange(reports, {}), std::chrono::milliseconds(0));
  }
  ~Outbox() { flush(); }
};
thread_local Outbox* t_outbox = nullptr;

void on_write(const std::shared_ptr<FirmwareModel::State>& state, const WrittenReport& w) {
  const Bytes& r = w.data;
  if (r.size() < 8) return;
  const std::uint8_t rid = r[0];
  if (rid != 0x21 && rid != 0x22) return;  // the bootloader and others are not the model's

  std::vector<Bytes> out;
  std::chrono::milliseconds delay{0};
  std::string path = w.path;
  FirmwareModel::Handler handler;
  std::optional<FirmwareModel::Reply> gated;
  FirmwareModel::Request request;
  {
    std::unique_lock held(state->mutex);
    state->path_of_id[rid] = w.path;
    const std::uint16_t crc = static_cast<std::uint16_t>(r[2] | (r[3] << 8));
    const std::uint16_t sta_len = static_cast<std::uint16_t>(r[4] | (r[5] << 8));
    const std::size_t len = sta_len & 0x3FF;
    const std::uint8_t status = static_cast<std::uint8_t>(sta_len >> 10);
    const std::uint8_t cmd = r[6], index = r[7];
    if (r[1] != 0x13 || frame::checksum(r) != crc || len < 4 || len + 4 > r.size()) {
      ++state->bad;
      state->changed.notify_all();
      held.unlock();
      deliver(path, frame::encode(rid, 0x13, cmd, index, 0x3C, {}, frame::report_size(rid)), delay);
      return;
    }
    const Key k = key_of(rid, cmd, index);
    auto& joined = state->pending[k];
    joined.insert(joined.end(), r.begin() + 8, r.begin() + static_cast<long>(len + 4));
    if (status == 1) return;  // more segments follow
    request.report_id = rid;
    request.cmd = cmd;
    request.index = index;
    request.status = status;
    request.payload = std::move(joined);
    request.path = w.path;
    state->pending.erase(k);
    request.segments = (request.payload.size() + (rid == 0x22 ? 1015 : 55)) / (rid == 0x22 ? 1016 : 56);
    if (request.segments == 0) request.segments = 1;
    keep(state->requests, request);
    ++state->request_total;
    state->changed.notify_all();
    if (state->unplug_countdown > 0 && --state->unplug_countdown == 0) {
      const DeviceId device = state->device;
      held.unlock();
      unplug(device);
      return;
    }
    if (cmd == 0x25 && state->screen_source) {
      // Painted over the frame before: a pull takes no fresh memory for it.
      if (!state->screen) state->screen.emplace();
      state->screen_source(*state->screen);
    }
    if (cmd == 0x25 && state->screen) {
      // A pull has no reply: the device streams its screen instead.
      const Bytes& screen = *state->screen;
      const std::size_t step = std::max<std::size_t>(1, state->screen_packet);
      for (std::size_t at = 0; at < screen.size(); at += step) {
        Bytes payload = u32_le(static_cast<std::uint32_t>(at));
        const std::size_t n = std::min(step, screen.size() - at);
        payload.reserve(4 + n);
        payload.insert(payload.end(), screen.begin() + static_cast<long>(at), screen.begin() + static_cast<long>(at + n));
        for (auto& r : frame::encode(rid, 0x13, 0x25, 0, 0, payload, frame::report_size(rid))) out.push_back(std::move(r));
      }
      held.unlock();
      deliver(path, std::move(out), delay);
      return;
    }
    gated = state->locked_answer(request);
    if (auto h = state->handlers.find(cmd); !gated && h != state->handlers.end()) handler = h->second;
  }

  std::optional<FirmwareModel::Reply> reply = gated;
  Outbox outbox{path, {}};
  if (handler) {
    // Collects while the handler runs (a write it makes to another device collects on its own).
    struct Collecting {
      Outbox* before;
      explicit Collecting(Outbox* box) : before(std::exchange(t_outbox, box)) {}
      ~Collecting() { t_outbox = before; }
    } collecting(&outbox);
    reply = handler(request);
  }
  // Runs when this function returns, after the answer was delivered (or withheld by a fault).
  struct AfterReply {
    std::vector<std::function<void()>> work;
    ~AfterReply() {
      for (auto& w : work) w();
    }
  } after_reply;
  {
    std::lock_guard held(state->mutex);
    after_reply.work.swap(state->after_reply);
  }

  std::unique_lock held(state->mutex);
  const auto rk = rc_key(request.cmd, request.index);
  FirmwareModel::Fault fault;
  bool faulty = false;
  if (auto f = state->faults.find(rk); f != state->faults.end()) {
    int& seen = state->fault_seen[rk];
    ++seen;
    if (seen > f->second.skip_requests) {
      faulty = true;
      fault = f->second;
      if (f->second.silent > 0) --f->second.silent;
    }
  }
  if (faulty && fault.silent != 0) {
    held.unlock();
    outbox.flush();
    return;
  }
  if (!reply) {
    // A fault that changes the answer of an addressed read goes into the answer itself.
    reply = state->answer(request);
  }
  if (!reply) {
    held.unlock();
    outbox.flush();
    return;
  }
  if (faulty) {
    if (fault.status) reply->status = *fault.status;
    if (fault.wrong_address && reply->payload.size() >= 4 && request.payload.size() == 4 &&
        request.payload != Bytes{0xFF, 0xFF, 0xFF, 0xFF}) {
      Bytes a = u32_le(*fault.wrong_address);
      std::copy(a.begin(), a.end(), reply->payload.begin());
    }
    if (fault.short_probe && request.payload == Bytes{0xFF, 0xFF, 0xFF, 0xFF})
      reply->payload.resize(std::min<std::size_t>(2, reply->payload.size()));
    delay = fault.delay;
  }
  out = frame::encode(request.report_id, 0x13, request.cmd, request.index, reply->status,
                      reply->payload, frame::report_size(request.report_id));
  if (faulty) {
    int seg = fault.corrupt_crc ? 0 : fault.corrupt_segment;
    if (seg >= 0 && static_cast<std::size_t>(seg) < out.size()) out[seg][2] ^= 0x5A;
  }
  held.unlock();
  if (delay.count() > 0) {
    outbox.flush();
  } else if (!outbox.reports.empty()) {
    out.insert(out.begin(), std::make_move_iterator(outbox.reports.begin()), std::make_move_iterator(outbox.reports.end()));
    outbox.reports.clear();
  }
  deliver(path, std::move(out), delay);
}

}  // namespace

// ---- Firmware behaviour: one answer per command ------------------------------------------------

namespace {

constexpr std::uint8_t kGuardLow = 0xA5, kGuardHigh = 0x5A;
using WeakState = std::weak_ptr<FirmwareModel::State>;

bool guarded(const Bytes& payload) {
  return payload.size() >= 2 && payload[0] == kGuardLow && payload[1] == kGuardHigh;
}

// 0x0D: the working memory becomes the saved one.
std::optional<FirmwareModel::Reply> answer_save(const WeakState& weak, const FirmwareModel::Request& rq) {
  auto state = weak.lock();
  if (!state) return std::nullopt;
  if (!guarded(rq.payload) || rq.payload.size() != 2) return FirmwareModel::Reply{FirmwareModel::kGuardRefused, {}};
  std::lock_guard held(state->mutex);
  state->saved = state->memory();
  return FirmwareModel::Reply{0, {}};
}

// The device leaves once the command's answer was read, and comes back with its saved memory.
void restart_later(const WeakState& weak, DeviceId device, const std::string& path, bool factory_reset) {
  auto state = weak.lock();
  if (!state) return;
  auto restart = [weak, device, path, factory_reset] {
    wait_until([&] { return pending_input(path) == 0; }, std::chrono::seconds(2));
    unplug(device);
    std::this_thread::sleep_for(FirmwareModel::kRestartAbsence);
    if (auto alive = weak.lock()) {
      std::lock_guard held(alive->mutex);
      if (factory_reset) {
        alive->saved = alive->factory;
        alive->lock_password.reset();
      }
      alive->restore(alive->saved);
      alive->pending.clear();
      alive->locked = alive->lock_password.has_value();
      alive->failed_unlocks = 0;
    }
    replug(device);
  };
  std::lock_guard held(state->mutex);
  state->after_reply.push_back([restart] { std::thread(restart).detach(); });
}

// 0x0E: guard, sub-command and its complement.
std::optional<FirmwareModel::Reply> answer_system_command(const WeakState& weak, DeviceId device,
                                                          const FirmwareModel::Request& rq) {
  const Bytes& p = rq.payload;
  const bool known = p.size() == 4 && guarded(p) && static_cast<std::uint8_t>(p[2] ^ p[3]) == 0xFF &&
                     (p[2] == 0x01 || p[2] == 0xFE || p[2] == 0xFF);
  if (!known) return FirmwareModel::Reply{FirmwareModel::kGuardRefused, {}};
  if (p[2] == 0xFF) {
    std::function<void(const std::string&)> entry;
    if (auto state = weak.lock()) {
      std::lock_guard held(state->mutex);
      entry = state->bootloader_entry;
    }
    if (entry) {
      entry(rq.path);
      return FirmwareModel::Reply{0, {}};
    }
  }
  restart_later(weak, device, rq.path, p[2] == 0xFE);
  return FirmwareModel::Reply{0, {}};
}

// 0x02: a write that selects another profile tells the host with a broadcast; the stored record
// answers as usual.
std::optional<FirmwareModel::Reply> answer_system_info(const WeakState& weak, const FirmwareModel::Request& rq) {
  constexpr std::size_t kProfileByte = 5;
  auto state = weak.lock();
  if (!state || rq.payload.size() <= kProfileByte) return std::nullopt;
  std::optional<std::uint8_t> before;
  {
    std::lock_guard held(state->mutex);
    auto found = state->records.find(rc_key(0x02, rq.index));
    if (found != state->records.end() && found->second.payload.size() > kProfileByte) {
      before = found->second.payload[kProfileByte] & 0x0F;
    }
  }
  const std::uint8_t selected = rq.payload[kProfileByte] & 0x0F;
  if (before != selected) {
    deliver(rq.path, frame::encode(rq.report_id, 0x00, 0xFF, 0, 0, {0x05, selected}, frame::report_size(rq.report_id)),
            std::chrono::milliseconds(0));
  }
  return std::nullopt;
}

// 0x05: the text area (encoding 4 in the status field) becomes the password and locks the device
// at once; the remove payload 01 00 00 00 00 clears it.
std::optional<FirmwareModel::Reply> answer_lock(const WeakState& weak, const FirmwareModel::Request& rq) {
  static const Bytes kRemove{0x01, 0x00, 0x00, 0x00, 0x00};
  auto state = weak.lock();
  if (!state) return std::nullopt;
  std::lock_guard held(state->mutex);
  if (rq.payload == kRemove) {
    state->lock_password.reset();
    state->locked = false;
    return FirmwareModel::Reply{0, {}};
  }
  if (rq.status != 4 || rq.payload.size() < 4) return FirmwareModel::Reply{0x3F, {}};
  state->lock_password = rq.payload;
  state->locked = true;
  state->failed_unlocks = 0;
  return FirmwareModel::Reply{0, {}};
}

// 0x06: the stored password unlocks until the next restart; the sixth wrong one in a row resets
// the device to its factory state.
std::optional<FirmwareModel::Reply> answer_unlock(const WeakState& weak, DeviceId device,
                                                  const FirmwareModel::Request& rq) {
  constexpr int kAttempts = 6;
  auto state = weak.lock();
  if (!state) return std::nullopt;
  bool reset = false;
  {
    std::lock_guard held(state->mutex);
    if (!state->lock_password || rq.payload == *state->lock_password) {
      state->locked = false;
      state->failed_unlocks = 0;
      return FirmwareModel::Reply{0, {}};
    }
    reset = ++state->failed_unlocks >= kAttempts;
  }
  if (reset) restart_later(weak, device, rq.path, true);
  return FirmwareModel::Reply{0x3F, {}};
}

// 0x1E: every set bit is a key pressed now (broadcast 0x10) and released later (0x11).
std::optional<FirmwareModel::Reply> answer_key_status(const WeakState& weak, const FirmwareModel::Request& rq) {
  auto state = weak.lock();
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> keys;
  for (std::size_t byte = 0; byte < rq.payload.size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      if (rq.payload[byte] & (1u << bit)) keys.push_back(static_cast<std::uint8_t>(byte * 8 + bit));
    }
  }
  std::lock_guard held(state->mutex);
  state->after_reply.push_back([keys, rid = rq.report_id, path = rq.path, hold = state->tap_hold] {
    for (std::uint8_t key : keys) {
      for (std::uint8_t type : {std::uint8_t{0x10}, std::uint8_t{0x11}}) {
        deliver(path, frame::encode(rid, 0x00, 0xFF, 0, 0, {type, key}, frame::report_size(rid)),
                type == 0x10 ? std::chrono::milliseconds(0) : hold);
      }
    }
  });
  return FirmwareModel::Reply{0, {}};
}

}  // namespace

void FirmwareModel::set_tap_hold(std::chrono::milliseconds hold) {
  std::lock_guard held(state_->mutex);
  state_->tap_hold = hold;
}

void FirmwareModel::emulate_firmware() {
  WeakState weak = state_;
  {
    std::lock_guard held(state_->mutex);
    state_->factory = state_->memory();
    state_->saved = state_->factory;
  }
  const DeviceId device = device_;
  set_handler(0x0D, [weak](const Request& rq) { return answer_save(weak, rq); });
  set_handler(0x0E, [weak, device](const Request& rq) { return answer_system_command(weak, device, rq); });
  set_handler(0x05, [weak](const Request& rq) { return answer_lock(weak, rq); });
  set_handler(0x06, [weak, device](const Request& rq) { return answer_unlock(weak, device, rq); });
  set_handler(0x1E, [weak](const Request& rq) { return answer_key_status(weak, rq); });
  // A handler installed before (a generated keyboard's profile switch) still sees the writes.
  set_handler(0x02, [weak, previous = handler(0x02)](const Request& rq) {
    std::optional<Reply> reply = answer_system_info(weak, rq);
    if (previous) {
      if (auto answered = previous(rq)) return answered;
    }
    return reply;
  });
}

FirmwareModel::FirmwareModel(DeviceId device) : device_(device), state_(std::make_shared<State>()) {
  state_->device = device;
  std::weak_ptr<State> weak = state_;
  set_write_handler(device, [weak](const WrittenReport& w) {
    auto s = weak.lock();
    if (!s) return;
    // Counted while it runs: the handlers of the models built on this one reach it by address.
    {
      std::lock_guard held(s->mutex);
      if (s->retired) return;
      ++s->answering;
    }
    struct Done {
      State& s;
      ~Done() {
        std::lock_guard held(s.mutex);
        if (--s.answering == 0) s.changed.notify_all();
      }
    } done{*s};
    on_write(s, w);
  });
}

// A write that another thread is answering ends before the model does. A handler must therefore
// not end its own model (remove_device or reset of its device from inside a handler would wait
// for itself).
FirmwareModel::~FirmwareModel() {
  set_write_handler(device_, nullptr);
  std::unique_lock held(state_->mutex);
  state_->retired = true;
  state_->changed.wait(held, [&] { return state_->answering == 0; });
}

void FirmwareModel::set_record(std::uint8_t cmd, std::uint8_t index, Bytes payload, std::uint8_t status) {
  std::lock_guard held(state_->mutex);
  state_->records[rc_key(cmd, index)] = Reply{status, std::move(payload)};
}

std::optional<Bytes> FirmwareModel::record(std::uint8_t cmd, std::uint8_t index) const {
  std::lock_guard held(state_->mutex);
  auto it = state_->records.find(rc_key(cmd, index));
  if (it == state_->records.end()) return std::nullopt;
  return it->second.payload;
}

void FirmwareModel::set_list(std::uint8_t cmd, std::vector<Bytes> items, std::uint8_t end_status) {
  std::lock_guard held(state_->mutex);
  state_->lists[cmd] = {std::move(items), end_status};
}

std::optional<Bytes> FirmwareModel::list_item(std::uint8_t cmd, std::uint8_t index) const {
  std::lock_guard held(state_->mutex);
  auto it = state_->lists.find(cmd);
  if (it == state_->lists.end() || index >= it->second.first.size()) return std::nullopt;
  return it->second.first[index];
}

bool FirmwareModel::has_list(std::uint8_t cmd) const {
  std::lock_guard held(state_->mutex);
  return state_->lists.count(cmd) != 0;
}

std::vector<Bytes> FirmwareModel::list(std::uint8_t cmd) const {
  std::lock_guard held(state_->mutex);
  auto it = state_->lists.find(cmd);
  return it == state_->lists.end() ? std::vector<Bytes>{} : it->second.first;
}

void FirmwareModel::set_text_list(std::uint8_t cmd, std::vector<TextItem> items, std::uint8_t end_status) {
  std::lock_guard held(state_->mutex);
  state_->text_lists[cmd] = {std::move(items), end_status};
}

std::vector<FirmwareModel::TextItem> FirmwareModel::text_list(std::uint8_t cmd) const {
  std::lock_guard held(state_->mutex);
  auto it = state_->text_lists.find(cmd);
  return it == state_->text_lists.end() ? std::vector<TextItem>{} : it->second.items;
}

void FirmwareModel::unplug_after_requests(std::size_t k) {
  std::lock_guard held(state_->mutex);
  state_->unplug_countdown = k;
}

void FirmwareModel::answer_every_index(std::uint8_t cmd, Bytes payload, std::uint8_t status) {
  std::lock_guard held(state_->mutex);
  state_->every_index[cmd] = Reply{status, std::move(payload)};
}

void FirmwareModel::set_handler(std::uint8_t cmd, Handler handler) {
  std::lock_guard held(state_->mutex);
  if (handler) state_->handlers[cmd] = std::move(handler);
  else state_->handlers.erase(cmd);
}

FirmwareModel::Handler FirmwareModel::handler(std::uint8_t cmd) const {
  std::lock_guard held(state_->mutex);
  auto it = state_->handlers.find(cmd);
  return it == state_->handlers.end() ? Handler{} : it->second;
}

void FirmwareModel::set_store(std::uint8_t cmd, std::uint8_t slot, Bytes data, std::size_t capacity) {
  std::lock_guard held(state_->mutex);
  auto& st = state_->stores[rc_key(cmd, slot)];
  st.data = std::move(data);
  st.capacity = capacity;
  st.writes.clear();
  st.script_slot = false;
}

Bytes FirmwareModel::store(std::uint8_t cmd, std::uint8_t slot) const {
  std::lock_guard held(state_->mutex);
  auto it = state_->stores.find(rc_key(cmd, slot));
  return it == state_->stores.end() ? Bytes{} : it->second.data;
}

void FirmwareModel::set_script_slot(std::uint8_t slot, std::size_t size, Bytes data) {
  std::lock_guard held(state_->mutex);
  auto& st = state_->stores[rc_key(0x1A, slot)];
  data.resize(size, 0);
  st.data = std::move(data);
  st.capacity = size;
  st.writes.clear();
  st.script_slot = true;
}

FirmwareModel::TextItem FirmwareModel::script_name(const std::string& text, std::size_t area) {
  Bytes bytes(area, 0);
  for (std::size_t i = 0; i < text.size() && 2 * i + 1 < area; ++i) bytes[2 * i] = static_cast<std::uint8_t>(text[i]);
  return TextItem{3, std::move(bytes)};
}

void FirmwareModel::set_demo_scripts() {
  set_text_list(kScriptNamesCmd,
                {script_name("Hello"), script_name("Fifteen chars!!"), script_name("Zeros"), script_name("")});
  // PRESS_GK hidkey_A, SLEEP 20, RELEASE_GK hidkey_A, END.
  set_script_slot(0, 1024, {0x11, 0x04, 0x06, 0x14, 0x19, 0x04, 0x00});
  set_script_slot(1, 1024, {0x0F, 0x00});
  set_script_slot(2, 1024);
  set_script_slot(3, 1024);
}

void FirmwareModel::set_read_chunk(std::size_t bytes) {
  std::lock_guard held(state_->mutex);
  state_->read_chunk = bytes;
}

void FirmwareModel::set_read_stop(std::uint8_t cmd, std::uint8_t slot, std::uint32_t address) {
  std::lock_guard held(state_->mutex);
  state_->stores[rc_key(cmd, slot)].read_stop = address;
}

std::vector<std::pair<std::uint32_t, Bytes>> FirmwareModel::page_writes(std::uint8_t cmd,
                                                                        std::uint8_t slot) const {
  std::lock_guard held(state_->mutex);
  auto it = state_->stores.find(rc_key(cmd, slot));
  if (it == state_->stores.end()) return {};
  return {it->second.writes.begin(), it->second.writes.end()};
}

void FirmwareModel::set_display_assets(std::uint8_t slot, const Bytes& entries, std::size_t area) {
  Bytes data = entries;
  data.resize(std::max(area, entries.size()), 0);
  set_store(kDisplayAssetsCmd, slot, std::move(data), area);
}

void FirmwareModel::fail_display_assets_write(std::uint8_t slot, std::size_t accepted) {
  std::lock_guard held(state_->mutex);
  state_->display_write_fails[slot] = accepted;
}

void FirmwareModel::set_screen(Bytes content, std::size_t packet_bytes) {
  std::lock_guard held(state_->mutex);
  state_->screen = std::move(content);
  state_->screen_packet = packet_bytes;
}

namespace {

// A moving screen without its bar: red grows from left to right, green from top to bottom.
Bytes moving_screen_base(std::uint16_t width, std::uint16_t height) {
  Bytes out(std::size_t(width) * height * 2, 0);
  for (std::size_t y = 0; y < height; ++y) {
    const auto g = static_cast<std::uint16_t>(y * 63 / std::max<std::size_t>(1, height));
    for (std::size_t x = 0; x < width; ++x) {
      const auto r = static_cast<std::uint16_t>(x * 31 / std::max<std::size_t>(1, width));
      const std::uint16_t v = static_cast<std::uint16_t>((r << 11) | (g << 5) | 12);
      const std::size_t at = (y * width + x) * 2;
      out[at] = static_cast<std::uint8_t>(v & 0xFF);
      out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  return out;
}

// The white bar, eight columns wide from column pulls % width, painted over a base frame.
void paint_moving_bar(Bytes& frame, std::uint16_t width, std::uint16_t height, std::size_t pulls) {
  if (width == 0) return;
  const std::size_t bar = pulls % width;
  const std::size_t end = std::min<std::size_t>(bar + 8, width);
  for (std::size_t y = 0; y < height; ++y) {
    std::fill(frame.begin() + static_cast<long>((y * width + bar) * 2),
              frame.begin() + static_cast<long>((y * width + end) * 2), std::uint8_t(0xFF));
  }
}

}  // namespace

void FirmwareModel::set_moving_screen(std::uint16_t width, std::uint16_t height, std::size_t packet_bytes) {
  std::lock_guard held(state_->mutex);
  state_->screen_packet = packet_bytes;
  // The gradient is made once; each pull copies it and paints the bar.
  state_->screen_source = [width, height, base = std::make_shared<const Bytes>(moving_screen_base(width, height)),
                           pulls = std::size_t(0)](Bytes& frame) mutable {
    frame.assign(base->begin(), base->end());
    paint_moving_bar(frame, width, height, pulls++);
  };
}

Bytes FirmwareModel::moving_screen_frame(std::uint16_t width, std::uint16_t height, std::size_t pulls) {
  Bytes out = moving_screen_base(width, height);
  paint_moving_bar(out, width, height, pulls);
  return out;
}

void FirmwareModel::set_fault(std::uint8_t cmd, std::uint8_t index, Fault fault) {
  std::lock_guard held(state_->mutex);
  state_->faults[rc_key(cmd, index)] = fault;
  state_->fault_seen[rc_key(cmd, index)] = 0;
}

void FirmwareModel::clear_faults() {
  std::lock_guard held(state_->mutex);
  state_->faults.clear();
  state_->fault_seen.clear();
}

void FirmwareModel::broadcast(const Bytes& items, std::uint8_t report_id) {
  std::string path;
  {
    std::lock_guard held(state_->mutex);
    path = state_->path_for(report_id);
  }
  std::vector<Bytes> reports = frame::encode(report_id, 0x00, 0xFF, 0, 0, items, frame::report_size(report_id));
  if (t_outbox != nullptr && t_outbox->path == path) {
    // Sent while answering a request on that interface: it goes out with the answer.
    for (Bytes& r : reports) t_outbox->reports.push_back(std::move(r));
    return;
  }
  deliver(path, std::move(reports), std::chrono::milliseconds(0));
}

void FirmwareModel::send_raw(std::uint8_t report_id, const std::vector<Bytes>& reports,
                             std::chrono::milliseconds after) {
  std::string path;
  {
    std::lock_guard held(state_->mutex);
    path = state_->path_for(report_id);
  }
  deliver(path, reports, after);
}

void FirmwareModel::send_reply(std::uint8_t report_id, std::uint8_t cmd, std::uint8_t index,
                               const Reply& reply) {
  send_raw(report_id, frame::encode(report_id, 0x13, cmd, index, reply.status, reply.payload,
                                    frame::report_size(report_id)));
}

std::vector<FirmwareModel::Request> FirmwareModel::requests() const {
  std::lock_guard held(state_->mutex);
  return {state_->requests.begin(), state_->requests.end()};
}

std::size_t FirmwareModel::request_count() const {
  std::lock_guard held(state_->mutex);
  return state_->request_total;
}

void FirmwareModel::clear_requests() {
  std::lock_guard held(state_->mutex);
  state_->requests.clear();
  state_->request_total = 0;
}

std::size_t FirmwareModel::bad_reports() const {
  std::lock_guard held(state_->mutex);
  return state_->bad;
}

bool FirmwareModel::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock held(state_->mutex);
  return state_->changed.wait_for(held, timeout, [&] { return state_->request_total >= n; });
}

void FirmwareModel::set_bootloader_entry(std::function<void(const std::string& reply_path)> entry) {
  std::lock_guard held(state_->mutex);
  state_->bootloader_entry = std::move(entry);
}

}  // namespace quvo::hidsim
