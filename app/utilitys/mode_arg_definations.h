// KeyMode2Args: the key-mode table. Every mode the device understands has one argument definition
// (the language of utilitys/keys/param_parser.h) naming the mode and its arguments; getArgs gives
// it with its tokens replaced by texts of the current language.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quvo::app {

namespace l10n {
class AppL10n;
}

struct KeyMode2Args {
  // The stored definition of a table mode (none outside the table; 65..127 are not in it).
  static std::optional<QString> definition(int mode);
  // The 23 table modes in table order.
  static const std::vector<int>& modes();

  // The localised definition: 64..127 take mode 64's entry, other modes outside the table "".
  // `profileCount` (1 when unknown) gives mode 63 its profile items 240 + i.
  static QString getArgs(const l10n::AppL10n& t, int mode, std::optional<int> profileCount = std::nullopt);
  // (mode, localised definition) in table order: every entry when the API list holds 26, else the
  // modes below 48.
  static std::vector<std::pair<int, QString>> getAllArgs(const l10n::AppL10n& t,
                                                         const std::optional<std::vector<std::uint8_t>>& apiList,
                                                         std::optional<int> profileCount = std::nullopt);

  // The value bytes a mode starts with when it is chosen in the mode dropdown.
  static std::vector<std::uint8_t> initialValue(int mode);
};

}  // namespace quvo::app
