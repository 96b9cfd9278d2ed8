// The argument definition language of key modes and scripts, e.g.
//   "\Ppassword\gkey\uinterval\Ulock_case-0off-1on~one_click_password"
// parsed over user-perceived characters into the mode's name and one option per editor.
#pragma once

#include <QString>

#include <stdexcept>
#include <utility>
#include <vector>

namespace quvo::app {

enum class ParamType {
  multiKey,
  u8,
  i8,
  u16,
  i16,
  u32,
  i32,
  modifierKey,
  standardKey,
  mouseKey,
  mediaKey,
  joysitckKey,
  joystickAxis,
  password,
  string,
  indicatorLed,
  fnLayer,
  singleSlection,
  multiSelection,
};

// "ParamType." and the value's name.
QString toString(ParamType type);
// The bytes an option of this type takes in the value bytes (a key group: one per letter).
int byteWidth(ParamType type);

struct ParamOption {
  ParamType type = ParamType::u8;
  QString name;
  std::vector<std::pair<QString, int>> items;
  bool operator==(const ParamOption&) const = default;
};

struct ParamParseResult {
  QString name;
  std::vector<ParamOption> options;
};

// A malformed definition.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A choice type with nothing after it.
class NoElementError : public std::runtime_error {
 public:
  NoElementError() : std::runtime_error("No element") {}
};

class ParamParser {
 public:
  static ParamParseResult parse(const QString& definition);
};

}  // namespace quvo::app
