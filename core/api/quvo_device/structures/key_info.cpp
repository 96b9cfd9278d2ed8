/*
 * Wraps the `layers` view list in an optional that always holds a value.
 */
#include "api/quvo_device/structures/key_info.h"

namespace quvo::device::key_info {

std::optional<std::vector<KeyData>> key_fn(const KeyInfo& key) { return KeyInfo::layers(key); }

}  // namespace quvo::device::key_info
