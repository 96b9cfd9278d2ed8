/*
 * Keeps the theme, language and dialog window of the application and builds the firmware addresses
 * from the settings. setThemeMode() changes the dark flag and setThemeColor() the primary colour;
 * both then set a newly made theme, which the listener in theme() applies. The first call of
 * theme() installs its listeners, so a restored colour seed takes effect only once that call was
 * made.
 */
#include "utilitys/state/app_state.h"

#include <QPointer>
#include <QWidget>

#include <exception>

#include "app_settings.h"
#include "base/console.h"
#include "base/user_notice.h"
#include "themes_apply.h"

namespace quvo::app {

namespace {

bool g_dark = false;
// A QPointer turns null when its widget is destroyed, so navigator() cannot return a dangling
// window.
QPointer<QWidget> g_navigator;

}  // namespace

StateData<Theme>& AppState::theme() {
  static StateData<Theme> data(platformBrightnessIsDark() ? Themes::darkMode() : Themes::lightMode());
  // The theme is made anew from the seed the settings restore.
  static const StateListenerPtr<std::int64_t> follower = AppSettings::restoredColorSeed().listen(
      [](const std::optional<std::int64_t>& seed) {
        // setThemeColor() calls theme() again, so this must not run while the statics here are
        // being initialised: re-entering such an initialisation is undefined.
        if (seed) setThemeColor(Themes::colorFromArgb(*seed));
      },
      false);
  // Every window, dialog and popup shows the theme in force, before the views are made anew.
  static const StateListenerPtr<Theme> applier = data.listen([](const std::optional<Theme>& value) {
    if (value) applyTheme(*value);
  });
  return data;
}

StateData<l10n::Language>& AppState::locale() {
  static StateData<l10n::Language> data;
  return data;
}

bool AppState::darkFlag() { return g_dark; }

void AppState::setThemeMode(int mode) {
  int stored = 0;
  if (mode == 2) {
    stored = 2;
    g_dark = true;
  } else if (mode == 1) {
    stored = 1;
    g_dark = false;
  } else {
    // The brightness is read once, at this call; `stored` stays 0, so the setting keeps "follow
    // the system" and not the result.
    g_dark = platformBrightnessIsDark();
  }
  // The write is not waited for: its failure is reported, the theme changes regardless.
  try {
    AppSettings::setDarkMode(stored);
  } catch (const std::exception& e) {
    consolePrint(QString("Failed to store the theme mode: ") + e.what());
    if (g_navigator) showUserNotice(QString("The theme mode could not be saved: ") + QString::fromUtf8(e.what()), 6000);
  }
  theme().set(g_dark ? Themes::darkMode() : Themes::lightMode());
}

void AppState::setThemeColor(const QColor& color) {
  Themes::setPrimaryColor(color);
  theme().set(g_dark ? Themes::darkMode() : Themes::lightMode());
}

void AppState::setLocate(l10n::Language language) { locale().set(language); }

QString AppState::firmwareBase() {
  // "firmware/" is appended as it is, so the server setting must end with a slash.
  return (AppSettings::devMode ? AppSettings::firmwareDevServer : AppSettings::firmwareServer) + "firmware/";
}
QString AppState::firmwareStable() { return firmwareBase() + "update/"; }
QString AppState::firmwareNightly() { return firmwareBase() + "beta/"; }

QWidget* AppState::navigator() { return g_navigator.data(); }
void AppState::setNavigator(QWidget* window) { g_navigator = window; }

}  // namespace quvo::app
