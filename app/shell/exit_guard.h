// The exit confirmation, installed while any device has unsaved changes.
#pragma once

#include <optional>

#include "base/state_data.h"

namespace quvo::app {

enum class ExitAnswer { exit, cancel };
void hookBeforeLeave();
void unhookBeforeLeave();
bool isBeforeLeaveHooked();

class BeforeLeaveGuard {
 public:
  static BeforeLeaveGuard& instance();
  // Asks the user, in a dialog on the navigator window; a dialog closed without an answer
  // counts as cancel. Nothing is written to a device.
  ExitAnswer didRequestAppExit();
};

// Hooks the exit confirmation whenever the set is published non-empty and unhooks it when it is
// published empty (no call for the value at hand).
template <class Set>
StateListenerPtr<Set> followUnsavedChanges(StateData<Set>& unsaved) {
  return unsaved.listen(
      [](const std::optional<Set>& devices) {
        if (devices && !devices->empty()) {
          hookBeforeLeave();
        } else {
          unhookBeforeLeave();
        }
      },
      false);
}

}  // namespace quvo::app
