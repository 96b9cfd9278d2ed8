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

// The frameless area that fills a panel (its only child). With a bounded height (the panel beside
// the keyboard) it scrolls its rows; unbounded (the panel in the page's own scrolling column) it
// is as tall as its rows and never scrolls, so that one scroll area at most moves them.
class OptionScroll : public QScrollArea {
 public:
  explicit OptionScroll(QWidget* parent);
  void setHeightBounded(bool bounded);
  bool heightBounded() const { return bounded_; }
  // Takes the rows' widget in place of the one shown.
  void setRows(QWidget* rows);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool bounded_ = true;
};

OptionScroll* addOptionScroll(QWidget* panel);

// Puts a row into the panels' spacing: 24 px left and right, 8 px above.
QWidget* addPadding(QWidget* row);

}  // namespace quvo::app
