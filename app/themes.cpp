#include "themes.h"

#include <QGuiApplication>

#include <optional>

#include "app_settings.h"

namespace quvo::app {

namespace {

std::optional<QColor>& primarySlot() {
  static std::optional<QColor> color;
  // The seed goes back to the default when the settings restore theirs.
  static const StateListenerPtr<std::int64_t> follower = AppSettings::restoredColorSeed().listen(
      [](const std::optional<std::int64_t>& seed) {
        if (seed) color = Themes::colorFromArgb(*seed);
      },
      false);
  return color;
}

QColor mix(const QColor& a, const QColor& b, double share_of_b) {
  auto channel = [&](int x, int y) { return static_cast<int>(x + (y - x) * share_of_b + 0.5); };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

Theme makeTheme(bool dark) {
  Theme theme;
  theme.dark = dark;
  theme.seed = Themes::primaryColor();
  const QColor seed = QColor(theme.seed.red(), theme.seed.green(), theme.seed.blue());
  const QColor surface = dark ? mix(QColor(0x1C, 0x1B, 0x1F), seed, 0.08) : mix(QColor(0xFF, 0xFB, 0xFE), seed, 0.05);
  const QColor raised = dark ? mix(surface, seed, 0.14) : mix(surface, seed, 0.10);
  const QColor text = dark ? QColor(0xE6, 0xE1, 0xE5) : QColor(0x1C, 0x1B, 0x1F);
  const QColor accent = dark ? mix(seed, QColor(Qt::white), 0.35) : seed;
  QPalette& p = theme.palette;
  p.setColor(QPalette::Window, surface);
  p.setColor(QPalette::Base, surface);
  p.setColor(QPalette::AlternateBase, raised);
  p.setColor(QPalette::Button, raised);
  p.setColor(QPalette::ToolTipBase, raised);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, mix(text, surface, 0.45));
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, dark ? QColor(0x1C, 0x1B, 0x1F) : QColor(Qt::white));
  p.setColor(QPalette::Link, accent);
  p.setColor(QPalette::Disabled, QPalette::Text, mix(text, surface, 0.6));
  p.setColor(QPalette::Disabled, QPalette::WindowText, mix(text, surface, 0.6));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, mix(text, surface, 0.6));
  return theme;
}

}  // namespace

QColor Themes::colorFromArgb(std::int64_t argb) {
  const auto v = static_cast<std::uint32_t>(argb);
  return QColor(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF),
                static_cast<int>((v >> 24) & 0xFF));
}

QColor Themes::primaryColor() {
  auto& color = primarySlot();
  if (!color) color = colorFromArgb(AppSettings::colorSeed);
  return *color;
}

void Themes::setPrimaryColor(const QColor& color) { primarySlot() = color; }
Theme Themes::lightMode() { return makeTheme(false); }
Theme Themes::darkMode() { return makeTheme(true); }

bool platformBrightnessIsDark() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

}  // namespace quvo::app
