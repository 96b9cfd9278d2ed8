/*
 * Reads the display layout of an X11 session and reduces it to one rectangle. Both overloads of
 * get_screens_rect take a list of areas from an enumerator and hand it to screens_rect, which
 * folds it in 64-bit arithmetic and clamps the bounds at the end. The X connection is opened anew
 * for a listing and closed when it returns or throws, so calls share no connection.
 */
#include "api/utility/screen_geometry.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace quvo::utility {

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

std::int32_t clamp_to_i32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

XrandrDisplayEnumerator::XrandrDisplayEnumerator(std::string display_name)
    : display_name_(std::move(display_name)) {}

std::vector<DisplayArea> XrandrDisplayEnumerator::displays() {
  const char* name = display_name_.empty() ? nullptr : display_name_.c_str();
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(name));
  if (!display) {
    // With no name given, Xlib itself falls back to $DISPLAY, so the message shows that value.
    const char* shown = name ? name : std::getenv("DISPLAY");
    throw DisplayListError(std::string("Failed to list the displays: cannot open the X display \"") +
                           (shown ? shown : "") + "\"");
  }
  Display* dpy = display.get();
  std::vector<DisplayArea> result;

  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // Monitor lists came with RandR 1.5; an older server falls through to the single screen below.
  if (XRRQueryExtension(dpy, &event_base, &error_base) && XRRQueryVersion(dpy, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    // The active monitors are the displays: none active (every output off) is no display at all.
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
    for (int i = 0; i < count; ++i) {
      const XRRMonitorInfo& m = monitors[i];
      // A negative size cast straight to unsigned would become huge: -1 would turn into
      // 4294967295.
      result.push_back({m.x, m.y, static_cast<std::uint32_t>(std::max(m.width, 0)),
                        static_cast<std::uint32_t>(std::max(m.height, 0))});
    }
    if (monitors) XRRFreeMonitors(monitors);
    return result;
  }
  // Without a monitor list the screen itself is the one display.
  const int screen = DefaultScreen(dpy);
  result.push_back({0, 0, static_cast<std::uint32_t>(DisplayWidth(dpy, screen)),
                    static_cast<std::uint32_t>(DisplayHeight(dpy, screen))});
  return result;
}

std::array<std::int32_t, 4> screens_rect(const std::vector<DisplayArea>& displays) {
  // Starting from 0 keeps the origin inside and gives four zeros for an empty list. One display at
  // x 1920 with width 1280 yields left 0 and right 3200.
  std::int64_t left = 0, right = 0, top = 0, bottom = 0;
  for (const DisplayArea& d : displays) {
    left = std::min<std::int64_t>(left, d.x);
    top = std::min<std::int64_t>(top, d.y);
    // Without widening, the signed x would convert to unsigned: -1920 + 800 would give 4294966176,
    // not -1120.
    right = std::max<std::int64_t>(right, std::int64_t{d.x} + d.width);
    bottom = std::max<std::int64_t>(bottom, std::int64_t{d.y} + d.height);
  }
  return {clamp_to_i32(left), clamp_to_i32(right), clamp_to_i32(top), clamp_to_i32(bottom)};
}

std::array<std::int32_t, 4> get_screens_rect(DisplayEnumerator& enumerator) {
  return screens_rect(enumerator.displays());
}

std::array<std::int32_t, 4> get_screens_rect() {
  XrandrDisplayEnumerator enumerator;
  return get_screens_rect(enumerator);
}

}  // namespace quvo::utility
