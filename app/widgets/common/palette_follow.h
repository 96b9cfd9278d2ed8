// Colours a widget works out from the theme (a style sheet, a cached picture, a palette of its
// own) instead of reading them from its palette when it paints: made again on a theme switch.
#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>

namespace quvo::app {

// Calls `restyle` now, and again soon after the theme switches or `widget` is given a palette of
// other colours (read the new colours from the application's palette or the widget's parent: the
// widget's own palette keeps what its style sheet fixes). A change that `restyle` itself causes does
// not call it again. The follower lives as long as the widget.
void followPalette(QWidget* widget, std::function<void()> restyle);

// The style sheet `sheet` makes from the theme's colours, set on `widget` now and again after each
// theme switch.
void followStyleSheet(QWidget* widget, std::function<QString()> sheet);

// The text of `widget` (a style sheet of its own) in the theme's error or warning colour, made
// again after each theme switch.
void followErrorText(QWidget* widget);
void followWarningText(QWidget* widget);
// A note under a form (a warning that is no error): the theme's small body text in its secondary
// colour, as dark (or light) as reads on the background of `label`'s parent.
void followSecondaryNote(QLabel* label);
// A button filled with the theme's error colour, its text white or black, whichever reads on it.
void followErrorFill(QWidget* button);

// The style sheet of a push button filled flat with `fill` (the style's shading would lighten its
// top, under the text), its text in `text`; `extra` adds declarations to the button's rule.
QString filledButtonSheet(const QColor& fill, const QColor& text, const QString& extra = {});

}  // namespace quvo::app
