#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quvo::utility {

// One display in desktop coordinates.
struct DisplayArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Thrown when the list of displays cannot be read.
class DisplayListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The platform's list of displays.
class DisplayEnumerator {
 public:
  virtual ~DisplayEnumerator() = default;
  // Every display; throws DisplayListError when the list cannot be read.
  virtual std::vector<DisplayArea> displays() = 0;
};

// The displays of an X11 session: its active XRandR monitors, or the whole screen when the
// server has no monitor list.
class XrandrDisplayEnumerator : public DisplayEnumerator {
 public:
  // An empty name means the display named by $DISPLAY.
  explicit XrandrDisplayEnumerator(std::string display_name = {});
  std::vector<DisplayArea> displays() override;

 private:
  std::string display_name_;
};

// The rectangle that encloses all displays and the origin: [left, right, top, bottom]. Bounds
// that do not fit in 32 bits are clamped.
std::array<std::int32_t, 4> screens_rect(const std::vector<DisplayArea>& displays);

// screens_rect over the enumerator's displays (default: the X11 session). Throws
// DisplayListError when the displays cannot be read.
std::array<std::int32_t, 4> get_screens_rect(DisplayEnumerator& enumerator);
std::array<std::int32_t, 4> get_screens_rect();

}  // namespace quvo::utility
