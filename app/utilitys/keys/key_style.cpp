#include "utilitys/keys/key_style.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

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
// The width of the rings of a selected and a hovered cap.
constexpr double kStateRing = 2;
// How much deeper than the primary a pressed cap is where the primary is the selected colour.
constexpr int kPressedDepth = 170;
const QColor kBlack(Qt::black);
const QColor kDarkInk(0x1C, 0x1B, 0x1F);

double luminanceOf(const QColor& c) {
  // Contrast against black is (L + 0.05) / 0.05.
  return contrastRatio(opaque(c), kBlack) * 0.05 - 0.05;
}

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
  // The container of the primary hue: a light tint of it in the light theme; in the dark theme a
  // deep tone of the same hue at full strength, which a selected key takes, and which stands out of
  // the dark caps around it (a mix toward the dark surface would be lost among them).
  t.primaryContainer = t.dark ? QColor::fromHslF(std::max<float>(0, t.primary.hslHueF()), 0.9f, 0.3f)
                              : mix(t.primary, t.surface, 0.7);
  // The container of the secondary hue, on which the keyboard's caps stand (the plate): lighter
  // where the caps (on-secondary in the dark theme, secondary in the light one) need it to stand
  // out of it.
  const QColor caps = t.dark ? t.onSecondary : t.secondary;
  t.secondaryContainer = untilContrast(mix(t.secondary, t.surface, t.dark ? 0.7 : 0.8), caps, kCapPlateContrast + 0.2, kWhite);
  t.error = t.dark ? QColor(0xF2, 0xB8, 0xB5) : QColor(0xB3, 0x26, 0x1E);
  return t;
}

KeyboardTheme KeyboardTheme::current() {
  // Asked at every paint of the live displays: made again only when the palette changed.
  static std::optional<std::pair<qint64, KeyboardTheme>> made;
  const QPalette palette = QGuiApplication::palette();
  if (!made || made->first != palette.cacheKey()) made.emplace(palette.cacheKey(), fromPalette(palette));
  return made->second;
}

QColor KeyboardTheme::plate() const { return secondaryContainer; }

namespace {
double tertiaryHue(const QColor& primary) {
  const double hue = std::max<double>(0, primary.hslHueF());
  return std::fmod(hue + 60.0 / 360.0, 1.0);
}
}  // namespace

QColor KeyboardTheme::tertiaryFixedDim() const { return QColor::fromHslF(tertiaryHue(primary), 0.45, 0.78); }

QColor KeyboardTheme::onTertiaryFixedVariant() const { return QColor::fromHslF(tertiaryHue(primary), 0.5, 0.3); }

QColor KeyboardTheme::tertiaryContainer() const {
  return dark ? QColor::fromHslF(tertiaryHue(primary), 0.45, 0.28) : QColor::fromHslF(tertiaryHue(primary), 0.6, 0.88);
}

QColor KeyboardTheme::onPrimaryContainer() const { return dark ? primary.lighter(160) : primary.darker(220); }

QColor KeyboardTheme::onInverseSurface() const { return mix(surface, onSurface, 0.08); }

QColor KeyboardTheme::fieldOutline() const { return dark ? onSurface : QColor(Qt::black); }

KeyboardKeyStyle KeyboardKeyStyle::fromTheme(const KeyboardTheme& theme) {
  KeyboardKeyStyle s;
  s.keyColor = theme.dark ? theme.onSecondary : theme.secondary;
  s.hoverColor = s.keyColor;
  s.hoverColor.setAlphaF(0.8);
  s.selectedColor = theme.dark ? theme.primaryContainer : theme.primary;
  // The scheme has no fixed primary tones: the primary ones stand in. Where that is the selected
  // colour too (the light theme), a key held on the device would look selected: it takes a deeper
  // shade of the primary instead.
  s.pressedColor = theme.primary;
  s.pressedTextColor = theme.onPrimary;
  if (s.pressedColor == s.selectedColor) s.pressedColor = theme.primary.darker(kPressedDepth);
  s.disabledColor = QColor(0xFF616161u);
  // The colours alone leave some states close (a hovered cap is its idle colour at 0.8 over the
  // plate; a selected cap and an advanced key's are both of the primary hue): a selected cap wears
  // a ring in the text colour, a hovered one a ring in the primary colour.
  s.selectedBorder = KeyBorder{opaque(theme.onSurface), kStateRing};
  s.hoverBorder = KeyBorder{opaque(theme.primary), kStateRing};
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

QColor underInk(const QColor& color, const KeyCapColors& cap) {
  const QColor shown = opaque(mix(opaque(cap.fill), opaque(color), color.alphaF()));
  const QColor away = luminanceOf(cap.ink) > 0.18 ? kBlack : kWhite;
  for (int step = 0; step <= 40; ++step) {
    const QColor tried = opaque(mix(shown, away, step / 40.0));
    if (contrastRatio(tried, cap.ink) >= kLabelContrast &&
        (!cap.plate.isValid() || contrastRatio(tried, cap.plate) >= kCapPlateContrast)) {
      return tried;
    }
  }
  return cap.fill;
}

KeyCapColors keyCapColors(const QColor& wanted, const std::optional<QColor>& plate, bool greyed,
                          const KeyboardTheme& theme) {
  KeyCapColors out;
  QColor fill = wanted;
  if (plate) {
    // What a translucent fill shows over the plate, then moved away from the plate on the side it
    // lies (a light accent lighter, a dark cap darker), or the other side where that is too close.
    const QColor under = opaque(*plate);
    fill = opaque(mix(under, opaque(wanted), wanted.alphaF()));
    const bool lighter = luminanceOf(fill) > luminanceOf(under);
    QColor moved = untilContrast(fill, under, kCapPlateContrast, lighter ? kWhite : kBlack);
    if (contrastRatio(moved, under) < kCapPlateContrast) moved = untilContrast(fill, under, kCapPlateContrast, lighter ? kBlack : kWhite);
    fill = moved;
  }
  out.fill = opaque(fill);
  if (plate) out.plate = opaque(*plate);
  // White where it reads well, else near black where that reads better; a fill too close to its
  // ink moves away from it, as far as the plate lets it.
  const double onWhite = contrastRatio(kWhite, out.fill), onDark = contrastRatio(kDarkInk, out.fill);
  const QColor ink = onWhite >= 3.5 || onWhite >= onDark ? kWhite : kDarkInk;
  if (contrastRatio(ink, out.fill) < kLabelContrast) {
    const QColor clearer = untilContrast(out.fill, ink, kLabelContrast, ink == kWhite ? kBlack : kWhite);
    if (!plate || contrastRatio(clearer, opaque(*plate)) >= kCapPlateContrast) out.fill = clearer;
  }
  out.ink = ink;
  if (greyed) {
    // Dimmer, toward the fill, and still legible.
    const QColor dim = opaque(mix(out.ink, out.fill, 0.45));
    out.ink = untilContrast(dim, out.fill, kLabelContrast, out.ink);
  }
  // The error colour reads on no cap colour that the label's ink reads on as well (a red on a
  // mid-dark cap): such a mark stands on a chip of the surface colour, on which it is kept legible.
  out.errorBack = opaque(theme.surface);
  out.error = untilContrast(theme.error, out.errorBack, kErrorMarkContrast,
                            luminanceOf(out.errorBack) > 0.18 ? kBlack : kWhite);
  return out;
}

}  // namespace quvo::app
