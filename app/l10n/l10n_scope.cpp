#include "l10n/l10n_scope.h"

#include "l10n/application_scope.h"
#include "l10n/toolkit_texts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace quvo::app::l10n {

namespace {
QPointer<L10nScope>& applicationSlot() {
  static QPointer<L10nScope> scope;
  return scope;
}
}  // namespace

L10nScope::L10nScope(QObject* root) : QObject(root), preferred_(QLocale::system().uiLanguages()) {
  resolve();
}

L10nScope::~L10nScope() { removeToolkitTexts(); }

void L10nScope::removeToolkitTexts() {
  for (QTranslator* texts : toolkitTexts_) {
    QCoreApplication::removeTranslator(texts);
    delete texts;
  }
  toolkitTexts_.clear();
}

L10nScope* L10nScope::find(const QObject* context) {
  for (const QObject* object = context; object != nullptr; object = object->parent()) {
    if (auto* scope = qobject_cast<L10nScope*>(const_cast<QObject*>(object))) return scope;
    if (auto* scope = object->findChild<L10nScope*>(QString(), Qt::FindDirectChildrenOnly)) return scope;
  }
  // Not (yet) below a window: the object still belongs to the application and speaks its language.
  return applicationSlot().data();
}

L10nScope* applicationScope() { return applicationSlot().data(); }

void setApplicationScope(L10nScope* scope) { applicationSlot() = scope; }

void L10nScope::setLocate(Language language) {
  wanted_ = language;
  resolve();
  emit localeChanged();
}

void L10nScope::notify() { emit localeChanged(); }

void L10nScope::setPreferredLocales(const QStringList& locales) {
  preferred_ = locales;
  resolve();
  emit localeChanged();
}

void L10nScope::resolve() {
  const Language language = resolveLanguage(wanted_, preferred_);
  if (!table_ || table_->tableLanguage() != language) {
    table_ = makeAppLocalizations(language);
    installToolkitTexts();
  }
}

// The toolkit's own texts of its standard controls (context menus, standard buttons, file
// dialogs) in the same language, and the language as the application's locale. Widgets made
// from now on take it; those already shown are told to take it too.
void L10nScope::installToolkitTexts() {
  if (QCoreApplication::instance() == nullptr) return;
  const QLocale locale(table_->localeName());
  QLocale::setDefault(locale);
  removeToolkitTexts();
  if (table_->tableLanguage() != Language::en) {
    // The catalogue of the language, or of its main region ("zh" finds "qtbase_zh_CN"); the
    // system has none of Vietnamese: the application's own then.
    auto translator = std::make_unique<QTranslator>();
    std::unique_ptr<QTranslator> texts;
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      texts = std::move(translator);
    } else if (table_->tableLanguage() == Language::vi) {
      texts = makeVietnameseToolkitTexts();
    }
    if (texts) toolkitTexts_.push_back(texts.release());
    toolkitTexts_.push_back(makeEditorMenuTexts().release());
    for (QTranslator* installed : toolkitTexts_) QCoreApplication::installTranslator(installed);
  }
  // The application hands the new default to every window that has no locale of its own.
  QEvent changed(QEvent::LocaleChange);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &changed);
}

}  // namespace quvo::app::l10n
