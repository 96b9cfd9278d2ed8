// LedEffectOptions: the editor of the device-wide LED effect record: family, sub-effect, speed,
// brightness, the effect colour, one colour per profile (at most four) and the switchable colours
// of SOCD, Caps Lock, Scroll Lock and the fn layers. Every change is written into the record at
// once and handed to the page, which sends a copy.
#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>

#include "bridge/core_lib.h"
#include "bridge/records.h"
#include "widgets/configuration/light_options/option_rows.h"

namespace quvo::app {

class ColorPicker;

// Colour types: 0 the effect colour, 1-4 the profile colours, 5 SOCD, 6 Caps Lock, 7 Scroll Lock,
// 8 the fn-layer colour. A colour the record cannot give is 0 (transparent black).
struct LedEffectColors {
  static quint32 getColor(const LedEffect& effect, int type);
  static void setColor(const LedEffect& effect, int type, quint32 argb);
};

class LedEffectOptions : public QWidget {
  Q_OBJECT

 public:
  using Changed = std::function<void(const LedEffect&)>;

  // `profileCount` is the device's number of profiles (0 when unknown).
  LedEffectOptions(LedEffect effect, int profileCount, Changed onChanged, QWidget* parent = nullptr);

  LedDropDown* typeRow() const { return type_; }
  LedDropDown* subModeRow() const { return subMode_; }
  NumberOptions* speedRow() const { return speed_; }
  NumberOptions* brightnessRow() const { return brightness_; }
  // The colour field of a type, none when it is not shown.
  ColorPicker* colorRow(int type) const;
  OptionScroll* scrollArea() const { return scroll_; }

  void build();

 private:
  QWidget* buildEffectTypes();
  QWidget* buildSubMode();
  QWidget* buildLedSpeed();
  QWidget* buildBrightness();
  QWidget* buildColorPicker(int type, const QString& label, bool enableBox);
  void changed();
  void rebuildLater();

  LedEffect effect_;
  int profileCount_;
  Changed onChanged_;
  OptionScroll* scroll_;
  QPointer<QWidget> list_;
  LedDropDown* type_ = nullptr;
  LedDropDown* subMode_ = nullptr;
  NumberOptions* speed_ = nullptr;
  NumberOptions* brightness_ = nullptr;
  std::map<int, ColorPicker*> colors_;
};

}  // namespace quvo::app
