#include "l10n/l10n_scope.h"

#include "l10n/application_scope.h"

#include <QCoreApplication>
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

L10nScope::~L10nScope() {
  if (toolkitTexts_ != nullptr) QCoreApplication::removeTranslator(toolkitTexts_);
  delete toolkitTexts_;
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

// The toolkit's own texts of its standard controls, in the same language,
// where its translation catalogue is installed.
void L10nScope::installToolkitTexts() {
  if (QCoreApplication::instance() == nullptr) return;
  if (toolkitTexts_ != nullptr) {
    QCoreApplication::removeTranslator(toolkitTexts_);
    delete toolkitTexts_;
    toolkitTexts_ = nullptr;
  }
  if (table_->tableLanguage() == Language::en) return;
  auto translator = std::make_unique<QTranslator>();
  if (translator->load(QStringLiteral("qtbase_") + table_->localeName(),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    toolkitTexts_ = translator.release();
    QCoreApplication::installTranslator(toolkitTexts_);
  }
}

}  // namespace quvo::app::l10n
