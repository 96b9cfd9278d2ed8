// The device testing page's logic: the key status request of a tapped key and the key labels of a
// function layer.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <vector>

#include "bridge/records.h"

namespace quvo::app {

namespace l10n {
class AppL10n;
}

// ceil(keyCount / 8) bytes, one bit per key (key i is bit i mod 8 of byte i div 8); only the bit
// of `index` is set.
QByteArray keyStatusRequest(int keyCount, int index);

// The binding texts of every key on `layer`, in key order (an empty text where a key has no
// binding on that layer).
QStringList layerKeyNames(const l10n::AppL10n& texts, const std::vector<KeyInfo>& keys, int layer);

}  // namespace quvo::app
