// The draw-item types of the device's screen layers: for each type number, the arguments its
// editor offers and the name the screen pages show.
//
//   LcdDrawDataTypes::get(3)           // "xy,digit,f_mixmod,text_color~PressCounter"
//   LcdDrawDataTypes::args(3)          // {"xy", "digit", "f_mixmod", "text_color"}
//   LcdDrawDataTypes::getName(texts, 3) // "Press Counter"
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "l10n/app_l10n.h"

namespace quvo::app {

class LcdDrawDataTypes {
 public:
  struct Entry {
    std::uint8_t type;
    const char* definition;  // argument names, "~", identifier
  };
  // The table in its order.
  static const std::vector<Entry>& entries();
  // The table string of a type; none for a type without an entry.
  static std::optional<QString> get(int type);
  // The argument names of a type (before "~", empty names dropped); empty without an entry.
  static QStringList args(int type);
  static std::optional<QString> getName(const l10n::AppL10n& texts, int type);
  // getName, or the type's number for a type without an entry.
  static QString nameOrNumber(const l10n::AppL10n& texts, int type);
  // Whether the live mirror draws a gizmo for an item of this type (not for None and Clear).
  static bool hasGizmo(int type) { return type != 0 && type != 255; }
};

}  // namespace quvo::app
