/*
 * Names an API number by building a key name from its two hexadecimal digits and looking that up,
 * with the number itself as the fallback.
 */
#include "l10n/apis_l10n.h"

#include <string>

namespace quvo::app::l10n {

std::optional<TextKey> ApisL10n::keyOf(long long number) {
  // One byte at most, so that the shift and the mask below both stay within the 16 digits.
  if (number < 0 || number > 0xFF) return std::nullopt;
  static const char kDigits[] = "0123456789ABCDEF";
  std::string name = "api_0x";
  name += kDigits[number >> 4];
  name += kDigits[number & 0xF];
  return keyFromName(name);
}

QString ApisL10n::api(const AppL10n& l10n, long long number) {
  if (const auto key = keyOf(number)) return l10n.text(*key);
  // The magnitude as unsigned so that the most negative number has one too.
  const unsigned long long magnitude =
      number < 0 ? 0ULL - static_cast<unsigned long long>(number) : static_cast<unsigned long long>(number);
  // For example, -26 has magnitude 26 and gives "0x-1a".
  return (number < 0 ? QStringLiteral("0x-") : QStringLiteral("0x")) + QString::number(magnitude, 16);
}

QString ApisL10n::api(const QObject* context, long long number) { return api(AppL10n::of(context), number); }

}  // namespace quvo::app::l10n
