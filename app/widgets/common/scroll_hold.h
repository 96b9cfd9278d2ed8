#pragma once

#include <functional>

class QScrollBar;

namespace quvo::app {

// Keeps `bar` at `wanted()`, clamped to its range, now and whenever its range changes (a view built
// anew grows as it is laid out, and again when the window changes size), until the user scrolls it.
// A page rebuilt in place of another shows the place the user had scrolled to this way.
void holdScroll(QScrollBar* bar, std::function<int()> wanted);

}  // namespace quvo::app
