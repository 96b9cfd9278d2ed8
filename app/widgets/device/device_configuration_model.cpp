/*
 * Reads typed text as a 16-bit number and writes ids as hexadecimal text it can read back.
 */
#include "widgets/device/device_configuration_model.h"

namespace quvo::app {

std::optional<int> tryParseDecOrHexU16(const QString& text) {
  if (text.isEmpty()) return 0;
  bool ok = false;
  qlonglong value = 0;
  if (text.startsWith("0x")) {
    const QString digits = text.mid(2);
    // Without this the id filter would refuse the bare prefix during typing.
    if (digits.isEmpty()) return 0;
    value = digits.toLongLong(&ok, 16);
    // toLongLong accepts a sign; the digits alone are hexadecimal here.
    if (digits.startsWith('-') || digits.startsWith('+')) ok = false;
  } else {
    value = text.toLongLong(&ok, 10);
  }
  if (!ok || value < 0 || value > 0xFFFF) return std::nullopt;
  return static_cast<int>(value);
}

// The mask keeps the low 16 bits: 26 gives 0x001a, 65536 gives 0x0000.
QString hexId(int id) { return "0x" + QString("%1").arg(id & 0xFFFF, 4, 16, QChar('0')); }

}  // namespace quvo::app
