// The application's two themes, made from one seed colour.
#pragma once

#include <QColor>
#include <QPalette>

#include <cstdint>

namespace quvo::app {

// A theme: its colour set, made from the seed colour.
struct Theme {
  bool dark = false;
  QColor seed;
  QPalette palette;
  bool operator==(const Theme& other) const { return dark == other.dark && seed == other.seed; }
};

class Themes {
 public:
  // The seed of both themes; first made from AppSettings::colorSeed, and set back to the default
  // seed whenever the settings restore their defaults.
  static QColor primaryColor();
  static void setPrimaryColor(const QColor& color);
  // Built anew on each read, so they follow the current seed.
  static Theme lightMode();
  static Theme darkMode();
  // ARGB: alpha bits 31-24, red 23-16, green 15-8, blue 7-0.
  static QColor colorFromArgb(std::int64_t argb);
};

// Whether the platform's brightness (the toolkit's palette) is dark.
bool platformBrightnessIsDark();

}  // namespace quvo::app
