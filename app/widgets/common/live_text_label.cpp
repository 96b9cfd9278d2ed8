#include "widgets/common/live_text_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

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
  if (const std::optional<QRect> changed = layout_ ? layout_->replaceDigits(text) : std::nullopt) {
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

void LiveTextLabel::forgetLayout() { layout_.reset(); }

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
  painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
  layout_->draw(painter, event->region());
}

}  // namespace quvo::app
