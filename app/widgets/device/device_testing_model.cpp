/*
 * Computes the bit mask sent for a tapped key and the labels drawn on the keys.
 */
#include "widgets/device/device_testing_model.h"

#include "l10n/app_l10n.h"
#include "utilitys/keys/key_names.h"

namespace quvo::app {

QByteArray keyStatusRequest(int keyCount, int index) {
  QByteArray bits((keyCount + 7) / 8, '\0');
  // With 10 keys, index 9 sets bit 1 of byte 1, giving 00 02. A negative index or one beyond the
  // last byte leaves the mask clear.
  if (index >= 0 && index / 8 < bits.size()) bits[index / 8] = static_cast<char>(1u << (index % 8));
  return bits;
}

QStringList layerKeyNames(const l10n::AppL10n& texts, const std::vector<KeyInfo>& keys, int layer,
                          const KeyNameContext& context) {
  QStringList names;
  for (const KeyInfo& key : keys) {
    QString name;
    // A key that throws keeps an empty name, so names stay aligned with keys.
    try {
      const auto bindings = key.keyFn();
      if (bindings && layer >= 0 && static_cast<std::size_t>(layer) < bindings->size()) {
        name = KeyNames::buildKeyNames(texts, {(*bindings)[static_cast<std::size_t>(layer)]}, context).value(0);
      }
    } catch (const std::exception&) {
    }
    names << name;
  }
  return names;
}

}  // namespace quvo::app
