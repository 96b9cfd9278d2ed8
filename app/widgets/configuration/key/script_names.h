// The names of the device's scripts, as every key page shows them in the labels of keys that run
// a script: read from a device that lists them (API 25), entry i naming script i.
#pragma once

#include <QStringList>

#include <optional>

#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "widgets/configuration/key/key_page_host.h"

namespace quvo::app {

// Whether the device lists its script names.
bool listsScriptNames(const KeyPageHost& host);
// The names (an absent one read as ""), or none for a device that lists none.
Future<std::optional<QStringList>> readScriptNames(QuvoDevice device, bool listed);

}  // namespace quvo::app
