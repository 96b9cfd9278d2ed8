// The application's style: Fusion, with the outline of a check box, a radio button and a field
// (line edit, spin box, combo box) drawn in the palette's Mid colour, which every theme keeps
// readable against its backgrounds (Fusion darkens the window colour, which gives no outline at
// all on a dark window). A password field hides each character behind a bullet "•".
#pragma once

#include <QProxyStyle>

namespace quvo::app {

class OutlinedStyle : public QProxyStyle {
  Q_OBJECT

 public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;

  // The outline of a control in `palette`; the Highlight colour while it has the focus.
  static QColor outline(const QPalette& palette, bool focused);
};

// Puts OutlinedStyle in force for the application once.
void useOutlinedStyle();

}  // namespace quvo::app
