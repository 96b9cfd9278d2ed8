// The device testing page's logic: the key status request of a tapped key and the key labels of a
// function layer.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <vector>

#include "bridge/records.h"
#include "utilitys/keys/key_names.h"

namespace quvo::app {

namespace l10n {
class AppL10n;
}

// ceil(keyCount / 8) bytes, one bit per key (key i is bit i mod 8 of byte i div 8); only the bit
// of `index` is set.
QByteArray keyStatusRequest(int keyCount, int index);

// The binding texts of every key on `layer`, in key order (an empty text where a key has no
// binding on that layer), named with `context` (the device's profile count: a profile key names
// its profile).
QStringList layerKeyNames(const l10n::AppL10n& texts, const std::vector<KeyInfo>& keys, int layer,
                          const KeyNameContext& context = {});

}  // namespace quvo::app
