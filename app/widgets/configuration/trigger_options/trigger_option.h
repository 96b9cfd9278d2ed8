// TriggerOption: the input of one travel value of an analog key, in millimetres with three
// decimals, writing micrometres into the key's record (the page owns the record). Every
// notification of `refresh` shows the record's value again; the change callback gets the
// listener through which the field hears `refresh`, so the page can spare it.
#pragma once

#include <QWidget>

#include <functional>

#include "bridge/records.h"
#include "base/state_data.h"
#include "widgets/common/number_options.h"
#include "widgets/configuration/trigger_options/trigger_option_model.h"

namespace quvo::app {

class TriggerOption : public QWidget {
  Q_OBJECT

 public:
  using Changed = std::function<void(const StateListenerPtr<int>& listener)>;
  TriggerOption(AnalogKeyInfo2 keyInfo, Changed onChanged, std::function<void(bool)> onFocusChanged,
                StateData<int>& refresh, TriggerOptionType type, QWidget* parent = nullptr);
  ~TriggerOption() override;

  TriggerOptionType type() const { return type_; }
  const AnalogKeyInfo2& keyInfo() const { return keyInfo_; }
  NumberOptions* input() const { return input_; }

  // The page-wide warning: any field holding back a travel below 0.1 mm.
  static StateData<bool>& onWarn() { return TriggerWarns::onWarn(); }
  static void clearWarns() { TriggerWarns::clear(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  AnalogKeyInfo2 keyInfo_;
  Changed onChanged_;
  std::function<void(bool)> onFocusChanged_;
  StateData<int>& refresh_;
  TriggerOptionType type_;
  NumberOptions* input_;
  StateListenerPtr<int> listener_;
};

}  // namespace quvo::app
