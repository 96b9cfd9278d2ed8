#pragma once

#include <array>
#include <span>
#include <string_view>

#include "l10n/text_key.h"

namespace quvo::app::l10n {

// The application's languages, in the order they are offered.
enum class Language { en, es, ru, vi, zh };

inline constexpr std::array<Language, 5> kSupportedLanguages = {
    Language::en, Language::es, Language::ru, Language::vi, Language::zh};

// "en", "es", "ru", "vi", "zh".
std::string_view languageCode(Language language);

// One row of a language table as it is written.
struct TableEntry {
  TextKey key;
  const char* text;  // UTF-8
};

// The rows of a language's table in their written order; English comes
// straight from the key declaration.
std::span<const TableEntry> tableEntries(Language language);

// The table's text for a key, UTF-8, marks of messages included.
const char* tableText(Language language, TextKey key);

}  // namespace quvo::app::l10n
