#include "widgets/keyboard/keyboard.h"

#include <QDialog>
#include <QGraphicsSceneHoverEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QGraphicsSceneMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <typeinfo>

#include "widgets/common/palette_follow.h"
#include "widgets/keyboard/dragbox_overlay.h"
#include "widgets/keyboard/held_keys.h"

namespace quvo::app {

namespace {

constexpr double kPadding = 24;
// Room inside the view around the plate for what it draws beyond its edges, its shadow (offset
// (2, 3), blur 5, spread 1): a plate as wide as the view still shows its corners and shadow.
constexpr double kShadowSide = 8, kShadowTop = 4, kShadowBottom = 9;
constexpr double kInf = std::numeric_limits<double>::infinity();

bool unbounded(double v) { return !std::isfinite(v) || v <= 0; }

// The rounded plate under the cells, drawn once into a picture: a repaint over the plate (every
// live travel bar) copies it.
class PlateItem : public QGraphicsItem {
 public:
  void setRect(const QRectF& r) {
    prepareGeometryChange();
    rect = r;
  }
  // Draws the plate again (its picture) with its colours as they are now.
  void redraw() {
    picture_.letGo();
    update();
  }
  QRectF rect;
  QColor color, shadow;
  QRectF boundingRect() const override { return rect.adjusted(-2, -2, 8, 10); }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    picture_.paint(*painter, boundingRect(), [this](QPainter& p) {
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(Qt::NoPen);
      p.setBrush(shadow);
      p.drawRoundedRect(rect.translated(2, 3).adjusted(-1, -1, 1, 1), 5, 5);
      p.setBrush(color);
      p.drawRoundedRect(rect, 4, 4);
    });
  }

 private:
  KeptPicture picture_;
};

// A 24-pixel USB symbol on a box of the plate's colour.
class UsbItem : public QGraphicsItem {
 public:
  QColor box, ink;
  QRectF boundingRect() const override { return QRectF(0, 0, 24, 24); }
  void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    p->setBrush(box);
    p->drawRoundedRect(boundingRect(), 4, 4);
    QPen pen(ink, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    p->setPen(pen);
    p->drawLine(QPointF(12, 4), QPointF(12, 19));
    p->drawLine(QPointF(12, 15), QPointF(7, 11));
    p->drawLine(QPointF(7, 11), QPointF(7, 9));
    p->drawLine(QPointF(12, 13), QPointF(17, 9));
    p->setBrush(ink);
    p->drawEllipse(QPointF(12, 20), 1.8, 1.8);
    p->drawRect(QRectF(16, 7, 2.4, 2.4));
    p->drawEllipse(QPointF(7, 8), 1.3, 1.3);
    p->drawPolygon(QPolygonF({QPointF(12, 2), QPointF(10.4, 5), QPointF(13.6, 5)}));
    p->restore();
  }
};

// Asks the view for its size again when the page it scrolls in changes its height.
class PageFollower : public QObject {
 public:
  explicit PageFollower(QWidget* view) : QObject(view), view_(view) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      const auto* resize = static_cast<QResizeEvent*>(event);
      if (resize->size().height() != resize->oldSize().height()) view_->updateGeometry();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* view_;
};

constexpr int kFeedbackIntervalMs = 32;
// The most rectangles of a repaint that the view paints one by one.
constexpr int kPaintedApart = 4;

// Tells its owner when the owner is shown or hidden.
class ShownFollower : public QObject {
 public:
  ShownFollower(QObject* owner, std::function<void(bool)> onShown) : QObject(owner), onShown_(std::move(onShown)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
      onShown_(event->type() == QEvent::Show);
    }
    return false;
  }

 private:
  std::function<void(bool)> onShown_;
};

// Whether `widget` draws nothing over its background (its class draws nothing of its own, nor does a
// style sheet or an effect), so that what lies beneath it shows through unchanged.
bool drawsNothing(const QWidget* widget) {
  if (widget->testAttribute(Qt::WA_StyledBackground) || widget->graphicsEffect() != nullptr ||
      !widget->mask().isEmpty()) {
    return false;
  }
  // The class itself, not the nearest with meta data: a subclass may paint without declaring any.
  const std::type_info& type = typeid(*widget);
  if (type == typeid(Keyboard) || type == typeid(QFrame)) {
    return static_cast<const QFrame*>(widget)->frameShape() == QFrame::NoFrame;
  }
  return type == typeid(QWidget) || type == typeid(QDialog) || type == typeid(DragboxOverlay);
}

// How a widget fills its background: a window with its window colour (beneath a fill of its own,
// which covers it when opaque), another widget with its fill or not at all.
struct Fill {
  bool fills = false;
  std::optional<QColor> plain;  // the colour, when it is one opaque colour
};
Fill fillOf(const QWidget* widget) {
  QBrush brush;
  if (widget->autoFillBackground()) {
    brush = widget->palette().brush(widget->backgroundRole());
  } else if (widget->isWindow() && !widget->testAttribute(Qt::WA_NoSystemBackground) &&
             !widget->testAttribute(Qt::WA_TranslucentBackground)) {
    brush = widget->palette().brush(QPalette::Window);
  } else {
    return {};
  }
  if (brush.style() != Qt::SolidPattern || !brush.isOpaque()) return {true, std::nullopt};
  return {true, brush.color()};
}

void validate(const std::map<std::int64_t, SelectionLimit>& limits) {
  for (const auto& [type, limit] : limits) {
    if (limit.min > limit.max || limit.min < 0) {
      throw std::invalid_argument("Invalid selection limit " + std::to_string(limit.min) + " " +
                                  std::to_string(limit.max));
    }
  }
}

}  // namespace

QRectF Keyboard::getKeybdRect(const KeyCells& cells) {
  bool first = true;
  double l = 0, t = 0, r = 0, b = 0;
  for (const KeyCellPtr& holder : cells) {
    if (!holder->value() || !*holder->value()) continue;
    const KeyLayout& c = **holder->value();
    if (first) {
      l = r = c.pos.x();
      t = b = c.pos.y();
      first = false;
    }
    l = std::min(l, c.pos.x() - c.size.x() / 2);
    r = std::max(r, c.pos.x() + c.size.x() / 2);
    t = std::min(t, c.pos.y() - c.size.y() / 2);
    b = std::max(b, c.pos.y() + c.size.y() / 2);
  }
  const double inflate = (b - t) * 0.03;
  QRectF rect(QPointF(l - inflate, t - inflate), QPointF(r + inflate, b + inflate));
  if (rect.width() <= 0 || rect.height() <= 0) return QRectF(-0.5, -0.5, 1, 1);
  return rect;
}

namespace {
constexpr double kUprightRatio = 7.0 / 3.0;
constexpr double kUprightScale = 9.0 / 21.0;
}  // namespace

KeyboardLayout Keyboard::computeLayout(const QRectF& plan, QSizeF offered, const UsbMarks& marks, double stored) {
  KeyboardLayout out;
  out.plan = plan;
  const double w = plan.width() > 0 ? plan.width() : 1;
  const double h = plan.height() > 0 ? plan.height() : 1;
  double* pads[4] = {&out.top, &out.right, &out.bottom, &out.left};
  for (const UsbMark& m : marks) {
    if (m.side >= 0 && m.side <= 3) *pads[m.side] = kPadding;
  }
  const double availW = unbounded(offered.width()) ? kInf : std::max(0.0, offered.width() - out.left - out.right);
  const double availH = unbounded(offered.height()) ? kInf : std::max(0.0, offered.height() - out.top - out.bottom);
  const double sx = availW / w, sy = availH / h;
  double fitted = kInf;
  for (const double s : {sx, sy}) {
    if (std::isfinite(s) && s > 0) fitted = std::min(fitted, s);
  }
  if (!std::isfinite(fitted) || fitted <= 0) fitted = 1;
  // Where the height is unbounded (the scale fits the width alone), a plan no wider than 7/3 of
  // its height (a key pad, a keyboard turned upright) is drawn at 9/21 of that scale, so that it
  // does not grow far below the page; a scale that fits already is kept. Where the height is
  // bounded the plan takes the room it is given: the box is as tall as its page made it.
  out.scale = stored;
  if (stored != fitted) {
    out.scale = w / h <= kUprightRatio && unbounded(offered.height()) ? fitted * kUprightScale : fitted;
  }
  const double s = out.scale;
  const double wholeW = w * s + out.left + out.right, wholeH = h * s + out.top + out.bottom;
  const double x0 = unbounded(offered.width()) ? 0 : (offered.width() - wholeW) / 2;
  const double y0 = unbounded(offered.height()) ? 0 : (offered.height() - wholeH) / 2;
  out.plate = QRectF(x0 + out.left, y0 + out.top, w * s, h * s);
  return out;
}

KeyboardLayout Keyboard::layoutFor(QSizeF viewport) const {
  const auto inside = [](double side, double room) { return unbounded(side) ? side : std::max(1.0, side - room); };
  const QSizeF room(inside(viewport.width(), 2 * kShadowSide), inside(viewport.height(), kShadowTop + kShadowBottom));
  KeyboardLayout out = computeLayout(getKeybdRect(cells_), room, options_.usbPortPositions, *scale.value());
  out.plate.translate(kShadowSide, kShadowTop);
  return out;
}

Keyboard::Keyboard(KeyCells cells, SelectedKeys selected, KeyboardOptions options, KeyboardDeviceContext* device,
                   QWidget* parent)
    : QGraphicsView(parent),
      cells_(std::move(cells)),
      selected_(selected ? std::move(selected) : std::make_shared<std::vector<KeyLayoutPtr>>()),
      options_((validate(options.selectionLimit), std::move(options))),
      device_(device),
      scene_(new QGraphicsScene(this)) {
  setObjectName(QStringLiteral("Keyboard"));
  setScene(scene_);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The few rectangles that changed, one around them all when there are many: the cells, the
  // plate and the marks are cached pictures, copied fastest through a clip of few rectangles (a
  // clip of many makes the paint engine blend them in pieces on other threads), and two live
  // travel bars at both ends of the plan would otherwise repaint every cell between them.
  setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
  // Every item draws inside its bounds (the kept pictures are cut to them): a changed item
  // repaints its bounds, not two pixels more on each side, which would reach the neighbouring
  // keys. And every item leaves the painter as it found it: the view saves nothing around each.
  setOptimizationFlags(QGraphicsView::DontAdjustForAntialiasing | QGraphicsView::DontSavePainterState);
  setBackgroundBrush(Qt::NoBrush);
  // No background of its own: the page shows around the plate (painted by the view where it is a
  // plain colour, see findBackdrop).
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setMouseTracking(true);
  pageFollower_ = new PageFollower(this);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  themeStyle_ = KeyboardKeyStyle::fromTheme(KeyboardTheme::current());
  plateColor_ = KeyboardTheme::current().plate();

  auto* plate = new PlateItem();
  plate->setZValue(-2);
  scene_->addItem(plate);
  plate_ = plate;
  for (const KeyCellPtr& holder : cells_) {
    auto* item = new KeyCellItem(this, holder);
    scene_->addItem(item);
    items_.push_back(item);
  }
  setUsbPortPositions(options_.usbPortPositions);
  // The plate, the caps and the marks are cached pictures: a theme switch draws them again.
  followPalette(this, [this] { followTheme(); });

  dragListener_ = dragBox.listen([this](const std::optional<DragBox>& box) {
    if (box) dragboxSelect(box->start, box->end);
  }, false);
  tapListener_ = tapRequest.listen([this](const std::optional<KeyLayoutPtr>& cell) {
    if (cell && *cell) onKeyTapped(*cell);
  }, false);
  HeldKeyFilter::acquire();
  if (options_.enableDeviceKeyFeedback) {
    // A press shows within two frames of a 60 Hz display, and only while the view is shown: a view
    // kept across its page's rebuilds, or on a page that is hidden, reads nothing.
    feedback_.setParent(this);
    feedback_.setObjectName(QStringLiteral("keyFeedback"));
    feedback_.setTimerType(Qt::CoarseTimer);
    feedback_.setInterval(kFeedbackIntervalMs);
    connect(&feedback_, &QTimer::timeout, this, &Keyboard::feedbackTick);
    shownFollower_ = new ShownFollower(this, [this](bool shown) {
      if (!shown) {
        feedback_.stop();
      } else if (!feedback_.isActive()) {
        feedback_.start();
        feedbackTick();  // what changed while the view was hidden
      }
    });
    installEventFilter(shownFollower_);
    if (isVisible()) feedback_.start();
  }
}

Keyboard::~Keyboard() {
  // A view without parent is hidden by QWidget's destructor, after feedback_ is gone: the follower
  // must not see that hide.
  delete shownFollower_;
  feedback_.stop();
  HeldKeyFilter::release();
  dragBox.cancel(dragListener_);
  tapRequest.cancel(tapListener_);
}

void Keyboard::setUsbPortPositions(const UsbMarks& marks) {
  options_.usbPortPositions = marks;
  for (QGraphicsItem* item : usbItems_) delete item;
  usbItems_.clear();
  for (const UsbMark& m : marks) {
    if (m.side < 0 || m.side > 3 || m.offset < 1 || m.offset > 99) continue;
    auto* item = new UsbItem();
    item->setData(0, m.side);
    item->setData(1, m.offset);
    item->setZValue(-1);
    scene_->addItem(item);
    usbItems_.push_back(item);
  }
  relayout();
}

double Keyboard::legibleScale() const {
  double smallest = 0;
  for (const KeyCellPtr& holder : cells_) {
    if (!holder->value() || !*holder->value()) continue;
    const KeyLayout& c = **holder->value();
    const double side = std::min(c.size.x(), c.size.y());
    if (side > 0 && (smallest == 0 || side < smallest)) smallest = side;
  }
  return smallest > 0 ? kLegibleCellPixels / smallest : 0;
}

int Keyboard::heightForWidth(int width) const {
  const QRectF plan = getKeybdRect(cells_);
  const double planW = plan.width() > 0 ? plan.width() : 1, planH = plan.height() > 0 ? plan.height() : 1;
  const KeyboardLayout pads = computeLayout(plan, QSizeF(1, 1), options_.usbPortPositions, 1.0);
  const double extra = pads.top + pads.bottom + kShadowTop + kShadowBottom;
  const double fitScale = std::max(1.0, width - 2 * kShadowSide - pads.left - pads.right) / planW;
  // As tall as the width lets the plan be, and as the rule for an unbounded height draws it.
  const double fitHeight = planH * fitScale + extra;
  const double natural = planH * fitScale * (planW / planH <= kUprightRatio ? kUprightScale : 1.0) + extra;
  QWidget* page = nullptr;
  for (QWidget* w = parentWidget(); w != nullptr && page == nullptr; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) page = area->viewport();
  }
  if (page != pageViewport_) {
    if (pageViewport_) pageViewport_->removeEventFilter(pageFollower_);
    pageViewport_ = page;
    if (page) page->installEventFilter(pageFollower_);
  }
  if (!page || page->height() <= 0) return int(std::ceil(natural));
  // In a scrolling page no taller than the page shows, but as tall as its labels need to read
  // whole where the width allows it (a plan turned upright: the page then scrolls).
  const double shown = std::min(natural, double(std::max(page->height(), minimumSizeHint().height())));
  return int(std::ceil(std::min(std::max(shown, double(legibleHeight())), fitHeight)));
}

int Keyboard::legibleHeight() const {
  const QRectF plan = getKeybdRect(cells_);
  const KeyboardLayout pads = computeLayout(plan, QSizeF(1, 1), options_.usbPortPositions, 1.0);
  return int(std::ceil(plan.height() * legibleScale() + pads.top + pads.bottom + kShadowTop + kShadowBottom));
}

int Keyboard::widthForHeight(int height) const {
  const QRectF plan = getKeybdRect(cells_);
  const double planW = plan.width() > 0 ? plan.width() : 1, planH = plan.height() > 0 ? plan.height() : 1;
  const KeyboardLayout pads = computeLayout(plan, QSizeF(1, 1), options_.usbPortPositions, 1.0);
  const double scale = std::max(1.0, height - pads.top - pads.bottom - kShadowTop - kShadowBottom) / planH;
  return int(std::ceil(planW * scale + pads.left + pads.right + 2 * kShadowSide));
}

bool Keyboard::upright() const {
  const QRectF plan = getKeybdRect(cells_);
  return plan.height() > plan.width();
}

QSize Keyboard::sizeHint() const { return QSize(600, heightForWidth(600)); }

int Keyboard::legibleWidth() const {
  const double scale = legibleScale();
  if (scale <= 0) return 0;
  const QRectF plan = getKeybdRect(cells_);
  const KeyboardLayout padded = computeLayout(plan, QSizeF(1, 1), options_.usbPortPositions, 1.0);
  return int(std::ceil(plan.width() * scale + padded.left + padded.right));
}

QSize Keyboard::minimumSizeHint() const {
  const QRectF plan = getKeybdRect(cells_);
  return QSize(120, std::clamp(int(120 * plan.height() / std::max(1.0, plan.width())), 20, 60));
}

void Keyboard::followTheme() {
  const KeyboardTheme theme = KeyboardTheme::current();
  const KeyboardKeyStyle style = KeyboardKeyStyle::fromTheme(theme);
  const QColor plate = theme.plate();
  bool changed = !(style == themeStyle_) || plate != plateColor_;
  themeStyle_ = style;
  plateColor_ = plate;
  auto follow = [&](std::optional<KeyboardKeyStyle>& s) {
    if (!s || !s->followsTheme()) return;
    KeyboardKeyStyle now = s->forTheme(theme);
    changed = changed || !(now == *s);
    s = std::move(now);
  };
  follow(options_.defaultKeyStyle);
  // The cells' own styles made from the theme; also of cells styled before the view was made.
  for (const KeyCellPtr& holder : cells_) {
    if (holder->value() && *holder->value()) follow((**holder->value()).style);
  }
  if (!changed) return;
  relayout();
  for (KeyCellItem* item : items_) item->redraw();
  for (QGraphicsItem* usb : usbItems_) usb->update();
}

std::vector<KeyCapReport> Keyboard::capReports() const {
  std::vector<KeyCapReport> out;
  for (KeyCellItem* item : items_) {
    const KeyLayoutPtr c = item->cell();
    if (!c) continue;
    item->restyle();
    KeyCapReport r;
    r.cell = c;
    auto toView = [&](const QRectF& local) {
      return QRectF(mapFromScene(item->mapToScene(local.topLeft())), local.size());
    };
    r.cap = toView(QRectF(QPointF(0, 0), item->pixels()));
    const KeyCapLayout& placed = item->capLayout();
    if (!placed.fit.lines.isEmpty()) r.label = toView(placed.labelRect);
    for (std::size_t i = 0; i < c->overlays.size() && i < placed.marks.size(); ++i) {
      if (c->overlays[i]->place() == MarkPlace::cover) continue;
      r.marks.push_back(toView(placed.marks[i]));
      r.markTexts.push_back(c->overlays[i]->shownText(placed.marks[i].size()));
    }
    r.lines = placed.fit.lines;
    r.elided = placed.fit.elided;
    r.dropped = placed.fit.dropped;
    out.push_back(std::move(r));
  }
  return out;
}

void Keyboard::findBackdrop() {
  // Up the parents to the first that fills its background, through widgets that draw nothing and
  // have nothing beneath the view beside them.
  QWidget* found = nullptr;
  Fill fill;
  QWidget* path = viewport();
  for (QWidget* w = this; w != nullptr; path = w, w = w->isWindow() ? nullptr : w->parentWidget()) {
    if (!drawsNothing(w)) break;
    const QRect area(viewport()->mapTo(w, QPoint(0, 0)), viewport()->size());
    bool covered = false;
    for (QObject* child : w->children()) {
      if (child == path) break;  // the children after it are drawn over it
      auto* below = qobject_cast<QWidget*>(child);
      covered = covered || (below != nullptr && !below->isWindow() && !below->isHidden() &&
                            below->geometry().intersects(area));
    }
    if (covered) break;
    fill = fillOf(w);
    if (fill.fills) {
      if (fill.plain) found = w;
      break;
    }
  }
  if (found) backdropColor_ = *fill.plain;
  if (viewport()->testAttribute(Qt::WA_OpaquePaintEvent) == (found != nullptr)) return;
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent, found != nullptr);
  // Without a backdrop the page draws beneath the view again: all of it once.
  if (!found) viewport()->update();
}

bool Keyboard::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange: findBackdrop(); break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
      // A new palette (a theme switch, a page's new colour) reaches the widgets one by one: the
      // backdrop is looked for again when the view next paints, once all of them have it, and the
      // part of the view that shows is painted again, also on a page scrolled past its top.
      backdropStale_ = true;
      viewport()->update();
      break;
    default: break;
  }
  return QGraphicsView::event(event);
}

void Keyboard::paintEvent(QPaintEvent* event) {
  const QRegion& region = event->region();
  // A repaint of all of the view (a theme switch, a new size, a page shown anew, a change of what
  // lies behind) looks behind it again, and takes the backdrop's colour of the moment.
  if (backdropStale_ || (region.rectCount() == 1 && event->rect().contains(viewport()->rect()))) {
    backdropStale_ = false;
    findBackdrop();
  }
  // A few rectangles apart (the live marks of keys far from each other) are painted one by one,
  // each cut to its own: the view then looks up only the items in it, and the paint engine fills
  // and copies within one rectangle instead of a region.
  if (region.rectCount() > 1 && region.rectCount() <= kPaintedApart) {
    for (const QRect& rect : region) {
      QPaintEvent part(rect);
      paintPart_ = rect;
      QGraphicsView::paintEvent(&part);
    }
    paintPart_.reset();
    return;
  }
  exposed_ = &region;
  QGraphicsView::paintEvent(event);
  exposed_ = nullptr;
}

void Keyboard::drawBackground(QPainter* painter, const QRectF& rect) {
  const bool opaque = viewport()->testAttribute(Qt::WA_OpaquePaintEvent);
  if (!paintPart_ && !opaque) return;
  const QTransform transform = painter->worldTransform();
  painter->resetTransform();
  if (paintPart_) {
    // Kept for the items (the view saves no painter state around the background).
    painter->setClipRect(*paintPart_, Qt::IntersectClip);
    if (opaque) painter->fillRect(*paintPart_, backdropColor_);
  } else if (exposed_ != nullptr) {
    // The rectangles that are painted, not the one around them all.
    for (const QRect& r : *exposed_) painter->fillRect(r, backdropColor_);
  } else {
    painter->fillRect(transform.mapRect(rect), backdropColor_);
  }
  painter->setWorldTransform(transform);
}

void Keyboard::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  relayout();
}

void Keyboard::relayout() {
  const QSize offered = viewport()->size();
  layout_ = layoutFor(QSizeF(offered));
  const QRectF plan = layout_.plan;
  if (*scale.value() != layout_.scale) scale.set(layout_.scale);
  scene_->setSceneRect(QRectF(QPointF(0, 0), QSizeF(offered)));
  const KeyboardTheme theme = KeyboardTheme::current();
  auto* plate = static_cast<PlateItem*>(plate_);
  plate->setRect(layout_.plate);
  plate->color = plateColor_;
  plate->shadow = theme.onSurface;
  plate->shadow.setAlpha(32);
  plate->redraw();
  const double s = layout_.scale;
  // Painting order: the greater class first, then by the cell's lower edge.
  std::vector<KeyCellItem*> order = items_;
  std::stable_sort(order.begin(), order.end(), [](KeyCellItem* a, KeyCellItem* b) {
    const KeyLayoutPtr ca = a->cell(), cb = b->cell();
    if (!ca || !cb) return bool(cb) && !ca;
    if (ca->keyClass != cb->keyClass) return ca->keyClass > cb->keyClass;
    return ca->pos.y() + ca->size.y() < cb->pos.y() + cb->size.y();
  });
  for (std::size_t i = 0; i < order.size(); ++i) {
    KeyCellItem* item = order[i];
    item->setZValue(double(i));
    const KeyLayoutPtr c = item->cell();
    if (!c) continue;
    const QPointF topLeft = layout_.plate.topLeft() +
                            (QPointF(c->pos.x() - c->size.x() / 2 - plan.left(), c->pos.y() - c->size.y() / 2 - plan.top())) * s;
    item->place(topLeft, QSizeF(c->size.x() * s, c->size.y() * s), s);
  }
  const double W = layout_.plate.width(), H = layout_.plate.height();
  const QPointF origin = layout_.plate.topLeft() - QPointF(layout_.left, layout_.top);
  for (QGraphicsItem* it : usbItems_) {
    auto* usb = static_cast<UsbItem*>(it);
    usb->box = plateColor_;
    usb->ink = theme.onSurface;
    const int side = it->data(0).toInt();
    const double t = (it->data(1).toInt() - 1) / 98.0;
    QPointF at;
    double turn = 0;
    switch (side) {
      case 0: at = {t * (W - 24) + 12, 0}; break;
      case 1: at = {layout_.left + W, t * (H - 24) + 24}, turn = 90; break;
      case 2: at = {t * (W - 24) + 12, layout_.top + H}, turn = 180; break;
      default: at = {0, t * (H - 24) + 24}, turn = -90; break;
    }
    it->setTransformOriginPoint(12, 12);
    it->setRotation(turn);
    it->setPos(origin + at);
  }
  scene_->update();
}

KeyboardKeyStyle Keyboard::styleFor(const KeyLayout& cell) const {
  if (cell.style) return *cell.style;
  if (options_.defaultKeyStyle) return *options_.defaultKeyStyle;
  return themeStyle_;
}

bool Keyboard::isSelected(const KeyLayout* cell) const {
  return std::any_of(selected_->begin(), selected_->end(), [cell](const KeyLayoutPtr& s) { return s.get() == cell; });
}

KeyCellItem* Keyboard::itemFor(const KeyLayout* cell) const {
  for (KeyCellItem* item : items_) {
    if (item->cell().get() == cell) return item;
  }
  return nullptr;
}

void Keyboard::redrawSelection() {
  for (KeyCellItem* item : items_) item->redraw();
  emit selectionChanged();
}

void Keyboard::setSelectionLimit(std::int64_t type, SelectionLimit limit) {
  validate({{type, limit}});
  options_.selectionLimit[type] = limit;
}

void Keyboard::onKeyTapped(const KeyLayoutPtr& cell) {
  if (!cell) return;
  auto& sel = *selected_;
  const auto limit = options_.selectionLimit.find(cell->type);
  const bool hasLimit = limit != options_.selectionLimit.end();
  const auto n = std::count_if(sel.begin(), sel.end(), [&](const KeyLayoutPtr& s) { return s->type == cell->type; });
  if (options_.needCtrlToMultiSelect && !ctrlKeyHeld) {
    if (!hasLimit || limit->second.min <= 0) return;
    sel.assign(1, cell);
  } else if (isSelected(cell.get())) {
    // Taken away only above the type's least count; else the selection stays, and is drawn and
    // announced all the same.
    if (hasLimit && n > limit->second.min) sel.erase(std::remove(sel.begin(), sel.end(), cell), sel.end());
  } else {
    const bool full = hasLimit && n >= limit->second.max;
    if (full && !options_.alowOverrideSelecte) return;
    sel.push_back(cell);
    if (full) {
      auto oldest = std::find_if(sel.begin(), sel.end(), [&](const KeyLayoutPtr& s) { return s->type == cell->type; });
      sel.erase(oldest);
    }
  }
  QPointer<Keyboard> alive(this);
  redrawSelection();
  if (alive && options_.onKeySelected) options_.onKeySelected(*selected_);
}

void Keyboard::dragboxSelect(QPointF start, QPointF end) {
  if (layout_.plate.isEmpty() || !isVisible()) return;
  auto toPlate = [this](QPointF global) {
    return mapToScene(viewport()->mapFromGlobal(global.toPoint())) - layout_.plate.topLeft();
  };
  const QRectF box = QRectF(toPlate(start), toPlate(end)).normalized();
  const QRectF& r = layout_.plan;
  const double s = layout_.scale;
  std::vector<KeyLayoutPtr> hits;
  for (const KeyCellPtr& holder : cells_) {
    if (!holder->value() || !*holder->value()) continue;
    const KeyLayoutPtr& c = *holder->value();
    const double x = (c->pos.x() - r.left()) * s, y = (c->pos.y() - r.top()) * s + 16;
    if (box.left() <= x && x < box.right() && box.top() <= y && y < box.bottom()) hits.push_back(c);
  }
  if (hits.empty()) return;
  QPointer<Keyboard> alive(this);
  if (ctrlKeyHeld) {
    for (const KeyLayoutPtr& c : hits) {
      if (!alive) return;
      if (!isSelected(c.get())) onKeyTapped(c);
    }
    return;
  }
  std::vector<KeyLayoutPtr> candidates;
  for (const KeyLayoutPtr& c : hits) {
    const auto limit = options_.selectionLimit.find(c->type);
    if (limit != options_.selectionLimit.end() && limit->second.max > 0) candidates.push_back(c);
  }
  if (!candidates.empty()) *selected_ = std::move(candidates);
  if (options_.onKeySelected) options_.onKeySelected(*selected_);
  if (alive) redrawSelection();
}

void Keyboard::feedbackWithPoll(int dueMs) {
  if (!options_.enableDeviceKeyFeedback || !feedback_.isActive()) return;
  feedback_.start();  // a whole period from now
  if (sinceFeedback_.isValid() && !sinceFeedback_.hasExpired(dueMs - 1)) return;
  feedbackTick();
}

void Keyboard::feedbackTick() {
  sinceFeedback_.start();
  if (options_.enableDeviceKeyFeedback && !isVisible()) {
    feedback_.stop();  // taken out of its window; showing it again restarts the timer
    return;
  }
  if (device_ == nullptr) return;
  std::map<std::uint8_t, bool> status;
  try {
    status = device_->getDeviceStatus().keyStatus();
  } catch (const std::exception&) {
    return;
  }
  for (const KeyCellPtr& holder : cells_) {
    if (!holder->value() || !*holder->value()) continue;
    KeyLayout& c = **holder->value();
    bool pressed = false;
    if (c.value >= 0 && c.value <= 255) {
      const auto found = status.find(static_cast<std::uint8_t>(c.value));
      pressed = found != status.end() && found->second;
    }
    if (pressed != c.pressed) {
      c.pressed = pressed;
      holder->notify();
    }
  }
}

void Keyboard::clickCell(const KeyLayoutPtr& cell) {
  if (!cell || !cell->selectable) return;
  if (KeyClickRecord::click(cell)) {
    if (options_.onKeyDoubleTapped) options_.onKeyDoubleTapped(cell);
    return;
  }
  QPointer<Keyboard> alive(this);
  if (options_.onKeyTapped) options_.onKeyTapped(cell);
  if (alive) onKeyTapped(cell);
}

KeptPicture::~KeptPicture() { QPixmapCache::remove(key_); }

void KeptPicture::paint(QPainter& painter, const QRectF& bounds, const std::function<void(QPainter&)>& draw) {
  const QTransform world = painter.worldTransform();
  // A pixel more on each side than the bounds reach, in whole device pixels.
  const QRect device = world.mapRect(bounds).toRect().adjusted(-1, -1, 1, 1);
  if (device.isEmpty()) return;
  const qreal ratio = painter.device()->devicePixelRatio();
  QPixmap picture;
  if (stale_ || device.size() != size_ || ratio != ratio_ || !QPixmapCache::find(key_, &picture)) {
    QPixmapCache::remove(key_);
    picture = QPixmap(device.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHints(p.renderHints(), false);
    p.setRenderHints(painter.renderHints(), true);
    p.setWorldTransform(world * QTransform::fromTranslate(-device.left(), -device.top()), true);
    draw(p);
    p.end();
    key_ = QPixmapCache::insert(picture);
    size_ = device.size();
    ratio_ = ratio;
    stale_ = false;
  }
  painter.setWorldTransform(QTransform());
  painter.drawPixmap(device.topLeft(), picture);
  painter.setWorldTransform(world);
}

KeyCellItem::KeyCellItem(Keyboard* keyboard, KeyCellPtr holder) : keyboard_(keyboard), holder_(std::move(holder)) {
  setAcceptedMouseButtons(Qt::LeftButton);
  listener_ = holder_->listen([this](const std::optional<KeyLayoutPtr>&) {
    ++redraws_;
    sync();
    redraw();
  }, false);
  sync();
}

KeyCellItem::~KeyCellItem() { holder_->cancel(listener_); }

QRectF KeyCellItem::boundingRect() const {
  const KeyLayoutPtr c = cell();
  const bool shadow = c && c->angle >= c->size.y() / 2 && c->size.x() == c->size.y();
  return QRectF(QPointF(0, 0), pixels_).adjusted(0, 0, 0, shadow ? 4 : 0);
}

void KeyCellItem::place(QPointF topLeft, QSizeF pixels, double scale) {
  if (pixels != pixels_) {
    prepareGeometryChange();
    pixels_ = pixels;
  }
  scale_ = scale;
  setPos(topLeft);
  sync();
}

void KeyCellItem::sync() {
  const KeyLayoutPtr c = cell();
  const bool selectable = c && c->selectable;
  setAcceptHoverEvents(selectable);
  setAcceptedMouseButtons(selectable ? Qt::LeftButton : Qt::NoButton);
  setToolTip(selectable ? c->tooltip.value_or(c->label) : QString());
  std::vector<KeyOverlay*> now;
  if (c) {
    for (const KeyOverlayPtr& o : c->overlays) now.push_back(o.get());
  }
  if (now == overlaysShown_ && marks_.size() == now.size() && (marks_.empty() || marks_.front()->cell == pixels_)) {
    return;
  }
  marks_.clear();
  overlaysShown_ = now;
  // Over a mark that covers the cell the label is a picture of its own, above the mark.
  const bool covered = c && std::any_of(c->overlays.begin(), c->overlays.end(),
                                        [](const KeyOverlayPtr& o) { return o->place() == MarkPlace::cover; });
  if (!covered) {
    label_.reset();
  } else if (!label_) {
    label_ = std::make_unique<Label>();
  }
  if (label_) label_->cell = pixels_;
  if (!c) return;
  for (const KeyOverlayPtr& o : c->overlays) {
    auto mark = std::make_unique<Mark>();
    mark->overlay = o;
    mark->cell = pixels_;
    if (o->fixedLook()) mark->picture = std::make_unique<KeptPicture>();
    o->addRepaint(mark->alive, [this, m = mark.get()](const QRectF& part) {
      if (m->picture) m->picture->letGo();
      repaintMark(*m, part);
    });
    marks_.push_back(std::move(mark));
  }
  // New marks learn their place and the cell's colours before they are first drawn (the cell
  // itself, a kept picture, may not be drawn again): a mark never shows over the whole cell in
  // default colours.
  restyle();
  update();
}

void KeyCellItem::repaintMark(const Mark& mark, const QRectF& part) {
  if (scene() == nullptr || !keyboard_->isVisible()) return;
  // A row of rounding on each side (the mark's fills snap to whole pixels), in whole pixels of the
  // view and a pixel more, and no further than the cell's pixels: what changes of the mark, and
  // none of the neighbouring keys.
  const QSizeF cell = mark.cell;
  const QRectF changed = QRectF(part.x() * cell.width(), part.y() * cell.height(), part.width() * cell.width(),
                                part.height() * cell.height())
                             .adjusted(-1, -1, 1, 1)
                             .intersected(QRectF(QPointF(0, 0), cell));
  if (changed.isEmpty()) return;
  const QTransform toView = deviceTransform(keyboard_->viewportTransform());
  const QRect rows = toView.mapRect(changed).toAlignedRect().adjusted(-1, -1, 1, 1);
  keyboard_->viewport()->update(rows & toView.mapRect(QRectF(QPointF(0, 0), cell)).toAlignedRect());
}

void KeyCellItem::setMark(Mark& mark, const QRectF& rect, const KeyCapColors& cap) {
  if (rect == mark.rect && cap == mark.cap) return;
  mark.rect = rect;
  mark.cap = cap;
  if (mark.picture) mark.picture->letGo();
  // While the cell is drawn again the mark is drawn right after it, in the same paint.
  if (!drawingCell_) repaintArea(QRectF(QPointF(0, 0), mark.cell));
}

void KeyCellItem::repaintArea(const QRectF& area) {
  // Straight to the view, not through the scene: the scene hands its changed items to the view
  // from the event loop and then paints the window at once, so that a press seen by the poll
  // would show in a paint pass of its own beside the pass of the poll's travel displays.
  if (scene() == nullptr || !keyboard_->isVisible()) {
    QGraphicsItem::update(area);
    return;
  }
  const QRectF bounds = boundingRect();
  const QTransform toView = deviceTransform(keyboard_->viewportTransform());
  keyboard_->viewport()->update(toView.mapRect(area.isNull() ? bounds : area & bounds).toAlignedRect());
}

KeyPaintState KeyCellItem::paintState() const {
  const KeyLayoutPtr c = cell();
  KeyPaintState state;
  state.selected = c && keyboard_->isSelected(c.get());
  state.feedback = keyboard_->options_.enableDeviceKeyFeedback;
  state.castShadow = c && c->angle >= c->size.y() / 2 && c->size.x() == c->size.y();
  state.plate = keyboard_->plateColor_;
  return state;
}

void KeyCellItem::restyle() {
  const KeyLayoutPtr c = cell();
  if (!c) return;
  look_ = keyCapLook(*c, paintState(), keyboard_->styleFor(*c), KeyboardTheme::current());
  LaidOut now{c->label, {}, pixels_, look_.bold, QGuiApplication::font()};
  // A mark whose look changes may take another room: the cell is placed anew with it each time.
  bool live = false;
  for (const KeyOverlayPtr& o : c->overlays) {
    now.overlays.push_back(o.get());
    live = live || (o->place() != MarkPlace::cover && !o->fixedLook());
  }
  if (live || laidOut_ != now) {
    layout_ = layoutKeyCap(c->label, c->overlays, pixels_, look_.bold);
    laidOut_ = std::move(now);
  }
  for (std::size_t i = 0; i < marks_.size() && i < layout_.marks.size(); ++i) {
    setMark(*marks_[i], layout_.marks[i], look_.colors);
  }
  if (label_) {
    Label& l = *label_;
    if (layout_.labelRect == l.layout.labelRect && layout_.fit.lines == l.layout.fit.lines &&
        layout_.fit.font == l.layout.fit.font && look_.colors.ink == l.look.colors.ink) {
      return;
    }
    l.layout = layout_;
    l.look = look_;
    l.picture.letGo();
    if (!drawingCell_) repaintArea(QRectF(QPointF(0, 0), l.cell));
  }
}

void KeyCellItem::redraw() { update(); }

void KeyCellItem::update(const QRectF& rect) {
  picture_.letGo();
  repaintArea(rect);
}

void KeyCellItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  picture_.paint(*painter, boundingRect(), [this](QPainter& p) {
    ++paints_;
    const KeyLayoutPtr c = cell();
    if (!c) return;
    // Worked out when drawn (the cell is a kept picture: seldom, and only once all of it is to be
    // repainted): the look, and where the label and the marks go, which the marks and the label
    // are told of before they are drawn, after the cell, in this paint.
    drawingCell_ = true;
    restyle();
    drawingCell_ = false;
    paintKeyCap(p, *c, pixels_, scale_, paintState(), look_, keptClear(*c, layout_));
    if (!label_) paintKeyLabel(p, look_, layout_);
  });
  for (const std::unique_ptr<Mark>& m : marks_) {
    const QRectF whole(QPointF(0, 0), m->cell);
    const QRectF at = m->rect.isNull() ? whole : m->rect;
    if (m->picture) {
      m->picture->paint(*painter, whole,
                        [&](QPainter& p) { m->overlay->paint(p, at, KeyboardTheme::current(), m->cap); });
    } else {
      m->overlay->paint(*painter, at, KeyboardTheme::current(), m->cap);
    }
  }
  if (label_) {
    label_->picture.paint(*painter, QRectF(QPointF(0, 0), label_->cell),
                          [this](QPainter& p) { paintKeyLabel(p, label_->look, label_->layout); });
  }
}

void KeyCellItem::hoverEnterEvent(QGraphicsSceneHoverEvent*) {
  const KeyLayoutPtr c = cell();
  if (!c || !c->selectable) return;
  c->hovered = true;
  keyboard_->hoveredKeyLayout.set(c);
  redraw();
}

void KeyCellItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
  const KeyLayoutPtr c = cell();
  if (!c) return;
  c->hovered = false;
  keyboard_->hoveredKeyLayout.set(std::nullopt);
  redraw();
}

void KeyCellItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  event->accept();
  pressedAt_ = event->screenPos();
  dragged_ = false;
}

void KeyCellItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (pressedAt_ && (event->screenPos() - *pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
    dragged_ = true;
  }
}

void KeyCellItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (!pressedAt_) return;
  pressedAt_.reset();
  if (dragged_ || event->button() != Qt::LeftButton) return;
  keyboard_->clickCell(cell());
}

}  // namespace quvo::app
