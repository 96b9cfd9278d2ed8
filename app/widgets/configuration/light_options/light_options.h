// LightOptions: the editor panel of the selected LEDs' function records on one fn layer. One row
// for the LED mode, then one per argument of the common mode; every change is written into every
// selected record and handed to the page, which sends the LED records.
#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include "widgets/configuration/light_options/light_options_model.h"
#include "widgets/configuration/light_options/option_rows.h"

namespace quvo::app {

class LightOptions : public QWidget {
  Q_OBJECT

 public:
  LightOptions(int colorTableCount, LedSelection selection, LightOptionsModel::Changed onChanged,
               QWidget* parent = nullptr);

  LightOptionsModel& model() { return model_; }
  // The rows now shown, in order (each a LedDropDown, NumberOptions, ColorPicker or an unknown-argument
  // text), and what each stands for.
  const std::vector<QWidget*>& rowWidgets() const { return rowWidgets_; }
  const std::vector<LedRowSpec>& rowSpecs() const { return rowSpecs_; }
  QWidget* row(LedRow row) const;
  OptionScroll* scrollArea() const { return scroll_; }

  // Builds every row again from the records.
  void buildLedWidgets();

 private:
  QWidget* buildRow(const LedRowSpec& spec);
  QWidget* buildModeList();
  QWidget* buildColorModOption();
  QWidget* buildColorOption();
  QWidget* buildColorTableOption();
  QWidget* buildIndicatorOption();
  QWidget* buildSpeedOption();
  QWidget* buildTriggerEventOption();
  QWidget* buildLightTimeOption();
  QWidget* buildDarkTimeOption();
  // Rebuilds after the current event (the changed control is part of what goes).
  void rebuildLater();

  LightOptionsModel model_;
  OptionScroll* scroll_;
  QPointer<QWidget> list_;
  std::vector<QWidget*> rowWidgets_;
  std::vector<LedRowSpec> rowSpecs_;
};

}  // namespace quvo::app
