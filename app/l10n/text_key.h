#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quvo::app::l10n {

// One enumerator per text key, in the order of text_keys.def.
enum class TextKey : std::uint16_t {
#define QUVO_L10N_TEXT(id, english) id,
#define QUVO_L10N_MESSAGE(id, params, english) id,
#include "l10n/text_keys.def"
#undef QUVO_L10N_TEXT
#undef QUVO_L10N_MESSAGE
};

inline constexpr std::size_t kTextKeyCount = 0
#define QUVO_L10N_TEXT(id, english) +1
#define QUVO_L10N_MESSAGE(id, params, english) +1
#include "l10n/text_keys.def"
#undef QUVO_L10N_TEXT
#undef QUVO_L10N_MESSAGE
    ;

constexpr std::size_t index(TextKey key) { return static_cast<std::size_t>(key); }

// The key's name as it is shown in key mode and used in a translation file.
std::string_view keyName(TextKey key);
std::optional<TextKey> keyFromName(std::string_view name);

// Every key, in declaration order.
std::span<const TextKey> allTextKeys();

// The value names of a message key ("error", or "left" and "need"), in the
// order the message takes its values; empty for a plain text.
std::span<const std::string_view> messageParams(TextKey key);
inline bool isMessage(TextKey key) { return !messageParams(key).empty(); }

// The English text of a key, UTF-8, marks of messages included.
const char* englishText(TextKey key);

}  // namespace quvo::app::l10n
