// TriggerOption: the input of one travel value of an analog key, in millimetres with three
// decimals, writing micrometres into the key's record (the page owns the record). Every
// notification of `refresh` shows the record's value again; the change callback gets the
// listener through which the field hears `refresh`, so the page can spare it.
//
// A number that would move another level (a partner pushed along, a level lowered to a new
// stroke) is held back while the user types: "1.5" typed over "1.200" passes through 1.000 on the
// way, which must not push the release level down for good, nor reach the device. It is written,
// with what it moves, once the user confirms it: Enter, or leaving the field (a click elsewhere, a
// Tab). A later keystroke whose number moves nothing is written at once and drops it.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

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
  // The number typed and held back until it is confirmed, if any.
  std::optional<std::int64_t> heldBack() const { return held_; }

  // The page-wide warning: any field holding back a travel below 0.1 mm.
  static StateData<bool>& onWarn() { return TriggerWarns::onWarn(); }
  static void clearWarns() { TriggerWarns::clear(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A number the input passes on: written now, or held back (see above).
  void accept(std::int64_t um);
  // Writes the number held back, with the levels it moves.
  void confirm();
  void write(std::int64_t um);

  AnalogKeyInfo2 keyInfo_;
  Changed onChanged_;
  std::function<void(bool)> onFocusChanged_;
  StateData<int>& refresh_;
  TriggerOptionType type_;
  NumberOptions* input_;
  StateListenerPtr<int> listener_;
  std::optional<std::int64_t> held_;
};

}  // namespace quvo::app
