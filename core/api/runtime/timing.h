#pragma once

#include <atomic>
#include <chrono>

namespace quvo::rt {

using Millis = std::chrono::milliseconds;

// Every time limit of the device protocol and the host services, in one place. Tests shorten
// them through `timing()`; the defaults are the values the devices are built for.
struct Timing {
  Millis report_write{1000};         // one HID report write races this timer
  Millis reply{8000};                // a request waits this long for its reply after its last write
  Millis report_id_cache{2000};      // a cached report-id answer is refreshed after this age
  Millis poll{1000};                 // pause between two device poll passes
  Millis reader_empty{10};           // reader thread pause after an empty read
  Millis reader_failed{500};         // reader thread pause after a failed read
  Millis packet_pause{1};            // pause between two packets of an addressed write
  Millis service_delete_poll{5000};  // how long uninstall waits for the service to go away
  Millis watch_retry{1000};          // file watcher: pause before it tries a failed watch again
};

// The process-wide timing values. Set them before the library starts its work (tests do).
Timing& timing();

// Restores the defaults (for tests).
void reset_timing();

}  // namespace quvo::rt
