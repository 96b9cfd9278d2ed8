/*
 * Starts the application and implements its shell: console output, palettes, the root window, the
 * exit question and a key-event correction. startApplication() goes from the core library and the
 * HID support question through settings, device list and lifecycle to the window; a failed step
 * yields a window showing the error instead. The root window nests a theme builder inside a
 * language builder, and the static setters publish new themes and languages through shared
 * StateData objects. Globals hold the dark flag, the window that dialogs attach to and whether
 * closing must be confirmed. Settings and primary colour have to be in place before the root
 * window is built.
 */
#include "app_shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>

#include "app_settings.h"
#include "bridge/core_lib.h"
#include "bridge/modules.h"
#include "l10n/app_l10n.h"
#include "l10n/l10n_scope.h"

namespace quvo::app {

// ---- Console -----------------------------------------------------------------------------------

void consolePrint(const QString& line) {
  static std::mutex mutex;
  // The newline is joined to the text beforehand, so one fwrite under the lock puts out the
  // complete line and lines from different threads do not mix.
  const QByteArray bytes = line.toUtf8() + '\n';
  std::lock_guard<std::mutex> lock(mutex);
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
  // Output to a pipe or file is usually buffered in blocks; flushing makes the line visible at
  // once, also when the process ends abruptly afterwards.
  std::fflush(stdout);
}

void handleNativeLogCall(const QString& method, const QVariantMap& arguments) {
  if (method != "log") return;
  auto entry = [&](const char* key, const QString& fallback) {
    const QVariant value = arguments.value(key);
    // A missing entry and one holding null both take the fallback. With level "w", no tag and the
    // message "x" the printed line is "[K/w][Native] x".
    return value.isValid() && !value.isNull() ? value.toString() : fallback;
  };
  consolePrint("[K/" + entry("level", "d") + "][" + entry("tag", "Native") + "] " + entry("message", QString()));
}

namespace {

void nativeMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const char* level = "d";
  switch (type) {
    case QtDebugMsg: level = "d"; break;
    case QtInfoMsg: level = "i"; break;
    case QtWarningMsg: level = "w"; break;
    case QtCriticalMsg: level = "e"; break;
    case QtFatalMsg: level = "f"; break;
  }
  QVariantMap arguments{{"level", QString(level)}, {"message", message}};
  // "default" is the category Qt gives to messages logged without one. Leaving the tag out lets
  // handleNativeLogCall() put its own fallback there.
  if (context.category != nullptr && qstrcmp(context.category, "default") != 0) {
    arguments.insert("tag", QString::fromUtf8(context.category));
  }
  handleNativeLogCall("log", arguments);
}

}  // namespace

// The handler applies to the whole process. It ends in consolePrint(), which writes with fwrite
// rather than through Qt's logging and so does not call the handler again.
void installNativeLogHandler() { qInstallMessageHandler(nativeMessageHandler); }

// ---- Themes ------------------------------------------------------------------------------------

namespace {

std::optional<QColor>& primarySlot() {
  static std::optional<QColor> color;
  return color;
}

QColor mix(const QColor& a, const QColor& b, double share_of_b) {
  // Adding 0.5 before the truncation rounds to the nearest value. From 33 towards 255 with a share
  // of 0.35 the sum is 110.7 + 0.5, which gives 111. A share of 0 yields a, and 1 yields b.
  auto channel = [&](int x, int y) { return static_cast<int>(x + (y - x) * share_of_b + 0.5); };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

Theme makeTheme(bool dark) {
  Theme theme;
  theme.dark = dark;
  theme.seed = Themes::primaryColor();
  // The seed is rebuilt without its alpha, so a translucent primary colour still gives opaque
  // mixes, while theme.seed keeps the colour as it was set.
  const QColor seed = QColor(theme.seed.red(), theme.seed.green(), theme.seed.blue());
  // Surfaces are a near-neutral tone with a small share of the seed, so changing the colour tints
  // the whole window without harming the contrast with the text much.
  const QColor surface = dark ? mix(QColor(0x1C, 0x1B, 0x1F), seed, 0.08) : mix(QColor(0xFF, 0xFB, 0xFE), seed, 0.05);
  const QColor raised = dark ? mix(surface, seed, 0.14) : mix(surface, seed, 0.10);
  const QColor text = dark ? QColor(0xE6, 0xE1, 0xE5) : QColor(0x1C, 0x1B, 0x1F);
  // In dark mode the seed is lightened by 35 percent towards white, as a deep colour would be hard
  // to tell from the dark surface.
  const QColor accent = dark ? mix(seed, QColor(Qt::white), 0.35) : seed;
  QPalette& p = theme.palette;
  p.setColor(QPalette::Window, surface);
  p.setColor(QPalette::Base, surface);
  p.setColor(QPalette::AlternateBase, raised);
  p.setColor(QPalette::Button, raised);
  p.setColor(QPalette::ToolTipBase, raised);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, mix(text, surface, 0.45));
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, dark ? QColor(0x1C, 0x1B, 0x1F) : QColor(Qt::white));
  p.setColor(QPalette::Link, accent);
  // These calls must follow the general ones above: setColor() without a group sets the role for
  // all groups and would overwrite the disabled colours.
  p.setColor(QPalette::Disabled, QPalette::Text, mix(text, surface, 0.6));
  p.setColor(QPalette::Disabled, QPalette::WindowText, mix(text, surface, 0.6));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, mix(text, surface, 0.6));
  return theme;
}

}  // namespace

// The bytes are alpha, red, green and blue from the top down. 0xFF2196F3 gives alpha 255, red 33,
// green 150 and blue 243; bits above the lowest 32 are dropped.
QColor Themes::colorFromArgb(std::int64_t argb) {
  const auto v = static_cast<std::uint32_t>(argb);
  return QColor(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF),
                static_cast<int>((v >> 24) & 0xFF));
}

QColor Themes::primaryColor() {
  auto& color = primarySlot();
  // The seed is read once and then kept, so a later change of AppSettings::colorSeed has no effect
  // here until setPrimaryColor() is called.
  if (!color) color = colorFromArgb(AppSettings::colorSeed);
  return *color;
}

void Themes::setPrimaryColor(const QColor& color) { primarySlot() = color; }
Theme Themes::lightMode() { return makeTheme(false); }
Theme Themes::darkMode() { return makeTheme(true); }

// Judges by the window colour of the application palette, with 128 as the middle of the 0 to 255
// lightness scale. The root window sets its palette on itself, so the application's own theme does
// not feed back into this answer.
bool platformBrightnessIsDark() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

bool isWindowsSystem() {
#ifdef Q_OS_WIN
  return QSysInfo::productType() == "windows";
#else
  return false;
#endif
}

// ---- Root window ---------------------------------------------------------------------------------

namespace {

bool g_dark = false;
// Keeps the watcher to one per process, however many root windows are built.
bool g_firstBuild = true;
// A QPointer turns null when its window is destroyed, so navigator() then answers null instead of
// a dangling pointer.
QPointer<QWidget> g_navigator;

// Applies the stored theme mode again whenever the platform's brightness changes.
class BrightnessWatcher : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter sits on the application object and reacts to that object's palette change. For
    // mode 0 the brightness is judged anew; modes 1 and 2 come out as before. The event is passed
    // on afterwards.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
      QuvoDriverApp::setThemeMode(AppSettings::darkMode);
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

StateData<Theme>& QuvoDriverApp::theme() {
  // This first value covers the time before setThemeMode() has run, so the theme is present from
  // the first access on. locale() below starts without a value instead.
  static StateData<Theme> data(platformBrightnessIsDark() ? Themes::darkMode() : Themes::lightMode());
  return data;
}

StateData<l10n::Language>& QuvoDriverApp::locale() {
  static StateData<l10n::Language> data;
  return data;
}

bool QuvoDriverApp::darkFlag() { return g_dark; }

// A mode other than 1 or 2 follows the platform and is stored as 0, so a stray value such as 7 is
// normalised in the settings too.
void QuvoDriverApp::setThemeMode(int mode) {
  int stored = 0;
  if (mode == 2) {
    stored = 2;
    g_dark = true;
  } else if (mode == 1) {
    stored = 1;
    g_dark = false;
  } else {
    g_dark = platformBrightnessIsDark();
  }
  // The write is not waited for: its failure is reported, the theme changes regardless.
  try {
    AppSettings::setDarkMode(stored);
  } catch (const std::exception& e) {
    consolePrint(QString("Failed to store the theme mode: ") + e.what());
  }
  theme().set(g_dark ? Themes::darkMode() : Themes::lightMode());
}

// Keeps the current dark flag and changes only the colour in use; storing the seed is left to the
// caller.
void QuvoDriverApp::setThemeColor(const QColor& color) {
  Themes::setPrimaryColor(color);
  theme().set(g_dark ? Themes::darkMode() : Themes::lightMode());
}

void QuvoDriverApp::setLocate(l10n::Language language) { locale().set(language); }

QString QuvoDriverApp::firmwareBase() {
  // The path is appended as it is, so the configured server address has to end with a slash.
  // Developer mode is read at each call, so switching it affects the next address asked for.
  return (AppSettings::devMode ? AppSettings::firmwareDevServer : AppSettings::firmwareServer) + "firmware/";
}
QString QuvoDriverApp::firmwareStable() { return firmwareBase() + "update/"; }
QString QuvoDriverApp::firmwareNightly() { return firmwareBase() + "beta/"; }

QWidget* QuvoDriverApp::navigator() { return g_navigator.data(); }

QuvoDriverApp::QuvoDriverApp(PageFactory homePage, QWidget* parent)
    : QMainWindow(parent), homePage_(std::move(homePage)), scope_(new l10n::L10nScope(this)) {
  setWindowTitle("Quvo Device");
  resize(1200, 800);
  // Dialogs take this window as their parent from now on; a root window created later takes its
  // place.
  g_navigator = this;
  // The scope follows the chosen language before the tree below is rebuilt.
  scopeFollower_ = locale().listen([this](const std::optional<l10n::Language>& language) {
    if (language) scope_->setLocate(*language);
  });
  build();
}

// The listener captures this window, while locale() lives until the process ends. Without the
// cancel a later language change would call into a destroyed object.
QuvoDriverApp::~QuvoDriverApp() { scopeFollower_->cancel(); }

void QuvoDriverApp::build() {
  // Must precede the builders, so that the first page is made with the stored mode. The call also
  // writes that mode back to the store.
  setThemeMode(AppSettings::darkMode);
  if (g_firstBuild) {
    g_firstBuild = false;
    // The application object owns the watcher, which therefore outlives this window and goes with
    // the application.
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(new BrightnessWatcher(app));
  }
  // A new theme subscription with every language: the whole tree is made anew.
  localeBuilder_ = new StateBuilder<l10n::Language>(
      locale(),
      [this](QWidget* parent, const std::optional<l10n::Language>&, StateListener<l10n::Language>&) -> QWidget* {
        return new StateBuilder<Theme>(
            theme(), [this](QWidget* parent, const std::optional<Theme>&, StateListener<Theme>&) {
              return buildThemed(parent);
            },
            {}, parent);
      },
      {}, this);
  setCentralWidget(localeBuilder_);
}

QWidget* QuvoDriverApp::buildThemed(QWidget* parent) {
  // The palette is set on the window before the page is made, so the new widgets inherit the
  // colours of the theme that caused the rebuild.
  if (const auto& value = theme().value()) setPalette(value->palette);
  if (homePage_) return homePage_(parent);
  // The welcome page takes this place once it exists.
  auto* placeholder = new QLabel("Quvo Device", parent);
  placeholder->setObjectName("homePlaceholder");
  placeholder->setAlignment(Qt::AlignCenter);
  return placeholder;
}

QWidget* QuvoDriverApp::page() const {
  // The widgets are nested two deep: the language builder's child is the theme builder, and that
  // one's child is the page. A missing stage gives null.
  auto* themed = localeBuilder_ != nullptr ? qobject_cast<StateBuilderBase*>(localeBuilder_->child()) : nullptr;
  return themed != nullptr ? themed->child() : nullptr;
}

void QuvoDriverApp::closeEvent(QCloseEvent* event) {
  // The question is asked only while the hook is set. Ignoring the event keeps the window open;
  // otherwise closing goes ahead.
  if (isBeforeLeaveHooked() && BeforeLeaveGuard::instance().didRequestAppExit() == ExitAnswer::cancel) {
    event->ignore();
    return;
  }
  event->accept();
}

HidUnsupportedScreen::HidUnsupportedScreen(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Quvo Device");
  // This screen is shown before the settings are loaded, so its text and locale are fixed to
  // English.
  setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  g_navigator = this;
  auto* text = new QLabel(QString::fromUtf8(kText), this);
  text->setObjectName("hidUnsupportedText");
  text->setAlignment(Qt::AlignCenter);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setCentralWidget(text);
  resize(800, 600);
}

// ---- Lifecycle and exit confirmation -----------------------------------------------------------

namespace {
bool g_lifecycle = false;
bool g_hooked = false;
}  // namespace

void AppLifecycleManager::initialize(std::function<void()> disposeDeviceList) {
  if (g_lifecycle) return;
  g_lifecycle = true;
  auto* app = QCoreApplication::instance();
  if (app == nullptr) {
    consolePrint("Failed to add lifecycle observer: there is no application object");
    return;
  }
  // Passing the application as context ends the connection together with it. The signal comes when
  // the event loop is left, so the clean-up does not run if the process is killed.
  QObject::connect(app, &QCoreApplication::aboutToQuit, app, [dispose = std::move(disposeDeviceList)] {
    consolePrint("App is being detached, cleaning up DeviceList...");
    if (dispose) dispose();
  });
}

bool AppLifecycleManager::isInitialized() { return g_lifecycle; }

void hookBeforeLeave() {
  // The hook is a flag and not a count: repeated calls change nothing, and a single
  // unhookBeforeLeave() clears it.
  if (g_hooked) return;
  consolePrint("hookBeforeLeave io");
  g_hooked = true;
}

void unhookBeforeLeave() {
  if (!g_hooked) return;
  consolePrint("unhookBeforeLeave io");
  g_hooked = false;
}

bool isBeforeLeaveHooked() { return g_hooked; }

BeforeLeaveGuard& BeforeLeaveGuard::instance() {
  static BeforeLeaveGuard guard;
  return guard;
}

ExitAnswer BeforeLeaveGuard::didRequestAppExit() {
  QWidget* context = QuvoDriverApp::navigator();
  // Without a window there is nothing to attach the question to, and the exit counts as refused.
  if (context == nullptr) return ExitAnswer::cancel;
  const l10n::AppL10n texts = l10n::AppL10n::of(context);
  QMessageBox box(context);
  box.setObjectName("exitConfirmation");
  box.setWindowTitle(texts.exit_app());
  box.setText(texts.exit_app());
  box.setInformativeText(texts.exit_app_tip());
  QPushButton* confirm = box.addButton(texts.confirm(), QMessageBox::AcceptRole);
  confirm->setObjectName("confirm");
  QPushButton* cancel = box.addButton(texts.cancel(), QMessageBox::RejectRole);
  cancel->setObjectName("cancel");
  // Escape, closing the box and Enter on the preselected button all lead to cancel, so leaving
  // takes a deliberate choice.
  box.setEscapeButton(cancel);
  box.setDefaultButton(cancel);
  // exec() runs a nested event loop and returns once the box is closed, so other events are still
  // handled while the question is open.
  box.exec();
  return box.clickedButton() == confirm ? ExitAnswer::exit : ExitAnswer::cancel;
}

// ---- Key-event correction ------------------------------------------------------------------------

WindowsInjector& WindowsInjector::instance() {
  static WindowsInjector injector;
  return injector;
}

void WindowsInjector::injectKeyData() {
  // The toolkit offers no raw key-data handler to wrap: rewrite() holds the correction for a
  // platform integration that feeds it, and nothing is installed here.
  scheduled_ = true;
}

// Turns one particular run of events into Ctrl+V. A real Control press without scan code becomes a
// left Control press; an all-zero press is swallowed; the real Control release becomes V down, the
// synthesized press V up, and the synthesized release the left Control release. rewriting_
// remembers between calls that the run has begun, so events must arrive in order. An empty result
// means that the event is to be dropped.
std::optional<WindowsInjector::KeyEvent> WindowsInjector::rewrite(const KeyEvent& event) {
  const bool controlWithoutScanCode = event.physical == kWindowsNoScanCode && event.logical == kControlLeftLogical;
  auto made = [&](KeyType type, std::uint64_t physical, std::uint64_t logical) {
    return KeyEvent{event.timestamp, type, physical, logical, false, std::nullopt};
  };
  if (!rewriting_) {
    if (event.type == KeyType::down && controlWithoutScanCode && !event.synthesized) {
      rewriting_ = true;
      return made(KeyType::down, kControlLeftPhysical, kControlLeftLogical);
    }
  } else {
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
  // An event that does not fit the run ends it and passes through unchanged.
  rewriting_ = false;
  return event;
}

// ---- Start-up --------------------------------------------------------------------------------------

namespace {

// Blocks the calling thread for at most timeoutMs. A timeout becomes an exception, which the
// caller's catch turns into the failure window.
template <class T>
T awaitValue(const Future<T>& future, int timeoutMs, const char* what) {
  if (!future.waitFor(std::chrono::milliseconds(timeoutMs))) {
    throw std::runtime_error(std::string(what) + " did not answer within " + std::to_string(timeoutMs) + " ms");
  }
  return future.result();
}

StartupOutcome failed(const QString& step, const QString& error) {
  StartupOutcome outcome;
  outcome.result = StartupResult::failed;
  outcome.error = step + ": " + error;
  // The error also goes to stderr, so a start from a terminal or script shows it without the
  // window.
  std::fprintf(stderr, "%s\n", outcome.error.toUtf8().constData());
  std::fflush(stderr);
  auto window = std::make_unique<QMainWindow>();
  window->setWindowTitle("Quvo Device");
  auto* text = new QLabel("Quvo Device could not start.\n\n" + outcome.error, window.get());
  text->setObjectName("startupFailure");
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  window->setCentralWidget(text);
  window->resize(800, 600);
  window->show();
  outcome.window = std::move(window);
  return outcome;
}

}  // namespace

StartupOutcome startApplication(const StartupOptions& options) {
  // Comes first so that Qt messages logged during the remaining steps already have the common
  // console format.
  installNativeLogHandler();
  consolePrint("Toolkit bindings initialized.");

  bool supported = false;
  try {
    awaitValue(CoreLib::instance().init(), options.libraryTimeoutMs, "The core library");
    log::letCoreLogToHost(utility::createSafeCallbackStr([](const QString& line) {
      consolePrint(kCoreLogPrefix + line);
      return true;
    }));
    consolePrint("Core library initialized.");
    supported = awaitValue(hid_api::isSupported(), options.libraryTimeoutMs, "The HID support question");
  } catch (const std::exception& e) {
    return failed("The core library could not be started", QString::fromUtf8(e.what()));
  }
  consolePrint(QString("Is HID Supported: ") + (supported ? "true" : "false"));
  // The start ends here before settings, device list and lifecycle are touched, so the unsupported
  // screen must not depend on them.
  if (!supported) {
    StartupOutcome outcome;
    outcome.result = StartupResult::hidUnsupported;
    outcome.window = std::make_unique<HidUnsupportedScreen>();
    outcome.window->show();
    return outcome;
  }

  try {
    AppSettings::init();
  } catch (const std::exception& e) {
    return failed("The settings could not be loaded", QString::fromUtf8(e.what()));
  }
  consolePrint("App settings initialized.");

  if (options.initDeviceList) options.initDeviceList();
  consolePrint("Device list initialized.");

  // Registered after the device list was set up, so the clean-up at quitting concerns a list that
  // has been through its initialisation.
  AppLifecycleManager::initialize(options.disposeDeviceList);
  consolePrint("App lifecycle manager initialized.");

  // Replaces a primary colour that an earlier theme access may have kept from the default seed; it
  // has to happen before the root window makes its themes.
  Themes::setPrimaryColor(Themes::colorFromArgb(AppSettings::colorSeed));

  if (isWindowsSystem()) WindowsInjector::instance().injectKeyData();
  consolePrint("Windows key data injector initialized if applicable.");

  if (options.followUnsavedChanges) options.followUnsavedChanges();
  consolePrint("BeforeLeave hooks set based on unsaved changes.");

  StartupOutcome outcome;
  outcome.result = StartupResult::root;
  // Built last, because the constructor already applies the stored theme mode and creates the home
  // page.
  outcome.window = std::make_unique<QuvoDriverApp>(options.homePage);
  outcome.window->show();
  return outcome;
}

}  // namespace quvo::app
