/*
 * Turns a run of Control events without a scan code into the key events of a Control+V chord.
 * rewrite() takes one event at a time and remembers in rewriting_ that a chord has begun, so
 * events have to arrive in order.
 */
#include "shell/key_injector.h"

#include <QSysInfo>

namespace quvo::app {

bool isWindowsSystem() {
#ifdef Q_OS_WIN
  return QSysInfo::productType() == "windows";
#else
  return false;
#endif
}

WindowsInjector& WindowsInjector::instance() {
  static WindowsInjector injector;
  return injector;
}

void WindowsInjector::injectKeyData() {
  // The toolkit offers no raw key-data handler to wrap: rewrite() holds the correction for a
  // platform integration that feeds it, and nothing is installed here.
  scheduled_ = true;
}

std::optional<WindowsInjector::KeyEvent> WindowsInjector::rewrite(const KeyEvent& event) {
  const bool controlWithoutScanCode = event.physical == kWindowsNoScanCode && event.logical == kControlLeftLogical;
  auto made = [&](KeyType type, std::uint64_t physical, std::uint64_t logical) {
    return KeyEvent{event.timestamp, type, physical, logical, false, std::nullopt};
  };
  // A full chord runs like this: Control down stays Control down, its up becomes V down, the
  // synthesized down becomes V up, and the synthesized up becomes Control up and clears the flag.
  if (!rewriting_) {
    if (event.type == KeyType::down && controlWithoutScanCode && !event.synthesized) {
      rewriting_ = true;
      return made(KeyType::down, kControlLeftPhysical, kControlLeftLogical);
    }
  } else {
    // The empty event is dropped without ending the chord.
    if (event.type == KeyType::down && event.physical == 0 && event.logical == 0 && !event.synthesized) {
      return std::nullopt;
    }
    if (controlWithoutScanCode && event.type == KeyType::up && !event.synthesized) {
      return made(KeyType::down, kKeyVPhysical, kKeyVLogical);
    }
    if (controlWithoutScanCode && event.type == KeyType::down && event.synthesized) {
      return made(KeyType::up, kKeyVPhysical, kKeyVLogical);
    }
    if (controlWithoutScanCode && event.type == KeyType::up && event.synthesized) {
      rewriting_ = false;
      return made(KeyType::up, kControlLeftPhysical, kControlLeftLogical);
    }
  }
  // Any other event ends the chord and passes unchanged.
  rewriting_ = false;
  return event;
}

}  // namespace quvo::app
