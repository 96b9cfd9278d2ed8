#include "api/runtime/timing.h"

namespace quvo::rt {

namespace {
Timing g_timing;
}

Timing& timing() { return g_timing; }

void reset_timing() {
  const Timing defaults;
  Timing& t = g_timing;
  for (auto [to, from] : {std::pair{&t.report_write, &defaults.report_write}, {&t.reply, &defaults.reply},
                          {&t.report_id_cache, &defaults.report_id_cache}, {&t.poll, &defaults.poll},
                          {&t.reader_empty, &defaults.reader_empty}, {&t.reader_failed, &defaults.reader_failed},
                          {&t.packet_pause, &defaults.packet_pause},
                          {&t.service_delete_poll, &defaults.service_delete_poll},
                          {&t.watch_retry, &defaults.watch_retry}})
    *to = from->load();
}

}  // namespace quvo::rt
