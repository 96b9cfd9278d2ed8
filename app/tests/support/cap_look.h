// Test support: how a key cap shows in a grabbed picture of its view, for telling the states of a
// cap apart: its fill, the colour just inside its edge (a ring, or the fill), whether it is hatched
// beside its label and marks, and whether it carries a mark that takes room of its own (a tag).
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>

#include <algorithm>
#include <cstdlib>

#include "support/contrast_probe.h"
#include "widgets/keyboard/keyboard.h"

namespace quvo::app::test {

struct CapLook {
  QColor fill, rim;
  bool hatched = false, marked = false;
};
// `r` as drawn in `shot` (the picture of the view's viewport).
inline CapLook capLook(const QImage& shot, const KeyCapReport& r) {
  CapLook look;
  const QRect cap = r.cap.toAlignedRect();
  look.fill = QColor(mostCommonColour(shot, cap.adjusted(4, 4, -4, -4)));
  // One pixel inside the edges, away from the rounded corners.
  QHash<QRgb, int> rim;
  for (int x = cap.left() + cap.width() / 3; x <= cap.right() - cap.width() / 3; ++x) {
    ++rim[shot.pixel(x, cap.top() + 1)];
    ++rim[shot.pixel(x, cap.bottom() - 1)];
  }
  for (int y = cap.top() + cap.height() / 3; y <= cap.bottom() - cap.height() / 3; ++y) {
    ++rim[shot.pixel(cap.left() + 1, y)];
    ++rim[shot.pixel(cap.right() - 1, y)];
  }
  look.rim = QColor(std::max_element(rim.begin(), rim.end(), [](int a, int b) { return a < b; }).key());
  int inside = 0, apart = 0;
  for (int y = cap.top() + 4; y <= cap.bottom() - 4; ++y) {
    for (int x = cap.left() + 4; x <= cap.right() - 4; ++x) {
      const QPointF at(x + 0.5, y + 0.5);
      bool clear = !r.label.adjusted(-2, -2, 2, 2).contains(at);
      for (const QRectF& m : r.marks) clear = clear && !m.adjusted(-2, -2, 2, 2).contains(at);
      if (!clear) continue;
      ++inside;
      const QColor c = shot.pixelColor(x, y);
      apart += std::max({std::abs(c.red() - look.fill.red()), std::abs(c.green() - look.fill.green()),
                         std::abs(c.blue() - look.fill.blue())}) > 40;
    }
  }
  look.hatched = inside > 0 && apart * 10 >= inside;
  look.marked = !r.marks.empty();
  return look;
}
// More than 40 apart in some colour channel.
inline bool farApart(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())}) > 40;
}

}  // namespace quvo::app::test
