// The root window QuvoDriverApp with its theme and language, and the screen shown instead of it
// when HID access is not available.
#pragma once

#include <QMainWindow>
#include <QString>

#include <functional>

#include "l10n/language_tables.h"
#include "themes.h"
#include "base/state_data.h"
#include "utilitys/state/app_state.h"

namespace quvo::app {

namespace l10n {
class L10nScope;
}

// The root window. Its page is made once: a change of theme recolours the window in place, and a
// change of language (or of the text mode) has every page read its texts again around the state
// it holds (the open device and page stay open). The theme, the language and the rest it shows are
// the application-wide AppState.
class QuvoDriverApp : public QMainWindow, public AppState {
  Q_OBJECT

 public:
  // homePage makes the window's page; nothing: a placeholder page.
  using PageFactory = std::function<QWidget*(QWidget* parent)>;
  explicit QuvoDriverApp(PageFactory homePage = {}, QWidget* parent = nullptr);
  ~QuvoDriverApp() override;

  // The application's language, not the widget's locale.
  using AppState::locale;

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
