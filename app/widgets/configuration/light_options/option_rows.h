// The layout of the lighting panels: the scrolling area that fills a panel and the spacing of
// its rows. The rows themselves are the shared controls (DropDownSingleSelection, NumberOptions,
// ColorPicker), made anew at every build with the value of that moment.
#pragma once

#include <QScrollArea>
#include <QWidget>

#include "utilitys/led/led_tables.h"
#include "widgets/common/controls.h"
#include "widgets/common/number_options.h"

namespace quvo::app {

// The drop-down of the lighting panels, over ChoiceItems.
using LedDropDown = DropDownSingleSelection<int>;

// The scrolling, frameless area that fills a panel (its only child).
QScrollArea* addOptionScroll(QWidget* panel);

// Puts a row into the panels' spacing: 24 px left and right, 8 px above.
QWidget* addPadding(QWidget* row);

}  // namespace quvo::app
