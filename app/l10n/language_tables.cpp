/*
 * Holds the texts of the supported languages as arrays built at compile time. The rows come from
 * included files and are rearranged by indexRows into one array per language, ordered by key, so
 * tableText needs only two index steps. The static assertions stop the build when a language lacks
 * a key or repeats one.
 */
#include "l10n/language_tables.h"

#include <cstddef>

namespace quvo::app::l10n {
namespace {

// The parameter list of a message row is dropped here, so its text keeps its marks for
// formatMessage to fill.
constexpr TableEntry kEn[] = {
#define QUVO_L10N_TEXT(id, english) {TextKey::id, english},
#define QUVO_L10N_MESSAGE(id, params, english) {TextKey::id, english},
#include "l10n/text_keys.def"
#undef QUVO_L10N_TEXT
#undef QUVO_L10N_MESSAGE
};

#define QUVO_TR(id, text) {TextKey::id, text},
constexpr TableEntry kEs[] = {
#include "l10n/texts_es.inc"
};
constexpr TableEntry kRu[] = {
#include "l10n/texts_ru.inc"
};
constexpr TableEntry kVi[] = {
#include "l10n/texts_vi.inc"
};
constexpr TableEntry kZh[] = {
#include "l10n/texts_zh.inc"
};
#undef QUVO_TR

using Indexed = std::array<const char*, kTextKeyCount>;

template <std::size_t N>
constexpr Indexed indexRows(const TableEntry (&rows)[N]) {
  // The slots start as null pointers, which is how complete() finds a key without a row. A
  // repeated key overwrites the earlier text.
  Indexed table{};
  for (const TableEntry& row : rows) table[index(row.key)] = row.text;
  return table;
}

// Every key exactly once: as many rows as keys and no slot left empty.
template <std::size_t N>
constexpr bool complete(const TableEntry (&rows)[N]) {
  // The count alone is not enough: with three keys a, b and c, the rows a, a, b pass it but leave
  // the slot of c null.
  if (N != kTextKeyCount) return false;
  const Indexed table = indexRows(rows);
  for (const char* text : table) {
    if (text == nullptr) return false;
  }
  return true;
}

static_assert(complete(kEn), "English table must hold every key once");
static_assert(complete(kEs), "Spanish table must hold every key once");
static_assert(complete(kRu), "Russian table must hold every key once");
static_assert(complete(kVi), "Vietnamese table must hold every key once");
static_assert(complete(kZh), "Chinese table must hold every key once");

// tableText indexes this array with the numeric value of Language, so the order here must follow
// the order of that enumeration.
constexpr Indexed kIndexed[] = {indexRows(kEn), indexRows(kEs), indexRows(kRu), indexRows(kVi),
                                indexRows(kZh)};

}  // namespace

std::string_view languageCode(Language language) {
  switch (language) {
    case Language::en: return "en";
    case Language::es: return "es";
    case Language::ru: return "ru";
    case Language::vi: return "vi";
    case Language::zh: return "zh";
  }
  return "en";
}

std::span<const TableEntry> tableEntries(Language language) {
  switch (language) {
    case Language::en: return kEn;
    case Language::es: return kEs;
    case Language::ru: return kRu;
    case Language::vi: return kVi;
    case Language::zh: return kZh;
  }
  return kEn;
}

const char* tableText(Language language, TextKey key) {
  return kIndexed[static_cast<std::size_t>(language)][index(key)];
}

}  // namespace quvo::app::l10n
