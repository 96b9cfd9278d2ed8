/*
 * Builds the controls that change which texts the application shows: the text-mode and load
 * buttons and the language menu. The mode button changes the process-wide mode and then notifies
 * the scope, while a menu entry sets the scope's language, which emits localeChanged itself.
 * Loading fills the translation map at once, but the scope is notified only on later changes of
 * the file.
 */
#include "l10n/l10n_widgets.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include "l10n/app_l10n.h"
#include "l10n/custom_translations.h"
#include "l10n/l10n_scope.h"
#include "widgets/common/popups.h"

namespace quvo::app::l10n {
namespace {

// The languages' own names; never translated.
QString nativeName(Language language) {
  switch (language) {
    case Language::en: return QStringLiteral("English");
    case Language::es: return QStringLiteral("Español");
    case Language::ru: return QStringLiteral("Русский");
    case Language::vi: return QStringLiteral("Tiếng Việt");
    case Language::zh: return QStringLiteral("中文");
  }
  return {};
}

}  // namespace

L10nTools::L10nTools(L10nScope* scope, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      modeButton_(new QPushButton(l10nModeLabel(l10nMode()), this)),
      loadButton_(new QPushButton(QStringLiteral("Load"), this)) {
  setFixedWidth(180);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  row->addWidget(modeButton_);
  row->addWidget(loadButton_);
  connect(modeButton_, &QPushButton::clicked, this, &L10nTools::cycleMode);
  connect(loadButton_, &QPushButton::clicked, this, &L10nTools::load);
}

void L10nTools::cycleMode() {
  setL10nMode(nextL10nMode(l10nMode()));
  modeButton_->setText(l10nModeLabel(l10nMode()));
  if (scope_ != nullptr) scope_->notify();
}

void L10nTools::load() {
  // The callback is kept by the process-wide file watch and can outlive this widget and the scope.
  // It therefore captures a guarded pointer to the scope and not this.
  QPointer<L10nScope> scope(scope_);
  // Malformed content arrives as an exception and has to be caught here, since Qt does not support
  // exceptions leaving a slot.
  try {
    loadCustomTranslations(window(), [scope] {
      if (scope) scope->notify();
    });
  } catch (const std::exception& error) {
    const QString text = QStringLiteral("Failed to load translation file: ") + QString::fromUtf8(error.what());
    qWarning().noquote() << text;
    SnackBar::show(text, 6000);
  }
}

QMenu* makeLanguageMenu(L10nScope* scope, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; }"));
  QPointer<L10nScope> guarded(scope);
  for (Language language : kSupportedLanguages) {
    QAction* action = menu->addAction(nativeName(language));
    action->setData(static_cast<int>(language));
    // The menu is the connection's context object, so the connection ends with the menu; the guard
    // covers a scope that is destroyed first.
    QObject::connect(action, &QAction::triggered, menu, [guarded, language] {
      if (guarded) guarded->setLocate(language);
    });
  }
  return menu;
}

void showLanguageMenu(L10nScope* scope, QWidget* window) {
  QMenu* menu = makeLanguageMenu(scope, window);
  // popup() returns at once and no pointer to the menu is kept, so the menu deletes itself on
  // closing. Otherwise each opening would leave one more child on the window.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(window->mapToGlobal(QPoint(100, 40)));
}

}  // namespace quvo::app::l10n
