#pragma once

#include <atomic>
#include <chrono>
#include <ostream>

namespace quvo::rt {

using Millis = std::chrono::milliseconds;

// One time limit: changed by tests while the library's threads read it, so it is atomic.
class Limit {
 public:
  constexpr Limit(Millis value) : value_(value.count()) {}
  Limit(const Limit&) = delete;
  // Takes the other's value (one atomic store): a whole Timing can be assigned while threads read it.
  Limit& operator=(const Limit& other) {
    value_.store(other.value_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }
  Limit& operator=(Millis value) {
    value_.store(value.count(), std::memory_order_relaxed);
    return *this;
  }
  Millis load() const { return Millis(value_.load(std::memory_order_relaxed)); }
  operator Millis() const { return load(); }
  Millis::rep count() const { return load().count(); }
  friend bool operator==(const Limit& a, Millis b) { return a.load() == b; }
  friend std::ostream& operator<<(std::ostream& out, const Limit& l) { return out << l.count() << "ms"; }

 private:
  std::atomic<Millis::rep> value_;
};

// Every time limit of the device protocol and the host services, in one place. Tests shorten
// them through `timing()`; the defaults are the values the devices are built for.
struct Timing {
  Limit report_write{Millis(1000)};         // one HID report write races this timer
  Limit reply{Millis(8000)};                // a request waits this long for its reply after its last write
  // The segments of one reply packet come back to back, a few report intervals apart
  // (`segment_follow`); a key that stays quiet for `segment_gap` has sent what it had (see the
  // joining rule of ReportDecoder).
  Limit segment_gap{Millis(1000)};
  Limit segment_follow{Millis(50)};
  Limit report_id_cache{Millis(2000)};      // a cached report-id answer is refreshed after this age
  Limit poll{Millis(1000)};                 // pause between two device poll passes
  Limit reader_empty{Millis(10)};           // reader thread pause after an empty read
  Limit reader_failed{Millis(500)};         // reader thread pause after a failed read
  Limit packet_pause{Millis(1)};            // pause between two packets of an addressed write
  Limit service_delete_poll{Millis(5000)};  // how long uninstall waits for the service to go away
  Limit watch_retry{Millis(1000)};          // file watcher: pause before it tries a failed watch again
};

// The process-wide timing values; safe to change while the library's threads run.
Timing& timing();

// Restores the defaults (for tests).
void reset_timing();

}  // namespace quvo::rt
