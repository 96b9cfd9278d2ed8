#pragma once

#include <QString>

#include "l10n/app_l10n.h"

class QObject;

namespace quvo::app::l10n {

// Readable names of the device's API numbers (the command codes of its
// configuration sections).
class ApisL10n {
 public:
  // The key of a named API number ("api_0x1A"), if it has one.
  static std::optional<TextKey> keyOf(long long number);
  // The name through the text lookup; an unnamed number gives "0x" and its
  // lower-case hexadecimal digits ("0x1e"), the same in every mode.
  static QString api(const AppL10n& l10n, long long number);
  static QString api(const QObject* context, long long number);
};

}  // namespace quvo::app::l10n
