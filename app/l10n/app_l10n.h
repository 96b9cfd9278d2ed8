#pragma once

#include <memory>
#include <stdexcept>
#include <utility>

#include <QHash>
#include <QList>
#include <QString>

#include "l10n/app_localizations.h"

class QObject;

namespace quvo::app::l10n {

// Where the texts come from.
enum class L10nMode {
  original,  // the table of the language in force
  keyStr,    // the key itself
  custom,    // the loaded translation map
};

// The process-wide text mode: original at every start, never stored.
L10nMode l10nMode();
void setL10nMode(L10nMode mode);
// original -> keyStr -> custom -> original.
L10nMode nextL10nMode(L10nMode mode);
// The fixed label of the text-mode button: "Original", "Key", "Custom".
QString l10nModeLabel(L10nMode mode);

// Raised by AppL10n::of for an object outside every localization scope.
class NullValueError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

using Replacements = QList<std::pair<QString, QString>>;

// The accessor every screen reads its texts through: one text per plain key
// and one method per message key, each following the text mode.
class AppL10n {
 public:
  explicit AppL10n(std::shared_ptr<const AppLocalizations> table);

  // The accessor for the localization scope that `context` lies in.
  static AppL10n of(const QObject* context);

  const AppLocalizations& table() const { return *table_; }
  QString localeName() const { return table_->localeName(); }

  // The loaded translation map: key -> text. Filled only by the loader.
  static QHash<QString, QString>& customTranslations();
  // The loaded text of `key` with each (pattern, replacement) applied in
  // turn; empty when the map lacks the key.
  static QString getCustom(const QString& key, const Replacements& replaceMents = {});

  // The text of any key in the current mode; a message's values are not put in.
  QString text(TextKey key) const;
  // A message in the current mode with its values (or a plain text): in
  // custom mode the loaded text with every mark of a value replaced.
  QString message(TextKey key, std::initializer_list<QString> values) const;

#define QUVO_L10N_TEXT(id, english) \
  QString id() const { return text(TextKey::id); }
#define QUVO_L10N_MESSAGE(id, params, english) \
  QString id(QUVO_L10N_DECL params) const { return message(TextKey::id, {QUVO_L10N_ARGS params}); }
#include "l10n/text_keys.def"
#undef QUVO_L10N_TEXT
#undef QUVO_L10N_MESSAGE

 private:
  std::shared_ptr<const AppLocalizations> table_;
};

}  // namespace quvo::app::l10n
