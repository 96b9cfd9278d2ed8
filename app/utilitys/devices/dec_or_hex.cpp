/*
 * Parses and prints the numbers of id fields, answering nothing instead of a default when the text
 * is not a number or does not fit 64 bits.
 */
#include "utilitys/devices/dec_or_hex.h"

namespace quvo::app {

std::optional<std::int64_t> tryParseDecOrHex(const QString& text) {
  if (text.isEmpty()) return 0;
  bool ok = false;
  if (text.startsWith("0x")) {
    const QString digits = text.mid(2);
    if (digits.isEmpty()) return 0;
    for (QChar c : digits) {
      // Needed because toLongLong alone would accept a sign, as in 0x-5.
      if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c)) return std::nullopt;
    }
    const qlonglong v = digits.toLongLong(&ok, 16);
    return ok ? std::optional<std::int64_t>(v) : std::nullopt;
  }
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const bool sign = i == 0 && (c == '-' || c == '+') && text.size() > 1;
    if (!sign && (!c.isDigit() || c.unicode() > 0x7F)) return std::nullopt;
  }
  const qlonglong v = text.toLongLong(&ok, 10);
  return ok ? std::optional<std::int64_t>(v) : std::nullopt;
}

std::optional<int> tryParseDecOrHexU16(const QString& text) {
  const auto v = tryParseDecOrHex(text);
  if (!v || *v < 0 || *v > 0xFFFF) return std::nullopt;
  return static_cast<int>(*v);
}

// Keeps the low 16 bits: 0x12345 prints as 0x2345 and -1 as 0xffff.
QString hexId(int id) { return "0x" + QString("%1").arg(id & 0xFFFF, 4, 16, QChar('0')); }

}  // namespace quvo::app
