/*
 * Draws a vertical slider with two labelled thumbs and ties it to a pair of levels in an analog
 * key record. A press picks a thumb and keeps the pointer position and value it began with; later
 * moves go through dragStep(), which yields the pair to show and whether to report it. A reported
 * pair is written to the record, the caller's callback runs, and reload() feeds the record's pair
 * back into the slider. Palette changes arrive through setColors(), refresh notifications through
 * reload().
 */
#include "widgets/configuration/trigger_options/draggable_levels.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

#include "utilitys/keys/key_style.h"
#include "widgets/common/palette_follow.h"

namespace quvo::app {

namespace {
constexpr double kTopMargin = 20, kTrackInset = 16, kTrackWidth = 10, kTrackLeft = 2, kThumbLeft = 6, kLine = 24;
}  // namespace

QFont AdvancedRangeSlider::labelFont() const {
  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 0.9);
  return f;
}

// The line with a pixel of air and one of outline above and below: no descender meets the frame.
double AdvancedRangeSlider::labelHeight() const { return QFontMetricsF(labelFont()).height() + 4; }

QSizeF AdvancedRangeSlider::labelBox(const QString& text) const {
  // The text padded 1 on either side, as high as a label's row.
  return {QFontMetricsF(labelFont()).horizontalAdvance(text) + 2 + 2, labelHeight()};
}

int AdvancedRangeSlider::labelsWidth() const {
  const double widest = std::max(labelBox(startLabel_).width(), labelBox(endLabel_).width());
  return int(std::ceil(kThumbLeft + kLine + widest + 1));
}

AdvancedRangeSlider::AdvancedRangeSlider(double max, QColor lowerColor, QColor upperColor, QColor rangeColor,
                                         LevelPair values, QString startLabel, QString endLabel, PairCallback onChanged,
                                         PairCallback onChangeEnd, QWidget* parent)
    : QWidget(parent),
      max_(max),
      lowerColor_(lowerColor),
      upperColor_(upperColor),
      rangeColor_(rangeColor),
      values_(values),
      startLabel_(std::move(startLabel)),
      endLabel_(std::move(endLabel)),
      onChanged_(std::move(onChanged)),
      onChangeEnd_(std::move(onChangeEnd)) {
  setObjectName(QStringLiteral("AdvancedRangeSlider"));
}

// Neither orders nor clamps the pair and calls no callback, so the owner can use it inside
// onChanged_ without starting another round.
void AdvancedRangeSlider::setValues(LevelPair values, double max) {
  values_ = values;
  max_ = max;
  update();
}

// At least 1, so a widget lower than its margins does not turn the track upside down.
double AdvancedRangeSlider::trackLength() const { return std::max(1.0, height() - kTopMargin - kTrackInset); }

double AdvancedRangeSlider::levelY(double value) const {
  // Values outside 0..max_ land on the track's ends, and a max_ of 0 puts all levels at the top
  // instead of dividing by zero. With height 200 and max_ 10000, 5000 gives 20 + 8 + 0.5 * 164 =
  // 110.
  const double fraction = max_ > 0 ? std::clamp(value / max_, 0.0, 1.0) : 0.0;
  return kTopMargin + kTrackInset / 2 + fraction * trackLength();
}

QRectF AdvancedRangeSlider::thumbRect(Thumb thumb) const {
  // The start label sits just above its level, the end label just below.
  const double y = levelY(thumb == Thumb::start ? values_.first : values_.second);
  const double h = labelHeight();
  // At height 200 a start level of 0 has y 28, so a row higher than 18 would begin above the
  // widget without the clamp. The inner std::max keeps the clamp's upper bound from falling below
  // its lower one.
  const double top = thumb == Thumb::start ? y - 10 - h : y + 10;
  // Within the box: a level at either end of the travel keeps its label in sight.
  return QRectF(kThumbLeft, std::clamp(top, 0.0, std::max(0.0, height() - h)), width() - kThumbLeft, h);
}

void AdvancedRangeSlider::setColors(QColor lowerColor, QColor upperColor, QColor rangeColor) {
  lowerColor_ = lowerColor;
  upperColor_ = upperColor;
  rangeColor_ = rangeColor;
  update();
}

void AdvancedRangeSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KeyboardTheme theme = KeyboardTheme::current();
  const double top = levelY(0), bottom = levelY(max_);
  const QRectF track(kTrackLeft, top, kTrackWidth, bottom - top);
  QPainterPath clip;
  clip.addRoundedRect(track, 5, 5);
  p.save();
  p.setClipPath(clip);
  // The pair may come in reverse order, as levelsPair() does not sort the rapid trigger press and
  // release levels; e is then raised to s and the middle band is empty.
  const double s = levelY(values_.first), e = std::max(s, levelY(values_.second));
  p.fillRect(QRectF(track.left(), top, kTrackWidth, s - top), lowerColor_);
  p.fillRect(QRectF(track.left(), s, kTrackWidth, e - s), rangeColor_);
  p.fillRect(QRectF(track.left(), e, kTrackWidth, bottom - e), upperColor_);
  // Lifts the clip, which would otherwise cut off the labels beside the track.
  p.restore();
  p.setPen(QPen(Qt::gray, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(track, 8, 8);
  p.setFont(labelFont());
  for (Thumb thumb : {Thumb::start, Thumb::end}) {
    const bool start = thumb == Thumb::start;
    const double y = levelY(start ? values_.first : values_.second);
    // Taken from the clamped row: near the ends of the travel the leader line slants to the label
    // while its left part stays on the level.
    const double labelY = thumbRect(thumb).center().y();
    p.setPen(QPen(start ? Qt::red : Qt::green, 1));
    const double x0 = kThumbLeft;
    p.drawPolyline(QPolygonF({QPointF(x0, y), QPointF(x0 + 12, y), QPointF(x0 + 18, labelY), QPointF(x0 + kLine, labelY)}));
    const QString text = start ? startLabel_ : endLabel_;
    // The bubble holds its whole text: the box is made wide enough for it (labelsWidth).
    const QSizeF size = labelBox(text);
    const QRectF box(x0 + kLine, labelY - size.height() / 2, size.width(), size.height());
    p.setPen(QPen(theme.onSurface, 1));
    p.drawRoundedRect(box, 4, 4);
    p.drawText(box, Qt::AlignCenter, text);
  }
}

void AdvancedRangeSlider::mousePressEvent(QMouseEvent* event) {
  // The end thumb is tested first and also wins a tie in distance, so a press between the labels
  // of two equal levels takes the end one.
  const QPointF at = event->position();
  // The thumb whose row was hit, else the one whose level lies nearer.
  if (thumbRect(Thumb::end).contains(at)) dragging_ = Thumb::end;
  else if (thumbRect(Thumb::start).contains(at)) dragging_ = Thumb::start;
  else dragging_ = std::abs(at.y() - levelY(values_.first)) < std::abs(at.y() - levelY(values_.second)) ? Thumb::start : Thumb::end;
  dragOrigin_ = at.y();
  // Kept for the whole drag: each move is computed from this value and the press position, so the
  // rounding to 100 µm does not add up from move to move.
  dragStartValue_ = *dragging_ == Thumb::start ? values_.first : values_.second;
  moved_ = false;
  event->accept();
}

void AdvancedRangeSlider::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  // A pointer held still within a pixel is still a click.
  constexpr double kSlop = 1;
  if (!moved_ && std::abs(event->position().y() - dragOrigin_) <= kSlop) return;
  moved_ = true;
  const DragStep step = dragStep(*dragging_, dragStartValue_, event->position().y() - dragOrigin_, height(), max_, values_);
  // Set before the callback, which may itself replace values_ through setValues(); the pair is
  // passed to it by value.
  values_ = step.shown;
  if (step.report && onChanged_) onChanged_(values_);
  update();
}

void AdvancedRangeSlider::mouseReleaseEvent(QMouseEvent*) {
  if (!dragging_) return;
  // Cleared before the callback runs. After a real move onChangeEnd_ is called even if the last
  // step was not reported through onChanged_.
  dragging_.reset();
  if (moved_ && onChangeEnd_) onChangeEnd_(values_);
  moved_ = false;
}

DraggableLevels::DraggableLevels(AnalogKeyInfo2 keyInfo, DraggableLevelsType type, std::function<void()> onChanged,
                                 std::function<void()> onChangeEnd, StateData<int>* refresh, QWidget* parent)
    : QWidget(parent), keyInfo_(std::move(keyInfo)), type_(type), refresh_(refresh) {
  setObjectName(QStringLiteral("DraggableLevels"));
  const DraggableLevelsRow& row = draggableLevelsRow(type);
  setFixedHeight(row.height);
  // The track's colours in the theme in force (made again after a theme switch).
  const auto colours = [type] {
    const KeyboardTheme theme = KeyboardTheme::current();
    // The fixed tertiary tones: the track's ends are the same in both themes.
    const QColor none = Qt::transparent, outer = theme.onTertiaryFixedVariant(), inner = theme.tertiaryFixedDim();
    // In the order setColors() takes them; a transparent entry leaves its part of the track
    // uncoloured.
    std::array<QColor, 3> lowerUpperRange{none, none, none};
    switch (type) {
      case DraggableLevelsType::pressRelease: lowerUpperRange = {outer, inner, none}; break;
      case DraggableLevelsType::rapidTriggerBound: lowerUpperRange = {none, none, theme.primary}; break;
      case DraggableLevelsType::rapidTriggerPressRelease: lowerUpperRange = {outer, none, inner}; break;
    }
    return lowerUpperRange;
  };
  const auto [lower, upper, range] = colours();
  slider_ = new AdvancedRangeSlider(
      levelsMax(keyInfo_), lower, upper, range, levelsPair(keyInfo_, type), row.startLabel, row.endLabel,
      [this, onChanged = std::move(onChanged)](LevelPair pair) {
        // Written first so that onChanged runs with the record already updated. The reload then
        // shows the record's own values: a rapid trigger press level dragged to 0 is written as
        // 100, not 0.
        writeLevels(keyInfo_, type_, pair);
        if (onChanged) onChanged();
        reload();
      },
      [onChangeEnd = std::move(onChangeEnd)](LevelPair) {
        if (onChangeEnd) onChangeEnd();
      },
      this);
  // The given width, or more where a label of this font needs it.
  setFixedWidth(std::max(row.width, slider_->labelsWidth()));
  slider_->setGeometry(0, 0, width(), row.height);
  followPalette(slider_, [this, colours] {
    const auto [lowerNow, upperNow, rangeNow] = colours();
    slider_->setColors(lowerNow, upperNow, rangeNow);
  });
  if (refresh_) listener_ = refresh_->listen([this](const std::optional<int>&) { reload(); }, false);
}

DraggableLevels::~DraggableLevels() {
  // The listener's callback captures this, so it must not outlive the widget.
  if (listener_) listener_->cancel();
}

void DraggableLevels::reload() { slider_->setValues(levelsPair(keyInfo_, type_), levelsMax(keyInfo_)); }

}  // namespace quvo::app
