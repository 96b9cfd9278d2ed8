/*
 * Shows one LedEffect record as a column of drop-downs, number fields and colour fields, and
 * writes each edit straight back into it. build() reads the record and makes the rows; a row's
 * callback stores its value in effect_ and then calls changed(), which passes the record to the
 * owner's callback. Family and sub-effect changes also rebuild the column, but through a zero
 * timer, because their own drop-down belongs to the rows being replaced.
 */
#include "widgets/configuration/light_options/led_effect_options.h"

#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "utilitys/led/led_tables.h"
#include "widgets/common/color_picker/color_picker.h"
#include "widgets/configuration/light_options/option_rows.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

// Profile types are one higher than the record's index, so type 3 reads profileColor(2). An
// unlisted type leaves v empty and gives 0, the same as a colour the record lacks.
quint32 LedEffectColors::getColor(const LedEffect& effect, int type) {
  std::optional<std::uint32_t> v;
  switch (type) {
    case 0: v = effect.color(); break;
    case 1:
    case 2:
    case 3:
    case 4: v = effect.profileColor(static_cast<std::uint8_t>(type - 1)); break;
    case 5: v = effect.socdColor(); break;
    case 6: v = effect.capslockColor(); break;
    case 7: v = effect.scrolllockColor(); break;
    case 8: v = effect.fnDiffColor(); break;
    default: break;
  }
  return v.value_or(0u);
}

// Must keep the same type mapping as getColor(), or a field would show one colour and write
// another. Unlisted types are ignored.
void LedEffectColors::setColor(const LedEffect& effect, int type, quint32 argb) {
  switch (type) {
    case 0: effect.color(argb); break;
    case 1:
    case 2:
    case 3:
    case 4: effect.profileColor(static_cast<std::uint8_t>(type - 1), argb); break;
    case 5: effect.socdColor(argb); break;
    case 6: effect.capslockColor(argb); break;
    case 7: effect.scrolllockColor(argb); break;
    case 8: effect.fnDiffColor(argb); break;
    default: break;
  }
}

LedEffectOptions::LedEffectOptions(LedEffect effect, int profileCount, Changed onChanged, QWidget* parent)
    : QWidget(parent), effect_(std::move(effect)), profileCount_(profileCount), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("LedEffectOptions"));
  scroll_ = addOptionScroll(this);
  build();
}

ColorPicker* LedEffectOptions::colorRow(int type) const {
  auto it = colors_.find(type);
  return it == colors_.end() ? nullptr : it->second;
}

// Replaces the whole column, so the row pointers taken before this call belong to the old one.
// LedEffectTypes::init() runs first because names(), used by buildSubMode(), is not given the
// texts itself.
void LedEffectOptions::build() {
  const auto t = textsOf(this);
  LedEffectTypes::init(t);
  // setRows() only detaches the old column, so its deletion is arranged here; colors_ is cleared
  // because its raw pointers lead into that column.
  if (list_) list_->deleteLater();
  colors_.clear();
  list_ = new QWidget();
  auto* column = new QVBoxLayout(list_);
  column->setContentsMargins(0, 0, 0, 8);
  column->addWidget(addPadding(buildEffectTypes()));
  column->addWidget(addPadding(buildSubMode()));
  column->addWidget(addPadding(buildLedSpeed()));
  column->addWidget(addPadding(buildBrightness()));
  // Mode 1 has no effect colour row; a record without a mode still gets one, since an empty
  // optional differs from 1.
  if (effect_.mode() != std::optional<std::uint8_t>(1)) column->addWidget(addPadding(buildColorPicker(0, t.effect_color(), false)));
  // With 6 profiles rows 1 to 4 appear; with 0 there are none. The loop number is also the colour
  // type.
  for (int i = 1; i <= std::min(profileCount_, 4); ++i)
    column->addWidget(addPadding(buildColorPicker(i, t.profile() + " " + QString::number(i), false)));
  column->addWidget(addPadding(buildColorPicker(5, QStringLiteral("SOCD"), true)));
  column->addWidget(addPadding(buildColorPicker(6, QStringLiteral("Caps Lock"), true)));
  column->addWidget(addPadding(buildColorPicker(7, QStringLiteral("Scroll Lock"), true)));
  column->addWidget(addPadding(buildColorPicker(8, QStringLiteral("Fn不同按键颜色"), true)));
  column->addStretch(1);
  scroll_->setRows(list_);
}

void LedEffectOptions::changed() {
  if (onChanged_) onChanged_(effect_);
}

// Runs build() from the event loop, after the drop-down's callback has returned.
void LedEffectOptions::rebuildLater() {
  QPointer<LedEffectOptions> alive(this);
  QTimer::singleShot(0, this, [alive] {
    if (alive) alive->build();
  });
}

// Sub-effect names depend on the family, so a new family starts again at sub-effect 0. Both values
// are written before changed(), so the owner gets them together.
QWidget* LedEffectOptions::buildEffectTypes() {
  const auto t = textsOf(this);
  std::optional<int> mode;
  if (auto m = effect_.mode()) mode = *m;
  type_ = new LedDropDown(t.type(), mode, [this](int family) {
    effect_.mode(static_cast<std::uint8_t>(family));
    effect_.subMode(0);
    changed();
    rebuildLater();
  }, LedEffectTypes::families(t));
  return type_;
}

// Without a mode the names are looked up for -1. An item's value is its position in that list.
QWidget* LedEffectOptions::buildSubMode() {
  ChoiceItems items;
  const QStringList names = LedEffectTypes::names(effect_.mode() ? int(*effect_.mode()) : -1);
  for (int i = 0; i < names.size(); ++i) items.emplace_back(i, names[i]);
  std::optional<int> sub;
  if (auto s = effect_.subMode()) sub = *s;
  subMode_ = new LedDropDown(textsOf(this).mode(), sub, [this](int value) {
    effect_.subMode(static_cast<std::uint8_t>(value));
    changed();
    rebuildLater();
  }, items);
  return subMode_;
}

// A missing speed is shown as 100 but not written until the user edits it. The 0 to 100 range fits
// the byte cast.
QWidget* LedEffectOptions::buildLedSpeed() {
  speed_ = new NumberOptions(effect_.speed().value_or(100), textsOf(this).speed(), [this](std::int64_t v) {
    effect_.speed(static_cast<std::uint8_t>(v));
    changed();
  }, {0, 100});
  return speed_;
}

QWidget* LedEffectOptions::buildBrightness() {
  brightness_ = new NumberOptions(effect_.brightness().value_or(100), textsOf(this).brightness(), [this](std::int64_t v) {
    effect_.brightness(static_cast<std::uint8_t>(v));
    changed();
  }, {0, 100});
  return brightness_;
}

// Registers the field under its type for colorRow(). The initial colour is read at build time.
QWidget* LedEffectOptions::buildColorPicker(int type, const QString& label, bool enableBox) {
  auto* field = new ColorPicker(label, LedEffectColors::getColor(effect_, type), enableBox, [this, type](quint32 argb) {
    LedEffectColors::setColor(effect_, type, argb);
    changed();
  });
  colors_[type] = field;
  return field;
}

}  // namespace quvo::app
