/*
 * Checks how display areas are combined into one rectangle, given as left, right, top, bottom,
 * first over fixed lists and then against a virtual X server, directly and through the bridge. A
 * list that cannot be read has to surface as an error, while one that is merely empty gives the
 * all-zero rectangle. The X server checks are skipped where Xvfb is not installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "api/utility/screen_geometry.h"
#include "fake_host.h"
#include "xvfb_server.h"

namespace quvo::utility {
namespace {

class FakeDisplays : public DisplayEnumerator {
 public:
  explicit FakeDisplays(std::vector<DisplayArea> displays, bool fail = false)
      : displays_(std::move(displays)), fail_(fail) {}
  std::vector<DisplayArea> displays() override {
    // Throws before the list is looked at, so a failed read stays distinct from an empty list.
    if (fail_) throw DisplayListError("no display list");
    return displays_;
  }

 private:
  std::vector<DisplayArea> displays_;
  bool fail_;
};

TEST(ScreenGeometry, RectangleEnclosesAllDisplaysAndTheOrigin) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::vector<DisplayArea> displays;
    std::array<std::int32_t, 4> rect;
  };
  // The origin takes part in the result: an area from 100 to 900 across still gives a left edge of
  // 0, and one ending at -400 gives a right edge of 0.
  const Case cases[] = {
      {{{0, 0, 1920, 1080}}, {0, 1920, 0, 1080}},
      {{{0, 0, 1920, 1080}, {-1280, 200, 1280, 1024}}, {-1280, 1920, 0, 1224}},
      {{{100, 100, 800, 600}}, {0, 900, 0, 700}},
      {{}, {0, 0, 0, 0}},
      {{{-500, -400, 100, 100}}, {-500, 0, -400, 0}},
      // A bound beyond 32 bits is clamped rather than wrapped.
      {{{kMax - 10, 0, 100, 0xFFFFFFFFu}}, {0, kMax, 0, kMax}},
  };
  for (const auto& c : cases) {
    FakeDisplays displays(c.displays);
    EXPECT_EQ(get_screens_rect(displays), c.rect) << c.displays.size() << " displays";
  }
}

TEST(ScreenGeometry, UnreadableDisplayListFailsTheCall) {
  FakeDisplays broken({}, true);
  EXPECT_THROW(get_screens_rect(broken), DisplayListError);
  XrandrDisplayEnumerator absent(":65000");
  EXPECT_THROW(get_screens_rect(absent), DisplayListError);
}

TEST(ScreenGeometryX11, MonitorsOfTheServer) {
  if (!test::program_available("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  test::XvfbServer server("1280x800x24");
  ASSERT_TRUE(server.started());
  XrandrDisplayEnumerator enumerator(server.display());
  EXPECT_EQ(get_screens_rect(enumerator), (std::array<std::int32_t, 4>{0, 1280, 0, 800}));
  // No active monitor is no display, though the screen is still there.
  ASSERT_TRUE(server.switch_off_outputs());
  // The same enumerator is asked twice, so a list kept from the first call would fail here.
  EXPECT_EQ(get_screens_rect(enumerator), (std::array<std::int32_t, 4>{0, 0, 0, 0}));
}

// Sets $DISPLAY for one test.
class DisplayVariable {
 public:
  explicit DisplayVariable(const std::string& value) {
    if (const char* old = std::getenv("DISPLAY")) old_ = old;
    setenv("DISPLAY", value.c_str(), 1);
  }
  ~DisplayVariable() {
    if (old_) setenv("DISPLAY", old_->c_str(), 1);
    else unsetenv("DISPLAY");
  }

 private:
  std::optional<std::string> old_;
};

TEST(ScreenGeometryX11, AnsweredThroughTheBridge) {
  test::FakeHost::instance();
  {
    DisplayVariable none(":65000");
    EXPECT_EQ(test::call_posted(552, {}).at(0), QUVO_REPLY_PANIC);
  }
  if (!test::program_available("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  test::XvfbServer server("1280x800x24");
  ASSERT_TRUE(server.started());
  DisplayVariable display(server.display());
  // Status 0, a count of 4, then little-endian 32-bit numbers: 0, 1280 (0x0500), 0, 800 (0x0320).
  const test::Bytes expected = {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0x20, 3, 0, 0};
  EXPECT_EQ(test::call_posted(552, {}), expected);
}

}  // namespace
}  // namespace quvo::utility
