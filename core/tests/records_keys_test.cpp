/*
 * Checks how the key records read and write their fields in place in a byte buffer, first through
 * the C++ accessors and then through the bridge calls by id. An accessor called without a value
 * reads; with one it writes, and a position the buffer does not reach answers absent. A nested
 * KeyData is a view into its parent's buffer, so a write through it shows in the parent, while a
 * replacement passed in is copied and answered with its own buffer. The tests build a record over
 * known bytes, make the call and compare the whole buffer, so a stray write shows too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "api/quvo_device/structures/advanced_key_binding.h"
#include "api/quvo_device/structures/analog_key_info.h"
#include "api/quvo_device/structures/game_pad_cfg.h"
#include "api/quvo_device/structures/key_data.h"
#include "api/quvo_device/structures/key_info.h"
#include "api/quvo_device/structures/touch_sensitivity.h"
#include "api/quvo_device/structures/trigger_hid.h"
#include "captured_log.h"
#include "quvo/rows/records_keys.h"
#include "record_calls.h"

namespace quvo::device {
// Named for this file: the test program compiles several files as one unit.
namespace records_keys {

using test::Args;
using test::Bytes;
using test::iota_bytes;
using test::lend;
using test::Reply;
using wire::Obj;

// The record covers the whole of a new buffer that no other record shares. Tests hold it as const
// and still write through it, because const covers the record object and not the bytes it refers
// to.
template <class T>
T over(ByteVec bytes) {
  return T(RwBytes::from_vec(std::move(bytes)));
}

// Every byte of the record's shared buffer, not only its view.
template <class T>
ByteVec buffer_of(const T& r) {
  // A second view from offset 0 over the full length is laid on the same buffer, so bytes outside
  // the record's own view are compared as well.
  return RwBytes(r.bytes().shared(), 0, r.bytes().buffer_len()).into_vec();
}

// The caller has to keep from + n within the vector; the iterators are not checked.
ByteVec slice(const ByteVec& v, std::size_t from, std::size_t n) {
  return ByteVec(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// ---- KeyData / KeyInfo -------------------------------------------------------------------------

TEST(KeyDataRecord, KeyValIsFourBytesFixed) {
  const KeyData kd = over<KeyData>(iota_bytes(8));
  EXPECT_EQ(KeyData::key_val(kd), (ByteVec{4, 5, 6, 7}));
  // Three bytes are fewer than the field's four, so the write is refused whole instead of changing
  // part of it.
  EXPECT_EQ(KeyData::key_val(kd, ByteVec{9, 9, 9}), std::nullopt);
  EXPECT_EQ(buffer_of(kd), iota_bytes(8));
  // Of six bytes the first four are stored, in 4 to 7, but the answer is all six as given.
  EXPECT_EQ(KeyData::key_val(kd, ByteVec{1, 2, 3, 4, 5, 6}), (ByteVec{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(buffer_of(kd), (ByteVec{0, 1, 2, 3, 1, 2, 3, 4}));

  // A view of 4 bytes over a longer buffer still reaches bytes 4 to 7; one whose buffer ends
  // early answers absent and writes nothing.
  const KeyData short_view(RwBytes(RwBytes::from_vec(iota_bytes(8)).shared(), 0, 4));
  EXPECT_EQ(KeyData::key_val(short_view), (ByteVec{4, 5, 6, 7}));
  // The view starts at 6 and claims 8 bytes, but the buffer ends at 8, so only its first two bytes
  // exist. reserve0 is byte 1 of the record, here buffer byte 7; reserve2 would be buffer byte 9.
  const KeyData near_end(RwBytes(RwBytes::from_vec(iota_bytes(8)).shared(), 6, 8));
  EXPECT_EQ(KeyData::reserve0(near_end), 7);
  EXPECT_EQ(KeyData::reserve2(near_end, 1), std::nullopt);
  EXPECT_EQ(KeyData::key_val(near_end, ByteVec{1, 2, 3, 4}), std::nullopt);
  EXPECT_EQ(buffer_of(near_end), iota_bytes(8));
}

TEST(KeyInfoRecord, LayerListFollowsTheViewLength) {
  struct Case {
    std::size_t size;
    std::size_t layers;
  };
  // Layers are the whole groups of 8 bytes after the 16-byte head: 47 - 16 is 31, which gives 3,
  // and 48 gives 4. The list does not stop at four, so 64 bytes give 6.
  for (const Case c : {Case{16, 0}, Case{23, 0}, Case{40, 3}, Case{47, 3}, Case{48, 4}, Case{64, 6}}) {
    SCOPED_TRACE(c.size);
    const KeyInfo key = over<KeyInfo>(iota_bytes(c.size));
    const std::vector<KeyData> layers = *KeyInfo::key_fn(key);
    ASSERT_EQ(layers.size(), c.layers);
    for (std::size_t i = 0; i < layers.size(); ++i) {
      // Each layer is a window onto the key's own buffer and not a copy, starting at 16 + 8 * i.
      EXPECT_EQ(layers[i].bytes().offset(), 16 + 8 * i);
      EXPECT_EQ(layers[i].bytes().len(), 8u);
      EXPECT_EQ(layers[i].bytes().shared(), key.bytes().shared());
    }
  }
}

TEST(KeyInfoRecord, FortyByteKeyHasThreeLayersAndNoFourthSlot) {
  // The capture has to exist before the calls whose log lines it is to collect.
  test::CapturedLog log;
  const KeyInfo key = over<KeyInfo>(iota_bytes(40));
  EXPECT_EQ(KeyInfo::key_fn(key)->size(), 3u);
  // The list works out how many layers fit and does not probe past the end, so it logs nothing.
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(KeyInfo::key_data(key, 3), std::nullopt);
  // Slot 3 starts at 16 + 8 * 3 = 40 and needs 8 bytes of a 40-byte buffer. The line gives the
  // start, the length and the size, and it is written once.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Index out of bounds for bytes: 40 + 8 > 40"});
}

TEST(KeyInfoRecord, SlotsAboveThreeAreAbsentSilently) {
  test::CapturedLog log;
  const KeyInfo key = over<KeyInfo>(iota_bytes(64));
  ASSERT_TRUE(KeyInfo::key_data(key, 3));
  EXPECT_EQ(KeyInfo::key_data(key, 3)->bytes().offset(), 40u);
  // Slots 4 and 5 do have bytes in this 64-byte key and the layer list would include them, but
  // single slots stop at 3. The largest index guards the offset arithmetic: in 32 bits 16 + 8 *
  // 0xFFFFFFFF would wrap round to 8 and hit the key's head.
  for (std::uint32_t index : {4u, 5u, 7u, 0xFFFFFFFFu}) {
    EXPECT_EQ(KeyInfo::key_data(key, index), std::nullopt);
    EXPECT_EQ(KeyInfo::key_data(key, index, over<KeyData>(ByteVec(8, 0xEE))), std::nullopt);
  }
  EXPECT_EQ(buffer_of(key), iota_bytes(64));
  // The index is turned away before the buffer is looked at, so there is no out-of-bounds line as
  // there is for slot 3 of a short key.
  EXPECT_TRUE(log.lines().empty());
}

TEST(KeyInfoRecord, KeyWidthIsLittleEndianAtEight) {
  const KeyInfo key = over<KeyInfo>(ByteVec(24, 0));
  EXPECT_EQ(KeyInfo::key_width(key, 300), 300);
  // 300 is 0x012C, stored low byte first.
  EXPECT_EQ(slice(buffer_of(key), 8, 2), (ByteVec{0x2C, 0x01}));
  // The field takes bytes 4 and 5, so five bytes hold half of it and six hold it all.
  EXPECT_EQ(KeyInfo::key_site_x(over<KeyInfo>(ByteVec(5, 1))), std::nullopt);
  EXPECT_EQ(KeyInfo::key_site_x(over<KeyInfo>(ByteVec(6, 1))), 0x0101);
}

TEST(KeyInfoRecord, ReplacementIsCopiedInAndAnsweredItself) {
  const KeyInfo key = over<KeyInfo>(ByteVec(48, 0));
  const KeyData own = over<KeyData>(ByteVec{2, 0, 0, 0, 4, 0, 0, 0});
  std::optional<KeyData> answer = KeyInfo::key_data(key, 1, own);
  ASSERT_TRUE(answer);
  // The answer is the replacement that was passed in, still on its own buffer, and not a view of
  // the slot just written.
  EXPECT_EQ(answer->bytes().shared(), own.bytes().shared());
  EXPECT_EQ(slice(buffer_of(key), 24, 8), (ByteVec{2, 0, 0, 0, 4, 0, 0, 0}));
  // Later writes through the answer stay in the replacement's own buffer.
  EXPECT_EQ(KeyData::key_mode(*answer, 9), 9);
  // The 9 went to the replacement, while slot 1 of the key, which starts at byte 24, keeps the 2
  // copied in before.
  EXPECT_EQ(buffer_of(key)[24], 2);

  // Only the first 8 bytes of a longer replacement; nothing from a shorter one.
  EXPECT_TRUE(KeyInfo::key_data(key, 2, over<KeyData>(iota_bytes(12, 100))));
  // Bytes 100 to 107 arrive and 108 to 111 are dropped, so slot 3 behind it is not overrun.
  EXPECT_EQ(slice(buffer_of(key), 32, 8), iota_bytes(8, 100));
  // A replacement with no bytes is still accepted and answered, and the slot stays as it was. This
  // differs from key_val, where too few bytes are refused.
  const std::optional<KeyData> empty = KeyInfo::key_data(key, 0, KeyData());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->bytes().buffer_len(), 0u);
  EXPECT_EQ(slice(buffer_of(key), 16, 8), ByteVec(8, 0));
}

TEST(KeyInfoRecord, ReplacementPastItsOwnBufferFailsBeforeWriting) {
  const KeyInfo key = over<KeyInfo>(ByteVec(48, 0));
  // The view asks for bytes 4 to 11 of an 8-byte buffer. Unlike an empty replacement, which has
  // nothing to read, it claims bytes it does not have.
  const KeyData broken(RwBytes(RwBytes::from_vec(ByteVec(8, 7)).shared(), 4, 8));
  // The replacement is read before the key is written, so the failure leaves all 48 bytes
  // untouched.
  EXPECT_THROW(KeyInfo::key_data(key, 0, broken), FatalError);
  EXPECT_EQ(buffer_of(key), ByteVec(48, 0));
}

TEST(KeyInfoRecord, CopyingOneLayerIntoAnotherOfTheSameKey) {
  const KeyInfo key = over<KeyInfo>(iota_bytes(48));
  std::optional<KeyData> layer0 = KeyInfo::key_data(key, 0);
  ASSERT_TRUE(layer0);
  // Source and target lie in the same buffer here: bytes 16 to 23 are copied to 24 to 31.
  ASSERT_TRUE(KeyInfo::key_data(key, 1, *layer0));
  EXPECT_EQ(slice(buffer_of(key), 24, 8), iota_bytes(8, 16));

  // A write through the second layer view shows in the key's bytes.
  EXPECT_EQ(KeyData::key_mode((*KeyInfo::key_fn(key))[1], 0x55), 0x55);
  // The list is built anew on each call, and its second entry still starts at 24, so the write
  // before it reached the key itself.
  EXPECT_EQ((*KeyInfo::key_fn(key))[1].bytes().offset(), 24u);
  EXPECT_EQ(buffer_of(key)[24], 0x55);
}

// ---- AdvancedKeyBinding ----------------------------------------------------------------------

TEST(AdvancedKeyBindingRecord, OptionBytesAndBindingViews) {
  test::CapturedLog log;
  // The buffer is longer than the 48 bytes the record uses, so the limits tested next come from
  // the index and not from the end of the buffer.
  const AdvancedKeyBinding slot = over<AdvancedKeyBinding>(iota_bytes(64));
  // Option bytes start at 36, so index 11 is byte 47, the last one. Index 12 is refused although
  // byte 48 exists, and that byte keeps its value.
  EXPECT_EQ(AdvancedKeyBinding::func_opt(slot, 11), 47);
  EXPECT_EQ(AdvancedKeyBinding::func_opt(slot, 12, 0xAA), std::nullopt);
  EXPECT_EQ(buffer_of(slot)[48], 48);
  // No value means read: the answer is four views, one per binding, starting at 4, 12, 20 and 28.
  const std::optional<std::vector<KeyData>> views = AdvancedKeyBinding::key_datas(slot, std::nullopt);
  ASSERT_TRUE(views);
  ASSERT_EQ(views->size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((*views)[i].bytes().offset(), 4 + 8 * i);
  EXPECT_EQ(KeyData::key_mode((*views)[2], 0x77), 0x77);
  // Binding 2 starts at 4 + 8 * 2 = 20, and key_mode is its first byte.
  EXPECT_EQ(buffer_of(slot)[20], 0x77);
  EXPECT_TRUE(log.lines().empty());

  // A view starting at 10 of a 58-byte buffer reaches byte 57; one starting at 11 does not.
  const RwBytes whole = RwBytes::from_vec(iota_bytes(58));
  // Offsets count from the view's start: 10 + 47 is 57, the last of 58 bytes. From 11 the same
  // option would be byte 58, one past the end, although the view still claims 48 bytes.
  EXPECT_EQ(AdvancedKeyBinding::func_opt(AdvancedKeyBinding(RwBytes(whole.shared(), 10, 48)), 11), 57);
  EXPECT_EQ(AdvancedKeyBinding::func_opt(AdvancedKeyBinding(RwBytes(whole.shared(), 11, 48)), 11), std::nullopt);
}

TEST(AdvancedKeyBindingRecord, ShortRecordsEndTheBindingListWithOneLogLine) {
  struct Case {
    std::size_t size;
    std::size_t views;
    const char* line;
  };
  // With 30 bytes the views at 4, 12 and 20 fit and the fourth would need bytes 28 to 35. With
  // none, the very first one fails.
  for (const Case c : {Case{30, 3, "Index out of bounds for bytes: 28 + 8 > 30"},
                       Case{0, 0, "Index out of bounds for bytes: 4 + 8 > 0"}}) {
    SCOPED_TRACE(c.size);
    test::CapturedLog log;
    const AdvancedKeyBinding slot = over<AdvancedKeyBinding>(iota_bytes(c.size));
    EXPECT_EQ(AdvancedKeyBinding::key_datas(slot, std::nullopt)->size(), c.views);
    // Here the end of the list is logged, once, and the search stops at the first binding that
    // does not fit. The layer list of a key ends without a line.
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
    // Option 0 is byte 36, beyond both buffers, and adds no view or value of its own.
    EXPECT_EQ(AdvancedKeyBinding::func_opt(slot, 0), std::nullopt);
  }
}

TEST(AdvancedKeyBindingRecord, ReplacementsAreCopiedAndAnsweredWhole) {
  const AdvancedKeyBinding slot = over<AdvancedKeyBinding>(ByteVec(48, 0));
  std::vector<KeyData> six;
  for (std::uint8_t i = 0; i < 6; ++i) six.push_back(over<KeyData>(ByteVec(8, static_cast<std::uint8_t>(i + 1))));
  const std::optional<std::vector<KeyData>> answer = AdvancedKeyBinding::key_datas(slot, six);
  ASSERT_TRUE(answer);
  // Six replacements are given for four bindings. The four are filled and the other two are stored
  // nowhere, yet the answer still holds all six.
  ASSERT_EQ(answer->size(), 6u);
  EXPECT_EQ((*answer)[5].bytes().shared(), six[5].bytes().shared());
  ByteVec expected(48, 0);
  for (std::size_t i = 0; i < 4; ++i) std::fill_n(expected.begin() + 4 + 8 * i, 8, static_cast<std::uint8_t>(i + 1));
  // The bytes before 4 and from 36 on stay zero, so neither the fifth nor the sixth replacement
  // spilled into the option bytes.
  EXPECT_EQ(buffer_of(slot), expected);

  // Binding 0 copied into binding 1 of the same slot.
  ASSERT_TRUE(AdvancedKeyBinding::key_data(slot, 1, *AdvancedKeyBinding::key_data(slot, 0)));
  EXPECT_EQ(slice(buffer_of(slot), 12, 8), ByteVec(8, 1));
  // A single binding outside 0 to 3 is refused, where the list form above simply leaves the
  // surplus unwritten.
  EXPECT_EQ(AdvancedKeyBinding::key_data(slot, 4, six[0]), std::nullopt);
}

// A list write is not all or nothing: bindings are written one at a time, and a failure does not
// take back the earlier ones. A caller that catches the error has a partly changed record.
TEST(AdvancedKeyBindingRecord, ABrokenReplacementInAListKeepsTheBindingsBeforeIt) {
  const AdvancedKeyBinding slot = over<AdvancedKeyBinding>(ByteVec(48, 0));
  const std::vector<KeyData> list{over<KeyData>(ByteVec(8, 1)),
                                  KeyData(RwBytes(RwBytes::from_vec(ByteVec(8, 2)).shared(), 4, 8)),
                                  over<KeyData>(ByteVec(8, 3))};
  EXPECT_THROW(AdvancedKeyBinding::key_datas(slot, list), FatalError);
  ByteVec expected(48, 0);
  std::fill_n(expected.begin() + 4, 8, 1);  // binding 0 was written before the broken one
  EXPECT_EQ(buffer_of(slot), expected);
}

// ---- GamePadCfg ------------------------------------------------------------------------------

TEST(GamePadCfgRecord, MapsAndPointsStopAtTheBufferEnd) {
  struct Case {
    std::size_t size;
    std::size_t maps;
    std::size_t points;
  };
  // Map bytes run from 20, at most 36 of them, and points from 4, at most 8 pairs. A 30-byte
  // buffer holds 10 map bytes. With 15 bytes the 11 after byte 4 make five whole pairs, and the
  // single byte left over is not listed.
  for (const Case c : {Case{56, 36, 8}, Case{30, 10, 8}, Case{15, 0, 5}, Case{0, 0, 0}}) {
    SCOPED_TRACE(c.size);
    const GamePadCfg cfg = over<GamePadCfg>(iota_bytes(c.size));
    const ByteVec maps = *GamePadCfg::maps(cfg, std::nullopt);
    // The slice is only taken when there is something to compare, because starting at 20 would
    // pass the end of the shorter buffers.
    EXPECT_EQ(maps, c.maps ? slice(iota_bytes(c.size), 20, c.maps) : ByteVec{});
    const std::vector<BytePair> points = *GamePadCfg::points(cfg, std::nullopt);
    ASSERT_EQ(points.size(), c.points);
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i], BytePair(static_cast<std::uint8_t>(4 + 2 * i), static_cast<std::uint8_t>(5 + 2 * i)));
    }
  }
  EXPECT_EQ(GamePadCfg::map(over<GamePadCfg>(iota_bytes(56)), 35), 55);
  // Index 36 would be byte 56, which this 64-byte buffer has, but the map ends at 35.
  EXPECT_EQ(GamePadCfg::map(over<GamePadCfg>(iota_bytes(64)), 36, 1), std::nullopt);
  EXPECT_EQ(GamePadCfg::map(over<GamePadCfg>(iota_bytes(30)), 10), std::nullopt);
}

TEST(GamePadCfgRecord, PointWritesAnswerTheGivenPair) {
  const GamePadCfg cfg = over<GamePadCfg>(ByteVec(15, 0));
  // Point 5 needs bytes 14 and 15 and the buffer ends after 14, so reading half a pair answers
  // absent.
  EXPECT_EQ(GamePadCfg::point(cfg, 5, std::nullopt), std::nullopt);
  // Writing the same point answers the pair as given, while only its first byte found room, in
  // byte 14. The answer tells what was asked for; a read afterwards tells what is there.
  EXPECT_EQ(GamePadCfg::point(cfg, 5, BytePair{1, 2}), BytePair(1, 2));
  EXPECT_EQ(buffer_of(cfg)[14], 1);
  // The index limit holds for writes too: there are only points 0 to 7.
  EXPECT_EQ(GamePadCfg::point(cfg, 8, BytePair{1, 2}), std::nullopt);

  const GamePadCfg empty;
  // Even with no bytes at all, a valid index echoes the pair.
  EXPECT_EQ(GamePadCfg::point(empty, 0, BytePair{7, 9}), BytePair(7, 9));
  // The map list answers what was stored, which is nothing here, and so differs from the single
  // point just above.
  EXPECT_EQ(GamePadCfg::maps(empty, ByteVec{1, 2, 3}), ByteVec{});

  const GamePadCfg whole = over<GamePadCfg>(ByteVec(56, 0));
  std::vector<BytePair> ten;
  for (std::uint8_t i = 0; i < 10; ++i) ten.emplace_back(i, static_cast<std::uint8_t>(100 + i));
  // Pairs nine and ten are dropped from both the record and the answer.
  EXPECT_EQ(GamePadCfg::points(whole, ten)->size(), 8u);
  // Point 7 sits at bytes 18 and 19, directly before the map bytes that start at 20.
  EXPECT_EQ(buffer_of(whole)[18], 7);
  EXPECT_EQ(buffer_of(whole)[19], 107);
  // Forty bytes are cut to the 36 the map can hold, and the answer is cut with them.
  EXPECT_EQ(GamePadCfg::maps(whole, iota_bytes(40, 1)), iota_bytes(36, 1));
  EXPECT_EQ(slice(buffer_of(whole), 20, 36), iota_bytes(36, 1));
}

// ---- AnalogKeyInfo / AnalogKeyInfo2 ----------------------------------------------------------

TEST(AnalogKeyLevelScale, DecodesAndEncodesWithSaturation) {
  struct Read {
    std::uint8_t stored;
    std::uint16_t value;
  };
  // Up to 100 a stored byte is the level itself; above that each step counts for two. So 150 reads
  // 100 + 2 * 50 = 200, and the highest byte, 255, reads 410.
  for (const Read c : {Read{0, 0}, Read{100, 100}, Read{101, 102}, Read{150, 200}, Read{255, 410}}) {
    const AnalogKeyInfo key = over<AnalogKeyInfo>(ByteVec{0, 0, c.stored});
    EXPECT_EQ(AnalogKeyInfo::trigger_level(key), c.value) << int(c.stored);
  }
  struct Write {
    std::uint16_t value;
    std::uint8_t stored;
  };
  // Writing halves the part above 100 and drops the remainder: 103 gives 100 + 1 = 101, and 409
  // gives 254. From 410 on the byte stays at 255 and does not wrap round.
  for (const Write c : {Write{101, 100}, Write{103, 101}, Write{409, 254}, Write{410, 255}, Write{500, 255},
                        Write{65535, 255}}) {
    const AnalogKeyInfo key = over<AnalogKeyInfo>(ByteVec(96, 0));
    // The answer is the level that was asked for. An odd value such as 103 would read back as 102,
    // which is why the stored byte is compared separately.
    EXPECT_EQ(AnalogKeyInfo::rapid_release_level(key, c.value), c.value);
    EXPECT_EQ(buffer_of(key)[7], c.stored) << c.value;
  }
  // This level is byte 7, the first one missing from a 7-byte buffer.
  EXPECT_EQ(AnalogKeyInfo::rapid_release_level(over<AnalogKeyInfo>(ByteVec(7, 0)), 5), std::nullopt);
}

TEST(AnalogKeyInfoRecord, LevelDataRunsToTheBufferEnd) {
  // Level data starts at 16 and has no length of its own, so 96 bytes leave 80. A buffer ending
  // exactly at 16 gives an empty list, and one ending earlier gives none.
  EXPECT_EQ(AnalogKeyInfo::level_data(over<AnalogKeyInfo>(iota_bytes(96)))->size(), 80u);
  EXPECT_EQ(AnalogKeyInfo::level_data(over<AnalogKeyInfo>(iota_bytes(16))), ByteVec{});
  EXPECT_EQ(AnalogKeyInfo::level_data(over<AnalogKeyInfo>(iota_bytes(10))), std::nullopt);
  const AnalogKeyInfo key = over<AnalogKeyInfo>(ByteVec(96, 0));
  // One byte more than the 80 available refuses the whole write. A shorter list, as on the next
  // line, replaces only the front.
  EXPECT_EQ(AnalogKeyInfo::level_data(key, ByteVec(81, 1)), std::nullopt);
  EXPECT_EQ(AnalogKeyInfo::level_data(key, ByteVec(10, 1)), ByteVec(10, 1));
  ByteVec expected(96, 0);
  std::fill_n(expected.begin() + 16, 10, 1);
  EXPECT_EQ(buffer_of(key), expected);
}

TEST(AnalogKeyInfo2Record, PolarIsBitFifteenOfTheWordAtSix) {
  struct Case {
    std::uint16_t word;
    std::uint8_t polar;
  };
  // 65535 and 32768 both have the top bit set and 300 does not; 32768 has that bit alone, so the
  // lower 15 play no part.
  for (const Case c : {Case{65535, 1}, Case{300, 0}, Case{32768, 1}}) {
    const AnalogKeyInfo2 key = over<AnalogKeyInfo2>(ByteVec(104, 0));
    ASSERT_EQ(AnalogKeyInfo2::max_value(key, c.word), c.word);
    EXPECT_EQ(AnalogKeyInfo2::polar(key), c.polar) << c.word;
  }
  const AnalogKeyInfo2 key = over<AnalogKeyInfo2>(ByteVec(104, 0));
  ASSERT_EQ(AnalogKeyInfo2::max_value(key, 300), 300);
  EXPECT_EQ(AnalogKeyInfo2::polar(key, 1), 1);
  // Setting the flag changes max_value as well, since both live in the same word: 300 becomes
  // 33068.
  EXPECT_EQ(AnalogKeyInfo2::max_value(key), 300 | 0x8000);
  // Only the lowest bit of the argument counts. The answer repeats the 2, but the flag is cleared
  // and the word is 300 again.
  EXPECT_EQ(AnalogKeyInfo2::polar(key, 2), 2);
  EXPECT_EQ(AnalogKeyInfo2::polar(key), 0);
  EXPECT_EQ(AnalogKeyInfo2::max_value(key), 300);
  // The flag is in byte 7, the high half of the word, so a buffer of 7 bytes has no flag even
  // though byte 6 is there.
  EXPECT_EQ(AnalogKeyInfo2::polar(over<AnalogKeyInfo2>(ByteVec(7, 0xFF))), std::nullopt);
  EXPECT_EQ(AnalogKeyInfo2::polar(over<AnalogKeyInfo2>(ByteVec(7, 0xFF)), 1), std::nullopt);
}

TEST(AnalogKeyConversion, FromVersionOne) {
  ByteVec v1_bytes(96, 0);
  v1_bytes[0] = 40;   // raw_level
  v1_bytes[2] = 30;   // trigger_level byte
  const AnalogKeyInfo v1 = over<AnalogKeyInfo>(v1_bytes);
  // Below 120 the old bytes count steps of 50 µm: raw_level 40 becomes 2000 and the trigger byte
  // 30 becomes 1500. The trigger byte is taken as stored, without the level scale.
  const AnalogKeyInfo2 v2 = analog_key::from_v1(v1, 0);
  EXPECT_EQ(AnalogKeyInfo2::raw_um(v2), 2000);
  EXPECT_EQ(AnalogKeyInfo2::trigger_level(v2), 1500);

  v1_bytes[2] = 150;
  // From 120 on the trigger goes through the level scale instead, so the byte 150 becomes 200 and
  // not 7500.
  EXPECT_EQ(AnalogKeyInfo2::trigger_level(analog_key::from_v1(over<AnalogKeyInfo>(v1_bytes), 120)), 200);

  ByteVec expected(104, 0);
  // These two bytes, stroke and rt_mode, are set by the conversion itself, as the source is empty.
  // The other fields missing from the source become zero.
  expected[8] = 0x50;
  expected[9] = 0x01;
  const AnalogKeyInfo2 from_empty = analog_key::from_v1(AnalogKeyInfo(), 120);
  EXPECT_EQ(buffer_of(from_empty), expected);
  EXPECT_EQ(from_empty.bytes().len(), 104u);
  try {
    // 119 is the last value that takes the raw position from raw_level, and there a missing
    // raw_level is an error. With 120 above, the same empty record converted.
    analog_key::from_v1(AnalogKeyInfo(), 119);
    // Reached only if the conversion did not throw. The try block is used so that the message can
    // be compared too.
    ADD_FAILURE() << "expected a failure";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Can not get raw_level in AnalogKeyInfo2::from_v1");
  }
}

TEST(AnalogKeyConversion, ToVersionOne) {
  const AnalogKeyInfo2 v2 = over<AnalogKeyInfo2>(ByteVec(104, 0));
  // Division by 50 drops the remainder: 2049 becomes 40 here, and 1999 becomes 39 below.
  ASSERT_TRUE(AnalogKeyInfo2::raw_um(v2, 2049));
  ASSERT_TRUE(AnalogKeyInfo2::trigger_level(v2, 1999));
  ASSERT_TRUE(AnalogKeyInfo2::release_level(v2, 60000));  // past one byte of 50 µm steps
  const AnalogKeyInfo v1 = analog_key::to_v1(v2, 0);
  EXPECT_EQ(AnalogKeyInfo::raw_level(v1), 40);
  // Under this encoding the position goes to raw_level alone, and raw_um is left at zero.
  EXPECT_EQ(AnalogKeyInfo::raw_um(v1), 0);
  EXPECT_EQ(buffer_of(v1)[2], 39);
  // 60000 / 50 is 1200, which is held at 255 instead of being cut to its low byte.
  EXPECT_EQ(buffer_of(v1)[3], 255);
  EXPECT_EQ(buffer_of(v1).size(), 96u);

  ASSERT_TRUE(AnalogKeyInfo2::trigger_level(v2, 103));
  // 103 is stored on the level scale as byte 101, which reads 102, so an odd level above 100 loses
  // one on the way.
  EXPECT_EQ(AnalogKeyInfo::trigger_level(analog_key::to_v1(v2, 120)), 102);

  try {
    // raw_um needs bytes 2 and 3, and three bytes hold only the first half.
    analog_key::to_v1(over<AnalogKeyInfo2>(ByteVec(3, 0)), 0);
    ADD_FAILURE() << "expected a failure";
  } catch (const FatalError& e) {
    // The message is compared letter by letter, so its spelling is part of what must stay as it
    // is.
    EXPECT_STREQ(e.what(), "Can not get raw_um in AnalogKeyInfo2::tp_v1");
  }
  // From 120 on the missing position is taken as zero and the conversion goes through.
  EXPECT_EQ(AnalogKeyInfo::raw_um(analog_key::to_v1(over<AnalogKeyInfo2>(ByteVec(3, 0)), 120)), 0);
}

TEST(AnalogKeyConversion, RoundTripKeepsTheCarriedFields) {
  for (std::uint16_t encoding : {std::uint16_t{0}, std::uint16_t{120}}) {
    SCOPED_TRACE(encoding);
    ByteVec bytes = iota_bytes(96, 1);
    bytes[1] = 0xFF;  // polar: becomes max_value 65535 and back
    // Levels from 42 to 47 survive both encodings exactly: multiplied by 50 they divide back
    // without a remainder, and below 100 the level scale leaves them alone.
    for (int i = 2; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(40 + i);
    const AnalogKeyInfo back = analog_key::to_v1(analog_key::from_v1(over<AnalogKeyInfo>(bytes), encoding), encoding);
    ByteVec expected = bytes;
    // Each encoding carries the position in one field only. Below 120 the two bytes of raw_um come
    // back as zero, otherwise the one byte of raw_level does.
    expected[encoding < 120 ? 12 : 0] = 0;  // the unused one of raw_level / raw_um
    if (encoding < 120) expected[13] = 0;
    expected[14] = expected[15] = 0;  // reserve
    EXPECT_EQ(buffer_of(back), expected);
  }
  // A view shorter than 104 bytes carries no level data back.
  const RwBytes whole = RwBytes::from_vec(ByteVec(104, 9));
  // The buffer does have all 104 bytes, but the view stops at 103. Level data depends on the
  // view's length here, so the 9s must not appear in the result.
  const AnalogKeyInfo v1 = analog_key::to_v1(AnalogKeyInfo2(RwBytes(whole.shared(), 0, 103)), 120);
  EXPECT_EQ(slice(buffer_of(v1), 16, 80), ByteVec(80, 0));
}

// ---- TouchSensitivity and trigger records ----------------------------------------------------

TEST(TouchSensitivityRecord, FourLittleEndianWords) {
  // Each word is low byte first. The last pair, 0x00 and 0x27, is 0x2700 or 9984, close to the
  // 10000 before it but with the zero in front.
  const TouchSensitivity ts = over<TouchSensitivity>(ByteVec{0x2C, 0x01, 0xE8, 0x03, 0x10, 0x27, 0x00, 0x27});
  EXPECT_EQ(TouchSensitivity::trigger_value(ts), 300);
  EXPECT_EQ(TouchSensitivity::trigger_value_range(ts), 1000);
  EXPECT_EQ(TouchSensitivity::raw_data(ts), 10000);
  EXPECT_EQ(TouchSensitivity::zero_pos(ts), 9984);
}

TEST(TriggerRecords, KeyboardKeyCodeIsFourBytes) {
  // Bytes 2 and 3 lie between the fields tested here; the two marker values show whether a key
  // code write starts too early.
  const TriggerKeyboardHid kb = over<TriggerKeyboardHid>(ByteVec{2, 0, 0xAA, 0xBB, 4, 5, 0, 0});
  EXPECT_EQ(TriggerKeyboardHid::modifier_keys(kb), 2);
  EXPECT_EQ(TriggerKeyboardHid::key_code(kb), (ByteVec{4, 5, 0, 0}));
  // The same rule as key_val in KeyData: fewer than four bytes are refused, and of a longer list
  // four are stored while all are answered.
  EXPECT_EQ(TriggerKeyboardHid::key_code(kb, ByteVec{9, 9, 9}), std::nullopt);
  EXPECT_EQ(TriggerKeyboardHid::key_code(kb, ByteVec{1, 2, 3, 4, 5, 6}), (ByteVec{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(buffer_of(kb), (ByteVec{2, 0, 0xAA, 0xBB, 1, 2, 3, 4}));
  // Six bytes reach only half of the key code at 4 to 7, and half a code is absent.
  EXPECT_EQ(TriggerKeyboardHid::key_code(over<TriggerKeyboardHid>(ByteVec(6, 0))), std::nullopt);
}

// ---- Through the bridge ----------------------------------------------------------------------

constexpr test::RowCase kRows[] = {
    QUVO_ADVANCED_KEY_BINDING_FIELDS(QUVO_TEST_ROW_CASE)
    QUVO_ANALOG_KEY_INFO2_FIELDS(QUVO_TEST_ROW_CASE)
    QUVO_ANALOG_KEY_INFO_FIELDS(QUVO_TEST_ROW_CASE)
    QUVO_GAME_PAD_CFG_FIELDS(QUVO_TEST_ROW_CASE)
    QUVO_KEY_DATA_FIELDS(QUVO_TEST_ROW_CASE)
    QUVO_KEY_INFO_FIELDS(QUVO_TEST_ROW_CASE)
    QUVO_TOUCH_SENSITIVITY_FIELDS(QUVO_TEST_ROW_CASE)
    QUVO_TRIGGER_HID_FIELDS(QUVO_TEST_ROW_CASE)
};

TEST(KeyRecordRows, EveryFieldRowAnswersThroughTheBridge) {
  for (const test::RowCase& row : kRows) row.check(row.name, row.id, row.type);
}

// Puts the record into the pool under a handle that starts with a count of one, the number the
// count checks further down rely on.
template <class T>
std::uint64_t record(Obj type, ByteVec bytes) {
  return test::enter(type, T(RwBytes::from_vec(std::move(bytes))));
}

// Looks at the stored bytes without a bridge call, so the check does not depend on the calls being
// tested.
template <class T>
ByteVec bytes_of(Obj type, std::uint64_t h) {
  return buffer_of(test::value_of<T>(type, h));
}

// ---- Layouts: each field's id and bytes as the records lay them out ----------------------------

TEST(KeyRecordLayouts, BindingsAndKeys) {
  // Only the four single bytes are plain fields. key_val travels as a list with a count, so it is
  // named below and tested by hand at the end of this test.
  test::expect_field_layout<KeyData>(Obj::KeyData, {{240, "KeyData_key_mode", 0, 1},
                                                    {243, "KeyData_reserve0", 1, 1},
                                                    {244, "KeyData_reserve1", 2, 1},
                                                    {245, "KeyData_reserve2", 3, 1}});
  test::expect_names({{235, "KeyData_auto_accessor_get_bytes"}, {236, "KeyData_auto_accessor_set_bytes"},
                      {237, "KeyData_deep_clone"}, {238, "KeyData_empty"}, {239, "KeyData_into_vec"},
                      {241, "KeyData_key_val"}, {242, "KeyData_new"}});
  // Nine fields fill the head, bytes 0 to 15, without a gap; the layers begin right after it.
  test::expect_field_layout<KeyInfo>(Obj::KeyInfo, {{262, "KeyInfo_valid", 0, 1},
                                                    {252, "KeyInfo_key_class", 1, 1},
                                                    {260, "KeyInfo_reserve0", 2, 2},
                                                    {256, "KeyInfo_key_site_x", 4, 2},
                                                    {257, "KeyInfo_key_site_y", 6, 2},
                                                    {258, "KeyInfo_key_width", 8, 2},
                                                    {255, "KeyInfo_key_height", 10, 2},
                                                    {250, "KeyInfo_fillet_angle", 12, 2},
                                                    {261, "KeyInfo_reserve1", 14, 2}});
  test::expect_names({{246, "KeyInfo_auto_accessor_get_bytes"}, {247, "KeyInfo_auto_accessor_set_bytes"},
                      {248, "KeyInfo_deep_clone"}, {249, "KeyInfo_empty"}, {251, "KeyInfo_into_vec"},
                      {253, "KeyInfo_key_data"}, {254, "KeyInfo_key_fn"}, {259, "KeyInfo_new"}});

  // key_val: the four bytes at 4 of a view that is itself only 4 bytes long.
  const RwBytes buffer = RwBytes::from_vec(iota_bytes(12));
  // The view starts at 2 of the buffer, so key_val is buffer bytes 6 to 9. That is past the view's
  // own end at 6 but inside the 12-byte buffer.
  const std::uint64_t h = test::enter(Obj::KeyData, KeyData(RwBytes(buffer.shared(), 2, 4)));
  Args read;
  lend(read, Obj::KeyData, h).u8(0);
  // After the status and the flag come a four-byte count of 4 and the bytes themselves.
  EXPECT_EQ(test::call_sync(241, read), (Bytes{0, 1, 4, 0, 0, 0, 6, 7, 8, 9}));
  Args write;
  lend(write, Obj::KeyData, h).u8(1).bytes({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(test::call_sync(241, write), (Bytes{0, 1, 6, 0, 0, 0, 1, 2, 3, 4, 5, 6}));
  // Four of the six bytes sent are stored, at 6 to 9; bytes 10 and 11 keep their old values.
  EXPECT_EQ(buffer_of(test::value_of<KeyData>(Obj::KeyData, h)), (ByteVec{0, 1, 2, 3, 4, 5, 1, 2, 3, 4, 10, 11}));
}

TEST(KeyRecordLayouts, GamepadTouchAndTriggers) {
  test::expect_field_layout<GamePadCfg>(Obj::GamePadCfg, {{207, "GamePadCfg_type_", 0, 1},
                                                          {203, "GamePadCfg_option", 1, 1},
                                                          {206, "GamePadCfg_res", 2, 2}});
  test::expect_names({{195, "GamePadCfg_auto_accessor_get_bytes"}, {196, "GamePadCfg_auto_accessor_set_bytes"},
                      {197, "GamePadCfg_deep_clone"}, {198, "GamePadCfg_empty"}, {199, "GamePadCfg_into_vec"},
                      {200, "GamePadCfg_map"}, {201, "GamePadCfg_maps"}, {202, "GamePadCfg_new"},
                      {204, "GamePadCfg_point"}, {205, "GamePadCfg_points"}});
  // Map entry j is byte 20 + j (index u64); point i is bytes 4 + 2i and 5 + 2i.
  const std::uint64_t pad = record<GamePadCfg>(Obj::GamePadCfg, iota_bytes(56));
  Args map;
  // The index comes first and takes eight bytes here, then the flag and the value. The slot index
  // of a key, in the bridge tests below, takes only four.
  lend(map, Obj::GamePadCfg, pad).u64(3).u8(1).u8(255);
  EXPECT_EQ(test::call_sync(200, map), (Bytes{0, 1, 255}));
  Args point;
  lend(point, Obj::GamePadCfg, pad).u64(7).u8(0);
  // Point 7 is 4 + 2 * 7 = 18 and 19. The pair follows the flag directly, without a count.
  EXPECT_EQ(test::call_sync(204, point), (Bytes{0, 1, 18, 19}));
  ByteVec expected = iota_bytes(56);
  // Map entry 3 is byte 23, and it is the only byte allowed to differ, which also shows that
  // reading the point wrote nothing.
  expected[23] = 255;
  EXPECT_EQ(bytes_of<GamePadCfg>(Obj::GamePadCfg, pad), expected);

  test::expect_field_layout<TouchSensitivity>(Obj::TouchSensitivity,
                                              {{503, "TouchSensitivity_trigger_value", 0, 2},
                                               {504, "TouchSensitivity_trigger_value_range", 2, 2},
                                               {502, "TouchSensitivity_raw_data", 4, 2},
                                               {505, "TouchSensitivity_zero_pos", 6, 2}});
  test::expect_names({{496, "TouchSensitivity_auto_accessor_get_bytes"},
                      {497, "TouchSensitivity_auto_accessor_set_bytes"}, {498, "TouchSensitivity_deep_clone"},
                      {499, "TouchSensitivity_empty"}, {500, "TouchSensitivity_into_vec"},
                      {501, "TouchSensitivity_new"}});

  // Bytes 2 and 3 have no row, and the key code is a list, so it appears only among the names
  // below.
  test::expect_field_layout<TriggerKeyboardHid>(Obj::TriggerKeyboardHid,
                                                {{518, "TriggerKeyboardHid_modifier_keys", 0, 1},
                                                 {520, "TriggerKeyboardHid_reserve0", 1, 1}});
  test::expect_field_layout<TriggerMeidaHid>(Obj::TriggerMeidaHid, {{526, "TriggerMeidaHid_key_code", 0, 2}});
  test::expect_field_layout<TriggerMouseHid>(Obj::TriggerMouseHid, {{533, "TriggerMouseHid_mouse_keys", 0, 1},
                                                                    {536, "TriggerMouseHid_x", 1, 1},
                                                                    {537, "TriggerMouseHid_y", 2, 1},
                                                                    {535, "TriggerMouseHid_scroll", 3, 1}});
  test::expect_names({{512, "TriggerKeyboardHid_auto_accessor_get_bytes"},
                      {513, "TriggerKeyboardHid_auto_accessor_set_bytes"}, {514, "TriggerKeyboardHid_deep_clone"},
                      {515, "TriggerKeyboardHid_empty"}, {516, "TriggerKeyboardHid_into_vec"},
                      {517, "TriggerKeyboardHid_key_code"}, {519, "TriggerKeyboardHid_new"},
                      {521, "TriggerMeidaHid_auto_accessor_get_bytes"},
                      {522, "TriggerMeidaHid_auto_accessor_set_bytes"}, {523, "TriggerMeidaHid_deep_clone"},
                      {524, "TriggerMeidaHid_empty"}, {525, "TriggerMeidaHid_into_vec"}, {527, "TriggerMeidaHid_new"},
                      {528, "TriggerMouseHid_auto_accessor_get_bytes"},
                      {529, "TriggerMouseHid_auto_accessor_set_bytes"}, {530, "TriggerMouseHid_deep_clone"},
                      {531, "TriggerMouseHid_empty"}, {532, "TriggerMouseHid_into_vec"}, {534, "TriggerMouseHid_new"}});
  // The keyboard trigger's key code: bytes 4 to 7 whatever the view holds.
  const std::uint64_t kb = record<TriggerKeyboardHid>(Obj::TriggerKeyboardHid, ByteVec{2, 0, 0xAA, 0xBB, 4, 5, 0, 0});
  Args code;
  lend(code, Obj::TriggerKeyboardHid, kb).u8(0);
  // The reply has the same form as key_val: flag, count and four bytes, with the markers from
  // bytes 2 and 3 left out.
  EXPECT_EQ(test::call_sync(517, code), (Bytes{0, 1, 4, 0, 0, 0, 4, 5, 0, 0}));
}

TEST(KeyRecordLayouts, AnalogKeys) {
  // Bytes 2 to 7 are missing on purpose: they hold the levels, whose value on the wire is two
  // bytes wide and scaled, so a plain layout check would not fit them.
  test::expect_field_layout<AnalogKeyInfo>(Obj::AnalogKeyInfo, {{85, "AnalogKeyInfo_raw_level", 0, 1},
                                                                {79, "AnalogKeyInfo_polar", 1, 1},
                                                                {84, "AnalogKeyInfo_raw_data", 8, 2},
                                                                {90, "AnalogKeyInfo_zero_pos", 10, 2},
                                                                {86, "AnalogKeyInfo_raw_um", 12, 2},
                                                                {88, "AnalogKeyInfo_reserve", 14, 2}});
  test::expect_names({{72, "AnalogKeyInfo_auto_accessor_get_bytes"}, {73, "AnalogKeyInfo_auto_accessor_set_bytes"},
                      {74, "AnalogKeyInfo_deep_clone"}, {75, "AnalogKeyInfo_empty"}, {76, "AnalogKeyInfo_into_vec"},
                      {77, "AnalogKeyInfo_level_data"}, {78, "AnalogKeyInfo_new"}});
  // The polar flag shares the word at 6 with max_value and is only named below. Byte 11 belongs to
  // no field in this list.
  test::expect_field_layout<AnalogKeyInfo2>(Obj::AnalogKeyInfo2, {{63, "AnalogKeyInfo2_raw_data", 0, 2},
                                                                  {64, "AnalogKeyInfo2_raw_um", 2, 2},
                                                                  {71, "AnalogKeyInfo2_zero_pos", 4, 2},
                                                                  {56, "AnalogKeyInfo2_max_value", 6, 2},
                                                                  {67, "AnalogKeyInfo2_stroke", 8, 1},
                                                                  {66, "AnalogKeyInfo2_rt_mode", 9, 1},
                                                                  {68, "AnalogKeyInfo2_switch_type", 10, 1},
                                                                  {70, "AnalogKeyInfo2_trigger_level", 12, 2},
                                                                  {65, "AnalogKeyInfo2_release_level", 14, 2},
                                                                  {62, "AnalogKeyInfo2_rapid_trigger_top", 16, 2},
                                                                  {60, "AnalogKeyInfo2_rapid_trigger_area", 18, 2},
                                                                  {61, "AnalogKeyInfo2_rapid_trigger_level", 20, 2},
                                                                  {59, "AnalogKeyInfo2_rapid_release_level", 22, 2}});
  test::expect_names({{50, "AnalogKeyInfo2_auto_accessor_get_bytes"}, {51, "AnalogKeyInfo2_auto_accessor_set_bytes"},
                      {52, "AnalogKeyInfo2_deep_clone"}, {53, "AnalogKeyInfo2_empty"}, {54, "AnalogKeyInfo2_from_v1"},
                      {55, "AnalogKeyInfo2_into_vec"}, {57, "AnalogKeyInfo2_new"}, {58, "AnalogKeyInfo2_polar"},
                      {69, "AnalogKeyInfo2_to_v1"}});

  // The six version-1 levels, one byte each on the level scale at 2 to 7: byte 150 reads 200, a
  // write of 103 stores byte 101 and answers 103; over a buffer that ends before its byte, absent.
  const struct {
    std::int32_t id;
    const char* name;
    std::size_t at;
  } levels[] = {{89, "AnalogKeyInfo_trigger_level", 2},       {87, "AnalogKeyInfo_release_level", 3},
                {83, "AnalogKeyInfo_rapid_trigger_top", 4},   {81, "AnalogKeyInfo_rapid_trigger_area", 5},
                {82, "AnalogKeyInfo_rapid_trigger_level", 6}, {80, "AnalogKeyInfo_rapid_release_level", 7}};
  for (const auto& l : levels) {
    SCOPED_TRACE(l.name);
    test::expect_names({{l.id, l.name}});
    ByteVec bytes(16, 0);
    bytes[l.at] = 150;
    const std::uint64_t h = record<AnalogKeyInfo>(Obj::AnalogKeyInfo, bytes);
    Args read;
    lend(read, Obj::AnalogKeyInfo, h).u8(0);
    // The level is one byte in the record but two on the wire, since the scale goes up to 410.
    EXPECT_EQ(test::call_sync(l.id, read), (Bytes{0, 1, 200, 0}));
    Args write;
    lend(write, Obj::AnalogKeyInfo, h).u8(1).u16(103);
    EXPECT_EQ(test::call_sync(l.id, write), (Bytes{0, 1, 103, 0}));
    // The expected bytes are reused with only this level changed, so a write that touched one of
    // its neighbours would fail the comparison.
    bytes[l.at] = 101;
    EXPECT_EQ(bytes_of<AnalogKeyInfo>(Obj::AnalogKeyInfo, h), bytes);
    // A buffer of l.at bytes ends directly before the level, the longest that still lacks it.
    const std::uint64_t short_record = record<AnalogKeyInfo>(Obj::AnalogKeyInfo, ByteVec(l.at, 0));
    Args past;
    lend(past, Obj::AnalogKeyInfo, short_record).u8(1).u16(50);
    EXPECT_EQ(test::call_sync(l.id, past), (Bytes{0, 0}));
    EXPECT_EQ(bytes_of<AnalogKeyInfo>(Obj::AnalogKeyInfo, short_record), ByteVec(l.at, 0));
  }
}

// Reads a list of handles from the reply: the flag, the count, then one handle each. It moves the
// reply's read position, so a caller can check at_end afterwards. An absent list and an empty one
// both come back as an empty vector.
std::vector<std::uint64_t> handles(Reply& r) {
  std::vector<std::uint64_t> out;
  if (!r.flag()) return out;
  const std::int32_t n = r.count();
  for (std::int32_t i = 0; i < n; ++i) out.push_back(r.handle());
  return out;
}

TEST(KeyInfoBridge, LayerListAndSlots) {
  test::CapturedLog log;
  const std::uint64_t key = record<KeyInfo>(Obj::KeyInfo, iota_bytes(40));
  Args list;
  lend(list, Obj::KeyInfo, key);
  Reply r = Reply::of(test::call_sync(254, list));
  ASSERT_TRUE(r.ok());
  const std::vector<std::uint64_t> layers = handles(r);
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_TRUE(r.at_end());
  // Layer 2 starts at 16 + 8 * 2; the handle refers to a view into the key and not to a copy.
  EXPECT_EQ(test::value_of<KeyData>(Obj::KeyData, layers[2]).bytes().offset(), 32u);

  Args slot3;
  // A four-byte slot index, then the flag for no replacement.
  lend(slot3, Obj::KeyInfo, key).u32(3).u8(0);
  EXPECT_EQ(test::call_sync(253, slot3), (Bytes{0, 0}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Index out of bounds for bytes: 40 + 8 > 40"});

  // An index sent as 8 bytes leaves bytes over: the call fails and nothing changes.
  Args wide;
  // The first four of the eight bytes read as index 1 and the fifth as an absent flag, which alone
  // would be a valid call. The four bytes still left are what makes it fail.
  lend(wide, Obj::KeyInfo, key).u64(1).u8(0);
  EXPECT_TRUE(Reply::of(test::call_sync(253, wide)).panicked());
  EXPECT_EQ(bytes_of<KeyInfo>(Obj::KeyInfo, key), iota_bytes(40));
}

TEST(KeyInfoBridge, OwnedReplacementCopiedIntoTheSameKey) {
  const std::uint64_t key = record<KeyInfo>(Obj::KeyInfo, iota_bytes(48));
  Args view;
  lend(view, Obj::KeyInfo, key).u32(0).u8(0);
  Reply r = Reply::of(test::call_sync(253, view));
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.flag());
  // This handle is owned by the test and is handed over in the next call.
  const std::uint64_t layer0 = r.handle();

  // Handing layer 0 of this key over as the replacement of layer 1: no deadlock, bytes copied,
  // and the answer is the replacement itself under a new handle.
  Args copy;
  // The replacement goes in as an owned handle and not as a loan like the key, so the call uses it
  // up.
  lend(copy, Obj::KeyInfo, key).u32(1).u8(1).u64(layer0);
  r = Reply::of(test::call_sync(253, copy));
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.flag());
  const std::uint64_t answered = r.handle();
  // A count of zero shows that the old handle is spent; only the answered one may be used from
  // here on.
  EXPECT_EQ(bridge::pool(Obj::KeyData).count_of(layer0), 0);
  // The answer still points at layer 0, byte 16, and not at the slot that was written, byte 24.
  EXPECT_EQ(test::value_of<KeyData>(Obj::KeyData, answered).bytes().offset(), 16u);
  EXPECT_EQ(slice(bytes_of<KeyInfo>(Obj::KeyInfo, key), 24, 8), iota_bytes(8, 16));

  // A replacement still held elsewhere is refused before anything is locked or written.
  const std::uint64_t shared = record<KeyData>(Obj::KeyData, ByteVec(8, 0xEE));
  // The second holder is what makes the replacement impossible to take over.
  bridge::pool(Obj::KeyData).increment(shared);
  Args refused;
  lend(refused, Obj::KeyInfo, key).u32(2).u8(1).u64(shared);
  EXPECT_TRUE(Reply::of(test::call_sync(253, refused)).panicked());
  EXPECT_EQ(slice(bytes_of<KeyInfo>(Obj::KeyInfo, key), 32, 8), iota_bytes(8, 32));
  // The refused call still used up the one count it was handed, so of the two only the other
  // holder's is left.
  EXPECT_EQ(bridge::pool(Obj::KeyData).count_of(shared), 1);
  EXPECT_EQ(bridge::pool(Obj::KeyInfo).count_of(key), 1);
}

TEST(AdvancedKeyBindingBridge, ListOfOwnedReplacements) {
  const std::uint64_t slot = record<AdvancedKeyBinding>(Obj::AdvancedKeyBinding, ByteVec(48, 0));
  std::vector<std::uint64_t> given;
  for (std::uint8_t i = 1; i <= 6; ++i) given.push_back(record<KeyData>(Obj::KeyData, ByteVec(8, i)));
  Args a;
  // The list argument is a flag, a four-byte count and then the owned handles one after another.
  lend(a, Obj::AdvancedKeyBinding, slot).u8(1).i32(6);
  for (std::uint64_t h : given) a.u64(h);
  Reply r = Reply::of(test::call_sync(9, a));
  ASSERT_TRUE(r.ok());
  const std::vector<std::uint64_t> answered = handles(r);
  ASSERT_EQ(answered.size(), 6u);
  // The sixth replacement found no binding but is still answered with its content, so the caller
  // gets a handle back for each one given.
  EXPECT_EQ(test::value_of<KeyData>(Obj::KeyData, answered[5]).bytes().into_vec(), ByteVec(8, 6));
  const ByteVec after = bytes_of<AdvancedKeyBinding>(Obj::AdvancedKeyBinding, slot);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(slice(after, 4 + 8 * i, 8), ByteVec(8, static_cast<std::uint8_t>(i + 1)));

  // One replacement past its own buffer: the call fails there, the binding before it is written.
  const std::uint64_t fresh = record<AdvancedKeyBinding>(Obj::AdvancedKeyBinding, ByteVec(48, 0));
  const std::uint64_t good = record<KeyData>(Obj::KeyData, ByteVec(8, 1));
  const std::uint64_t broken =
      test::enter(Obj::KeyData, KeyData(RwBytes(RwBytes::from_vec(ByteVec(8, 2)).shared(), 4, 8)));
  Args b;
  lend(b, Obj::AdvancedKeyBinding, fresh).u8(1).i32(2).u64(good).u64(broken);
  Reply failed = Reply::of(test::call_sync(9, b));
  ASSERT_TRUE(failed.panicked());
  // The text has the same form as the log lines: start 4, length 8, size 8. It names the
  // replacement's own buffer and not the slot's.
  EXPECT_EQ(failed.text(), "Index out of bounds for bytes: 4 + 8 > 8");
  ByteVec written(48, 0);
  std::fill_n(written.begin() + 4, 8, 1);
  // The good replacement stays in binding 0, bytes 4 to 11, although the call as a whole failed.
  EXPECT_EQ(bytes_of<AdvancedKeyBinding>(Obj::AdvancedKeyBinding, fresh), written);

  // Without a list: the four views, each a new object on the slot's buffer.
  Args views;
  lend(views, Obj::AdvancedKeyBinding, slot).u8(0);
  r = Reply::of(test::call_sync(9, views));
  EXPECT_EQ(handles(r).size(), 4u);
}

TEST(GamePadCfgBridge, PointTravelsAsTwoBytes) {
  const std::uint64_t cfg = record<GamePadCfg>(Obj::GamePadCfg, ByteVec(15, 0));
  Args a;
  // Index 5, the flag, then the pair as two single bytes with no count in front.
  lend(a, Obj::GamePadCfg, cfg).u64(5).u8(1).u8(1).u8(2);
  EXPECT_EQ(test::call_sync(204, a), (Bytes{0, 1, 1, 2}));
  // Byte 14 took the first half of the pair. The second half would be byte 15, past the end,
  // although the reply repeats both.
  EXPECT_EQ(bytes_of<GamePadCfg>(Obj::GamePadCfg, cfg)[14], 1);
  Args list;
  lend(list, Obj::GamePadCfg, cfg).u8(0);
  Reply r = Reply::of(test::call_sync(205, list));
  ASSERT_TRUE(r.flag());
  // The half-written sixth point is not listed: 11 bytes after byte 4 make five whole pairs.
  EXPECT_EQ(r.count(), 5);
}

TEST(AnalogKeyBridge, ConversionsRunOnThePool) {
  ByteVec v1(96, 0);
  v1[0] = 40;
  v1[2] = 30;
  const std::uint64_t src = record<AnalogKeyInfo>(Obj::AnalogKeyInfo, v1);
  Args from;
  // The two-byte encoding follows the handle; 0 selects the 50 µm steps.
  lend(from, Obj::AnalogKeyInfo, src).u16(0);
  // Both conversions are posted calls and answer from the worker pool, unlike the field accessors,
  // which answer in the call itself.
  Reply r = Reply::of(test::call_posted(54, from));
  ASSERT_TRUE(r.ok());
  const std::uint64_t v2 = r.handle();
  const AnalogKeyInfo2& converted = test::value_of<AnalogKeyInfo2>(Obj::AnalogKeyInfo2, v2);
  EXPECT_EQ(AnalogKeyInfo2::raw_um(converted), 2000);
  EXPECT_EQ(AnalogKeyInfo2::trigger_level(converted), 1500);
  // The source is only borrowed; converting it must not change it.
  EXPECT_EQ(bytes_of<AnalogKeyInfo>(Obj::AnalogKeyInfo, src), v1);

  Args back;
  lend(back, Obj::AnalogKeyInfo2, v2).u16(0);
  r = Reply::of(test::call_posted(69, back));
  ASSERT_TRUE(r.ok());
  // The trip back is exact because 2000 / 50 is 40 and 1500 / 50 is 30, and the other bytes were
  // zero. The stroke and rt_mode set on the way have no place in the old record and vanish.
  EXPECT_EQ(bytes_of<AnalogKeyInfo>(Obj::AnalogKeyInfo, r.handle()), v1);

  const std::uint64_t empty = Reply::of(test::call_posted(75, {})).handle();
  Args fails;
  // 119 still needs raw_level, which an empty record cannot give.
  lend(fails, Obj::AnalogKeyInfo, empty).u16(119);
  r = Reply::of(test::call_posted(54, fails));
  ASSERT_TRUE(r.panicked());
  EXPECT_EQ(r.text(), "Can not get raw_level in AnalogKeyInfo2::from_v1");
  // A failure on the worker also gives the loan back, so the record keeps its single count.
  EXPECT_EQ(bridge::pool(Obj::AnalogKeyInfo).count_of(empty), 1);
}

}  // namespace records_keys
}  // namespace quvo::device
