/*
 * Gives the lights of one type a common minimum side. roomyLights() collects the matching cells,
 * bisects for the largest side that crowded() accepts, and only then writes sizes, so each trial
 * starts from the cells' original sizes. Trial and result both go through grown(), so the size
 * tested is the size stored.
 */
#include "utilitys/led/light_cells.h"

#include <QSizeF>

#include <algorithm>
#include <cmath>

namespace quvo::app {

namespace {

QSizeF grown(const KeyLayout& c, double side) { return {std::max(c.size.x(), side), std::max(c.size.y(), side)}; }

// Two cells grown to `side` come closer than a twentieth of it.
bool crowded(const std::vector<const KeyLayout*>& lights, double side) {
  const double gap = side / 20;
  for (std::size_t i = 0; i < lights.size(); ++i) {
    const QSizeF a = grown(*lights[i], side);
    for (std::size_t j = i + 1; j < lights.size(); ++j) {
      const QSizeF b = grown(*lights[j], side);
      const QPointF d = lights[i]->pos - lights[j]->pos;
      if (std::abs(d.x()) < (a.width() + b.width()) / 2 + gap && std::abs(d.y()) < (a.height() + b.height()) / 2 + gap)
        return true;
    }
  }
  return false;
}

}  // namespace

void roomyLights(const std::vector<KeyLayoutPtr>& cells, std::int64_t type) {
  std::vector<const KeyLayout*> lights;
  double most = 0;
  for (const KeyLayoutPtr& c : cells) {
    if (!c || c->type != type) continue;
    lights.push_back(c.get());
    most = std::max({most, c->size.x(), c->size.y()});
  }
  if (lights.empty() || most <= 0) return;
  // Lights already closer than their own size allows (or overlapping) stay as they are.
  double low = 0, high = 2 * most;
  if (!crowded(lights, high)) {
    low = high;
  } else {
    // Two 200-wide lights in a row, 315 apart: high starts at 400, 300 passes because 300 + 15 is
    // not below 315, 350 fails, and low ends at 300.
    while (high - low > 0.5) {
      const double mid = (low + high) / 2;
      (crowded(lights, mid) ? high : low) = mid;
    }
  }
  // Rounding down cannot crowd a side that passed. At 0, grown() returns the cell's own size.
  const double side = std::floor(low);
  for (const KeyLayoutPtr& c : cells) {
    if (!c || c->type != type) continue;
    const QSizeF s = grown(*c, side);
    c->size = QPointF(s.width(), s.height());
  }
}

}  // namespace quvo::app
