// Putting a theme in force for the whole application, and the text contrast every theme keeps.
#pragma once

#include <QColor>
#include <QPalette>

#include <initializer_list>

#include "themes.h"

namespace quvo::app {

// Puts the theme in force for the whole application: every window, dialog, menu and tooltip, and
// the widgets whose style sheets resolve their colours from the application's palette.
void applyTheme(const Theme& theme);

// The contrast ratio of two opaque colours, 1 (equal luminance) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// The least contrast of body text against its background that every theme keeps.
inline constexpr double kMinTextContrast = 4.5;
// The least contrast of a control's outline (a check box, a field) against the background around it.
inline constexpr double kMinOutlineContrast = 3.0;
// The contrast a colour picked for text aims at: the smoothed strokes of small text come a little
// closer to the background than the colour itself, and still keep kMinTextContrast.
inline constexpr double kTextContrastAim = kMinTextContrast * 1.12;

// `colour` with its hue and saturation kept and its lightness moved as little as it takes to keep
// `ratio` against every one of `backgrounds` (black or white where no lightness does).
QColor readableVariant(const QColor& colour, std::initializer_list<QColor> backgrounds,
                       double ratio = kTextContrastAim);

// The colours of marks in the theme of `palette` (a dark one when its window is dark), readable as
// text on its window, base and button colours: the warning of unsaved changes (orange, yellow on a
// dark theme) and the error red.
QColor warningColor(const QPalette& palette);
QColor errorColor(const QPalette& palette);
// White or black, whichever reads better on `background` (the text of a filled button).
QColor textOn(const QColor& background);

}  // namespace quvo::app
