// Test support of the screen page: a device with a screen, its settings and three layers of draw
// items, a timer and a clock the test drives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/sim_device.h"
#include "widgets/configuration/screen/screen_config_model.h"

namespace quvo::app::test {

// A SystemInfo of w x h with the system time `seconds`.
inline hidsim::Bytes systemInfo(std::uint16_t w, std::uint16_t h, std::uint32_t seconds) {
  hidsim::Bytes b(42, 0);
  b[0] = std::uint8_t(w), b[1] = std::uint8_t(w >> 8), b[2] = std::uint8_t(h), b[3] = std::uint8_t(h >> 8);
  for (int i = 0; i < 4; ++i) b[8 + std::size_t(i)] = std::uint8_t(seconds >> (8 * i));
  return b;
}

inline hidsim::Bytes optionalBytes(std::uint8_t lcdTimeout) {
  hidsim::Bytes b(38, 0);
  b[10] = lcdTimeout;
  return b;
}

// A draw item of 52 bytes.
inline hidsim::Bytes drawItem(std::uint8_t type, std::int16_t x = 0, std::int16_t y = 0, std::uint8_t fnMask = 0,
                              std::uint16_t color = 0xFFFF, std::array<std::uint8_t, 4> info = {}) {
  hidsim::Bytes b(52, 0);
  b[0] = type, b[3] = fnMask;
  for (int i = 0; i < 4; ++i) b[4 + std::size_t(i)] = info[std::size_t(i)];
  b[8] = std::uint8_t(x), b[9] = std::uint8_t(std::uint16_t(x) >> 8);
  b[10] = std::uint8_t(y), b[11] = std::uint8_t(std::uint16_t(y) >> 8);
  b[12] = std::uint8_t(color), b[13] = std::uint8_t(color >> 8);
  return b;
}

inline void prepareScreen(hidsim::FirmwareModel& fw, std::uint16_t w = 160, std::uint16_t h = 80) {
  fw.set_record(0x02, 0, systemInfo(w, h, 1000));
  fw.set_record(0x03, 0, optionalBytes(30));
  fw.set_list(0x21, {drawItem(7), drawItem(4, 5, 5)});
  fw.set_list(0x22, {drawItem(1), drawItem(3, 10, 10), drawItem(4), drawItem(2), drawItem(6)});
  fw.set_list(0x23, {drawItem(255), drawItem(4), drawItem(1), drawItem(3), drawItem(9)});
}

class FakeTimer : public ScreenTimer {
 public:
  void start(int intervalMs, std::function<void()> tick) override {
    interval_ = intervalMs;
    tick_ = std::move(tick);
    active_ = true;
  }
  void cancel() override { active_ = false; }
  bool active() const override { return active_; }
  int interval() const override { return interval_; }
  void fire() {
    if (active_) tick_();
  }

 private:
  int interval_ = 0;
  bool active_ = false;
  std::function<void()> tick_;
};

// The decoded writes of one command (requests with a payload).
inline std::vector<hidsim::FirmwareModel::Request> writesOf(const SimDevice& sim, std::uint8_t cmd) {
  std::vector<hidsim::FirmwareModel::Request> out;
  for (const auto& r : sim.fw->requests()) {
    if (r.cmd == cmd && !r.payload.empty()) out.push_back(r);
  }
  return out;
}

inline std::uint32_t sysTimeOf(const hidsim::Bytes& payload) {
  return std::uint32_t(payload[8]) | (std::uint32_t(payload[9]) << 8) | (std::uint32_t(payload[10]) << 16) |
         (std::uint32_t(payload[11]) << 24);
}

}  // namespace quvo::app::test
