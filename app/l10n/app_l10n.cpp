/*
 * Resolves text keys by one process-wide mode: from the table of the enclosing scope, as the key's
 * own name, or from a shared map of custom texts. An AppL10n shares ownership of its table, but
 * the mode is read at each text() or message() call, so a switch also affects objects that already
 * exist.
 */
#include "l10n/app_l10n.h"

#include "l10n/l10n_scope.h"

namespace quvo::app::l10n {
namespace {

L10nMode g_mode = L10nMode::original;

QString keyString(TextKey key) {
  const std::string_view name = keyName(key);
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

L10nMode l10nMode() { return g_mode; }

void setL10nMode(L10nMode mode) { g_mode = mode; }

L10nMode nextL10nMode(L10nMode mode) {
  switch (mode) {
    case L10nMode::original: return L10nMode::keyStr;
    case L10nMode::keyStr: return L10nMode::custom;
    case L10nMode::custom: return L10nMode::original;
  }
  // A value that matches no case restarts the cycle.
  return L10nMode::original;
}

QString l10nModeLabel(L10nMode mode) {
  switch (mode) {
    case L10nMode::original: return QStringLiteral("Original");
    case L10nMode::keyStr: return QStringLiteral("Key");
    case L10nMode::custom: return QStringLiteral("Custom");
  }
  return {};
}

// Refusing a null table here lets text() and message() use table_ without a check.
AppL10n::AppL10n(std::shared_ptr<const AppLocalizations> table) : table_(std::move(table)) {
  if (!table_) throw NullValueError("AppL10n needs a text table");
}

AppL10n AppL10n::of(const QObject* context) {
  const L10nScope* scope = L10nScope::find(context);
  if (scope == nullptr) {
    throw NullValueError("No localization scope above this object");
  }
  return AppL10n(scope->table());
}

QHash<QString, QString>& AppL10n::customTranslations() {
  static QHash<QString, QString> map;
  return map;
}

QString AppL10n::getCustom(const QString& key, const Replacements& replaceMents) {
  const auto& map = customTranslations();
  const auto it = map.constFind(key);
  // A key without a custom text gives an empty string; the table is not consulted instead.
  if (it == map.constEnd()) return {};
  QString result = *it;
  for (const auto& [pattern, replacement] : replaceMents) {
    result.replace(pattern, replacement);
  }
  return result;
}

QString AppL10n::text(TextKey key) const {
  switch (l10nMode()) {
    case L10nMode::custom: return getCustom(keyString(key));
    case L10nMode::keyStr: return keyString(key);
    case L10nMode::original: break;
  }
  return table_->text(key);
}

QString AppL10n::message(TextKey key, std::initializer_list<QString> values) const {
  switch (l10nMode()) {
    case L10nMode::custom: {
      // Each mark in turn, in the message's order: a value that holds the
      // characters of a later mark has them replaced too.
      Replacements pairs;
      auto value = values.begin();
      for (std::string_view name : messageParams(key)) {
        // With too few values the remaining marks stay in the text as written; surplus values are
        // ignored.
        if (value == values.end()) break;
        // A parameter named n with the value 3 becomes the pair "{n}" and "3", which getCustom
        // puts in at each place the mark occurs.
        pairs.push_back({"{" + QString::fromLatin1(name.data(), qsizetype(name.size())) + "}", *value++});
      }
      return getCustom(keyString(key), pairs);
    }
    case L10nMode::keyStr: return keyString(key);
    case L10nMode::original: break;
  }
  return table_->message(key, values);
}

}  // namespace quvo::app::l10n
