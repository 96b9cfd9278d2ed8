// The live mirror: the pull length and box of a screen size, no pulls on a normal-speed device,
// the lookup conversion, and the gizmo drag that writes at most once per 33 ms.
#include <gtest/gtest.h>

#include <vector>

#include "../screen/screen_support.h"
#include "utilitys/screen/screen_mirror.h"
#include "widgets/configuration/screen_options/screen_stream.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

TEST(ScreenMirrorConversion, ShiftsWithoutBitReplicationAndGreyForShortFrames) {
  ScreenMirror mirror(2, 1);
  // 0xFFFF white (248, 252, 248), 0xF800 red (248, 0, 0).
  mirror.convert(QByteArray::fromHex("ffff00f8"));
  EXPECT_EQ(mirror.picture().pixel(0, 0), qRgb(248, 252, 248));
  EXPECT_EQ(mirror.picture().pixel(1, 0), qRgb(248, 0, 0));
  const uchar* before = mirror.picture().constBits();
  EXPECT_TRUE(mirror.convert(QByteArray::fromHex("e007")));  // too short
  EXPECT_EQ(mirror.picture().pixel(0, 0), qRgb(128, 128, 128));
  EXPECT_EQ(mirror.picture().constBits(), before) << "one picture, reused";
  // The same bytes again change nothing; other bytes are converted.
  EXPECT_FALSE(mirror.convert(QByteArray::fromHex("e007")));
  EXPECT_TRUE(mirror.convert(QByteArray::fromHex("e0071f00")));
  EXPECT_EQ(mirror.picture().pixel(0, 0), qRgb(0, 252, 0));
  EXPECT_EQ(mirror.picture().pixel(1, 0), qRgb(0, 0, 248));
  EXPECT_FALSE(mirror.convert(QByteArray::fromHex("e0071f00")));
}

class Mirror : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureLibrary(); }
  // The mirror runs one pull behind the device: pulls again each time the last one has answered
  // (at most 50 times) until a frame of the device shows.
  static bool pullUntilAFrameShows(ScreenStream& stream) {
    int more = 0;
    return process_events_until([&] {
      if (stream.answered() == stream.pulls() && more < 50) {
        stream.tick();
        ++more;
      }
      return stream.mirror().picture().pixel(0, 0) != qRgb(0, 0, 0);
    }, 10s);
  }
};

TEST_F(Mirror, A240By135ScreenPulls64800BytesIntoA304By199Box) {
  test::SimDevice sim("MIRROR-FAST", 0x0001, hidsim::descriptors::protocol_21_22(), [](hidsim::FirmwareModel& fw) {
    test::prepareScreen(fw, 240, 135);
    fw.set_moving_screen(240, 135);
  });
  const SystemInfo info = *test::await(sim.device().getSystemInfo());
  StateData<LcdDrawData> selected;
  ScreenStream stream(sim.device(), info, selected, {});
  EXPECT_EQ(stream.size(), QSize(304, 199));
  EXPECT_TRUE(stream.pulling());
  EXPECT_EQ(stream.mirror().pullLength(), 64800);
  stream.timer().stop();
  stream.show();
  sim.fw->clear_requests();
  stream.tick();
  stream.tick();
  ASSERT_TRUE(process_events_until([&] { return stream.mirror().hasPicture(); }, 5s));
  const auto pulls = test::writesOf(sim, 0x25);
  auto pullsSeen = [&] {
    std::size_t count = 0;
    for (const auto& r : sim.fw->requests()) count += r.cmd == 0x25;
    return count;
  };
  EXPECT_TRUE(process_events_until([&] { return pullsSeen() >= 2; }, 5s)) << "both ticks pulled";
  EXPECT_TRUE(pulls.empty()) << "a pull has an empty payload";
  ASSERT_TRUE(pullUntilAFrameShows(stream));
  stream.hide();
  const int started = stream.pulls();
  stream.tick();
  EXPECT_EQ(stream.pulls(), started) << "no pulls while the mirror is not shown";
}

TEST_F(Mirror, ASlowDeviceDoesNotHoldTheTicksUp) {
  test::SimDevice sim("MIRROR-LATE", 0x0001, hidsim::descriptors::protocol_21_22(), [](hidsim::FirmwareModel& fw) {
    test::prepareScreen(fw);
    fw.set_moving_screen(160, 80);
    hidsim::FirmwareModel::Fault late;
    late.delay = 300ms;
    fw.set_fault(0x25, 0, late);
  });
  const SystemInfo info = *test::await(sim.device().getSystemInfo());
  StateData<LcdDrawData> selected;
  ScreenStream stream(sim.device(), info, selected, {});
  stream.timer().stop();
  stream.show();
  for (int i = 0; i < 3; ++i) stream.tick();
  EXPECT_EQ(stream.pulls(), 3) << "a tick does not wait for earlier answers";
  ASSERT_TRUE(sim.fw->wait_for_requests(3, 5s));
  ASSERT_TRUE(pullUntilAFrameShows(stream)) << "the late frames still arrive";
}

TEST_F(Mirror, ANormalSpeedDeviceShowsTheHintAndTheGizmoStillMoves) {
  test::SimDevice sim("MIRROR-SLOW", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  const SystemInfo info = *test::await(sim.device().getSystemInfo());
  const auto main = test::await(sim.device().getLcdDrawDatas(ScreenLayer::main));
  StateData<LcdDrawData> selected(main[1]);  // a press counter at (10, 10)
  std::int64_t now = 5000;
  int writes = 0;
  ScreenStream stream(sim.device(), info, selected, [&](const LcdDrawData&) { ++writes; }, [&] { return now; });
  EXPECT_FALSE(stream.pulling());
  EXPECT_EQ(stream.hint(), "Switch to high speed mode\nto enable screen preview");
  ASSERT_TRUE(stream.gizmoRect().has_value());
  EXPECT_EQ(stream.gizmoRect()->topLeft(), QPoint(1 + 10 + 32, 1 + 10 + 32));

  stream.dragStart();
  now += 20;
  stream.dragUpdate(QPointF(3, 3));  // within 33 ms of the build: not written
  EXPECT_EQ(writes, 0);
  now += 40;
  stream.dragUpdate(QPointF(7, -7));  // together (10, -4)
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(main[1].siteX(), 20);
  EXPECT_EQ(main[1].siteY(), 6);

  selected.set(main[0]);
  main[0].type_(255);
  EXPECT_FALSE(stream.gizmoRect().has_value()) << "a Clear item has no gizmo";
  const auto requests = sim.fw->requests();
  EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const auto& r) { return r.cmd == 0x25; }));
}

}  // namespace

namespace {

// Every RGB565 value, converted several pixels at a time in rows whose width is no multiple of
// the step (the tail of each row goes pixel by pixel), gives the table's colour.
TEST(ScreenMirrorConversion, EveryValueMatchesTheTableAtAnyRowWidth) {
  for (const int width : {1, 7, 8, 13, 320}) {
    const int height = (65536 + width - 1) / width;
    ScreenMirror mirror(width, height);
    QByteArray frame(qsizetype(width) * height * 2, '\0');
    for (int i = 0; i < width * height; ++i) {
      const auto v = static_cast<std::uint16_t>(i);
      frame[2 * i] = char(v & 0xFF);
      frame[2 * i + 1] = char(v >> 8);
    }
    ASSERT_TRUE(mirror.convert(frame));
    int wrong = 0;
    for (int i = 0; i < width * height && wrong < 5; ++i) {
      const QRgb got = mirror.picture().pixel(i % width, i / width);
      const QRgb want = ScreenMirror::lookup()[static_cast<std::uint16_t>(i)];
      if (got != want) {
        ++wrong;
        ADD_FAILURE() << "width " << width << " value " << std::hex << (i & 0xFFFF) << ": " << got << " != " << want;
      }
    }
  }
}

}  // namespace

namespace {

// A frame that differs from the last one in some rows only: the picture equals a fresh
// conversion of the new frame, and a copy of the picture taken before keeps the old frame.
TEST(ScreenMirrorConversion, AFrameChangedInSomeRowsShowsLikeAFreshConversion) {
  constexpr int kWidth = 13, kHeight = 9;
  QByteArray frame(kWidth * kHeight * 2, '\0');
  for (int i = 0; i < frame.size(); ++i) frame[i] = char((i * 37) & 0xFF);
  ScreenMirror mirror(kWidth, kHeight);
  ASSERT_TRUE(mirror.convert(frame));
  struct Case {
    const char* what;
    std::vector<int> rows;  // rows whose first pixel changes
  };
  const Case cases[] = {{"first row", {0}}, {"last row", {kHeight - 1}}, {"rows apart", {1, 4, 7}}, {"every row", {0, 1, 2, 3, 4, 5, 6, 7, 8}}};
  int step = 1;
  for (const Case& c : cases) {
    const QImage before = mirror.picture();
    const QByteArray old = frame;
    for (int row : c.rows) frame[row * kWidth * 2 + (step % kWidth) * 2] = char(frame[row * kWidth * 2] ^ 0x5A ^ step);
    ++step;
    ASSERT_TRUE(mirror.convert(frame)) << c.what;
    ScreenMirror fresh(kWidth, kHeight);
    fresh.convert(frame);
    EXPECT_EQ(mirror.picture(), fresh.picture()) << c.what;
    ScreenMirror earlier(kWidth, kHeight);
    earlier.convert(old);
    EXPECT_EQ(before, earlier.picture()) << c.what << ": a copy taken before keeps its frame";
    EXPECT_FALSE(mirror.convert(frame)) << c.what << ": the same bytes again";
  }
  // A short frame shows grey; a whole frame after it is converted whole again.
  ASSERT_TRUE(mirror.convert(QByteArray(4, '\x1f')));
  EXPECT_EQ(mirror.picture().pixel(kWidth - 1, kHeight - 1), qRgb(128, 128, 128));
  ASSERT_TRUE(mirror.convert(frame));
  ScreenMirror fresh(kWidth, kHeight);
  fresh.convert(frame);
  EXPECT_EQ(mirror.picture(), fresh.picture());
}

}  // namespace

namespace {

// What a frame changed, from its first to its last differing pixel of each row: the picture
// still equals a fresh conversion of the frame.
TEST(ScreenMirrorConversion, TheChangedPixelsAreTheSpanOfTheDifferingOnes) {
  constexpr int kWidth = 13, kHeight = 9;
  QByteArray base(kWidth * kHeight * 2, '\0');
  for (int i = 0; i < base.size(); ++i) base[i] = char((i * 37) & 0xFF);
  struct Case {
    const char* what;
    std::vector<QPoint> pixels;  // the pixels the new frame changes
    QRect changed;
    bool highByte = false;  // the change is in the pixels' second byte
  };
  std::vector<QPoint> bar;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 5; x < 8; ++x) bar.push_back({x, y});
  }
  const Case cases[] = {
      {"a bar across every row", bar, QRect(5, 0, 3, kHeight)},
      {"the first pixel", {{0, 0}}, QRect(0, 0, 1, 1)},
      {"the last pixel", {{kWidth - 1, kHeight - 1}}, QRect(kWidth - 1, kHeight - 1, 1, 1)},
      {"two pixels of one row", {{1, 4}, {11, 4}}, QRect(1, 4, 11, 1)},
      {"pixels of two rows", {{3, 2}, {9, 6}}, QRect(3, 2, 7, 5)},
      {"the high byte of one pixel alone", {{6, 3}}, QRect(6, 3, 1, 1), true},
      {"nothing", {}, QRect()},
  };
  for (const Case& c : cases) {
    ScreenMirror mirror(kWidth, kHeight);
    ASSERT_TRUE(mirror.convert(base));
    EXPECT_EQ(mirror.changed(), QRect(0, 0, kWidth, kHeight)) << "a first frame is all new";
    QByteArray frame = base;
    for (const QPoint& p : c.pixels) frame[(p.y() * kWidth + p.x()) * 2 + (c.highByte ? 1 : 0)] ^= char(0x5A);
    EXPECT_EQ(mirror.convert(frame), !c.pixels.empty()) << c.what;
    EXPECT_EQ(mirror.changed(), c.changed) << c.what;
    ScreenMirror fresh(kWidth, kHeight);
    fresh.convert(frame);
    EXPECT_EQ(mirror.picture(), fresh.picture()) << c.what;
  }
}

}  // namespace
