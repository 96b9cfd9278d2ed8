// Process-wide facts of the open device's keyboard drawing, shared by the key, light and screen
// pages and the configuration host.
#pragma once

#include <optional>

namespace quvo::app {

// The number of function layers of the open device (set by the key and lighting pages); none
// until a page knows it.
inline std::optional<int> fnLayerCount;
// Quarter turns (0..3) applied to every keyboard drawing; 0 whenever a device is opened.
inline int keyboardQuarterTurns = 0;
// Key capture boxes now open: the keys they take start nothing else meanwhile (the script
// recorder, which hears every key of the computer, ignores its keys then).
inline int keyCapturesOpen = 0;

}  // namespace quvo::app
