#pragma once

// Gamepad configuration (command 0x28, 56 bytes).
//
//   0 type_ u8   1 option u8 (flag bits)   2 res u16
//   4 + 2i / 5 + 2i  point i: a pair of bytes (i < 8)
//   20 + j           map entry j: index of the key driving controller input j, 255 none (j < 36)
//
// The list and pair accessors go byte by byte, one buffer lock each: entries and values past
// the buffer's end are left out (lists) or make the single point absent. Point writes answer
// the given values whether or not they reached the buffer; map writes answer what was read back.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct GamePadCfg;
using BytePair = std::tuple<std::uint8_t, std::uint8_t>;  // (first value, second value)

namespace game_pad_cfg {
inline constexpr std::uint64_t kPoints = 8;
inline constexpr std::uint64_t kMapEntries = 36;
// All map entries that lie inside the buffer; with a list, its first 36 bytes are written first
// and the bytes read back are answered. Always present.
std::optional<ByteVec> maps(const GamePadCfg& cfg, std::optional<ByteVec> values);
// Point i (< 8): absent when either byte is past the buffer's end. A given pair is written value
// by value where it fits and answered as given.
std::optional<BytePair> point(const GamePadCfg& cfg, std::uint64_t index, std::optional<BytePair> value);
// All points that fit; with a list, its first eight pairs are written as `point` does and
// answered as given. Always present.
std::optional<std::vector<BytePair>> points(const GamePadCfg& cfg, std::optional<std::vector<BytePair>> values);
}  // namespace game_pad_cfg

struct GamePadCfg : record::Record<GamePadCfg> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "GamePadCfg";
  static constexpr std::string_view kPrefix = "GamePadCfg";
  static constexpr std::uint64_t kFirstPoint = 4;
  static constexpr std::uint64_t kFirstMapEntry = 20;

  using F = record::Fields<GamePadCfg>;
  static constexpr auto type_ = F::u8("type_", 0);
  static constexpr auto option = F::u8("option", 1);
  static constexpr auto res = F::u16("res", 2);
  static constexpr auto map =
      F::indexed<std::uint8_t, std::uint64_t>("map", kFirstMapEntry, 1, game_pad_cfg::kMapEntries);
  static constexpr auto maps = F::method<&game_pad_cfg::maps>("maps");
  static constexpr auto point = F::method<&game_pad_cfg::point>("point");
  static constexpr auto points = F::method<&game_pad_cfg::points>("points");
};

}  // namespace quvo::device
