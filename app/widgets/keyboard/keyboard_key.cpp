/*
 * Draws a single key cell as a plain widget and turns left presses on it into tap or double-tap
 * callbacks. Painting, sizing, hover and presses all read the holder's current value, and a
 * listener on the holder schedules a repaint when that value changes. While the holder is empty,
 * nothing is drawn and input is ignored.
 */
#include "widgets/keyboard/keyboard_key.h"

#include <QMouseEvent>
#include <QPainter>

#include "widgets/keyboard/key_painter.h"

namespace quvo::app {

KeyboardKey::KeyboardKey(KeyCellPtr cell, std::function<void(const KeyLayoutPtr&)> onTap,
                         std::function<void(const KeyLayoutPtr&)> onDoubleTap,
                         std::optional<KeyboardKeyStyle> keyStyle, QWidget* parent)
    : QWidget(parent), cell_(std::move(cell)), onTap_(std::move(onTap)), onDoubleTap_(std::move(onDoubleTap)),
      keyStyle_(std::move(keyStyle)) {
  setObjectName(QStringLiteral("KeyboardKey"));
  setAttribute(Qt::WA_Hover, true);
  // The lambda captures this, so the destructor must cancel it, or a holder that outlives the
  // widget would call into a destroyed object.
  listener_ = cell_->listen([this](const std::optional<KeyLayoutPtr>&) { update(); }, false);
  if (const KeyLayoutPtr c = layout(); c && c->selectable) setToolTip(c->tooltip.value_or(c->label));
}

KeyboardKey::~KeyboardKey() { cell_->cancel(listener_); }

QSize KeyboardKey::sizeHint() const {
  const KeyLayoutPtr c = layout();
  // Fractions are cut, not rounded: a width of 56.8 gives 56.
  return c ? QSize(int(c->size.x()), int(c->size.y())) : QSize(56, 56);
}

void KeyboardKey::paintEvent(QPaintEvent*) {
  const KeyLayoutPtr c = layout();
  if (!c) return;
  QPainter painter(this);
  const KeyboardTheme theme = KeyboardTheme::current();
  // A style made from the theme is made again from the theme in force: the tile follows a switch.
  const KeyboardKeyStyle style = (c->style ? *c->style : keyStyle_ ? *keyStyle_ : KeyboardKeyStyle::fromTheme(theme))
                                     .forTheme(theme);
  const QSizeF px(c->size.x(), c->size.y());
  const KeyPaintState state;
  const KeyCapLook look = keyCapLook(*c, state, style, theme);
  const KeyCapLayout placed = layoutKeyCap(c->label, c->overlays, px, look.bold);
  paintKeyCap(painter, *c, px, 1.0, state, look, keptClear(*c, placed));
  // The marks that cover the cell under the label, the others in their own rectangles.
  for (std::size_t i = 0; i < c->overlays.size(); ++i) {
    // placed.marks runs parallel to the overlays, so both loops walk the full list and skip by
    // place() to keep the index matched.
    if (c->overlays[i]->place() == MarkPlace::cover) c->overlays[i]->paint(painter, placed.marks[i], theme, look.colors);
  }
  paintKeyLabel(painter, look, placed);
  for (std::size_t i = 0; i < c->overlays.size(); ++i) {
    if (c->overlays[i]->place() != MarkPlace::cover) c->overlays[i]->paint(painter, placed.marks[i], theme, look.colors);
  }
}

void KeyboardKey::enterEvent(QEnterEvent*) {
  if (const KeyLayoutPtr c = layout(); c && c->selectable) {
    c->hovered = true;
    update();
  }
}

void KeyboardKey::leaveEvent(QEvent*) {
  // Unlike entering, leaving ignores selectable, so a cell that became unselectable under the
  // pointer still loses its hover.
  if (const KeyLayoutPtr c = layout()) {
    c->hovered = false;
    update();
  }
}

void KeyboardKey::mousePressEvent(QMouseEvent* event) {
  const KeyLayoutPtr c = layout();
  if (!c || !c->selectable || event->button() != Qt::LeftButton) return;
  // A press counted as a double click never falls back to onTap_, even without a double-tap
  // callback.
  if (KeyClickRecord::click(c)) {
    if (onDoubleTap_) onDoubleTap_(c);
  } else if (onTap_) {
    onTap_(c);
  }
}

}  // namespace quvo::app
