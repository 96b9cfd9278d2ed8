// Rules of the configuration host that need no widgets.
#pragma once

#include <QString>

#include <optional>

#include "utilitys/devices/dec_or_hex.h"

namespace quvo::app {

// Below this width the host puts its side menu in a drawer (exactly this width is wide).
inline constexpr double kNarrowBelowWidth = 1000;
inline bool isNarrowWidth(double width) { return width < kNarrowBelowWidth; }


}  // namespace quvo::app
