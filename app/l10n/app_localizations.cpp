/*
 * Gives the texts of one language by key and decides which language that is. A lookup reads the
 * static table through tableText, and message() then passes the text to formatMessage with the
 * key's parameter names. Locale names are cut to a bare language code by languagePart and matched
 * by supportedLanguage, whose answer isSupported, lookupAppLocalizations and resolveLanguage build
 * on. An unsupported language is an error in lookupAppLocalizations, while resolveLanguage passes
 * over it and ends at English.
 */
#include "l10n/app_localizations.h"

namespace quvo::app::l10n {

QString formatMessage(const QString& text, std::span<const std::string_view> names,
                      std::initializer_list<QString> values) {
  if (names.empty()) return text;
  QString out;
  out.reserve(text.size());
  qsizetype pos = 0;
  while (pos < text.size()) {
    const qsizetype open = text.indexOf(u'{', pos);
    if (open < 0) break;
    const qsizetype close = text.indexOf(u'}', open + 1);
    // An opening brace that is never closed ends the loop; the append after the loop then copies
    // the rest unchanged.
    if (close < 0) break;
    out += QStringView(text).mid(pos, open - pos);
    const QStringView name = QStringView(text).mid(open + 1, close - open - 1);
    const QString* value = nullptr;
    auto it = values.begin();
    // Names and values pair up by position. The shorter list ends the search, so a mark whose
    // value was not given stays in the text.
    for (std::size_t i = 0; i < names.size() && it != values.end(); ++i, ++it) {
      if (name == QLatin1String(names[i].data(), static_cast<qsizetype>(names[i].size()))) {
        value = &*it;
        break;
      }
    }
    if (value != nullptr) {
      out += *value;
      pos = close + 1;
    } else {
      // Not a mark: keep the brace and look again right behind it.
      out += u'{';
      // With the parameter a = "5", "{x{a}}" first yields the name "x{a", which matches nothing;
      // the search resumes at x, finds "{a}" and the result is "{x5}".
      pos = open + 1;
    }
  }
  out += QStringView(text).mid(pos);
  return out;
}

QString AppLocalizations::localeName() const {
  const std::string_view code = languageCode(language_);
  return QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
}

QString AppLocalizations::text(TextKey key) const {
  return QString::fromUtf8(tableText(language_, key));
}

QString AppLocalizations::message(TextKey key, std::initializer_list<QString> values) const {
  return formatMessage(text(key), messageParams(key), values);
}

QString languagePart(QStringView localeName) {
  qsizetype end = 0;
  while (end < localeName.size() && localeName[end].isLetter() && localeName[end].unicode() < 0x80) {
    ++end;
  }
  // The letters must end the name or meet a separator: "es_MX" gives "es", while "en1" gives an
  // empty string instead of "en".
  if (end < localeName.size()) {
    const QChar next = localeName[end];
    if (next != u'-' && next != u'_' && next != u'.' && next != u'@') return {};
  }
  return localeName.left(end).toString().toLower();
}

std::optional<Language> supportedLanguage(QStringView localeName) {
  const QString code = languagePart(localeName);
  for (Language language : kSupportedLanguages) {
    // languageCode returns views of string literals, so data() is null-terminated, as this
    // QLatin1String constructor needs.
    if (code == QLatin1String(languageCode(language).data())) return language;
  }
  return std::nullopt;
}

bool isSupported(QStringView localeName) { return supportedLanguage(localeName).has_value(); }

std::unique_ptr<AppLocalizations> makeAppLocalizations(Language language) {
  switch (language) {
    case Language::en: return std::make_unique<AppLocalizationsEn>();
    case Language::es: return std::make_unique<AppLocalizationsEs>();
    case Language::ru: return std::make_unique<AppLocalizationsRu>();
    case Language::vi: return std::make_unique<AppLocalizationsVi>();
    case Language::zh: return std::make_unique<AppLocalizationsZh>();
  }
  return std::make_unique<AppLocalizationsEn>();
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(QStringView localeName) {
  if (const auto language = supportedLanguage(localeName)) return makeAppLocalizations(*language);
  throw L10nError(
      QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". "
                     "The text table generator should never offer this language.")
          .arg(localeName.toString())
          .toStdString());
}

Language resolveLanguage(std::optional<Language> wanted, const QStringList& preferred) {
  if (wanted) return *wanted;
  for (const QString& name : preferred) {
    if (const auto language = supportedLanguage(name)) return *language;
  }
  return Language::en;
}

}  // namespace quvo::app::l10n
