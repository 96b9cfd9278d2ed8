#include "shell/root_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>

#include <exception>

#include "app_settings.h"
#include "l10n/application_scope.h"
#include "l10n/l10n_scope.h"
#include "base/console.h"
#include "base/user_notice.h"
#include "shell/exit_guard.h"
#include "themes_apply.h"
#include "shell/page_refresh.h"
#include "widgets/common/leave_guard.h"
#include "widgets/common/popups.h"

namespace quvo::app {

namespace {

bool g_firstBuild = true;

// What the layers below the pages have to tell the user shows in the snack bar of this window.
void showNoticesHere(QWidget* window) {
  AppState::setNavigator(window);
  setUserNoticeSink([](const QString& text, int milliseconds) { SnackBar::show(text, milliseconds); });
}

// Applies the stored theme mode again whenever the platform's brightness changes.
class BrightnessWatcher : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
      QuvoDriverApp::setThemeMode(AppSettings::darkMode);
    }
    return QObject::eventFilter(watched, event);
  }
};


}  // namespace

QuvoDriverApp::QuvoDriverApp(PageFactory homePage, QWidget* parent)
    : QMainWindow(parent), homePage_(std::move(homePage)), scope_(new l10n::L10nScope(this)) {
  setWindowTitle("Quvo Device");
  resize(1200, 800);
  showNoticesHere(this);
  // Pages made before they are placed in this window speak its language too.
  l10n::setApplicationScope(scope_);
  // The scope follows the chosen language; then the pages read their texts again. A notification
  // without a change (text mode, loaded translations) does the same.
  scopeFollower_ = locale().listen(
      [this](const std::optional<l10n::Language>& language) {
        if (language && language != scope_->wantedLanguage()) scope_->setLocate(*language);
        scheduleRefresh();
      },
      false);
  if (const auto& language = locale().value()) scope_->setLocate(*language);
  build();
}

QuvoDriverApp::~QuvoDriverApp() {
  scopeFollower_->cancel();
  if (themeFollower_) themeFollower_->cancel();
  if (l10n::applicationScope() == scope_) l10n::setApplicationScope(nullptr);
}

void QuvoDriverApp::build() {
  setThemeMode(AppSettings::darkMode);
  if (g_firstBuild) {
    g_firstBuild = false;
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(new BrightnessWatcher(app));
  }
  if (homePage_) {
    home_ = homePage_(this);
  } else {
    // The welcome page takes this place once it exists.
    auto* placeholder = new QLabel("Quvo Device", this);
    placeholder->setObjectName("homePlaceholder");
    placeholder->setAlignment(Qt::AlignCenter);
    home_ = placeholder;
  }
  setCentralWidget(home_);
  showTheme();
  // A theme recolours what is shown; nothing is made anew.
  themeFollower_ = theme().listen([this](const std::optional<Theme>&) { showTheme(); }, false);
}

void QuvoDriverApp::showTheme() {
  const auto& value = theme().value();
  if (!value || (shownTheme_ && *shownTheme_ == *value)) return;
  shownTheme_ = *value;
  // Every widget without a palette of its own follows (QEvent::PaletteChange reaches each).
  setPalette(value->palette);
}

void QuvoDriverApp::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  QPointer<QuvoDriverApp> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self) return;
        self->refreshPending_ = false;
        ++self->refreshes_;
        if (self->home_ == nullptr) return;
        try {
          refreshPageTexts(self->home_);
        } catch (const std::exception& e) {
          consolePrint(QString("Failed to show the new texts: ") + e.what());
        }
      },
      Qt::QueuedConnection);
}

void QuvoDriverApp::closeEvent(QCloseEvent* event) {
  // A page with work not saved asks first; what it saves then counts for the exit confirmation.
  if (!mayLeave(centralWidget())) {
    event->ignore();
    return;
  }
  if (isBeforeLeaveHooked() && BeforeLeaveGuard::instance().didRequestAppExit() == ExitAnswer::cancel) {
    event->ignore();
    return;
  }
  event->accept();
}

HidUnsupportedScreen::HidUnsupportedScreen(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Quvo Device");
  setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  showNoticesHere(this);
  auto* text = new QLabel(QString::fromUtf8(kText), this);
  text->setObjectName("hidUnsupportedText");
  text->setAlignment(Qt::AlignCenter);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setCentralWidget(text);
  resize(800, 600);
}

}  // namespace quvo::app
