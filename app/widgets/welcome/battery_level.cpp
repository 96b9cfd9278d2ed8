/*
 * Polls the charge of devices and draws it. The first display asked for a device creates an entry
 * with a running timer in a map shared by the whole program, and later displays of that device
 * join it. Each timeout asks the device for its information and puts the level into the entry's
 * state, which the displays are built from. The poll ends when its screens are gone, the device is
 * no longer listed or a level of 0 comes back. The entry then leaves the map but lives on for the
 * displays that hold it.
 */
#include "widgets/welcome/battery_level.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

#include "assets/app_icons.h"
#include "base/console.h"
#include "l10n/app_l10n.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/state/state_builder.h"
#include "widgets/common/navigator.h"
#include "widgets/common/palette_follow.h"
#include "widgets/device/device_configuration_page.h"

namespace quvo::app {

BatteryDisplay batteryDisplay(int level) {
  BatteryDisplay display;
  if (level == 255) {
    display.disconnected = true;
    return display;
  }
  // Other values outside the range, such as 0 or 101, leave both the flag and the icon unset, so
  // visible() is false.
  if (level < 1 || level > 100) return display;
  using Icon = BatteryDisplay::Icon;
  // Each bound belongs to the lower icon: 10 is still alert, 11 to 25 one bar, 26 to 50 two bars,
  // 51 to 80 three bars and 81 to 100 full.
  display.icon = level <= 10 ? Icon::alert : level <= 25 ? Icon::oneBar : level <= 50 ? Icon::twoBars
               : level <= 80 ? Icon::threeBars : Icon::full;
  display.text = QString("Battery %1%").arg(level);
  return display;
}

std::map<u128, std::shared_ptr<BatteryLevel::Entry>>& BatteryLevel::deviceBattery() {
  static std::map<u128, std::shared_ptr<Entry>> entries;
  return entries;
}

namespace {

}  // namespace

QString batteryIconName(BatteryDisplay::Icon icon) {
  switch (icon) {
    case BatteryDisplay::Icon::alert: return QStringLiteral("battery-alert");
    case BatteryDisplay::Icon::oneBar: return QStringLiteral("battery-1-bar");
    case BatteryDisplay::Icon::twoBars: return QStringLiteral("battery-2-bar");
    case BatteryDisplay::Icon::threeBars: return QStringLiteral("battery-3-bar");
    case BatteryDisplay::Icon::full: return QStringLiteral("battery-full");
  }
  return {};
}

namespace {

bool listed(const QuvoDevice& device) {
  const auto& devices = DeviceList::devices().value();
  // While the list has no value the device counts as listed; a poll ends here only when a list
  // exists and lacks the device.
  return !devices || std::find(devices->begin(), devices->end(), device) != devices->end();
}

void stop(const QuvoDevice& device) {
  auto& entries = BatteryLevel::deviceBattery();
  auto found = entries.find(device.uuid());
  if (found == entries.end()) return;
  // The copy keeps the entry alive through the erase below, which drops the map's own reference.
  std::shared_ptr<BatteryLevel::Entry> entry = found->second;
  entry->timer.stop();
  entries.erase(found);
  // Released from the event loop: this may run inside the timer's own signal.
  QTimer::singleShot(0, [entry] {});
}

}  // namespace

void BatteryLevel::tick(const QuvoDevice& device) {
  auto found = deviceBattery().find(device.uuid());
  if (found == deviceBattery().end()) return;
  std::vector<QPointer<QWidget>>& contexts = found->second->contexts;
  // Destroyed screens leave null pointers behind. They are removed first, so front() below is a
  // living widget.
  contexts.erase(std::remove_if(contexts.begin(), contexts.end(), [](const QPointer<QWidget>& c) { return c.isNull(); }),
                 contexts.end());
  if (contexts.empty() || !listed(device)) return stop(device);
  Navigator* navigator = Navigator::of(contexts.front());
  // The timer runs on through a pause, so polling resumes by itself once the navigator has nothing
  // to pop. With device A open, A's steps continue and B's return here.
  const auto& open = DeviceConfiguration::currentDevice;
  // While a device's configuration is open, the polls of the other devices pause.
  if (navigator != nullptr && navigator->canPop() && !(open && *open == device)) return;
  device.getDeviceInfo().then([device](const Future<std::optional<DeviceInfo>>& done) {
    // An error, missing information and a missing battery value all count as 0, which ends the
    // poll below.
    int level = 0;
    if (!done.hasError() && done.result()) level = done.result()->battLv().value_or(0);
    consolePrint(QString("BatteryLevel: %1").arg(level));
    // The entry is looked up again because it may have been removed while the answer was under
    // way; the answer is then dropped.
    auto found = deviceBattery().find(device.uuid());
    if (found == deviceBattery().end()) return;
    // Held across stop(), which takes the entry out of the map, so the displays still receive the
    // final 0.
    const std::shared_ptr<Entry> entry = found->second;
    if (level == 0) stop(device);
    entry->level.set(level);  // a 0 hides the displays
  });
}

QWidget* BatteryLevel::batteryWidget(QWidget* context, const QuvoDevice& device) {
  auto& entries = deviceBattery();
  auto found = entries.find(device.uuid());
  if (found == entries.end()) {
    found = entries.emplace(device.uuid(), std::make_shared<Entry>()).first;
    QTimer& timer = found->second->timer;
    // The first step comes one second after the start. Until it is answered a new display is
    // empty, as the entry begins at level 0.
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, &timer, [device] { tick(device); });
    timer.start();
  }
  const std::shared_ptr<Entry> entry = found->second;
  // A screen is entered once, however often it builds its display anew.
  if (std::find(entry->contexts.begin(), entry->contexts.end(), context) == entry->contexts.end())
    entry->contexts.emplace_back(context);
  const l10n::AppL10n texts = l10n::AppL10n::of(context);
  return new StateBuilder<int>(
      entry->level,
      [texts, entry](QWidget* parent, const std::optional<int>& level, StateListener<int>&) -> QWidget* {
        const BatteryDisplay display = batteryDisplay(level.value_or(0));
        auto* box = new QWidget(parent);
        box->setObjectName("BatteryLevel");
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addStretch();
        if (display.disconnected) {
          auto* text = new QLabel(texts.disconnected(), box);
          text->setObjectName("batteryText");
          row->addWidget(text);
        } else if (display.icon) {
          auto* icon = new QLabel(box);
          icon->setObjectName("batteryIcon");
          icon->setProperty("iconName", batteryIconName(*display.icon));
          icon->setFixedSize(20, 20);
          // Drawn again with the theme's colours whenever the palette changes.
          followPalette(icon, [icon, name = batteryIconName(*display.icon)] {
            icon->setPixmap(paintedIcon(name).pixmap(icon->size(), icon->devicePixelRatioF()));
          });
          row->addWidget(icon);
          auto* text = new QLabel(display.text, box);
          text->setObjectName("batteryText");
          row->addWidget(text);
        }
        row->addStretch();
        return box;
      },
      {}, context);
}

}  // namespace quvo::app
