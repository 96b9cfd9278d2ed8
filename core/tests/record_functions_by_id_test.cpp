// Record functions of the display, text, script and light records called by id, as the
// application calls them: the records are made through the bridge too (RwBytes_new and the
// records' own constructors), so every expected byte is that of the reply on the wire.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "record_calls.h"

namespace quvo::test {
namespace {

using wire::Obj;

enum : std::int32_t {
  kLcdDrawDataInfo = 270, kLcdDrawDataNew = 274,
  kLcdFillGetBytes = 280, kLcdFontGetBytes = 284, kLcdInfoFill = 291, kLcdInfoFont = 292,
  kLedDataColor = 305, kLedDataB = 304, kLedDataG = 310, kLedDataR = 314,
  kLedEffectNew = 328, kLedEffectProfileColor = 330, kLedInfoLedFn = 345, kLedInfoNew = 350,
  kRwBytesReadU8 = 424, kRwBytesRefAt = 425, kRwBytesU8 = 429, kRwBytesNew = 420,
  kScriptGetBytes = 444, kScriptDeepClone = 446, kScriptIntoVec = 448, kScriptLen = 449, kScriptNew = 450,
  kTextGetEncodingByte = 460, kTextSetEncodingByte = 462, kTextBytesLen = 463, kTextCreate = 464,
  kTextIntoVec = 469, kTextLen = 470, kTextNew = 471, kTextStr = 472,
};

Reply call(std::int32_t id, const Args& args) { return Reply::of(call_sync(id, args)); }

// A new object from a constructor that takes one handle owned.
std::uint64_t made(std::int32_t id, std::uint64_t owned, std::int32_t hint = 80) {
  Reply r = call(id, Args().u64(owned));
  EXPECT_TRUE(r.ok()) << id;
  const std::uint64_t h = r.scalar<std::uint64_t>();
  EXPECT_EQ(r.scalar<std::int32_t>(), hint);
  return h;
}

std::uint64_t new_bytes(const Bytes& bytes) {
  Reply r = call(kRwBytesNew, Args().bytes(bytes));
  EXPECT_TRUE(r.ok());
  return r.handle();
}

// An optional object in a reply: present, and its handle.
std::uint64_t present_object(Reply r) {
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.flag());
  return r.handle();
}

Args lent(Obj type, std::uint64_t handle) {
  Args a;
  lend(a, type, handle);
  return a;
}

TEST(RecordFunctionsById, StringContentNewAndCreateOverOneView) {
  const Bytes view{3, 'A', 0, 'B', 0};

  // new: the whole view is the text area, encoding byte 3.
  const std::uint64_t whole = made(kTextNew, new_bytes(view), 88);
  EXPECT_EQ(call_sync(kTextGetEncodingByte, lent(Obj::StringContent, whole)), (Bytes{0, 1, 3}));
  EXPECT_EQ(call(kTextBytesLen, lent(Obj::StringContent, whole)).scalar<std::uint64_t>(), 5u);

  // create: the first byte is the encoding byte, the rest the text area (one byte shorter).
  const std::uint64_t split = made(kTextCreate, new_bytes(view), 88);
  EXPECT_EQ(call_sync(kTextGetEncodingByte, lent(Obj::StringContent, split)), (Bytes{0, 1, 3}));
  EXPECT_EQ(call(kTextBytesLen, lent(Obj::StringContent, split)).scalar<std::uint64_t>(), 4u);
  Args read_str = lent(Obj::StringContent, split);
  read_str.u8(0);
  Reply text = call(kTextStr, read_str);
  ASSERT_TRUE(text.flag());
  EXPECT_EQ(text.text(), "AB");
  // The text's byte length: a bare u16, no flag byte.
  EXPECT_EQ(call_sync(kTextLen, lent(Obj::StringContent, split)), (Bytes{0, 4, 0}));

  // Clearing the encoding byte answers nothing and leaves every byte as it was; the length of a
  // text without encoding byte is 0.
  Args clear = lent(Obj::StringContent, split);
  clear.u8(0);
  EXPECT_EQ(call_sync(kTextSetEncodingByte, clear), Bytes{0});
  EXPECT_EQ(call_sync(kTextGetEncodingByte, lent(Obj::StringContent, split)), (Bytes{0, 0}));
  EXPECT_EQ(call_sync(kTextLen, lent(Obj::StringContent, split)), (Bytes{0, 0, 0}));
  Reply area = call(kTextIntoVec, lent(Obj::StringContent, split));
  EXPECT_EQ(area.list(), (Bytes{'A', 0, 'B', 0}));
}

TEST(RecordFunctionsById, ScriptLengthIsTheViewsAndItsBytesAreShared) {
  const std::uint64_t buffer = new_bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  Args at = lent(Obj::RwBytes, buffer);
  at.u64(2).u64(4);
  const std::uint64_t view = present_object(call(kRwBytesRefAt, at));
  const std::uint64_t script = made(kScriptNew, view);
  EXPECT_EQ(call_sync(kScriptLen, lent(Obj::QuvoScript, script)), (Bytes{0, 4, 0, 0, 0, 0, 0, 0, 0}));

  // Its byte view writes into the record; a deep copy made before does not follow.
  const std::uint64_t clone = call(kScriptDeepClone, lent(Obj::QuvoScript, script)).handle();
  const std::uint64_t bytes = call(kScriptGetBytes, lent(Obj::QuvoScript, script)).handle();
  Args write = lent(Obj::RwBytes, bytes);
  write.u64(0).u8(1).u8(0x99);
  EXPECT_EQ(call_sync(kRwBytesU8, write), (Bytes{0, 1, 0x99}));
  EXPECT_EQ(call(kScriptIntoVec, lent(Obj::QuvoScript, script)).list(), (Bytes{0x99, 4, 5, 6}));
  EXPECT_EQ(call(kScriptIntoVec, lent(Obj::QuvoScript, clone)).list(), (Bytes{3, 4, 5, 6}));
}

TEST(RecordFunctionsById, FillAndFontOfOneLcdInfoStartAtTheSameByte) {
  const std::uint64_t item = made(kLcdDrawDataNew, new_bytes(Bytes(24, 0)));
  const std::uint64_t info = present_object(call(kLcdDrawDataInfo, lent(Obj::LcdDrawData, item)));
  const std::uint64_t fill = present_object(call(kLcdInfoFill, lent(Obj::LCDInfo, info)));
  const std::uint64_t font = present_object(call(kLcdInfoFont, lent(Obj::LCDInfo, info)));

  const std::uint64_t font_bytes = call(kLcdFontGetBytes, lent(Obj::LCDFont, font)).handle();
  Args write = lent(Obj::RwBytes, font_bytes);
  write.u64(0).u8(1).u8(0x5C);
  EXPECT_TRUE(call(kRwBytesU8, write).ok());
  const std::uint64_t fill_bytes = call(kLcdFillGetBytes, lent(Obj::LCDFill, fill)).handle();
  Args read = lent(Obj::RwBytes, fill_bytes);
  read.u64(0);
  EXPECT_EQ(call_sync(kRwBytesReadU8, read), (Bytes{0, 1, 0x5C}));
}

TEST(RecordFunctionsById, LedTriplesAndProfileIndexesOnTheWire) {
  // A light with one LedData view at 16.
  const std::uint64_t light = made(kLedInfoNew, new_bytes(Bytes(24, 0)));
  Reply views = call(kLedInfoLedFn, lent(Obj::LEDInfo, light));
  ASSERT_TRUE(views.flag());
  ASSERT_EQ(views.count(), 1);
  const std::uint64_t led = views.handle();

  // The colour is three bytes without a count, r, g and b; absent is the flag byte alone.
  Args set = lent(Obj::LedData, led);
  set.u8(1).u8(0x11).u8(0x22).u8(0x33);
  EXPECT_EQ(call_sync(kLedDataColor, set), (Bytes{0, 1, 0x11, 0x22, 0x33}));
  Args get = lent(Obj::LedData, led);
  get.u8(0);
  EXPECT_EQ(call_sync(kLedDataColor, get), (Bytes{0, 1, 0x11, 0x22, 0x33}));
  for (auto [id, value] : {std::pair{kLedDataR, 0x11}, {kLedDataG, 0x22}, {kLedDataB, 0x33}}) {
    Args one = lent(Obj::LedData, led);
    one.u8(0);
    EXPECT_EQ(call_sync(id, one), (Bytes{0, 1, static_cast<std::uint8_t>(value)})) << id;
  }

  // The profile colour's index is one byte: a four-byte index leaves bytes over and fails.
  const std::uint64_t effect = made(kLedEffectNew, new_bytes(Bytes(48, 0)));
  Args profile = lent(Obj::LedEffect, effect);
  profile.u8(1).u8(0);
  EXPECT_EQ(call_sync(kLedEffectProfileColor, profile), (Bytes{0, 1, 0, 0, 0, 0}));
  Args wide = lent(Obj::LedEffect, effect);
  wide.u32(1).u8(0);
  EXPECT_TRUE(call(kLedEffectProfileColor, wide).panicked());
}

}  // namespace
}  // namespace quvo::test
