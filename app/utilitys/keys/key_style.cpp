#include "utilitys/keys/key_style.h"

#include <QGuiApplication>

namespace quvo::app {

namespace {

QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t, a.greenF() * (1 - t) + b.greenF() * t,
                          a.blueF() * (1 - t) + b.blueF() * t, a.alphaF() * (1 - t) + b.alphaF() * t);
}

QColor withSaturation(const QColor& c, double saturation, double value) {
  return QColor::fromHsvF(c.hsvHueF() < 0 ? 0 : c.hsvHueF(), saturation, value, c.alphaF());
}

}  // namespace

KeyboardTheme KeyboardTheme::fromPalette(const QPalette& palette) {
  KeyboardTheme t;
  t.surface = palette.color(QPalette::Window);
  t.onSurface = palette.color(QPalette::WindowText);
  t.dark = t.surface.lightness() < 128;
  t.primary = palette.color(QPalette::Highlight);
  t.onPrimary = palette.color(QPalette::HighlightedText);
  // The secondary hue: the primary's, muted.
  t.secondary = withSaturation(t.primary, 0.25, t.dark ? 0.75 : 0.45);
  t.onSecondary = t.dark ? QColor(0x2A, 0x2A, 0x33) : QColor(Qt::white);
  t.primaryContainer = mix(t.primary, t.surface, t.dark ? 0.55 : 0.7);
  t.secondaryContainer = mix(t.secondary, t.surface, t.dark ? 0.7 : 0.8);
  t.error = t.dark ? QColor(0xF2, 0xB8, 0xB5) : QColor(0xB3, 0x26, 0x1E);
  return t;
}

KeyboardTheme KeyboardTheme::current() { return fromPalette(QGuiApplication::palette()); }

KeyboardKeyStyle KeyboardKeyStyle::fromTheme(const KeyboardTheme& theme) {
  KeyboardKeyStyle s;
  s.keyColor = theme.dark ? theme.onSecondary : theme.secondary;
  s.hoverColor = s.keyColor;
  s.hoverColor.setAlphaF(0.8);
  s.selectedColor = theme.dark ? theme.primaryContainer : theme.primary;
  // The scheme has no fixed primary tones: the primary ones stand in.
  s.pressedColor = theme.primary;
  s.pressedTextColor = theme.onPrimary;
  s.disabledColor = QColor(0xFF616161u);
  s.keyTextColor = s.hoverTextColor = s.selectedTextColor = s.disabledTextColor = s.reservedTextColor1 =
      s.reservedTextColor2 = QColor(Qt::white);
  return s;
}

KeyboardKeyStyle KeyboardKeyStyle::copyWith(std::optional<QColor> disabled, std::optional<QColor> hover,
                                            std::optional<QColor> key) const {
  KeyboardKeyStyle s = *this;
  if (key) s.keyColor = *key;
  if (hover) s.hoverColor = *hover;
  if (disabled) s.disabledColor = *disabled;
  s.keyTextColor = s.hoverTextColor = s.selectedTextColor = s.disabledTextColor = s.reservedTextColor1 =
      s.reservedTextColor2 = QColor(Qt::white);
  return s;
}

}  // namespace quvo::app
