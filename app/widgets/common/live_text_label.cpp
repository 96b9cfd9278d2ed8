#include "widgets/common/live_text_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <cmath>

namespace quvo::app {

namespace {

// A static text named by the line it shows, unless it was given a name of its own.
class LiveTextAccessible : public QAccessibleWidget {
 public:
  explicit LiveTextAccessible(LiveTextLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

  QString text(QAccessible::Text kind) const override {
    if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
    const QString own = widget()->accessibleName();
    return own.isEmpty() ? static_cast<const LiveTextLabel*>(widget())->text() : own;
  }
};

QAccessibleInterface* accessibleLiveText(const QString& className, QObject* object) {
  if (className != QLatin1String(LiveTextLabel::staticMetaObject.className())) return nullptr;
  auto* label = qobject_cast<LiveTextLabel*>(object);
  return label ? new LiveTextAccessible(label) : nullptr;
}

}  // namespace

LiveTextLabel::LiveTextLabel(QWidget* parent) : QWidget(parent) {
  [[maybe_unused]] static const bool accessible = (QAccessible::installFactory(accessibleLiveText), true);
}

void LiveTextLabel::setText(const QString& text) {
  if (text == text_) return;
  const std::optional<QRect> changed = layout_ ? layout_->replaceDigits(text) : std::nullopt;
  if (changed && pictures_ && !pictures_->empty()) {
    const QRegion digits = pictures_->changed(text_, text);
    if (digits.rectCount() == 1) {
      update(digits.boundingRect());
    } else {
      update(digits);
    }
  } else if (changed) {
    update(*changed);
  } else {
    forgetLayout();
    update();
  }
  text_ = text;
  if (accessibleName().isEmpty()) {
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
  }
}

void LiveTextLabel::forgetLayout() {
  layout_.reset();
  pictures_.reset();
}

void LiveTextLabel::setWordWrap(bool on) {
  if (on == wordWrap_) return;
  wordWrap_ = on;
  forgetLayout();
  update();
}

int LiveTextLabel::drawFlags() const {
  const Qt::LayoutDirection direction = text_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  const int align = Qt::AlignLeft | Qt::AlignVCenter | (wordWrap_ ? Qt::TextWordWrap : 0);
  return int(QStyle::visualAlignment(direction, Qt::Alignment(align))) |
         (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
}

QRect LiveTextLabel::textRect() const {
  if (text_.isEmpty()) return QRect();
  return fontMetrics().boundingRect(contentsRect(), drawFlags(), text_);
}

bool LiveTextLabel::event(QEvent* event) {
  // On another screen the font may have another size in pixels.
  if (event->type() == QEvent::ScreenChangeInternal) forgetLayout();
  return QWidget::event(event);
}

void LiveTextLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) forgetLayout();
  QWidget::changeEvent(event);
}

void LiveTextLabel::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect room = contentsRect();
  const int flags = drawFlags();
  if (!isEnabled() || !CachedTextLayout::supports(text_, painter.font(), flags)) {
    // As a label draws it (a style may etch a disabled text).
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, room, flags, option.palette, isEnabled(), text_, foregroundRole());
    return;
  }
  if (!layout_ || layout_->text() != text_ || !layout_->madeFor(painter.font(), room, flags)) {
    forgetLayout();
    layout_.emplace(text_, painter.font(), room, flags);
  }
  const QBrush& ink = palette().brush(foregroundRole());
  const std::optional<PictureTarget> target = pictureTarget(painter, ink);
  if (target && pictures_ && pictures_->madeFor(ink.color(), target->background, target->ratio, target->format,
                                                target->space) &&
      pictures_->draw(painter, event->region(), text_)) {
    return;
  }
  painter.setPen(QPen(ink, painter.pen().widthF()));
  layout_->draw(painter, event->region());
  // The digits' pictures for the readings to come, made once the text shows.
  if (target && !(pictures_ && pictures_->madeFor(ink.color(), target->background, target->ratio, target->format,
                                                   target->space))) {
    pictures_.emplace(*layout_, ink.color(), target->background, target->ratio, target->format, target->space);
  }
}

// Pictures of digits stand for their glyphs on an image with whole device pixels per pixel, when
// the text and its own background are each of one colour, the background opaque.
std::optional<LiveTextLabel::PictureTarget> LiveTextLabel::pictureTarget(QPainter& painter, const QBrush& ink) const {
  const QBrush& background = palette().brush(backgroundRole());
  if (!autoFillBackground() || background.style() != Qt::SolidPattern || !background.isOpaque() ||
      ink.style() != Qt::SolidPattern) {
    return std::nullopt;
  }
  const QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
  if (device == nullptr || device->devType() != QInternal::Image) return std::nullopt;
  const auto* image = static_cast<const QImage*>(device);
  const qreal ratio = image->devicePixelRatio();
  if (ratio < 1 || ratio != std::floor(ratio)) return std::nullopt;
  // The pictures are copied pixel for pixel: the painter may only scale by the ratio and move by
  // whole device pixels.
  const QTransform& toDevice = painter.deviceTransform();
  if (toDevice.type() > QTransform::TxScale || toDevice.m11() != ratio || toDevice.m22() != ratio ||
      toDevice.dx() != std::floor(toDevice.dx()) || toDevice.dy() != std::floor(toDevice.dy())) {
    return std::nullopt;
  }
  return PictureTarget{background.color(), int(ratio), image->format(), image->colorSpace()};
}

}  // namespace quvo::app
