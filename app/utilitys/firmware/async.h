// Firmware code writes its steps as coroutines over the bridge's Future (utilitys/streams/future_await.h).
#pragma once

#include "bridge/future.h"
#include "utilitys/streams/future_await.h"

namespace quvo::app::firmware {

// Completes after `ms` milliseconds of the event loop.
Future<Unit> delay(int ms);

}  // namespace quvo::app::firmware
