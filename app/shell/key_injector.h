// The correction of the key events Windows reports for a pasted Control chord.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace quvo::app {

// True only on Windows, where the device-information query answers.
bool isWindowsSystem();

class WindowsInjector {
 public:
  enum class KeyType { down, up, repeat };
  struct KeyEvent {
    std::int64_t timestamp = 0;
    KeyType type = KeyType::down;
    std::uint64_t physical = 0;
    std::uint64_t logical = 0;
    bool synthesized = false;
    std::optional<QString> character;
    bool operator==(const KeyEvent&) const = default;
  };
  static constexpr std::uint64_t kWindowsNoScanCode = 0x1600000000;
  static constexpr std::uint64_t kControlLeftLogical = 0x200000100;
  static constexpr std::uint64_t kControlLeftPhysical = 0x700E0;
  static constexpr std::uint64_t kKeyVPhysical = 0x70019;
  static constexpr std::uint64_t kKeyVLogical = 0x76;

  static WindowsInjector& instance();
  // Marks the correction as wanted (Windows only).
  void injectKeyData();
  bool injectionRequested() const { return scheduled_; }
  // The event passed on for `event`, or nothing when the empty event is swallowed.
  std::optional<KeyEvent> rewrite(const KeyEvent& event);
  bool rewriteFlag() const { return rewriting_; }

 private:
  bool rewriting_ = false;
  bool scheduled_ = false;
};

}  // namespace quvo::app
