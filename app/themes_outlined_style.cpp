#include "themes_outlined_style.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include <functional>

namespace quvo::app {

namespace {

// An outline one pixel wide on the pixel grid of the base style's frames; mitred, so the corners
// of a rectangle are whole pixels.
void strokeOutline(QPainter* painter, const QColor& colour, const std::function<void(QPainter*)>& draw) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  draw(painter);
  painter->restore();
}

bool focused(const QStyleOption* option) { return option->state & QStyle::State_HasFocus; }
// A box or a round button shows the focus in its outline only when the keyboard moved it there.
bool keyboardFocused(const QStyleOption* option) {
  return focused(option) && (option->state & QStyle::State_KeyboardFocusChange);
}

}  // namespace

QColor OutlinedStyle::outline(const QPalette& palette, bool hasFocus) {
  return palette.color(hasFocus ? QPalette::Highlight : QPalette::Mid);
}

void OutlinedStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  const QRect r = option->rect;
  switch (element) {
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck: {
      // The box's edge is the outer ring of pixels of its rectangle: whole pixels, no smoothing.
      const QColor colour = outline(option->palette, keyboardFocused(option));
      painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), colour);
      painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colour);
      painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), colour);
      painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), colour);
      break;
    }
    case PE_IndicatorRadioButton:
      strokeOutline(painter, outline(option->palette, keyboardFocused(option)), [&](QPainter* p) {
        const QPointF centre = QPointF(r.center()) + QPointF(1, 1);
        const qreal radius = (r.width() + (r.width() + 1) % 2) / 2.0 - 1;
        QPainterPath circle;
        circle.addEllipse(centre, radius, radius);
        p->drawPath(circle);
      });
      break;
    case PE_FrameLineEdit:
      strokeOutline(painter, outline(option->palette, focused(option)), [&](QPainter* p) {
        p->translate(0.5, 0.5);
        p->drawRoundedRect(r.adjusted(0, 0, -1, -1), 2, 2);
      });
      break;
    case PE_PanelButtonCommand:
      // The field of a combo box that is not editable is drawn as a button.
      if (qobject_cast<const QComboBox*>(widget) != nullptr) {
        strokeOutline(painter, outline(option->palette, focused(option)), [&](QPainter* p) {
          p->translate(0.5, -0.5);
          p->drawRoundedRect(r.adjusted(0, 1, -1, 0), 2, 2);
        });
      }
      break;
    default: break;
  }
}

void OutlinedStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                       const QWidget* widget) const {
  QProxyStyle::drawComplexControl(control, option, painter, widget);
  if (control != CC_SpinBox) return;
  const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
  if (spin == nullptr || !spin->frame) return;
  strokeOutline(painter, outline(option->palette, focused(option)), [&](QPainter* p) {
    p->translate(0.5, 0.5);
    p->drawRoundedRect(option->rect.adjusted(0, 0, -1, -1), 2, 2);
  });
}

int OutlinedStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const {
  if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void useOutlinedStyle() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  if (qobject_cast<OutlinedStyle*>(QApplication::style()) != nullptr) return;
  // Over Fusion, which draws every control in the palette's colours (a platform's native style may
  // keep its own), and whose frames the outlines are drawn on.
  QApplication::setStyle(new OutlinedStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
}

}  // namespace quvo::app
