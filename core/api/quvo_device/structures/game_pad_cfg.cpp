/*
 * Reads and writes the point pairs and the key map of a gamepad configuration one byte at a time.
 * With no value given the accessors read; with one they write first. `point` and `points` go
 * through the same two helpers, so a buffer that ends early affects both alike.
 */
#include "api/quvo_device/structures/game_pad_cfg.h"

#include <algorithm>

namespace quvo::device::game_pad_cfg {

namespace {

// Point 7 lands on bytes 18 and 19, just before map entry 0 at 20.
std::uint64_t point_offset(std::uint64_t index) { return GamePadCfg::kFirstPoint + 2 * index; }

// The halves are written separately, so a buffer of 5 bytes takes only the first value of point 0.
void write_point(const RwBytes& bytes, std::uint64_t index, const BytePair& value) {
  (void)bytes.u8(point_offset(index), std::get<0>(value));
  (void)bytes.u8(point_offset(index) + 1, std::get<1>(value));
}

std::optional<BytePair> read_point(const RwBytes& bytes, std::uint64_t index) {
  const std::optional<std::uint8_t> a = bytes.read_u8(point_offset(index));
  const std::optional<std::uint8_t> b = bytes.read_u8(point_offset(index) + 1);
  if (!a || !b) return std::nullopt;
  return BytePair{*a, *b};
}

}  // namespace

std::optional<ByteVec> maps(const GamePadCfg& cfg, std::optional<ByteVec> values) {
  const RwBytes& bytes = cfg.bytes();
  ByteVec out;
  // A shorter list limits the answer too: three values write and answer entries 0 to 2 only.
  const std::uint64_t n = values ? std::min<std::uint64_t>(values->size(), kMapEntries) : kMapEntries;
  for (std::uint64_t j = 0; j < n; ++j) {
    const std::uint64_t k = GamePadCfg::kFirstMapEntry + j;
    const std::optional<std::uint8_t> b =
        values ? bytes.u8(k, (*values)[static_cast<std::size_t>(j)]) : bytes.read_u8(k);
    if (b) out.push_back(*b);
  }
  return out;
}

std::optional<BytePair> point(const GamePadCfg& cfg, std::uint64_t index, std::optional<BytePair> value) {
  // Without this bound point 8 would fall on map entries 0 and 1.
  if (index >= kPoints) return std::nullopt;
  if (!value) return read_point(cfg.bytes(), index);
  write_point(cfg.bytes(), index, *value);
  return value;
}

std::optional<std::vector<BytePair>> points(const GamePadCfg& cfg, std::optional<std::vector<BytePair>> values) {
  std::vector<BytePair> out;
  if (!values) {
    for (std::uint64_t i = 0; i < kPoints; ++i) {
      if (std::optional<BytePair> p = read_point(cfg.bytes(), i)) out.push_back(*p);
    }
    return out;
  }
  const std::size_t n = std::min<std::size_t>(values->size(), kPoints);
  for (std::size_t i = 0; i < n; ++i) {
    write_point(cfg.bytes(), i, (*values)[i]);
    out.push_back((*values)[i]);
  }
  return out;
}

}  // namespace quvo::device::game_pad_cfg
