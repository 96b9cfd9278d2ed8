// The labels of key operands: keyboard usages (PRESS_GK), the device's media keys (PRESS_MU),
// modifier bits (PRESS_SK) and mouse button bits (PRESS_MK), with their reverse maps; and the
// US-layout character table of `hidStr` data blocks. Static data, built on first use. Labels
// match only in their exact letter case.
#pragma once

#include <QChar>
#include <QHash>
#include <QString>

#include <map>
#include <optional>

namespace quvo::app::scripts {

class HIDKeys {
 public:
  // Forward maps in ascending value order.
  static const std::map<int, QString>& key2Label();
  static const std::map<int, QString>& media2Label();
  static const std::map<int, QString>& modifier2Label();
  static const std::map<int, QString>& mouse2Label();

  static const QHash<QString, int>& label2Key();
  static const QHash<QString, int>& label2Media();
  static const QHash<QString, int>& label2Modifier();
  static const QHash<QString, int>& label2Mouse();
};

class KeyCodes {
 public:
  // The usage that types a printable ASCII character (the blank has none).
  static std::optional<int> ascii2HidKey(QChar character);
  // The character of a usage: the shifted one where a key has two.
  static std::optional<QChar> hidKey2Ascii(int usage);
};

}  // namespace quvo::app::scripts
