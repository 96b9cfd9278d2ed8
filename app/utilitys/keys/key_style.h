// The colours and borders of key cells, and the colour scheme they are made from.
#pragma once

#include <QColor>
#include <QPalette>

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

  static KeyboardKeyStyle fromTheme(const KeyboardTheme& theme);
  KeyboardKeyStyle copyWith(std::optional<QColor> disabledColor, std::optional<QColor> hoverColor,
                            std::optional<QColor> keyColor) const;
  bool operator==(const KeyboardKeyStyle&) const = default;
};

}  // namespace quvo::app
