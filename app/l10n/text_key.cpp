/*
 * Builds parallel constexpr arrays by including text_keys.def repeatedly under different macro
 * definitions. The rows come from the same list each time, so index(key) finds the same key's
 * name, English text and parameter names in each array. Going from key to data is a plain array
 * read; going from name to key is a binary search that needs sorted names.
 */
#include "l10n/text_key.h"

#include <algorithm>

#include "l10n/l10n_macros.h"

namespace quvo::app::l10n {
namespace {

// A trailing underscore only keeps a C++ keyword out of the identifier.
constexpr std::string_view stripIdent(std::string_view ident) {
  return ident.ends_with('_') ? ident.substr(0, ident.size() - 1) : ident;
}

constexpr std::array<std::string_view, kTextKeyCount> kNames = {
#define QUVO_L10N_TEXT(id, english) stripIdent(#id),
#define QUVO_L10N_MESSAGE(id, params, english) stripIdent(#id),
#include "l10n/text_keys.def"
#undef QUVO_L10N_TEXT
#undef QUVO_L10N_MESSAGE
};

constexpr std::array<const char*, kTextKeyCount> kEnglish = {
#define QUVO_L10N_TEXT(id, english) english,
#define QUVO_L10N_MESSAGE(id, params, english) english,
#include "l10n/text_keys.def"
#undef QUVO_L10N_TEXT
#undef QUVO_L10N_MESSAGE
};

constexpr std::array<TextKey, kTextKeyCount> kKeys = {
#define QUVO_L10N_TEXT(id, english) TextKey::id,
#define QUVO_L10N_MESSAGE(id, params, english) TextKey::id,
#include "l10n/text_keys.def"
#undef QUVO_L10N_TEXT
#undef QUVO_L10N_MESSAGE
};

// Parameter names of each message, one static array per message row.
#define QUVO_L10N_TEXT(id, english)
// These arrays have static storage, so the spans in kParams can point at them for the whole run.
#define QUVO_L10N_MESSAGE(id, params, english) \
  constexpr std::string_view kParams_##id[] = {QUVO_L10N_NAMES params};
#include "l10n/text_keys.def"
#undef QUVO_L10N_TEXT
#undef QUVO_L10N_MESSAGE

// Plain texts get an empty span, which is what isMessage() tests for.
constexpr std::array<std::span<const std::string_view>, kTextKeyCount> kParams = {
#define QUVO_L10N_TEXT(id, english) std::span<const std::string_view>(),
#define QUVO_L10N_MESSAGE(id, params, english) std::span<const std::string_view>(kParams_##id),
#include "l10n/text_keys.def"
#undef QUVO_L10N_TEXT
#undef QUVO_L10N_MESSAGE
};

// Lookup by name relies on the rows' code-point order.
constexpr bool namesSorted() {
  for (std::size_t i = 1; i < kNames.size(); ++i) {
    // The strict comparison also rejects two equal neighbours, so a duplicate name stops the
    // build.
    if (!(kNames[i - 1] < kNames[i])) return false;
  }
  return true;
}
static_assert(namesSorted(), "text keys must stand in code-point order, each once");

}  // namespace

std::string_view keyName(TextKey key) { return kNames[index(key)]; }

std::optional<TextKey> keyFromName(std::string_view name) {
  const auto it = std::lower_bound(kNames.begin(), kNames.end(), name);
  // lower_bound gives the first name not below the wanted one, so an unknown name lands on its
  // successor or on end().
  if (it == kNames.end() || *it != name) return std::nullopt;
  // Enumerators count from 0 in row order, so the offset is the key's value.
  return static_cast<TextKey>(it - kNames.begin());
}

std::span<const TextKey> allTextKeys() { return kKeys; }

std::span<const std::string_view> messageParams(TextKey key) { return kParams[index(key)]; }

const char* englishText(TextKey key) { return kEnglish[index(key)]; }

}  // namespace quvo::app::l10n
