// The application's entry sequence and outermost frame: start-up, the console, the root window
// QuvoDriverApp with its theme and language, the lifecycle observer, the exit confirmation and
// the key-event correction.
#pragma once

#include <QColor>
#include <QMainWindow>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "l10n/language_tables.h"
#include "utilitys/state_builder.h"
#include "utilitys/state_data.h"

namespace quvo::app {

namespace l10n {
class L10nScope;
}

// One line on standard output, flushed at once.
void consolePrint(const QString& line);

// The prefix of library log lines on the console.
inline constexpr const char* kCoreLogPrefix = "[quvo_core] ";

// The native log channel: a call of the method "log" prints "[K/<level>][<tag>] <message>", the
// entries defaulting to "d", "Native" and the empty text; other methods are ignored.
inline constexpr const char* kNativeLogChannel = "com.example.quvo_driver/log";
void handleNativeLogCall(const QString& method, const QVariantMap& arguments);
// Routes the toolkit's own messages (qDebug, qWarning, ...) through that handler.
void installNativeLogHandler();

// A theme: its colour set, made from the seed colour.
struct Theme {
  bool dark = false;
  QColor seed;
  QPalette palette;
  bool operator==(const Theme& other) const { return dark == other.dark && seed == other.seed; }
};

class Themes {
 public:
  // The seed of both themes; first made from AppSettings::colorSeed.
  static QColor primaryColor();
  static void setPrimaryColor(const QColor& color);
  // Built anew on each read, so they follow the current seed.
  static Theme lightMode();
  static Theme darkMode();
  // ARGB: alpha bits 31-24, red 23-16, green 15-8, blue 7-0.
  static QColor colorFromArgb(std::int64_t argb);
};

// Whether the platform's brightness (the toolkit's palette) is dark.
bool platformBrightnessIsDark();
// True only on Windows, where the device-information query answers.
bool isWindowsSystem();

// The root window.
class QuvoDriverApp : public QMainWindow {
  Q_OBJECT

 public:
  // homePage makes the window's page; nothing: a placeholder page.
  using PageFactory = std::function<QWidget*(QWidget* parent)>;
  explicit QuvoDriverApp(PageFactory homePage = {}, QWidget* parent = nullptr);
  ~QuvoDriverApp() override;

  static StateData<Theme>& theme();
  // The language chosen in the application; none at start (the system's then), never stored.
  static StateData<l10n::Language>& locale();

  // 0 follow the system brightness, 1 light, 2 dark; any other value counts as 0.
  static void setThemeMode(int mode);
  static void setThemeColor(const QColor& color);
  static void setLocate(l10n::Language language);
  static bool darkFlag();

  // The firmware download bases, following developer mode at once.
  static QString firmwareBase();
  static QString firmwareStable();
  static QString firmwareNightly();

  // The window dialogs of the application are shown on (the navigator's current context).
  static QWidget* navigator();

  l10n::L10nScope* l10nScope() const { return scope_; }
  QWidget* page() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build();
  QWidget* buildThemed(QWidget* parent);

  PageFactory homePage_;
  l10n::L10nScope* scope_ = nullptr;
  StateBuilder<l10n::Language>* localeBuilder_ = nullptr;
  StateListenerPtr<l10n::Language> scopeFollower_;
};

// The single screen shown when HID access is not available.
class HidUnsupportedScreen : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr const char* kText = "请使用支持Web HID的浏览器打开\n(Chrome, Edge, Opera)";
  explicit HidUnsupportedScreen(QWidget* parent = nullptr);
};

// Cleans the device list up when the application is detached (about to quit).
class AppLifecycleManager {
 public:
  static void initialize(std::function<void()> disposeDeviceList = {});
  static bool isInitialized();
};

// The exit confirmation, installed while any device has unsaved changes.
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

// The correction of the key events Windows reports for a pasted Control chord.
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

// What start-up needs of the device list; unset entries do nothing.
struct StartupOptions {
  std::function<void()> initDeviceList;
  std::function<void()> disposeDeviceList;
  // Subscribes the exit confirmation to the set of devices with unsaved changes
  // (followUnsavedChanges).
  std::function<void()> followUnsavedChanges;
  QuvoDriverApp::PageFactory homePage;
  // Longest wait for the library's start-up and for its HID answer.
  int libraryTimeoutMs = 60000;
};

enum class StartupResult { root, hidUnsupported, failed };
struct StartupOutcome {
  StartupResult result = StartupResult::failed;
  QString error;
  std::unique_ptr<QWidget> window;  // shown
};

// Steps after the toolkit is up: the native log handler, the library and its log, the HID
// question, the settings, the device list, the lifecycle, the theme seed, the key correction, the
// exit confirmation and the root window. A failure stops at its step and shows a message window.
StartupOutcome startApplication(const StartupOptions& options = {});

}  // namespace quvo::app
