#include "firmware_model.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quvo::hidsim {

namespace frame {

std::uint16_t checksum(const Bytes& report) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (i == 2 || i == 3) continue;
    sum += (i % 2) ? std::uint32_t(report[i]) * 256u : report[i];
  }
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
  std::vector<Request> requests;
  std::size_t bad = 0;
  std::map<std::uint8_t, std::string> path_of_id;

  std::map<std::uint16_t, Reply> records;
  std::map<std::uint8_t, std::pair<std::vector<Bytes>, std::uint8_t>> lists;
  std::map<std::uint8_t, Reply> every_index;
  std::map<std::uint8_t, Handler> handlers;

  struct Store {
    Bytes data;
    std::size_t capacity = 0;
    std::optional<std::uint32_t> read_stop;
    std::vector<std::pair<std::uint32_t, Bytes>> writes;
  };
  std::map<std::uint16_t, Store> stores;
  std::size_t read_chunk = 1000;

  std::optional<Bytes> screen;
  std::size_t screen_packet = 1000;

  std::map<std::uint16_t, Fault> faults;
  std::map<std::uint16_t, int> fault_seen;

  std::string path_for(std::uint8_t report_id) {
    auto it = path_of_id.find(report_id);
    if (it != path_of_id.end()) return it->second;
    auto paths = interface_paths(device);
    return paths.empty() ? std::string() : paths.front();
  }

  // Answer of the stored data, or nothing (silence). Called with the mutex held.
  std::optional<Reply> answer(const Request& rq) {
    const auto rk = rc_key(rq.cmd, rq.index);
    if (auto s = stores.find(rk); s != stores.end()) return answer_store(rq, s->second);
    if (rq.cmd == 0x1A || rq.cmd == 0x20) {
      // An empty slot: the probe answers length 0.
      if (rq.payload == Bytes{0xFF, 0xFF, 0xFF, 0xFF}) return Reply{0x11, u32_le(0)};
      return Reply{0x10, {}};
    }
    if (auto r = records.find(rk); r != records.end()) {
      if (!rq.payload.empty()) r->second = Reply{0, rq.payload};
      return r->second;
    }
    if (auto l = lists.find(rq.cmd); l != lists.end()) {
      if (rq.index < l->second.first.size()) {
        // A write to an item replaces it; the answer is the item as stored.
        if (!rq.payload.empty()) l->second.first[rq.index] = rq.payload;
        return Reply{0, l->second.first[rq.index]};
      }
      return Reply{l->second.second, {}};
    }
    if (auto e = every_index.find(rq.cmd); e != every_index.end()) return e->second;
    return Reply{0x3F, {}};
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
    st.writes.emplace_back(addr, chunk);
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
      for (auto& r : reports) push_input(path, std::move(r));
    }).detach();
    return;
  }
  for (auto& r : reports) push_input(path, std::move(r));
}

void on_write(const std::shared_ptr<FirmwareModel::State>& state, const WrittenReport& w) {
  const Bytes& r = w.data;
  if (r.size() < 8) return;
  const std::uint8_t rid = r[0];
  if (rid != 0x21 && rid != 0x22) return;  // the bootloader and others are not the model's

  std::vector<Bytes> out;
  std::chrono::milliseconds delay{0};
  std::string path = w.path;
  FirmwareModel::Handler handler;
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
    state->requests.push_back(request);
    state->changed.notify_all();
    if (cmd == 0x25 && state->screen) {
      // A pull has no reply: the device streams its screen instead.
      const Bytes& screen = *state->screen;
      const std::size_t step = std::max<std::size_t>(1, state->screen_packet);
      for (std::size_t at = 0; at < screen.size(); at += step) {
        Bytes payload = u32_le(static_cast<std::uint32_t>(at));
        const std::size_t n = std::min(step, screen.size() - at);
        payload.insert(payload.end(), screen.begin() + static_cast<long>(at), screen.begin() + static_cast<long>(at + n));
        for (auto& r : frame::encode(rid, 0x13, 0x25, 0, 0, payload, frame::report_size(rid))) out.push_back(std::move(r));
      }
      held.unlock();
      deliver(path, std::move(out), delay);
      return;
    }
    if (auto h = state->handlers.find(cmd); h != state->handlers.end()) handler = h->second;
  }

  std::optional<FirmwareModel::Reply> reply;
  if (handler) reply = handler(request);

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
  if (faulty && fault.silent != 0) return;
  if (!reply) {
    // A fault that changes the answer of an addressed read goes into the answer itself.
    reply = state->answer(request);
  }
  if (!reply) return;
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
  deliver(path, std::move(out), delay);
}

}  // namespace

FirmwareModel::FirmwareModel(DeviceId device) : device_(device), state_(std::make_shared<State>()) {
  state_->device = device;
  std::weak_ptr<State> weak = state_;
  set_write_handler(device, [weak](const WrittenReport& w) {
    if (auto s = weak.lock()) on_write(s, w);
  });
}

FirmwareModel::~FirmwareModel() { set_write_handler(device_, nullptr); }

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

void FirmwareModel::answer_every_index(std::uint8_t cmd, Bytes payload, std::uint8_t status) {
  std::lock_guard held(state_->mutex);
  state_->every_index[cmd] = Reply{status, std::move(payload)};
}

void FirmwareModel::set_handler(std::uint8_t cmd, Handler handler) {
  std::lock_guard held(state_->mutex);
  if (handler) state_->handlers[cmd] = std::move(handler);
  else state_->handlers.erase(cmd);
}

void FirmwareModel::set_store(std::uint8_t cmd, std::uint8_t slot, Bytes data, std::size_t capacity) {
  std::lock_guard held(state_->mutex);
  auto& st = state_->stores[rc_key(cmd, slot)];
  st.data = std::move(data);
  st.capacity = capacity;
  st.writes.clear();
}

Bytes FirmwareModel::store(std::uint8_t cmd, std::uint8_t slot) const {
  std::lock_guard held(state_->mutex);
  auto it = state_->stores.find(rc_key(cmd, slot));
  return it == state_->stores.end() ? Bytes{} : it->second.data;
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
  return it == state_->stores.end() ? std::vector<std::pair<std::uint32_t, Bytes>>{} : it->second.writes;
}

void FirmwareModel::set_screen(Bytes content, std::size_t packet_bytes) {
  std::lock_guard held(state_->mutex);
  state_->screen = std::move(content);
  state_->screen_packet = packet_bytes;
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
  deliver(path, frame::encode(report_id, 0x00, 0xFF, 0, 0, items, frame::report_size(report_id)),
          std::chrono::milliseconds(0));
}

void FirmwareModel::send_raw(std::uint8_t report_id, const std::vector<Bytes>& reports) {
  std::string path;
  {
    std::lock_guard held(state_->mutex);
    path = state_->path_for(report_id);
  }
  deliver(path, reports, std::chrono::milliseconds(0));
}

void FirmwareModel::send_reply(std::uint8_t report_id, std::uint8_t cmd, std::uint8_t index,
                               const Reply& reply) {
  send_raw(report_id, frame::encode(report_id, 0x13, cmd, index, reply.status, reply.payload,
                                    frame::report_size(report_id)));
}

std::vector<FirmwareModel::Request> FirmwareModel::requests() const {
  std::lock_guard held(state_->mutex);
  return state_->requests;
}

std::size_t FirmwareModel::request_count() const {
  std::lock_guard held(state_->mutex);
  return state_->requests.size();
}

void FirmwareModel::clear_requests() {
  std::lock_guard held(state_->mutex);
  state_->requests.clear();
}

std::size_t FirmwareModel::bad_reports() const {
  std::lock_guard held(state_->mutex);
  return state_->bad;
}

bool FirmwareModel::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock held(state_->mutex);
  return state_->changed.wait_for(held, timeout, [&] { return state_->requests.size() >= n; });
}

}  // namespace quvo::hidsim
