// The colours and borders of key cells, and the colour scheme they are made from.
#pragma once

#include <QColor>
#include <QPalette>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace quvo::app {

// The scheme colours the key drawings use, derived from the application's palette.
struct KeyboardTheme {
  bool dark = false;
  QColor primary, onPrimary, primaryContainer, secondary, onSecondary, secondaryContainer, surface,
      onSurface, error;

  static KeyboardTheme fromPalette(const QPalette& palette);
  // The palette of the running application.
  static KeyboardTheme current();
  // The colour of the plate under the cells: the secondary container, 3:1 apart from the caps the
  // theme's styles ask for.
  QColor plate() const;
  // The fixed tones of the tertiary hue (the primary's turned by 60 degrees), the same in both
  // themes: its dim fixed tone and the variant of the text on a fixed tone.
  QColor tertiaryFixedDim() const;
  QColor onTertiaryFixedVariant() const;
  // The container of the tertiary hue: a light tone of it in the light theme, a deep one in the dark.
  QColor tertiaryContainer() const;
  // Two roles the scheme does not carry: the text colour on a primary container (a deep shade of
  // the primary colour, a light tint of it in the dark theme), and that on an inverse surface
  // (the surface's own tone, a step toward its text).
  QColor onPrimaryContainer() const;
  QColor onInverseSurface() const;
  // The idle outline of an input field: black, and on the dark theme its counterpart, the
  // surface's text colour.
  QColor fieldOutline() const;
};

struct KeyBorder {
  QColor color = Qt::transparent;
  double width = 0;
  bool operator==(const KeyBorder&) const = default;
};

struct KeyboardKeyStyle {
  QColor keyColor, hoverColor, selectedColor, keyTextColor, hoverTextColor, selectedTextColor, pressedColor,
      pressedTextColor, disabledColor, disabledTextColor, reservedTextColor1, reservedTextColor2;
  KeyBorder keyBorder, hoverBorder, selectedBorder, disabledBorder;

  using Recipe = std::function<KeyboardKeyStyle(const KeyboardTheme&)>;

  static KeyboardKeyStyle fromTheme(const KeyboardTheme& theme);
  // The style `recipe` makes of `theme`; a view made it again from the new theme on a theme switch
  // (forTheme).
  static KeyboardKeyStyle themed(const KeyboardTheme& theme, Recipe recipe);
  // A copy with the given colours: fixed colours, which a theme switch leaves as they are.
  KeyboardKeyStyle copyWith(std::optional<QColor> disabledColor, std::optional<QColor> hoverColor,
                            std::optional<QColor> keyColor) const;
  // This style for `theme`: made again when it was made from a theme (fromTheme, themed), else
  // itself.
  KeyboardKeyStyle forTheme(const KeyboardTheme& theme) const;
  bool followsTheme() const { return recipe_ != nullptr; }
  // The colours and borders (not how the style was made).
  bool operator==(const KeyboardKeyStyle& other) const;

 private:
  // The theme the style was made from (a few of its colours), so that forTheme makes it again only
  // for another theme.
  static std::array<QRgb, 4> fingerprint(const KeyboardTheme& theme);
  std::shared_ptr<const Recipe> recipe_;
  std::array<QRgb, 4> madeFrom_{};
};

// The colours a cap is drawn with. The label and the marks read on the fill, and the fill on the
// plate, whatever colour the cell's style asks for: a fill too close to the plate moves away from
// it, and the ink is white unless a near-black one reads better.
struct KeyCapColors {
  QColor fill;   // opaque
  QColor ink;    // the label and the marks drawn in the ink colour
  QColor error;      // a mark drawn in the theme's error colour,
  QColor errorBack;  // on a chip of this colour, on which it keeps kErrorMarkContrast
  QColor plate;  // the plate the cap stands on; invalid for a cap on the page
  bool operator==(const KeyCapColors&) const = default;
};

// The least contrast of a cap against its plate, and of its label against the cap (above the 4.5
// of body text: the smoothed edges of a small label's thin strokes read less); a cap that cannot be
// picked has a dimmer label where its ink stands out more than kLabelContrast, down to that. Marks
// in the error colour keep kMarkContrast on the cap, and kErrorMarkContrast on their chip.
inline constexpr double kCapPlateContrast = 3.2;
inline constexpr double kLabelContrast = 5.0;
inline constexpr double kMarkContrast = 3.5;
inline constexpr double kErrorMarkContrast = 4.5;

// `color` drawn at its own alpha over the cap, moved away from the cap's ink until the ink keeps
// kLabelContrast on it and it keeps kCapPlateContrast on the plate: a fill that the label is drawn
// over (a live travel bar under the label of its cap).
QColor underInk(const QColor& color, const KeyCapColors& cap);

// `fill` (drawn at its own alpha over `plate`) as a cap on `plate`; without a plate (a cap on the
// page) the fill is kept and only the ink is chosen.
KeyCapColors keyCapColors(const QColor& fill, const std::optional<QColor>& plate, bool greyed,
                          const KeyboardTheme& theme);

}  // namespace quvo::app
