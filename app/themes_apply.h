// Putting a theme in force for the whole application, and the text contrast every theme keeps.
#pragma once

#include <QColor>

#include "themes.h"

namespace quvo::app {

// Puts the theme in force for the whole application: every window, dialog, menu and tooltip, and
// the widgets whose style sheets resolve their colours from the application's palette.
void applyTheme(const Theme& theme);

// The contrast ratio of two opaque colours, 1 (equal luminance) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// The least contrast of body text against its background that every theme keeps.
inline constexpr double kMinTextContrast = 4.5;

}  // namespace quvo::app
