#include "utilitys/keys/key_style.h"

#include <QGuiApplication>

#include "themes_apply.h"

namespace quvo::app {

namespace {

QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t, a.greenF() * (1 - t) + b.greenF() * t,
                          a.blueF() * (1 - t) + b.blueF() * t, a.alphaF() * (1 - t) + b.alphaF() * t);
}

QColor withSaturation(const QColor& c, double saturation, double value) {
  return QColor::fromHsvF(c.hsvHueF() < 0 ? 0 : c.hsvHueF(), saturation, value, c.alphaF());
}

QColor opaque(QColor c) {
  c.setAlphaF(1.0);
  return c;
}

// `color` moved step by step toward `toward` until it keeps `ratio` against `against` (`toward`
// itself when no step does).
QColor untilContrast(const QColor& color, const QColor& against, double ratio, const QColor& toward) {
  for (int step = 0; step <= 40; ++step) {
    const QColor tried = opaque(mix(color, toward, step / 40.0));
    if (contrastRatio(tried, against) >= ratio) return tried;
  }
  return opaque(toward);
}

const QColor kWhite(Qt::white);
const QColor kBlack(Qt::black);
const QColor kDarkInk(0x1C, 0x1B, 0x1F);

double luminanceOf(const QColor& c) {
  // Contrast against black is (L + 0.05) / 0.05.
  return contrastRatio(opaque(c), kBlack) * 0.05 - 0.05;
}

// The caps of the dark theme: the secondary hue, dark enough for a white label.
QColor darkKeyColor(const KeyboardTheme& theme) { return untilContrast(theme.secondary, kWhite, 4.0, kBlack); }

const KeyboardKeyStyle::Recipe& fromThemeRecipe() {
  static const KeyboardKeyStyle::Recipe recipe = [](const KeyboardTheme& t) { return KeyboardKeyStyle::fromTheme(t); };
  return recipe;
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

QColor KeyboardTheme::plate() const {
  // Light: the secondary container, light enough for the dark caps. Dark: a shade of the page,
  // dark enough for the caps that stand on it.
  if (!dark) return untilContrast(secondaryContainer, secondary, kCapPlateContrast + 0.2, kWhite);
  return untilContrast(mix(secondary, surface, 0.88), darkKeyColor(*this), kCapPlateContrast + 0.2, kBlack);
}

KeyboardKeyStyle KeyboardKeyStyle::fromTheme(const KeyboardTheme& theme) {
  KeyboardKeyStyle s;
  // The caps stand out of the plate: darker than the light plate, lighter than the dark one.
  s.keyColor = theme.dark ? darkKeyColor(theme) : theme.secondary;
  s.hoverColor = s.keyColor;
  s.hoverColor.setAlphaF(0.8);
  // A selected cap is the accent: on the dark plate the light accent, not a dark container.
  s.selectedColor = theme.primary;
  // The scheme has no fixed primary tones: the primary ones stand in.
  s.pressedColor = theme.primary;
  s.pressedTextColor = theme.onPrimary;
  s.disabledColor = QColor(0xFF616161u);
  s.keyTextColor = s.hoverTextColor = s.selectedTextColor = s.disabledTextColor = s.reservedTextColor1 =
      s.reservedTextColor2 = QColor(Qt::white);
  s.recipe_ = std::shared_ptr<const Recipe>(std::shared_ptr<const Recipe>{}, &fromThemeRecipe());
  s.madeFrom_ = fingerprint(theme);
  return s;
}

std::array<QRgb, 4> KeyboardKeyStyle::fingerprint(const KeyboardTheme& theme) {
  return {theme.surface.rgba(), theme.onSurface.rgba(), theme.primary.rgba(), theme.onPrimary.rgba()};
}

KeyboardKeyStyle KeyboardKeyStyle::themed(const KeyboardTheme& theme, Recipe recipe) {
  if (!recipe) return fromTheme(theme);
  KeyboardKeyStyle s = recipe(theme);
  s.recipe_ = std::make_shared<const Recipe>(std::move(recipe));
  s.madeFrom_ = fingerprint(theme);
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
  s.recipe_.reset();
  return s;
}

KeyboardKeyStyle KeyboardKeyStyle::forTheme(const KeyboardTheme& theme) const {
  if (!recipe_ || !*recipe_ || madeFrom_ == fingerprint(theme)) return *this;
  KeyboardKeyStyle s = (*recipe_)(theme);
  s.recipe_ = recipe_;
  s.madeFrom_ = fingerprint(theme);
  return s;
}

bool KeyboardKeyStyle::operator==(const KeyboardKeyStyle& o) const {
  return keyColor == o.keyColor && hoverColor == o.hoverColor && selectedColor == o.selectedColor &&
         keyTextColor == o.keyTextColor && hoverTextColor == o.hoverTextColor &&
         selectedTextColor == o.selectedTextColor && pressedColor == o.pressedColor &&
         pressedTextColor == o.pressedTextColor && disabledColor == o.disabledColor &&
         disabledTextColor == o.disabledTextColor && reservedTextColor1 == o.reservedTextColor1 &&
         reservedTextColor2 == o.reservedTextColor2 && keyBorder == o.keyBorder && hoverBorder == o.hoverBorder &&
         selectedBorder == o.selectedBorder && disabledBorder == o.disabledBorder;
}

QColor underInk(const QColor& color, const QColor& under, const QColor& ink, double ratio) {
  const QColor shown = opaque(mix(opaque(under), opaque(color), color.alphaF()));
  return untilContrast(shown, ink, ratio, luminanceOf(ink) > 0.18 ? kBlack : kWhite);
}

KeyCapColors keyCapColors(const QColor& wanted, const std::optional<QColor>& plate, bool greyed,
                          const KeyboardTheme& theme) {
  KeyCapColors out;
  QColor fill = wanted;
  if (plate) {
    // What a translucent fill shows over the plate, then moved away from the plate: darker on a
    // light plate, lighter on a dark one.
    const QColor under = opaque(*plate);
    fill = opaque(mix(under, opaque(wanted), wanted.alphaF()));
    const QColor away = luminanceOf(under) > 0.18 ? kBlack : kWhite;
    fill = untilContrast(fill, under, kCapPlateContrast, away);
  }
  out.fill = opaque(fill);
  // White where it reads well, else near black where that reads better.
  const double onWhite = contrastRatio(kWhite, out.fill), onDark = contrastRatio(kDarkInk, out.fill);
  const QColor ink = onWhite >= 3.5 || onWhite >= onDark ? kWhite : kDarkInk;
  out.ink = contrastRatio(ink, out.fill) >= kLabelContrast ? ink
                                                           : untilContrast(ink, out.fill, kLabelContrast,
                                                                           ink == kWhite ? kWhite : kBlack);
  if (greyed) {
    // Dimmer, toward the fill, and still legible.
    const QColor dim = opaque(mix(out.ink, out.fill, 0.45));
    out.ink = untilContrast(dim, out.fill, kLabelContrast, out.ink);
  }
  out.error = untilContrast(theme.error, out.fill, kMarkContrast, ink == kWhite ? kWhite : kBlack);
  return out;
}

}  // namespace quvo::app
