#include "widgets/common/scroll_hold.h"

#include <QScrollBar>

#include <algorithm>

namespace quvo::app {

void holdScroll(QScrollBar* bar, std::function<int()> wanted) {
  // The hold lives as long as its connections: it goes with the bar, or at the user's first scroll.
  auto* hold = new QObject(bar);
  const auto apply = [bar, wanted = std::move(wanted)] {
    bar->setValue(std::clamp(wanted(), bar->minimum(), bar->maximum()));
  };
  QObject::connect(bar, &QScrollBar::rangeChanged, hold, apply);
  QObject::connect(bar, &QScrollBar::actionTriggered, hold, [hold] { hold->deleteLater(); });
  apply();
}

}  // namespace quvo::app
