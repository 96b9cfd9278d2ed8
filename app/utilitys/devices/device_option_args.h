// The labels of the device option values, shown as they stand in every language.
#pragma once

#include <QString>

#include <map>

namespace quvo::app {

struct DeviceOptionArgs {
  static const std::map<int, QString> language;
  static const std::map<int, QString> keyboardLayout;
  static const std::map<int, QString> usbSpeed;
  // Bit masks.
  static const std::map<int, QString> devFeature0;
  static const std::map<int, QString> devFeature1;
  static const std::map<int, QString> hidFeature0;

  // A value missing from its table reads "Unknow <decimal value>".
  static QString choiceLabel(const std::map<int, QString>& table, int value);
  // A bit missing from its table reads "Unknow <mask in lower-case hexadecimal>".
  static QString bitLabel(const std::map<int, QString>& table, int mask);
};

}  // namespace quvo::app
