#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QStringList>

#include "l10n/app_localizations.h"

class QTranslator;

namespace quvo::app::l10n {

// The localization scope of a window tree: it holds the language the user
// chose (none at start, never stored), resolves the language in force from
// that choice or from the system's preferred locales, and holds that
// language's table. Objects below its owner find it with AppL10n::of.
class L10nScope : public QObject {
  Q_OBJECT

 public:
  // Made a child of `root`; the system's preferred locales are taken from
  // QLocale::system().uiLanguages() unless set otherwise.
  explicit L10nScope(QObject* root);
  ~L10nScope() override;

  // The scope of the nearest ancestor of `context` (itself included) that owns one.
  static L10nScope* find(const QObject* context);

  std::optional<Language> wantedLanguage() const { return wanted_; }
  Language language() const { return table_->tableLanguage(); }
  std::shared_ptr<const AppLocalizations> table() const { return table_; }

  // The user's choice of language; the application is then rebuilt.
  void setLocate(Language language);
  // Rebuild without changing the language (text mode or translation changed).
  void notify();

  QStringList preferredLocales() const { return preferred_; }
  void setPreferredLocales(const QStringList& locales);

 signals:
  // Every screen below the scope must read its texts again.
  void localeChanged();

 private:
  void resolve();
  void installToolkitTexts();

  std::optional<Language> wanted_;
  QStringList preferred_;
  std::shared_ptr<const AppLocalizations> table_;
  // The toolkit's catalogues put in force for the language (owned).
  std::vector<QTranslator*> toolkitTexts_;
  void removeToolkitTexts();
};

}  // namespace quvo::app::l10n
