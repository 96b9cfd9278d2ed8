/*
 * Shows a dynamic keystroke as four key slots by four travel columns and edits it in place. The
 * grid turns pointer gestures into new behaviour bytes, one per row, while the editor around it
 * holds the slots, the depth labels and the palette, all on one shared record. The marks are not
 * cached: each press and each paint rebuilds them from the bytes, so a change needs only a write
 * and an update(). Depth drags come in through an event filter, go through drag_ and reach the
 * label texts by way of the two depth listeners.
 */
#include "widgets/configuration/advanced_key/dks_editor.h"

#include <utility>

#include <QDebug>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "widgets/common/controls.h"
#include "widgets/common/palette_follow.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

namespace {

// The size fills the lower part of the editor's graph: the grid is moved to y 81 there, and 81 +
// 245 = 326 is the graph's height. Change one and the others must follow.
constexpr int kGridWidth = 210, kGridHeight = 245;
// Side of the square in which a press hits a cell button, and also the length of the two strokes
// of its plus sign.
constexpr double kButton = 10;

// A caption centred in its box. Longer in some languages than the box: it takes the lines it needs
// up to `tallest`, and a smaller type where even those do not hold it.
QLabel* caption(const QString& text, QRect geometry, int tallest, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setBold(true);
  f.setPixelSize(11);
  label->setFont(f);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  // The bold 11 px font has to be set before this, because heightForWidth() measures with it. With
  // a box of 20 and a tallest of 44, text needing 28 gets 28, and text needing 60 gets 44 and is
  // then left to shrinkToFit(). `tallest` must not be below the box's own height, or std::clamp is
  // undefined.
  geometry.setHeight(std::clamp(label->heightForWidth(geometry.width()), geometry.height(), tallest));
  label->setGeometry(geometry);
  shrinkToFit(label, 11, 7);
  return label;
}

}  // namespace

// ---- Grid ---------------------------------------------------------------------------------------

DksGridController::DksGridController(std::shared_ptr<DynamicKeystroke> keystroke, QWidget* parent)
    : QWidget(parent), keystroke_(std::move(keystroke)) {
  setObjectName(QStringLiteral("DksGridController"));
  setFixedSize(kGridWidth, kGridHeight);
  // Moves therefore arrive with no button held too; pointerMove() ignores them until a drag has
  // begun.
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
}

std::vector<DksGridNode> DksGridController::marks() const {
  std::vector<DksGridNode> out;
  const DksBehaviorInfoList rows = keystroke_->behaviorInfo();
  for (int r = 0; r < 4; ++r) {
    for (const DksGridNode& node : DksGrid::buildDksGridOverlayButton(r, rows[std::size_t(r)])) out.push_back(node);
  }
  return out;
}

// Marks are tried before the cell buttons, so a press where a bar covers a button picks the bar
// and cannot start a drag. The pressed mark is kept as a copy, since marks() returns a temporary
// list.
void DksGridController::pointerDown(QPointF p) {
  pressedMark_.reset();
  for (const DksGridNode& mark : marks()) {
    if (!mark.rect().contains(p)) continue;
    // Deleted by a tap: when the pointer is let go on it.
    pressedMark_ = mark;
    return;
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const QPointF centre = DksGridNode::grid2pos({r, c});
      const QRectF button(centre.x() - kButton / 2, centre.y() - kButton / 2, kButton, kButton);
      if (!button.contains(p)) continue;
      const int byte = keystroke_->behaviorInfo()[std::size_t(r)];
      // The row's byte decides whether a bar may start in this column. A refused press leaves
      // dragStart_ unset, so the moves that follow do nothing.
      if (!DksGrid::canStart(byte, c)) {
        qDebug().noquote() << QStringLiteral("Pointer Down on %1, %2: not empty").arg(r).arg(c);
        return;
      }
      qDebug().noquote() << QStringLiteral("Pointer Down on %1, %2").arg(r).arg(c);
      dragStart_ = GridCell{r, c};
      dragPointer_ = p - button.topLeft();  // in the button's own coordinates
      update();
      return;
    }
  }
}

void DksGridController::pointerMove(QPointF p) {
  if (!dragStart_) return;
  const int byte = keystroke_->behaviorInfo()[std::size_t(dragStart_->first)];
  // A refused position keeps the last accepted one. The preview stays there, and a release uses
  // that point and not the pointer's real place.
  if (!DksGrid::moveAllowed(byte, dragStart_->second, p)) return;
  dragPointer_ = p;
  update();
}

// Ends one of two gestures. A pressed mark is deleted only if the pointer is let go on it, so
// sliding off cancels, and so does a call without a position. A drag ignores `p` and finishes from
// the last accepted dragPointer_. The mark is taken out with std::exchange first, so no path
// leaves it behind for a later release.
void DksGridController::pointerUp(std::optional<QPointF> p) {
  if (const std::optional<DksGridNode> mark = std::exchange(pressedMark_, std::nullopt)) {
    if (!p || !mark->rect().contains(*p)) return;
    const DksBehaviorInfoList rows = keystroke_->behaviorInfo();
    const auto row = std::size_t(mark->grid.first);
    // Only the byte of the mark's row is rewritten; the other three rows stay as they are.
    rows.set(row, DksGrid::deleteMark(rows[row], mark->grid.second));
    update();
    return;
  }
  if (!dragStart_) return;
  const DksBehaviorInfoList rows = keystroke_->behaviorInfo();
  const auto row = std::size_t(dragStart_->first);
  rows.set(row, DksGrid::release(rows[row], dragStart_->second, dragPointer_.value_or(QPointF())));
  // Start and pointer are cleared together, as paintEvent() draws the preview only while both are
  // set.
  dragStart_.reset();
  dragPointer_.reset();
  update();
}

// Paints from back to front: column axes, cell buttons, marks, then the drag preview. Marks hide
// the buttons under them, which matches pointerDown() giving marks the first claim on a press.
void DksGridController::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KeyboardTheme theme = KeyboardTheme::current();
  // DksGridPainter: the axis of each column.
  p.setPen(QPen(theme.primary, 2));
  for (int c = 0; c < 4; ++c) {
    const double x = DksGridNode::grid2pos({0, c}).x();
    p.drawLine(QPointF(x, 11), QPointF(x, height() - 11));
  }
  // DksGridButtonPainter: the cell buttons.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const QPointF centre = DksGridNode::grid2pos({r, c});
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x1e, 0x88, 0xe5));
      p.drawEllipse(centre, 6, 6);
      p.setPen(QPen(Qt::white, 2));
      p.drawLine(centre - QPointF(kButton / 2, 0), centre + QPointF(kButton / 2, 0));
      p.drawLine(centre - QPointF(0, kButton / 2), centre + QPointF(0, kButton / 2));
    }
  }
  p.setPen(Qt::NoPen);
  p.setBrush(theme.primary);
  for (const DksGridNode& mark : marks()) p.drawRoundedRect(mark.rect(), 12.5, 12.5);
  if (dragStart_ && dragPointer_) {
    // Two bars are shown during a drag, one following the pointer and one snapped to the grid. An
    // alpha of 110 out of 255 lets the marks and buttons show through.
    const auto [follow, snapped] = DksGrid::previewBars(*dragStart_, *dragPointer_);
    QColor preview = theme.primary;
    preview.setAlpha(110);
    p.setBrush(preview);
    p.drawRoundedRect(follow, 12.5, 12.5);
    p.drawRoundedRect(snapped, 12.5, 12.5);
  }
}

void DksGridController::mousePressEvent(QMouseEvent* event) { pointerDown(event->position()); }
void DksGridController::mouseMoveEvent(QMouseEvent* event) { pointerMove(event->position()); }
void DksGridController::mouseReleaseEvent(QMouseEvent* event) { pointerUp(event->position()); }

// ---- Editor -------------------------------------------------------------------------------------

AdvancedKeyDKS::AdvancedKeyDKS(std::shared_ptr<DynamicKeystroke> keystroke,
                               std::function<void(const AdvancedKeyInfoPtr&)> onClose, std::optional<QuvoDevice> device,
                               QWidget* parent)
    : QWidget(parent), keystroke_(std::move(keystroke)) {
  setObjectName(QStringLiteral("AdvancedKeyDKS"));
  const l10n::AppL10n t = textsOf(parent);
  auto* row = new EditorRow(this);
  container_ = new WidgetContainer({}, 300, 410, this);
  WidgetContainer::buildHeader(container_, QPoint(32, 17), "DKS: " + t.dks(), t.dks_intro());
  caption(t.key_binding(), QRect(5, 143, 64, 16), 16, container_);  // the key slots follow at 163
  auto* graph = new QWidget(container_);
  graph->setGeometry(70, 63, 210, 326);
  // The two bands are made before the captions, labels and grid because later siblings stack on
  // top. Each is 100 wide, at 0 and 110, which leaves a gap of 10 in the graph's 210.
  auto* press = new QWidget(graph);
  press->setGeometry(0, 0, 100, 326);
  followStyleSheet(press, [] { return QStringLiteral("background: %1;").arg(KeyboardTheme::current().primaryContainer.name()); });
  auto* release = new QWidget(graph);
  release->setGeometry(110, 0, 100, 326);
  followStyleSheet(release,
                   [] { return QStringLiteral("background: %1;").arg(KeyboardTheme::current().tertiaryContainer().name()); });
  // Above the depth labels at 53.
  caption(t.key_press(), QRect(13, 8, 75, 20), 44, graph);
  caption(t.key_release(), QRect(123, 8, 75, 20), 44, graph);
  for (int j = 0; j < 4; ++j) {
    auto* label = new QLabel(graph);
    label->setObjectName("depth" + QString::number(j));
    QFont f = label->font();
    f.setBold(true);
    f.setPixelSize(10);
    label->setFont(f);
    // Left edges are 9, 63, 117 and 171, and 171 + 39 = 210 is exactly the graph's width.
    label->setGeometry(54 * j + 9, 53, 39, 16);  // the last one ends inside the graph
    label->setCursor(Qt::SizeHorCursor);
    // The labels are plain QLabels, so their mouse events are caught in eventFilter(), which finds
    // the column by looking the label up in labels_.
    label->installEventFilter(this);
    labels_[std::size_t(j)] = label;
  }
  grid_ = new DksGridController(keystroke_, graph);
  grid_->move(0, 81);
  depth0Listener_ = depth0Label_.listen([this](const std::optional<double>&) { drawLabels(); }, false);
  depth1Listener_ = depth1Label_.listen([this](const std::optional<double>&) { drawLabels(); }, false);
  row->addWidget(container_, 0, Qt::AlignTop);
  // The slots start at y 163, 216, 269 and 322; the last ends at 360, inside the container's 410.
  targets_ = new ActionTargets(container_, dragging_, keystroke_->binding, 4,
                               [](std::size_t i) { return QRect(18, 163 + 53 * int(i), 38, 38); },
                               [this] { redrawFromRecord(); });
  // Done hands back the record that was edited in place, Delete hands back null. An empty onClose
  // is allowed and makes both do nothing.
  palette_ = addEditorPalette(
      this, row, dragging_, [this, onClose] { if (onClose) onClose(keystroke_); },
      [onClose] { if (onClose) onClose(nullptr); }, [this](const KeyLayout& tile) { onPaletteTap(tile); },
      std::move(device));
  targets_->draw();
  // Has to come after the labels and the grid are made, since it uses them all.
  redrawFromRecord();
}

// Building the labels stores the depths' present values into them.
void AdvancedKeyDKS::redrawFromRecord() {
  depth0Label_.value() = keystroke_->deepth0();
  depth1Label_.value() = keystroke_->deepth1();
  drawLabels();
  grid_->update();
}

// The outer columns share one depth and the inner columns the other, so one drag changes two
// texts. One decimal is printed: 2 shows as 2.0mm, and a missing value as 0.0mm.
void AdvancedKeyDKS::drawLabels() {
  for (int j = 0; j < 4; ++j) {
    const double v = (j == 0 || j == 3 ? depth0Label_ : depth1Label_).value().value_or(0);
    labels_[std::size_t(j)]->setText(QString::number(v, 'f', 1) + "mm");
  }
}

// Gives the drag its starting point: the depth now shown and the x of the press.
void AdvancedKeyDKS::labelDown(int column, double x) {
  const bool second = column == 1 || column == 2;
  drag_.down((second ? depth1Label_ : depth0Label_).value().value_or(0), x);
}

void AdvancedKeyDKS::labelMove(int column, double x) {
  const bool second = column == 1 || column == 2;
  // The drag gets the record as well as x. When it returns no value the labels stay as they are;
  // otherwise set() makes the listener redraw them.
  if (const std::optional<double> v = drag_.move(x, second, *keystroke_)) (second ? depth1Label_ : depth0Label_).set(*v);
}

void AdvancedKeyDKS::labelUp() { drag_.up(); }

bool AdvancedKeyDKS::eventFilter(QObject* watched, QEvent* event) {
  for (int j = 0; j < 4; ++j) {
    if (watched != labels_[std::size_t(j)]) continue;
    // Only a press or a move is a mouse event; every other event reaches the filter too.
    const bool pressOrMove = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove;
    // The x is converted from the label to the graph: 5 px into the third label is 117 + 5 = 122.
    // The event is cast only after its type is known, as the cast would be invalid for other
    // events.
    const double x =
        pressOrMove
            ? labels_[std::size_t(j)]->mapToParent(static_cast<QMouseEvent*>(event)->position().toPoint()).x()
            : 0;
    switch (event->type()) {
      // Returning true keeps the event from the label itself. Mouse tracking is off on the labels,
      // so moves come only while a button is held.
      case QEvent::MouseButtonPress: labelDown(j, x); return true;
      case QEvent::MouseMove: labelMove(j, x); return true;
      case QEvent::MouseButtonRelease: labelUp(); return true;
      default: return QWidget::eventFilter(watched, event);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void AdvancedKeyDKS::onPaletteTap(const KeyLayout& tile) {
  // A negative result means that no slot was filled, so there is nothing to redraw.
  if (ActionSlots::fillFirstEmpty(targets_->actions(), 4, tile) < 0) return;
  targets_->draw();
  redrawFromRecord();
}

}  // namespace quvo::app
