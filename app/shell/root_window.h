// The root window QuvoDriverApp with its theme and language, and the screen shown instead of it
// when HID access is not available.
#pragma once

#include <QMainWindow>
#include <QString>

#include <functional>

#include "l10n/language_tables.h"
#include "themes.h"
#include "utilitys/state/state_data.h"

namespace quvo::app {

namespace l10n {
class L10nScope;
}

// The root window. Its page is made once: a change of theme recolours the window in place, and a
// change of language (or of the text mode) has every page read its texts again around the state
// it holds (the open device and page stay open).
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
  QWidget* page() const { return home_; }
  // Times the pages read their texts again (tests).
  int refreshCount() const { return refreshes_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build();
  void showTheme();
  // Coalesced: one reading of the texts for any number of changes before the event loop runs.
  void scheduleRefresh();

  PageFactory homePage_;
  l10n::L10nScope* scope_ = nullptr;
  QWidget* home_ = nullptr;
  std::optional<Theme> shownTheme_;
  bool refreshPending_ = false;
  int refreshes_ = 0;
  StateListenerPtr<l10n::Language> scopeFollower_;
  StateListenerPtr<Theme> themeFollower_;
};

// The single screen shown when HID access is not available.
class HidUnsupportedScreen : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr const char* kText = "请使用支持Web HID的浏览器打开\n(Chrome, Edge, Opera)";
  explicit HidUnsupportedScreen(QWidget* parent = nullptr);
};

}  // namespace quvo::app
