/*
 * Reads or writes a draw entry's text in the encoding its type byte selects at that moment, so
 * `type_` must be set before text is written.
 */
#include "api/quvo_device/structures/lcd_draw_data.h"

#include "api/quvo_device/bytes/text_encoding.h"

namespace quvo::device::lcd_draw_data {

std::optional<std::string> str(const LcdDrawData& entry, std::optional<std::string> text) {
  const std::optional<std::uint8_t> type = entry.bytes().read_u8(0);
  if (!type) return std::nullopt;
  std::uint8_t encoding;
  switch (*type) {
    case 4: encoding = kEncodingUtf8; break;
    case 5: encoding = kEncodingUtf16Le; break;
    default: return std::nullopt;
  }
  return entry.bytes().str(encoding, kTextOffset, std::move(text));
}

}  // namespace quvo::device::lcd_draw_data
