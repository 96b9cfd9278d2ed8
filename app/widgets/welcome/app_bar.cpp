#include "widgets/welcome/app_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPropertyAnimation>
#include <QProxyStyle>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>


#include "app_settings.h"
#include "assets/app_icons.h"
#include "utilitys/state/app_state.h"
#include "l10n/app_l10n.h"
#include "l10n/custom_translations.h"
#include "base/console.h"
#include "widgets/common/navigator.h"
#include "widgets/common/popups.h"
#include "widgets/welcome/settings_page.h"

namespace quvo::app {

namespace {

// A flat button showing an icon of 32, the three of the bar alike.
QToolButton* iconButton(const QString& name, const QString& icon, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setIcon(paintedIcon(icon));
  button->setIconSize(QSize(32, 32));
  button->setFixedSize(40, 40);
  return button;
}

QString themeIcon() {
  switch (AppSettings::darkMode) {
    case 1: return QStringLiteral("weather-clear");        // light
    case 2: return QStringLiteral("weather-clear-night");  // dark
    default: return QStringLiteral("brightness-auto");     // follows the system
  }
}

// The language menu's items are 48 high; everything else is drawn as the application's style draws it.
class TallItemsStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    QSize out = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem) out.setHeight(kLanguageItemHeight);
    return out;
  }
  static constexpr int kLanguageItemHeight = 48;
};

// Where the language menu opens: 100 from the window's left edge and 40 from its top, whichever
// bar's button opened it.
QPoint menuPlace(QWidget* button) { return button->window()->mapToGlobal(QPoint(100, 40)); }

}  // namespace

QWidget* makeSettingsPage(QWidget* parent) { return new AppSettingsPage(parent); }

QWidget* buildAppBarActions(QWidget* parent, std::function<void()> afterSettings) {
  auto* box = new QWidget(parent);
  box->setObjectName("appBarActions");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);

  auto* theme = iconButton("themeButton", themeIcon(), box);
  QPointer<QToolButton> themeButton(theme);
  QObject::connect(theme, &QToolButton::clicked, box, [themeButton] {
    AppState::setThemeMode((AppSettings::darkMode + 1) % 3);
    // The page stays; only the icon of the mode changes.
    if (themeButton) themeButton->setIcon(paintedIcon(themeIcon()));
  });
  row->addWidget(theme);

  auto* language = iconButton("languageButton", "preferences-desktop-locale", box);
  QObject::connect(language, &QToolButton::clicked, box, [box, language] {
    // The bar may be rebuilt while the menu is open (when its page finishes loading): the menu
    // belongs to the window and runs no event loop of its own, so it stays open and working.
    auto* menu = new QMenu(box->window());
    menu->setObjectName("languageMenu");
    auto* style = new TallItemsStyle(QApplication::style()->name());
    style->setParent(menu);
    menu->setStyle(style);
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    const std::pair<l10n::Language, const char*> choices[] = {
        {l10n::Language::en, "English"},       {l10n::Language::es, "Español"}, {l10n::Language::ru, "Русский"},
        {l10n::Language::vi, "Tiếng Việt"}, {l10n::Language::zh, "中文"}};
    for (const auto& [lang, name] : choices) {
      QAction* action = menu->addAction(QString::fromUtf8(name));
      const l10n::Language chosen = lang;
      QObject::connect(action, &QAction::triggered, menu, [chosen] { AppState::setLocate(chosen); });
    }
    // It opens over 200 ms, fading in.
    auto* opening = new QPropertyAnimation(menu, "windowOpacity", menu);
    opening->setObjectName("opening");
    opening->setDuration(200);
    opening->setStartValue(0.0);
    opening->setEndValue(1.0);
    menu->popup(menuPlace(language));
    opening->start(QAbstractAnimation::DeleteWhenStopped);
  });
  row->addWidget(language);

  auto* settings = iconButton("settingsButton", "preferences-system", box);
  QObject::connect(settings, &QToolButton::clicked, box, [box, afterSettings] {
    Navigator* navigator = Navigator::of(box);
    if (navigator == nullptr) return;
    navigator->push(makeSettingsPage(navigator), afterSettings);
  });
  row->addWidget(settings);
  return box;
}

QWidget* buildL10nDevButtons(QWidget* parent) {
  if (!AppSettings::enableL10nDev) return nullptr;
  auto* box = new QWidget(parent);
  box->setObjectName("l10nDevButtons");
  box->setFixedWidth(180);
  auto* row = new QHBoxLayout(box);
  row->addStretch();
  auto* mode = new QPushButton(l10n::l10nModeLabel(l10n::l10nMode()), box);
  mode->setObjectName("l10nMode");
  QObject::connect(mode, &QPushButton::clicked, box, [] {
    l10n::setL10nMode(l10n::nextL10nMode(l10n::l10nMode()));
    AppState::locale().notify();
  });
  row->addWidget(mode);
  auto* load = new QPushButton("Load", box);
  load->setObjectName("l10nLoad");
  QObject::connect(load, &QPushButton::clicked, box, [box] {
    // A file that cannot be used is a message; the texts in force stay.
    try {
      l10n::loadCustomTranslations(box, [] { AppState::locale().notify(); });
    } catch (const std::exception& e) {
      const QString text = QString("Failed to load translation file: ") + QString::fromUtf8(e.what());
      consolePrint(text);
      SnackBar::show(text, 6000);
    }
  });
  row->addWidget(load);
  return box;
}

}  // namespace quvo::app
