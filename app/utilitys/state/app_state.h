// The application-wide state of the root window: its theme and language, the firmware download
// bases and the window dialogs are shown on. Pages and logic reach it here; the root window
// (QuvoDriverApp) shows it.
#pragma once

#include <QColor>
#include <QString>

#include "base/state_data.h"
#include "l10n/language_tables.h"
#include "themes.h"

class QWidget;

namespace quvo::app {

class AppState {
 public:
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

  // The window dialogs of the application are shown on (the navigator's current context); the
  // window that is shown sets itself, and the place empties when it goes.
  static QWidget* navigator();
  static void setNavigator(QWidget* window);
};

}  // namespace quvo::app
