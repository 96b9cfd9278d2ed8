/*
 * Converts analog key records between the two layouts by filling a new zeroed buffer field by
 * field, so a copied field that the source lacks stays zero. Both directions walk one table of
 * level offsets and let v1_encoding choose between 50 µm steps and the level scale. A missing
 * reading raises FatalError in step encoding but is skipped on the level scale.
 */
#include "api/quvo_device/structures/analog_key_info.h"

#include <algorithm>
#include <array>
#include <optional>

namespace quvo::device::analog_key {

namespace {

constexpr const char* kNoRawLevel = "Can not get raw_level in AnalogKeyInfo2::from_v1";
constexpr const char* kNoRawUm = "Can not get raw_um in AnalogKeyInfo2::tp_v1";
constexpr std::uint16_t kMicronsPerStep = 50;
constexpr std::uint8_t kDefaultStroke = 80;
constexpr std::uint8_t kDefaultRtMode = 1;

// The six levels, pairwise: version-1 byte offset and version-2 word offset.
struct LevelPair {
  std::uint64_t v1;
  std::uint64_t v2;
};
// The loops use these offsets to reach the stored bytes directly, past the scaling built into
// version 1's level fields. They convert the values themselves, so going through the fields would
// scale a level twice.
constexpr std::array<LevelPair, 6> kLevels{{
    {AnalogKeyInfo::trigger_level.offset, AnalogKeyInfo2::trigger_level.offset},
    {AnalogKeyInfo::release_level.offset, AnalogKeyInfo2::release_level.offset},
    {AnalogKeyInfo::rapid_trigger_top.offset, AnalogKeyInfo2::rapid_trigger_top.offset},
    {AnalogKeyInfo::rapid_trigger_area.offset, AnalogKeyInfo2::rapid_trigger_area.offset},
    {AnalogKeyInfo::rapid_trigger_level.offset, AnalogKeyInfo2::rapid_trigger_level.offset},
    {AnalogKeyInfo::rapid_release_level.offset, AnalogKeyInfo2::rapid_release_level.offset},
}};

RwBytes zeroed(std::uint64_t n) { return RwBytes::from_vec(ByteVec(n, 0)); }

// Micrometres to 50 µm steps in one byte; a value past the byte's range saturates.
std::uint8_t to_steps(std::uint16_t microns) {
  // The division drops the remainder, so 149 µm gives 2 steps; 12800 µm would give 256, which the
  // cap holds at 255 instead of wrapping to 0.
  return static_cast<std::uint8_t>(std::min<unsigned>(microns / kMicronsPerStep, 0xFF));
}

template <class Row, class T>
void put(const Row& row, const typename Row::Owner& dst, const std::optional<T>& value) {
  if (value) (void)row(dst, *value);
}

}  // namespace

std::uint16_t level_decode(std::uint8_t stored) {
  return stored <= 100 ? stored : static_cast<std::uint16_t>(2 * stored - 100);
}

std::uint8_t level_encode(std::uint16_t value) {
  if (value <= 100) return static_cast<std::uint8_t>(value);
  // Odd values above 100 lose one: 201 is stored as 150, which reads back as 200. From 412 up the
  // cap applies.
  return static_cast<std::uint8_t>(std::min<unsigned>((value - 100u) / 2u + 100u, 0xFF));
}

AnalogKeyInfo2 from_v1(const AnalogKeyInfo& v1, std::uint16_t v1_encoding) {
  using V2 = AnalogKeyInfo2;
  const V2 v2(zeroed(kV2Size));
  const bool level_scale = v1_encoding >= kLevelScaleEncoding;
  const RwBytes& src = v1.bytes();

  put(V2::raw_data, v2, AnalogKeyInfo::raw_data(v1));
  if (level_scale) {
    put(V2::raw_um, v2, AnalogKeyInfo::raw_um(v1));
  } else {
    const std::optional<std::uint8_t> raw_level = AnalogKeyInfo::raw_level(v1);
    if (!raw_level) throw FatalError(kNoRawLevel);
    (void)V2::raw_um(v2, static_cast<std::uint16_t>(*raw_level * kMicronsPerStep));
  }
  put(V2::zero_pos, v2, AnalogKeyInfo::zero_pos(v1));
  // 0xFF widens to 0xFFFF, which also sets bit 15, version 2's polar bit; other bytes are
  // zero-extended, 0x01 to 0x0001. Either way to_v1 recovers the byte from the low half.
  if (const std::optional<std::uint8_t> polar = AnalogKeyInfo::polar(v1)) {
    (void)V2::max_value(v2, *polar == 0xFF ? std::uint16_t{0xFFFF} : std::uint16_t{*polar});
  }
  (void)V2::stroke(v2, kDefaultStroke);
  (void)V2::rt_mode(v2, kDefaultRtMode);
  (void)V2::switch_type(v2, 0);
  for (const LevelPair& level : kLevels) {
    const std::optional<std::uint8_t> b = src.read_u8(level.v1);
    if (!b) continue;
    const std::uint16_t microns =
        level_scale ? level_decode(*b) : static_cast<std::uint16_t>(*b * kMicronsPerStep);
    (void)v2.bytes().u16(level.v2, microns);
  }
  if (std::optional<ByteVec> data = src.vec(AnalogKeyInfo::kLevelData, kLevelDataSize)) {
    (void)v2.bytes().vec(V2::kLevelData, kLevelDataSize, std::move(data));
  }
  return v2;
}

AnalogKeyInfo to_v1(const AnalogKeyInfo2& v2, std::uint16_t v1_encoding) {
  using V1 = AnalogKeyInfo;
  const V1 v1(zeroed(kV1Size));
  const bool level_scale = v1_encoding >= kLevelScaleEncoding;
  const RwBytes& src = v2.bytes();

  put(V1::raw_data, v1, AnalogKeyInfo2::raw_data(v2));
  const std::optional<std::uint16_t> raw_um = AnalogKeyInfo2::raw_um(v2);
  if (level_scale) {
    put(V1::raw_um, v1, raw_um);
  } else {
    if (!raw_um) throw FatalError(kNoRawUm);
    (void)V1::raw_level(v1, to_steps(*raw_um));
  }
  put(V1::zero_pos, v1, AnalogKeyInfo2::zero_pos(v2));
  if (const std::optional<std::uint16_t> word = AnalogKeyInfo2::max_value(v2)) {
    (void)V1::polar(v1, static_cast<std::uint8_t>(*word & 0xFF));
  }
  // Levels produced by from_v1 return to the same byte under the same encoding, such as 150 to 200
  // to 150. Starting from version 2, values between two steps are rounded down.
  for (const LevelPair& level : kLevels) {
    const std::optional<std::uint16_t> microns = src.read_u16(level.v2);
    if (!microns) continue;
    (void)v1.bytes().u8(level.v1, level_scale ? level_encode(*microns) : to_steps(*microns));
  }
  // Level data ends at 24 + 80 = 104, so a shorter record is not asked for it and version 1's area
  // stays zero.
  if (src.len() >= kV2Size) {
    if (std::optional<ByteVec> data = src.vec(AnalogKeyInfo2::kLevelData, kLevelDataSize)) {
      (void)v1.bytes().vec(V1::kLevelData, kLevelDataSize, std::move(data));
    }
  }
  return v1;
}

}  // namespace quvo::device::analog_key
