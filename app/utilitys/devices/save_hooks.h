// Work that must happen around the shell's Save to flash (command 0x0D): a page that holds a
// device setting at a temporary value puts it back before the save and applies it again after.
//
//   auto id = SaveHooks::add([] { return restoreTimeout(); }, [] { applyTimeoutAgain(); });
//   ...
//   SaveHooks::remove(id);
#pragma once

#include <functional>

#include "bridge/future.h"

namespace quvo::app {

class SaveHooks {
 public:
  using Before = std::function<Future<Unit>()>;
  using After = std::function<void()>;

  static int add(Before before, After after);
  static void remove(int id);
  // Runs every before hook and, once all have answered, `save`; then every after hook and `done`.
  // A call while a save runs waits until that one is done (after hooks and `done` included).
  static void around(const std::function<Future<bool>()>& save, std::function<void(const Future<bool>&)> done);
};

}  // namespace quvo::app
