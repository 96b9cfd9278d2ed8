/*
 * Draws a check box as a switch, with the state, signals and keyboard handling left to QCheckBox.
 * Its size, painting and click area all come from the two track measures.
 */
#include "widgets/common/toggle_switch.h"

#include <QPainter>
#include <QPainterPath>

namespace quvo::app {

namespace {
constexpr int kTrackWidth = 44;
constexpr int kTrackHeight = 24;
}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QCheckBox(parent) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// 48 by 28: the track with 2 pixels on each side, where the focus outline is drawn.
QSize ToggleSwitch::sizeHint() const { return {kTrackWidth + 4, kTrackHeight + 4}; }

// The whole widget takes the click; the base class would accept only its own indicator and label
// area.
bool ToggleSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.38);
  const QPalette& colours = palette();
  const QRectF track(2, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
  const double radius = kTrackHeight / 2.0;
  const bool on = isChecked();
  // On: the track filled with the highlight and a knob in the highlighted text's colour. Off: an
  // outlined track and a smaller knob in the outline's colour.
  p.setPen(on ? Qt::NoPen : QPen(colours.color(QPalette::Mid), 2));
  p.setBrush(on ? colours.color(QPalette::Highlight) : colours.color(QPalette::Base));
  // Half of the 2-wide outline falls outside its path, so the off track is drawn 1 pixel smaller.
  p.drawRoundedRect(on ? track : track.adjusted(1, 1, -1, -1), radius, radius);
  const double knob = on ? radius - 4 : radius - 6;
  // The knob's centre is at x 34 when on (46 - 12) and 14 when off (2 + 12).
  const QPointF centre(on ? track.right() - radius : track.left() + radius, track.center().y());
  p.setPen(Qt::NoPen);
  p.setBrush(on ? colours.color(QPalette::HighlightedText) : colours.color(QPalette::Mid));
  p.drawEllipse(centre, knob, knob);
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colours.color(QPalette::Highlight), 1.5));
    p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
  }
}

}  // namespace quvo::app
