#pragma once

#include <initializer_list>
#include <memory>
#include <stdexcept>

#include <QString>
#include <QStringList>
#include <QStringView>

#include "l10n/l10n_macros.h"
#include "l10n/language_tables.h"
#include "l10n/text_key.h"

namespace quvo::app::l10n {

// Raised for a language outside the five.
class L10nError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Puts each value in place of its mark "{name}" in one pass over the text:
// a value is inserted as it is and never searched for marks itself. Text
// between braces that names no parameter stays as it is.
QString formatMessage(const QString& text, std::span<const std::string_view> names,
                      std::initializer_list<QString> values);

// A language's text table: one accessor per plain key and one method per
// message key, each giving the table's own text. Its texts never change.
class AppLocalizations {
 public:
  virtual ~AppLocalizations() = default;

  Language tableLanguage() const { return language_; }
  // The table's language code, "en" ... "zh".
  QString localeName() const;

  // The table's text for any key; a message's marks are left in place.
  QString text(TextKey key) const;
  // The table's message with its values in place (or the plain text).
  QString message(TextKey key, std::initializer_list<QString> values) const;

#define QUVO_L10N_TEXT(id, english) \
  QString id() const { return text(TextKey::id); }
#define QUVO_L10N_MESSAGE(id, params, english) \
  QString id(QUVO_L10N_DECL params) const { return message(TextKey::id, {QUVO_L10N_ARGS params}); }
#include "l10n/text_keys.def"
#undef QUVO_L10N_TEXT
#undef QUVO_L10N_MESSAGE

 protected:
  explicit AppLocalizations(Language language) : language_(language) {}

 private:
  Language language_;
};

class AppLocalizationsEn final : public AppLocalizations {
 public:
  AppLocalizationsEn() : AppLocalizations(Language::en) {}
};
class AppLocalizationsEs final : public AppLocalizations {
 public:
  AppLocalizationsEs() : AppLocalizations(Language::es) {}
};
class AppLocalizationsRu final : public AppLocalizations {
 public:
  AppLocalizationsRu() : AppLocalizations(Language::ru) {}
};
class AppLocalizationsVi final : public AppLocalizations {
 public:
  AppLocalizationsVi() : AppLocalizations(Language::vi) {}
};
class AppLocalizationsZh final : public AppLocalizations {
 public:
  AppLocalizationsZh() : AppLocalizations(Language::zh) {}
};

// The language part of a locale name ("zh" of "zh-Hant-TW", "es" of
// "es_MX.UTF-8"), lower case; empty when the name has none.
QString languagePart(QStringView localeName);

// Whether the locale's language is one of the five; country and script are
// not looked at.
bool isSupported(QStringView localeName);

// The supported language of a locale name, if any.
std::optional<Language> supportedLanguage(QStringView localeName);

// The table of the locale's language. A language outside the five raises
// L10nError.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(QStringView localeName);
std::unique_ptr<AppLocalizations> makeAppLocalizations(Language language);

// The language in force: the wanted one when set, else the first preferred
// locale whose language is supported, else English.
Language resolveLanguage(std::optional<Language> wanted, const QStringList& preferred);

}  // namespace quvo::app::l10n
