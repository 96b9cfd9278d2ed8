// The battery charge of a device that reports one, kept current by one 1 s poll per device that
// every display of the device shares.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/quvo_device.h"
#include "base/state_data.h"

namespace quvo::app {

// What a level shows: nothing, "Disconnected" (255) or a battery icon with "Battery <n>%".
struct BatteryDisplay {
  enum class Icon { alert, oneBar, twoBars, threeBars, full };
  bool disconnected = false;
  std::optional<Icon> icon;  // with the text, for 1 to 100
  QString text;
  bool visible() const { return disconnected || icon.has_value(); }
};
BatteryDisplay batteryDisplay(int level);
// The name of the painted icon (size 20) of each state.
QString batteryIconName(BatteryDisplay::Icon icon);

class BatteryLevel {
 public:
  struct Entry {
    QTimer timer;
    StateData<int> level{0};
    // The screens of the displays (the one that started the poll first): the poll lives while one
    // of them does, so a card made anew in place of the one that started it keeps it going.
    std::vector<QPointer<QWidget>> contexts;
  };
  // Device id -> its poll and its level (displays keep their entry alive).
  static std::map<u128, std::shared_ptr<Entry>>& deviceBattery();

  // A display of the device's level; starts the device's poll if none runs, and binds the poll to
  // `context` as well.
  static QWidget* batteryWidget(QWidget* context, const QuvoDevice& device);
  // One poll step for the device (what the timer runs).
  static void tick(const QuvoDevice& device);
};

}  // namespace quvo::app
