#include "widgets/common/controls.h"

#include "utilitys/keys/key_names.h"
#include "utilitys/keys/key_style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace quvo::app {

namespace {

// Shows the summary that a multi-choice button holds (its "summary" property) cut to the button's
// width with an ellipsis; the whole summary is its tooltip.
class ElidedSummary : public QObject {
 public:
  explicit ElidedSummary(QToolButton* button) : QObject(button), button_(button) {
    setObjectName(QStringLiteral("summaryElider"));
    button->installEventFilter(this);
  }
  void show() {
    const QString summary = button_->property("summary").toString();
    button_->setToolTip(summary);
    const int room = button_->width() - 2 * button_->style()->pixelMetric(QStyle::PM_ButtonMargin) -
                     button_->style()->pixelMetric(QStyle::PM_MenuButtonIndicator);
    const QString shown = room > 0 ? button_->fontMetrics().elidedText(summary, Qt::ElideRight, room) : summary;
    if (button_->text() != shownLiterally(shown)) button_->setText(shownLiterally(shown));
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == button_ && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)) show();
    return false;
  }

 private:
  QToolButton* button_;
};

}  // namespace

// ---- CaptionedComboBox ---------------------------------------------------------------------------

namespace {

// The colour a widget shows through from behind: the background of the nearest widget that fills
// its own, else the window's.
QColor colourBehind(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
    if (p->autoFillBackground() || p->isWindow() || p->testAttribute(Qt::WA_StyledBackground)) {
      return p->palette().color(p->backgroundRole());
    }
  }
  return w->palette().color(QPalette::Window);
}

// The outline of a drop-down's field, as the text fields draw theirs: grey at rest, the text
// colour under the pointer, the highlight (two wide) with the focus. The inside is left to the
// colour behind the field.
void drawFieldOutline(QPainter& painter, const QWidget* field, const QRect& rect, bool focused, bool hovered) {
  QColor outline = KeyboardTheme::fromPalette(QApplication::palette()).fieldOutline();
  if (focused) outline = field->palette().color(QPalette::Highlight);
  else if (hovered) outline = field->palette().color(QPalette::WindowText);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(outline, focused ? 2 : 1));
  painter.setBrush(Qt::NoBrush);
  const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.drawRoundedRect(focused ? box.adjusted(0.5, 0.5, -0.5, -0.5) : box, 4, 4);
  painter.restore();
}

// The multi-choice drop-down's button: an outlined field like the single-choice drop-down's, its
// summary at the left and the menu's arrow at the right.
class OutlinedMenuButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    drawFieldOutline(painter, this, rect(), hasFocus() || isDown(), opt.state & QStyle::State_MouseOver);
    constexpr int kArrow = 20;
    QStyleOption arrow(opt);
    arrow.rect = QRect(width() - kArrow - 4, 0, kArrow, height());
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
    opt.rect = rect().adjusted(0, 0, -kArrow, 0);
    opt.features &= ~QStyleOptionToolButton::HasMenu;
    painter.drawControl(QStyle::CE_ToolButtonLabel, opt);
  }
};

// A small label that floats over an outline's top left edge, 8 in from the left.
QLabel* makeFloatingCaption(const QString& text, QWidget* owner) {
  auto* caption = new QLabel(text, owner);
  caption->setObjectName("caption");
  caption->setAttribute(Qt::WA_TransparentForMouseEvents);
  caption->setContentsMargins(4, 0, 4, 0);
  caption->setAutoFillBackground(true);
  QFont small = caption->font();
  small.setPointSizeF(small.pointSizeF() * 0.8);
  caption->setFont(small);
  return caption;
}

// Puts `caption` at `top` in its owner, over an outline whose left side is at `left` and which is
// `width` wide (the owner's width when negative), on the colour behind the owner, so it cuts the
// outline.
void placeFloatingCaption(QLabel* caption, int top, int left = 0, int width = -1) {
  QWidget* owner = caption->parentWidget();
  QPalette palette = caption->palette();
  palette.setColor(QPalette::Window, colourBehind(owner));
  caption->setPalette(palette);
  const QSize wanted = caption->sizeHint();
  const int room = (width < 0 ? owner->width() : width) - 8;
  caption->setGeometry(left + 8 - 4, top, std::min(wanted.width(), std::max(0, room)), wanted.height());
  caption->raise();
}

bool movesCaption(const QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::ParentChange:
    case QEvent::StyleChange: return true;
    default: return false;
  }
}

// Keeps a field's floating caption over the field's top side while the field moves, resizes,
// shows or hides, and on the colour behind it when the theme changes.
class CaptionOverField : public QObject {
 public:
  CaptionOverField(QLabel* caption, QLineEdit* field) : QObject(caption), caption_(caption), field_(field) {
    field->installEventFilter(this);
    field->parentWidget()->installEventFilter(this);
    place();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == field_) {
      switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: place(); break;
        default: break;
      }
    } else if (movesCaption(event)) {
      place();
    }
    return false;
  }

 private:
  void place() {
    const QRect box = field_->geometry();
    placeFloatingCaption(caption_, box.top() - floatingCaptionBand(caption_), box.left(), box.width());
    caption_->setVisible(!field_->isHidden());
  }

  QLabel* caption_;
  QLineEdit* field_;
};

}  // namespace

int floatingCaptionBand(const QLabel* caption) { return (caption->sizeHint().height() + 1) / 2; }

QLabel* captionOutlinedField(QLineEdit* field, const QString& text) {
  QLabel* caption = makeFloatingCaption(text, field->parentWidget());
  field->setAccessibleName(text);
  // The lower half of the caption lies inside the outline: the text starts below it.
  const QMargins margins = field->textMargins();
  field->setTextMargins(margins.left(), floatingCaptionBand(caption), margins.right(), margins.bottom());
  new CaptionOverField(caption, field);
  return caption;
}

CaptionedComboBox::CaptionedComboBox(const QString& caption, QWidget* parent)
    : QComboBox(parent), caption_(makeFloatingCaption(caption, this)) {
  setAccessibleName(caption);
  setToolTip(caption);
  // Turning the wheel over the page must not choose anything (a choice may be sent at once).
  setFocusPolicy(Qt::StrongFocus);
  placeCaption();
}

void CaptionedComboBox::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    event->ignore();
    return;
  }
  QComboBox::wheelEvent(event);
}

int CaptionedComboBox::band() const { return (caption_->sizeHint().height() + 1) / 2; }

QRect CaptionedComboBox::frameRect() const { return rect().adjusted(0, band(), 0, 0); }

QRect CaptionedComboBox::textRect() const {
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  opt.rect = frameRect().adjusted(0, band(), 0, 0);
  return style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
}

QSize CaptionedComboBox::withCaption(QSize field) const {
  // The field grows by the whole caption: its upper half stands above the outline, its lower half
  // over the field's top, above the chosen item's text.
  const int captionWidth = 8 + caption_->sizeHint().width() + 8;
  return QSize(std::max(field.width(), captionWidth), field.height() + 2 * band());
}

void CaptionedComboBox::showPopup() {
  QComboBox::showPopup();
  QWidget* popup = view() ? view()->window() : nullptr;
  if (maxPopupHeight_ <= 0 || popup == nullptr || popup == window() || popup->height() <= maxPopupHeight_) return;
  // As high as allowed, still over the box, the chosen item scrolled into the list.
  const QRect box(mapToGlobal(QPoint(0, 0)), size());
  QRect shown = popup->geometry();
  int top = std::max(shown.top(), box.bottom() + 1 - maxPopupHeight_);
  top = std::min(top, box.top());
  shown.setTop(top);
  shown.setHeight(maxPopupHeight_);
  popup->setGeometry(shown);
  if (view()->currentIndex().isValid()) view()->scrollTo(view()->currentIndex());
}

QSize CaptionedComboBox::sizeHint() const { return withCaption(QComboBox::sizeHint()); }

QSize CaptionedComboBox::minimumSizeHint() const { return withCaption(QComboBox::minimumSizeHint()); }

void CaptionedComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  opt.rect = frameRect();
  // An outlined field on the colour behind it, the one its caption stands on: the caption only
  // cuts the outline, with no patch of another colour over a filled box.
  drawFieldOutline(painter, this, opt.rect, hasFocus(), opt.state & QStyle::State_MouseOver);
  QStyleOption arrow(opt);
  arrow.rect = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, this);
  painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
  opt.rect = frameRect().adjusted(0, band(), 0, 0);
  painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

void CaptionedComboBox::placeCaption() {
  // A box without a caption keeps its outline whole: an empty caption would still cut a gap in it.
  caption_->setVisible(!caption_->text().isEmpty());
  placeFloatingCaption(caption_, 0);
}

void CaptionedComboBox::resizeEvent(QResizeEvent* event) {
  QComboBox::resizeEvent(event);
  placeCaption();
}

void CaptionedComboBox::changeEvent(QEvent* event) {
  QComboBox::changeEvent(event);
  if (movesCaption(event)) placeCaption();
}

// ---- DropdownMultiSelection ----------------------------------------------------------------------

DropdownMultiSelection::DropdownMultiSelection(QString label, Items items, std::vector<int> selected,
                                               std::function<void(const std::vector<int>&)> onChanged, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), items_(std::move(items)), onChanged_(std::move(onChanged)) {
  setObjectName("DropdownMultiSelection");
  for (const auto& [value, text] : items_) {
    if (std::find(selected.begin(), selected.end(), value) != selected.end()) chosen_.push_back(value);
  }
  // The label floats over the button's top left edge; the control keeps 4 above and below.
  caption_ = makeFloatingCaption(label_, this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 4 + captionBand(), 0, 4);
  layout->setSpacing(0);
  button_ = new OutlinedMenuButton(this);
  button_->setPopupMode(QToolButton::InstantPopup);
  button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  menu_ = new QMenu(button_);
  for (const auto& [value, text] : items_) {
    QAction* action = menu_->addAction(shownLiterally(text));
    action->setCheckable(true);
    action->setChecked(std::find(chosen_.begin(), chosen_.end(), value) != chosen_.end());
    const int v = value;
    connect(action, &QAction::triggered, this, [this, v] { toggle(v); });
    actions_.push_back(action);
  }
  button_->setMenu(menu_);
  layout->addWidget(button_);
  refreshSummary();
  placeFloatingCaption(caption_, 4);
}

int DropdownMultiSelection::captionBand() const { return (caption_->sizeHint().height() + 1) / 2; }

void DropdownMultiSelection::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeFloatingCaption(caption_, 4);
}

void DropdownMultiSelection::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (movesCaption(event)) placeFloatingCaption(caption_, 4);
}

void DropdownMultiSelection::toggle(int value) {
  auto found = std::find(chosen_.begin(), chosen_.end(), value);
  if (found != chosen_.end()) {
    chosen_.erase(found);
  } else {
    chosen_.push_back(value);
  }
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    const int v = items_[i].first;
    actions_[i]->setChecked(std::find(chosen_.begin(), chosen_.end(), v) != chosen_.end());
  }
  refreshSummary();
  if (onChanged_) onChanged_(chosen_);
}

QString DropdownMultiSelection::labelOf(int value) const {
  for (const auto& [v, text] : items_) {
    if (v == value) return text;
  }
  return QString::number(value);
}

void DropdownMultiSelection::refreshSummary() {
  QStringList shown;
  for (std::size_t i = 0; i < chosen_.size() && i < 3; ++i) shown << labelOf(chosen_[i]);
  QString summary = shown.join(", ");
  if (chosen_.size() > 3) summary += QString(" +%1").arg(chosen_.size() - 3);
  QFont font = button_->font();
  font.setPixelSize(15);
  button_->setFont(font);
  // A line of its font under the lower half of the caption, whatever the row around it offers.
  button_->setMinimumHeight(QFontMetrics(font).height() + 6 + 2 * captionBand());
  button_->setProperty("summary", summary);
  auto* elider = static_cast<ElidedSummary*>(button_->findChild<QObject*>(QStringLiteral("summaryElider"),
                                                                         Qt::FindDirectChildrenOnly));
  if (elider == nullptr) elider = new ElidedSummary(button_);
  elider->show();
}

QString DropdownMultiSelection::toString() const {
  QStringList parts;
  for (int v : chosen_) parts << QString("(%1, %2)").arg(v).arg(labelOf(v));
  return label_ + ": " + parts.join("+");
}

// ---- WidgetContainer -----------------------------------------------------------------------------

WidgetContainer::WidgetContainer(const std::vector<QWidget*>& children, std::optional<int> width, int height,
                                 QWidget* parent)
    : QFrame(parent) {
  setObjectName("WidgetContainer");
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::AlternateBase);
  if (width) setFixedWidth(*width);
  setFixedHeight(height);
  auto* stack = new QStackedLayout(this);
  stack->setStackingMode(QStackedLayout::StackAll);
  stack->setContentsMargins(0, 0, 0, 0);
  for (QWidget* child : children) stack->addWidget(child);
}

QWidget* WidgetContainer::buildHeader(QWidget* container, QPoint offset, const QString& title,
                                      const std::optional<QString>& tooltip) {
  auto* header = new QWidget(container);
  header->setObjectName("WidgetContainerHeader");
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* text = new QLabel(title, header);
  QFont bold = text->font();
  bold.setBold(true);
  bold.setPixelSize(16);
  text->setFont(bold);
  text->setForegroundRole(QPalette::WindowText);
  row->addWidget(text);
  if (tooltip) {
    auto* info = new QLabel(header);
    info->setObjectName("info");
    info->setPixmap(header->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(20, 20));
    info->setToolTip(*tooltip);
    row->addWidget(info);
  }
  header->adjustSize();
  // In a container of a fixed width, a title longer than the room right of it takes a second line.
  const int room = container->maximumWidth() < QWIDGETSIZE_MAX ? container->maximumWidth() - offset.x() - 8 : 0;
  if (room > 0 && header->width() > room) {
    const int mark = header->sizeHint().width() - text->sizeHint().width();  // the information mark
    text->setWordWrap(true);
    text->setFixedWidth(room - mark);
    header->resize(room, header->heightForWidth(room));
  }
  header->move(offset);
  header->show();
  header->raise();
  return header;
}

void shrinkToFit(QLabel* label, int largest, int smallest) {
  label->ensurePolished();  // a style sheet's border takes its part of the room
  QFont font = label->font();
  const QRect room = label->contentsRect();
  for (int pixels = largest; pixels >= smallest; --pixels) {
    font.setPixelSize(pixels);
    const int wrap = label->wordWrap() ? int(Qt::TextWordWrap) : 0;
    const QRect needed = QFontMetrics(font).boundingRect(room, int(label->alignment()) | wrap, label->text());
    if (needed.width() <= room.width() && needed.height() <= room.height()) break;
  }
  label->setFont(font);
}

// ---- HoverReact ----------------------------------------------------------------------------------

HoverReact::HoverReact(QWidget* child, std::function<void()> onEnter, std::function<void()> onExit, QWidget* parent)
    : QWidget(parent), child_(child), onEnter_(std::move(onEnter)), onExit_(std::move(onExit)),
      animation_(new QPropertyAnimation(this, "scale", this)) {
  setObjectName("HoverReact");
  // A child of a fixed size keeps it at rest, and grows with the hover all the same.
  if (child_->minimumSize() == child_->maximumSize()) {
    restSize_ = child_->minimumSize();
    child_->setMinimumSize(0, 0);
    child_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  child_->setParent(this);
  animation_->setDuration(kAnimationMs);
  setAttribute(Qt::WA_Hover);
}

QSize HoverReact::sizeHint() const {
  const QSize base = restSize_.isValid() ? restSize_ : child_->sizeHint();
  return QSize(static_cast<int>(base.width() * kHoverScale + 0.5), static_cast<int>(base.height() * kHoverScale + 0.5));
}

void HoverReact::setScale(double scale) {
  scale_ = scale;
  place();
}

void HoverReact::animateTo(double scale) {
  animation_->stop();
  animation_->setStartValue(scale_);
  animation_->setEndValue(scale);
  animation_->start();
}

void HoverReact::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  animateTo(kHoverScale);
  if (onEnter_) onEnter_();
  QWidget::enterEvent(event);
}

void HoverReact::leaveEvent(QEvent* event) {
  hovered_ = false;
  animateTo(1.0);
  if (onExit_) onExit_();
  QWidget::leaveEvent(event);
}

void HoverReact::resizeEvent(QResizeEvent* event) {
  place();
  QWidget::resizeEvent(event);
}

void HoverReact::place() {
  // The child's size at scale 1 leaves room for the hovered size.
  const QSizeF base = QSizeF(size()) / kHoverScale;
  const QSizeF now = base * scale_;
  const QPointF centre = QRectF(rect()).center();
  child_->setGeometry(QRectF(centre.x() - now.width() / 2, centre.y() - now.height() / 2, now.width(), now.height())
                          .toRect());
}

}  // namespace quvo::app
