/*
 * Maps device option values to the labels shown for them. The tables are keyed by the raw number;
 * the two lookup functions take whichever table applies and fall back to a text containing the
 * number when the key is absent.
 */
#include "utilitys/devices/device_option_args.h"

namespace quvo::app {

const std::map<int, QString> DeviceOptionArgs::language{
    {0, QString::fromUtf8("中文")}, {1, "English"}, {2, QString::fromUtf8("日本語")}, {3, QString::fromUtf8("한국어")}};
const std::map<int, QString> DeviceOptionArgs::keyboardLayout{
    {0, "ANSI"}, {1, "AZERTY"}, {2, "ISO"}, {3, "JIS"}, {4, "Linux/MAC"}};
// The keys do not follow the rates: 1 is the fastest, 2 and 3 step down from it.
const std::map<int, QString> DeviceOptionArgs::usbSpeed{{0, "1000hz"}, {1, "8000hz"}, {2, "4000hz"}, {3, "2000hz"}};
const std::map<int, QString> DeviceOptionArgs::devFeature0{
    {1, "Boot delay"}, {2, "Joystick"}, {8, "Disable LED"}, {16, "Dial"}, {32, "AZERTY"}};
const std::map<int, QString> DeviceOptionArgs::devFeature1{{1, "Disable Bottom Deadzone"}};
const std::map<int, QString> DeviceOptionArgs::hidFeature0{{1, "Mouse"},          {2, "Media"}, {4, "Joystick"},
                                                           {8, "Absolute Mouse"}, {32, "Dial"}, {64, "Gamepad"}};

QString DeviceOptionArgs::choiceLabel(const std::map<int, QString>& table, int value) {
  auto found = table.find(value);
  return found != table.end() ? found->second : "Unknow " + QString::number(value);
}

// Looks the mask up whole and does not split it: 3 in devFeature0 gives "Unknow 3", not two
// labels.
QString DeviceOptionArgs::bitLabel(const std::map<int, QString>& table, int mask) {
  auto found = table.find(mask);
  return found != table.end() ? found->second : "Unknow " + QString::number(mask, 16);
}

}  // namespace quvo::app
