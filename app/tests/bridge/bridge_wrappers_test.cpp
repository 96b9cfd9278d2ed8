// Record wrappers, the device and HID façades and the library information, against the real core
// library (QUVO_CORE_LIB_DIR) and simulated devices.
#include <QApplication>
#include <QDateTime>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/modules.h"
#include "bridge/quvo_device.h"
#include "support/sim_device.h"
#include "utilitys/version/version.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

using test::await;
using SimDevice = test::SimDevice;

class BridgeWrappers : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureLibrary(); }
};

RwBytes zeros(std::size_t n) { return RwBytes::create(std::vector<int>(n, 0)); }

// One field of one record family: written and read back through its derived accessor, kept apart
// from a deep clone taken before the change, visible in the record's bytes, absent on an empty
// record.
struct FieldCase {
  std::string name;
  std::function<void()> run;
};

template <class W, class Access, class V>
FieldCase field_case(std::string name, Access access, V value, V other) {
  return {std::move(name), [access, value, other] {
            const W record = W::fromBytes(zeros(96));
            const QByteArray before = record.intoVec();
            EXPECT_EQ(access(record, value), std::optional<V>(value));
            EXPECT_EQ(access(record), std::optional<V>(value));
            EXPECT_NE(record.intoVec(), before) << "the write did not reach the record's bytes";
            const W clone = record.deepClone();
            EXPECT_EQ(access(record, other), std::optional<V>(other));
            EXPECT_EQ(access(clone), std::optional<V>(value)) << "the clone shares the original's buffer";
            const W empty = W::fromBytes(RwBytes::create({}));
            EXPECT_EQ(access(empty), std::nullopt);
          }};
}

#define FIELD_CASE(W, FIELD, V, A, B) \
  field_case<W>(#W "." #FIELD, [](const W& r, auto... v) { return r.FIELD(v...); }, V(A), V(B))

}  // namespace

// ---- Record wrappers -----------------------------------------------------------------------------

TEST_F(BridgeWrappers, EachFamilyReadsAndWritesFieldsThroughItsDerivedAccessors) {
  using U8 = std::uint8_t;
  using U16 = std::uint16_t;
  using U32 = std::uint32_t;
  const std::vector<FieldCase> cases = {
      // information, system, options, radio
      FIELD_CASE(OptionalBytes, lcdTimeout, U8, 30, 7),
      FIELD_CASE(OptionalBytes, displayWidthNegative, U16, 0x1234, 0x0102),
      FIELD_CASE(RfConfig, rfAddr, U32, 0xA1B2C3D4u, 5),
      FIELD_CASE(SystemInfo, pid, U16, 0xBEEF, 0x0001),
      FIELD_CASE(DeviceInfo, modelCode, U16, 0x1234, 0x2000),
      // keys, gamepad, touch
      FIELD_CASE(GamePadCfg, option, U8, 3, 1),
      FIELD_CASE(TouchSensitivity, triggerValue, U16, 500, 12),
      FIELD_CASE(AnalogKeyInfo2, triggerLevel, U16, 120, 40),
      FIELD_CASE(KeyInfo, keyWidth, U16, 100, 50),
      FIELD_CASE(KeyData, keyMode, U8, 2, 9),
      FIELD_CASE(AdvancedKeyBinding, bindKey, U8, 17, 4),
      // lights
      FIELD_CASE(LedInfo, ledSiteX, U16, 345, 6),
      FIELD_CASE(LedEffect, brightness, U8, 80, 20),
      FIELD_CASE(AmbientLed, speed, U8, 60, 10),
      FIELD_CASE(ColorTable, numberOfColors, U8, 5, 2),
      // display and texts
      FIELD_CASE(LcdDrawData, siteX, std::int16_t, -32, 100),
      FIELD_CASE(LcdDrawData, keyNum, U8, 12, 3),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

TEST_F(BridgeWrappers, SubRecordViewsWriteIntoTheirParent) {
  // An LED function's colour lands in its LED's bytes.
  const LedInfo led = LedInfo::fromBytes(zeros(64));
  const auto functions = led.ledFn();
  ASSERT_TRUE(functions.has_value());
  ASSERT_FALSE(functions->empty());
  EXPECT_EQ(functions->front().color(LedData::Rgb{11, 22, 33}), std::optional(LedData::Rgb{11, 22, 33}));
  const QByteArray bytes = led.intoVec();
  EXPECT_TRUE(bytes.contains(QByteArray("\x0b\x16\x21", 3))) << bytes.toHex().toStdString();

  // The digit count written through an item's parameter block shows in the block's third byte.
  const LcdDrawData item = LcdDrawData::fromBytes(zeros(64));
  const auto info = item.info();
  ASSERT_TRUE(info.has_value());
  const auto font = info->lcdFont();
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->dig(7), std::optional<std::uint8_t>(7));
  const QByteArray block = item.info()->bytes().intoVec();
  ASSERT_GE(block.size(), 3);
  EXPECT_EQ(static_cast<std::uint8_t>(block[2]), 7);

  // A colour table of 2 + 3n + 2 bytes holds n colours, each a view into the table.
  const ColorTable table = ColorTable::fromBytes(zeros(2 + 3 * 4 + 2));
  const auto colours = table.data();
  ASSERT_TRUE(colours.has_value());
  ASSERT_EQ(colours->size(), 4u);
  (*colours)[1].g(0x5A);
  EXPECT_EQ(table.intoVec()[2 + 3 + 1], '\x5A');

  // Indexed accessors: only profiles 0 to 3 have a colour.
  const LedEffect effect = LedEffect::fromBytes(zeros(96));
  EXPECT_TRUE(effect.profileColor(3).has_value());
  EXPECT_EQ(effect.profileColor(4), std::nullopt);
}

TEST_F(BridgeWrappers, FieldsLandAtTheirRecordsOffsets) {
  // Each case writes through a wrapper and names the parent's bytes that must then hold the value.
  struct Case {
    const char* name;
    std::function<QByteArray()> write;  // answers the parent's bytes after the write
    int at;
    QByteArray expected;
  };
  const Case cases[] = {
      // An LED's functions are 8-byte views from byte 16; the colour is bytes 4 to 6 of a function.
      {"second LED function's colour",
       [] {
         const LedInfo led = LedInfo::fromBytes(zeros(48));
         led.ledFn()->at(1).color(LedData::Rgb{0x11, 0x22, 0x33});
         return led.intoVec();
       },
       16 + 8 + 4, QByteArray("\x11\x22\x33", 3)},
      // A key's bindings are 8-byte views from byte 16: mode byte 0, value bytes 4 to 7.
      {"third key binding",
       [] {
         const KeyInfo key = KeyInfo::fromBytes(zeros(48));
         const KeyData binding = key.keyFn()->at(2);
         binding.keyMode(9);
         binding.keyVal(QByteArray("\x01\x02\x03\x04", 4));
         return key.intoVec();
       },
       16 + 16, QByteArray("\x09\x00\x00\x00\x01\x02\x03\x04", 8)},
      // Colour entries of a table are 3 bytes from byte 2.
      {"colour table entry",
       [] {
         const ColorTable table = ColorTable::fromBytes(zeros(2 + 3 * 3 + 2));
         const QuvoColorData c = table.data()->at(2);
         c.r(0xA1);
         c.b(0xA3);
         return table.intoVec();
       },
       2 + 6, QByteArray("\xA1\x00\xA3", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = c.write();
    ASSERT_GE(bytes.size(), c.at + c.expected.size());
    EXPECT_EQ(bytes.mid(c.at, c.expected.size()).toHex(' ').toStdString(), c.expected.toHex(' ').toStdString());
  }
}

TEST_F(BridgeWrappers, EffectColourWordsKeepOrHideTheFourthByte) {
  const LedEffect effect = LedEffect::fromBytes(zeros(96));
  // A write answers the word given; the main colour then reads with a full alpha byte, the other
  // words with the fourth byte as stored.
  EXPECT_EQ(effect.color(0x7F112233u), std::optional<std::uint32_t>(0x7F112233u));
  EXPECT_EQ(effect.color(), std::optional<std::uint32_t>(0xFF112233u));
  EXPECT_EQ(effect.capslockColor(0x7F445566u), std::optional<std::uint32_t>(0x7F445566u));
  EXPECT_EQ(effect.capslockColor(), std::optional<std::uint32_t>(0x7F445566u));
  EXPECT_EQ(effect.profileColor(2, 0x01020304u), std::optional<std::uint32_t>(0x01020304u));
  EXPECT_EQ(effect.profileColor(2), std::optional<std::uint32_t>(0x01020304u));
}

TEST_F(BridgeWrappers, GamepadListSizesAndAContentWithoutEncodingByte) {
  // A text content needs its encoding byte.
  EXPECT_ANY_THROW(StringContent::create(RwBytes::create({})));
  // A gamepad record holds 36 control entries and 8 points.
  const GamePadCfg pad = GamePadCfg::fromBytes(zeros(128));
  ASSERT_TRUE(pad.maps().has_value());
  EXPECT_EQ(pad.maps()->size(), 36u);
  ASSERT_TRUE(pad.points().has_value());
  EXPECT_EQ(pad.points()->size(), 8u);
}

TEST_F(BridgeWrappers, PlainRecordsAndFactoriesOfTheDisplayAndTextFamilies) {
  // Image entries: 12-byte header, data rounded up to a multiple of 4.
  struct Entry {
    int data_bytes;
    std::uint32_t len;
  };
  for (const Entry e : {Entry{12, 24}, Entry{13, 28}}) {
    const DisplayData entry = DisplayData::create(2, 1, 0, 3, 2, QByteArray(e.data_bytes, '\x7f'));
    EXPECT_EQ(entry.len(), e.len) << e.data_bytes;
    EXPECT_EQ(entry.width(), std::optional<std::uint16_t>(3));
    EXPECT_EQ(entry.height(), std::optional<std::uint16_t>(2));
    EXPECT_EQ(entry.dataType(), std::optional<std::uint8_t>(2));
  }

  const StringContent text = StringContent::create(RwBytes::create({4, 97, 98, 0}));
  EXPECT_EQ(text.encoding(), std::optional<std::uint8_t>(4));
  EXPECT_EQ(text.str(), std::optional<QString>("ab"));

  // A fresh status record of a device nobody has: plain getters answer their defaults.
  const DeviceStatus status = QuvoDevice(u128{424242}).getStatus();
  EXPECT_EQ(status.cpuUsage(), 0);
  EXPECT_EQ(status.fnLayer(), std::nullopt);
  EXPECT_TRUE(status.levels().empty() || status.levelsIndex() < status.levels().size());
}

TEST_F(BridgeWrappers, HandedOverWrappersRefuseFurtherUse) {
  const RwBytes view = RwBytes::create({1, 2, 3});
  EXPECT_EQ(view.len(), 3u);
  EXPECT_EQ(view.intoVec(), QByteArray("\x01\x02\x03", 3));
  EXPECT_THROW(view.intoVec(), DisposedHandleError);
  EXPECT_THROW(view.len(), DisposedHandleError);

  const RwBytes bytes = zeros(32);
  const LedInfo led = LedInfo::fromBytes(bytes);  // the view is handed over to the record
  EXPECT_TRUE(bytes.isDisposed());
  EXPECT_THROW(LedInfo::fromBytes(bytes), DisposedHandleError);
  EXPECT_TRUE(led.ledWidth().has_value());
}

TEST(BridgeEnums, TextFormsAndDeviceIdentity) {
  EXPECT_EQ(toString(quvo::wire::ScreenLayer::main), "ScreenLayer.main");
  EXPECT_EQ(static_cast<int>(quvo::wire::ScreenLayer::main), 1);
  EXPECT_EQ(toString(quvo::wire::InputEventType::keyRelease), "InputEventType.keyRelease");

  EXPECT_EQ(HidDevice(u128{7}), HidDevice(u128{7}));
  EXPECT_NE(HidDevice(u128{7}), HidDevice(u128{8}));
  EXPECT_EQ(std::hash<HidDevice>()(HidDevice(u128{7})), std::hash<HidDevice>()(HidDevice(u128{7})));
  static_assert(!std::equality_comparable_with<QuvoDevice, HidDevice>,
                "a HID view and a device handle of the same id are different things");
  EXPECT_EQ(HidError("gone"), HidError("gone"));
  EXPECT_NE(HidError("gone"), HidError("other"));
}

// ---- Library information ---------------------------------------------------------------------------

TEST_F(BridgeWrappers, LibraryInformation) {
  EXPECT_EQ(version::getLibName(), "quvo_core");
  const QString ver = version::getLibVersion();
  EXPECT_FALSE(ver.isEmpty());
  EXPECT_TRUE(ver.contains('-')) << ver.toStdString();
  const QDateTime built = QDateTime::fromString(version::getLibBuildTime(), Qt::ISODate);
  EXPECT_TRUE(built.isValid()) << version::getLibBuildTime().toStdString();
  // One build, one build time: also after a build that changed only one of the two.
  EXPECT_EQ(version::getLibBuildTime().toStdString(), Version::buildTime().toStdString());
  EXPECT_EQ(Version::buildTime().size(), 25);
}

TEST_F(BridgeWrappers, ScreensRectangleHoldsTheOrigin) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display to measure";
  const std::vector<std::int32_t> rect = await(utility::getScreensRect());
  ASSERT_EQ(rect.size(), 4u);
  EXPECT_LE(rect[0], 0);
  EXPECT_GE(rect[1], 0);
  EXPECT_LE(rect[2], 0);
  EXPECT_GE(rect[3], 0);
}

// ---- Device façade -----------------------------------------------------------------------------------

TEST_F(BridgeWrappers, DeviceFacadeOperationsOfEachKind) {
  SimDevice dev("APP-WRAP-1");
  const QuvoDevice device(dev.id);

  // Synchronous queries.
  EXPECT_EQ(device.vid(), hidsim::kDefaultVendorId);
  EXPECT_TRUE(device.hasReportId(0x21));
  EXPECT_FALSE(device.hasReportId(0x22));
  EXPECT_EQ(device.getProductName(), std::optional<QString>("Quvo Simulated Keyboard"));

  // A record read, changed and written back as a clone; the device stores what was sent.
  hidsim::Bytes options(40, 0);
  options[0] = 9;
  dev.fw->set_record(0x03, 0, options);
  const std::optional<OptionalBytes> read = await(device.getOptionalBytes());
  ASSERT_TRUE(read.has_value());
  const QByteArray original = read->intoVec();
  ASSERT_FALSE(original.isEmpty());
  EXPECT_EQ(static_cast<std::uint8_t>(original[0]), 9);
  ASSERT_TRUE(read->lcdTimeout(44).has_value());
  const std::optional<OptionalBytes> echoed = await(device.setOptionalBytes(read->deepClone()));
  ASSERT_TRUE(echoed.has_value());
  EXPECT_EQ(echoed->lcdTimeout(), std::optional<std::uint8_t>(44));
  const auto stored = dev.fw->record(0x03, 0);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored->data()), qsizetype(stored->size())), read->intoVec());

  // An owned argument is spent by the first call; the second fails before anything is sent.
  const StringContent password = StringContent::create(RwBytes::create({4, 49, 50, 51, 0}));
  await(device.setPassword(0, password));
  dev.fw->clear_requests();
  EXPECT_THROW(device.setPassword(0, password), DisposedHandleError);
  EXPECT_EQ(dev.fw->request_count(), 0u);

  // The screen item of the sleep layer, index 3, goes out as command 0x23, index 3.
  const LcdDrawData item = LcdDrawData::fromBytes(zeros(32));
  await(device.setLcdDrawData(0x23, 3, item));
  const auto requests = dev.fw->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().cmd, 0x23);
  EXPECT_EQ(requests.back().index, 3);
  EXPECT_FALSE(item.isDisposed()) << "a lent record stays usable";

  // System commands answer whether the device accepted them.
  EXPECT_FALSE(await(device.saveAll())) << "the device answered an error status";
  dev.fw->answer_every_index(0x0D, {});
  EXPECT_TRUE(await(device.saveAll()));
}

// A field that writes on every keystroke asks for the next write of its record before the last
// one is answered. The library runs calls on several threads, so the second write waits in the
// application until the first is answered: the device gets them in the order asked, and keeps
// the last.
TEST_F(BridgeWrappers, WritesOfOneRecordReachTheDeviceOneAtATimeInTheOrderAsked) {
  SimDevice dev("APP-WRAP-ORDER");
  const QuvoDevice device(dev.id);
  dev.fw->set_record(0x03, 0, hidsim::Bytes(40, 0));
  const std::optional<OptionalBytes> read = await(device.getOptionalBytes());
  ASSERT_TRUE(read.has_value());
  hidsim::FirmwareModel::Fault late;
  late.delay = 300ms;  // each answer comes late: time enough for a second write to overtake
  dev.fw->set_fault(0x03, 0, late);
  dev.fw->clear_requests();
  auto writesSeen = [&] {
    const auto requests = dev.fw->requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const auto& r) { return r.cmd == 0x03 && !r.payload.empty(); });
  };

  std::vector<Future<std::optional<OptionalBytes>>> answers;
  std::vector<long> seenWhenAnswered;
  for (const std::uint8_t timeout : {3, 37, 5}) {
    read->lcdTimeout(timeout);
    answers.push_back(device.setOptionalBytes(read->deepClone()));
    answers.back().then([&](const auto&) { seenWhenAnswered.push_back(writesSeen()); });
  }
  std::vector<std::uint8_t> echoed;
  for (const auto& answer : answers) {
    const auto record = await(answer);
    ASSERT_TRUE(record.has_value());
    echoed.push_back(record->lcdTimeout().value_or(0));
  }
  EXPECT_EQ(echoed, (std::vector<std::uint8_t>{3, 37, 5})) << "each write is answered with its own record";
  EXPECT_EQ(seenWhenAnswered, (std::vector<long>{1, 2, 3})) << "a write went out before the one before was answered";
  const auto stored = dev.fw->record(0x03, 0);
  ASSERT_TRUE(stored.has_value());
  OptionalBytes last = read->deepClone();
  last.lcdTimeout(5);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored->data()), qsizetype(stored->size())), last.intoVec());
}

TEST_F(BridgeWrappers, AReceiverThatAnswersLaterIsWaitedForAndItsFlagStopsTheStream) {
  SimDevice dev("APP-WRAP-ASYNC");
  dev.fw->set_store(0x20, 0, hidsim::Bytes(60000, 0xAB));
  auto chunks = std::make_shared<std::vector<QByteArray>>();
  // The length first, then the data chunk by chunk, then an empty chunk at the end; each flag
  // comes from the event loop later, and the first data chunk answers false.
  const SafeCallbackVecU8 receiver = utility::createSafeCallbackVecu8([chunks](QByteArray bytes) {
    chunks->push_back(std::move(bytes));
    const Future<bool> answer;
    QTimer::singleShot(20, [answer, more = chunks->size() < 2] { answer.complete(more); });
    return answer;
  });
  await(QuvoDevice(dev.id).getDisplayAssetsDataStream(0, receiver));
  ASSERT_EQ(chunks->size(), 3u) << "the library did not wait for the flag, or did not hear false";
  EXPECT_EQ(chunks->at(0), QByteArray("\x60\xEA\x00\x00", 4));  // 60000, little-endian
  EXPECT_FALSE(chunks->at(1).isEmpty());
  EXPECT_LT(chunks->at(1).size(), 60000);
  EXPECT_TRUE(chunks->at(2).isEmpty());
}

// ---- HID façade --------------------------------------------------------------------------------------

TEST_F(BridgeWrappers, HidFacadeSendsReportsAndHearsTheDevice) {
  SimDevice dev("APP-WRAP-HID");
  const HidDevice hid(dev.id);
  EXPECT_EQ(hid.vid(), hidsim::kDefaultVendorId);
  EXPECT_TRUE(hid.hasReportId(0x21));
  EXPECT_FALSE(hid.hasReportId(0x02));
  EXPECT_TRUE(await(QuvoDevice(dev.id).passivMode()));
  dev.fw.reset();  // the raw reports below are not the protocol's

  auto heard = std::make_shared<std::vector<std::pair<u128, QByteArray>>>();
  const SafeCallback2U128VecU8 listener = utility::createSafeCallbackU128Vecu8([heard](u128 id, QByteArray bytes) {
    heard->emplace_back(id, std::move(bytes));
    return true;
  });
  await(hid.addReportListener(listener));
  EXPECT_FALSE(listener.isDisposed());

  hidsim::Bytes report(64, 0);
  report[0] = 0x21;
  report[1] = 0xAB;
  ASSERT_TRUE(hidsim::push_input(dev.path(), report));
  ASSERT_TRUE(process_events_until([&] { return !heard->empty(); }, 10s)) << "the listener heard nothing";
  EXPECT_EQ(heard->front().first, dev.id);
  EXPECT_EQ(heard->front().second.left(2), QByteArray("\x21\xab", 2));

  hidsim::clear_written();
  await(hid.sendReport(QByteArray("\x21\x01\x02\x03", 4)));
  const auto written = hidsim::written(dev.path());
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written.front().at(0), 0x21);
  EXPECT_EQ(written.front().at(3), 0x03);

  EXPECT_THROW(await(hid.sendReport(QByteArray())), HidError);
  await(hid.removeReportListener(listener));
  EXPECT_THROW(await(HidDevice(u128{99}).sendReport(QByteArray("\x21\x00", 2))), HidError);
}
