/*
 * Builds the editor rows for the selected LED records from what the model reports and sends edits
 * back through it. buildLedWidgets() asks the model for the row list and turns each entry into a
 * control holding the records' common value. Edits go to model_.write() or writeColor(), which
 * update the selected records and notify the owner. Changing the mode or colour mode alters which
 * rows apply, so those two also schedule a rebuild.
 */
#include "widgets/configuration/light_options/light_options.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "utilitys/keys/key_names.h"
#include "widgets/common/color_picker/color_picker.h"
#include "widgets/configuration/light_options/option_rows.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

LightOptions::LightOptions(int colorTableCount, LedSelection selection, LightOptionsModel::Changed onChanged,
                           QWidget* parent)
    : QWidget(parent), model_(colorTableCount, std::move(selection), std::move(onChanged)) {
  setObjectName(QStringLiteral("LightOptions"));
  scroll_ = addOptionScroll(this);
  buildLedWidgets();
}

// Relies on rowSpecs_ and rowWidgets_ having the same order and length. With several unknown
// arguments, LedRow::Unknown finds the first; a row not shown gives null.
QWidget* LightOptions::row(LedRow row) const {
  for (std::size_t i = 0; i < rowSpecs_.size(); ++i) {
    if (rowSpecs_[i].row == row) return rowWidgets_[i];
  }
  return nullptr;
}

// rowWidgets_ is emptied and rowSpecs_ replaced together, so that row() never pairs a new spec
// with an old widget. Pointers from rowWidgets() are outdated after this call.
void LightOptions::buildLedWidgets() {
  if (list_) list_->deleteLater();
  rowWidgets_.clear();
  rowSpecs_ = model_.rows();
  list_ = new QWidget();
  auto* column = new QVBoxLayout(list_);
  column->setContentsMargins(0, 0, 0, 8);
  for (const LedRowSpec& spec : rowSpecs_) {
    QWidget* w = buildRow(spec);
    // Keeps the control itself, not the padding box around it, so callers can reach it directly.
    rowWidgets_.push_back(w);
    column->addWidget(addPadding(w));
  }
  column->addStretch(1);
  scroll_->setRows(list_);
}

// Deferred because the drop-down that reported the change is still inside its callback; the
// rebuild removes it.
void LightOptions::rebuildLater() {
  QPointer<LightOptions> alive(this);
  QTimer::singleShot(0, this, [alive] {
    if (alive) alive->buildLedWidgets();
  });
}

// An argument without an editor becomes a text naming its token, which keeps one widget per spec.
QWidget* LightOptions::buildRow(const LedRowSpec& spec) {
  switch (spec.row) {
    case LedRow::Mode: return buildModeList();
    case LedRow::ColorMode: return buildColorModOption();
    case LedRow::Indicator: return buildIndicatorOption();
    case LedRow::Speed: return buildSpeedOption();
    case LedRow::Event: return buildTriggerEventOption();
    case LedRow::LightTime: return buildLightTimeOption();
    case LedRow::DarkTime: return buildDarkTimeOption();
    case LedRow::Color: return buildColorOption();
    case LedRow::ColorTable: return buildColorTableOption();
    case LedRow::Unknown: break;
  }
  return new QLabel(QStringLiteral("Unknown arg ") + spec.token);
}

// The common mode selects the argument rows, so they have to be made again after the write.
QWidget* LightOptions::buildModeList() {
  const auto t = textsOf(this);
  return new LedDropDown(t.light_mode(), model_.common(LedRow::Mode), [this](int mode) {
    model_.write(LedRow::Mode, mode);
    rebuildLater();
  }, LedMode2Args::getArgs(t));
}

// Colour mode 0 brings the colour row, 1 and 2 the colour table row; the rebuild swaps them.
QWidget* LightOptions::buildColorModOption() {
  const auto t = textsOf(this);
  return new LedDropDown(t.color_mode(), model_.common(LedRow::ColorMode), [this](int colorMode) {
    model_.write(LedRow::ColorMode, colorMode);
    rebuildLater();
  }, ColorMod::getColorModes(t));
}

// Differing or missing colours show as opaque white. That is a starting value for the picker and
// changes no record until a colour is chosen.
QWidget* LightOptions::buildColorOption() {
  return new ColorPicker(textsOf(this).color(), model_.commonColor().value_or(0xFFFFFFFFu), false,
                         [this](quint32 argb) { model_.writeColor(argb); });
}

// Table numbers start at 0: a count of 3 offers 0, 1 and 2, and a count of 0 leaves the list
// empty.
QWidget* LightOptions::buildColorTableOption() {
  const auto t = textsOf(this);
  ChoiceItems items;
  for (int i = 0; i < model_.colorTableCount(); ++i) items.emplace_back(i, t.color_tables() + " " + QString::number(i));
  return new LedDropDown(t.color_tables(), model_.common(LedRow::ColorTable),
                         [this](int table) { model_.write(LedRow::ColorTable, table); }, items);
}

// Reads and writes the same byte of the record as the trigger event row; only the list of choices
// differs.
QWidget* LightOptions::buildIndicatorOption() {
  return new LedDropDown(textsOf(this).indicator(), model_.common(LedRow::Indicator),
                         [this](int bit) { model_.write(LedRow::Indicator, bit); }, IndicatorLeds::keys());
}

QWidget* LightOptions::buildSpeedOption() {
  return new LedDropDown(textsOf(this).speed(), model_.common(LedRow::Speed),
                         [this](int speed) { model_.write(LedRow::Speed, speed); }, LedSpeed::getSpeeds());
}

QWidget* LightOptions::buildTriggerEventOption() {
  const auto t = textsOf(this);
  return new LedDropDown(t.trigger_event(), model_.common(LedRow::Event),
                         [this](int event) { model_.write(LedRow::Event, event); },
                         LightTriggerEvent::getTriggerEvents(t));
}

// Shows 4 when the selected LEDs differ or lack the value. The range 0 to 255 covers the whole
// byte, so the model's narrowing loses nothing.
QWidget* LightOptions::buildLightTimeOption() {
  return new NumberOptions(model_.common(LedRow::LightTime).value_or(4), textsOf(this).light_duration(),
                           [this](std::int64_t v) { model_.write(LedRow::LightTime, int(v)); }, {0, 255});
}

QWidget* LightOptions::buildDarkTimeOption() {
  return new NumberOptions(model_.common(LedRow::DarkTime).value_or(4), textsOf(this).dark_duration(),
                           [this](std::int64_t v) { model_.write(LedRow::DarkTime, int(v)); }, {0, 255});
}

}  // namespace quvo::app
