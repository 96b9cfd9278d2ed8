/*
 * Shows the canvas model as graphics items and turns mouse, wheel and key input into changes of
 * the model or of the view. Pan mode, derived from the held keys and middle button, decides which:
 * in it input scrolls and zooms, otherwise it moves, turns or scales the picture. Handle drags go
 * through callbacks to the model, which answers with the accepted rectangle. After a change,
 * sync() copies the model's state to the items, so the items hold no geometry of their own that
 * counts.
 */
#include "widgets/assets_config/images/canvas_viewer.h"

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "utilitys/img_codec/image_process.h"
#include "widgets/assets_config/images/drag_resize.h"
#include "widgets/keyboard/held_keys.h"

namespace quvo::app {

// The picture at its rectangle, turned about its centre: the preview stretched and mirrored,
// the mask over it, and its DragResize.
class PictureItem : public QGraphicsItem {
 public:
  // Taking no buttons lets a press on the picture leave the scene without a mouse grabber, which
  // mouseMoveEvent needs in order to move or turn it.
  explicit PictureItem(CanvasModel& model) : model_(model) { setAcceptedMouseButtons(Qt::NoButton); }

  QImage preview;
  bool flipH = false, flipV = false;
  // Must be set before the first sync(), which uses it without a check.
  DragResize* handles = nullptr;

  void sync(double scale) {
    prepareGeometryChange();
    const QRectF r = model_.imageRect();
    // The transform the upload is cut with, so that it holds what is shown here.
    setTransform(ImageProcess::placement(r, model_.rotation()));
    // The handles live in the picture's own coordinates, so their rectangle starts at 0, 0 and
    // turns with the picture.
    handles->setRect(QRectF(0, 0, r.width(), r.height()));
    handles->setScale(scale);
    update();
  }
  QRectF boundingRect() const override { return QRectF(QPointF(0, 0), model_.imageRect().size()); }
  void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
    const QRectF local = boundingRect();
    p->save();
    p->translate(local.center());
    p->scale(flipH ? -1 : 1, flipV ? -1 : 1);
    p->translate(-local.center());
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    p->drawImage(local, preview);
    // Ends the mirroring before the mask is drawn; otherwise the hole would be flipped along with
    // the picture.
    p->restore();
    const QRectF r = model_.imageRect();
    // The clip is moved into the picture's coordinates: a picture at (32600, 32640) and a clip at
    // (32650, 32660) put the hole at (50, 20). The clipper turns it against the picture's
    // rotation, so it appears upright on the canvas.
    HollowShapeClipper clipper{model_.clipRect().translated(-r.topLeft()), model_.rotation(), local.center()};
    p->fillPath(clipper.getClip(local.size()), QColor(0, 0, 0, 128));
  }

 private:
  CanvasModel& model_;
};

CanvasViewer::CanvasViewer(QImage preview, QSizeF imageSize, QSizeF lcdSize, StateData<QSize>& outputSize,
                           ImageEditResault& editResult, QColor backgroundColor, bool flipHorizontal, bool flipVertical,
                           QWidget* parent)
    : QGraphicsView(parent), outputSize_(outputSize), model_(imageSize, lcdSize, outputSize, editResult),
      background_(backgroundColor) {
  setObjectName("CanvasViewer");
  // Paired with the release in the destructor.
  HeldKeyFilter::acquire();
  // Installed on the application so that key changes count even when another widget has the focus.
  qApp->installEventFilter(this);
  auto* scene = new QGraphicsScene(0, 0, CanvasModel::kCanvasSize, CanvasModel::kCanvasSize, this);
  setScene(scene);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Qt must not shift the view by itself on a zoom, since setZoom works out the shift around the
  // pointer.
  setTransformationAnchor(QGraphicsView::NoAnchor);
  setMouseTracking(true);
  // Items of equal depth are drawn in the order they are added: background, picture, screen
  // outline, clip.
  backgroundItem_ = scene->addRect(model_.clipRect(), Qt::NoPen, background_);
  backgroundItem_->setAcceptedMouseButtons(Qt::NoButton);
  picture_ = new PictureItem(model_);
  picture_->preview = std::move(preview);
  picture_->flipH = flipHorizontal;
  picture_->flipV = flipVertical;
  picture_->handles = new DragResize(
      QRectF(), 1, Qt::blue, Qt::white, true, true,
      [this](const QRectF& local) -> std::optional<QRectF> {
        // The handles report in picture coordinates and the model expects canvas ones, so the
        // picture's corner is added. The answer starts at 0, 0 again because sync() has moved the
        // picture item itself.
        const auto accepted = model_.acceptImage(local.translated(model_.imageRect().topLeft()));
        sync();
        if (!accepted) return std::nullopt;
        return QRectF(QPointF(0, 0), accepted->size());
      },
      [this](bool active) {
        imageHandleActive_ = active;
        // The screen outline shows grey while a handle is active and is hidden when it is let go.
        // The member is read at the time of the call, as it is created further down.
        screen_->setColors(active ? Qt::gray : Qt::transparent, Qt::transparent);
      },
      picture_);
  scene->addItem(picture_);
  screen_ = new DragResize(model_.screenRect(), 1, Qt::gray, Qt::transparent, false, false, {}, {});
  scene->addItem(screen_);
  clip_ = new DragResize(
      model_.clipRect(), 1, Qt::red, Qt::white, true, true,
      [this](const QRectF& r) {
        // The clip item lies directly in the scene, so its rectangle is already in canvas units.
        const auto accepted = model_.acceptClip(r);
        sync();
        return accepted;
      },
      [this](bool active) {
        clipHandleActive_ = active;
        screen_->setColors(active ? Qt::gray : Qt::transparent, Qt::transparent);
      });
  scene->addItem(clip_);
  outputListener_ = outputSize_.listen([this](const std::optional<QSize>& size) {
    if (!size) return;
    model_.onCanvasSizeChanged(*size);
    sync();
  });
  sync();
}

CanvasViewer::~CanvasViewer() {
  // The listener captures this view, and the output size belongs to the caller and may outlive it.
  outputListener_->cancel();
  qApp->removeEventFilter(this);
  HeldKeyFilter::release();
}

// Defined here because PictureItem is a complete type only in this file.
DragResize* CanvasViewer::imageItem() const { return picture_->handles; }

void CanvasViewer::setPicture(QImage preview, QSizeF imageSize) {
  picture_->preview = std::move(preview);
  // A preview of the same image size keeps its place; a different size gets the default rectangle.
  model_.setImageSize(imageSize);
  sync();
}

void CanvasViewer::setLook(QColor backgroundColor, bool flipHorizontal, bool flipVertical) {
  background_ = backgroundColor;
  picture_->flipH = flipHorizontal;
  picture_->flipV = flipVertical;
  sync();
}

void CanvasViewer::restore(const ImageEditResault& earlier) {
  model_.restore(earlier);
  sync();
}

void CanvasViewer::sync() {
  // Runs first because it may scroll the view.
  checkViewPort();
  const double s = viewScale();
  backgroundItem_->setRect(model_.clipRect());
  backgroundItem_->setBrush(background_);
  picture_->sync(s);
  screen_->setRect(model_.screenRect());
  screen_->setScale(s);
  clip_->setRect(model_.clipRect());
  clip_->setScale(s);
  // Handles are switched off in pan mode so that a drag there scrolls instead of resizing.
  picture_->handles->setEnabledHandles(!panMode_, !panMode_);
  clip_->setEnabledHandles(!panMode_, !panMode_);
}

void CanvasViewer::checkPanable() {
  // Alt overrides the others, which keeps Ctrl free for snapping while Alt turns the picture.
  const bool pan = (spaceKeyHeld || middleButtonHeld || ctrlKeyHeld) && !altKeyHeld;
  if (pan == panMode_) return;
  panMode_ = pan;
  sync();
}

bool CanvasViewer::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    // The held-key flags are updated by their own filter; look at them once it has run.
    QTimer::singleShot(0, this, [self = QPointer<CanvasViewer>(this)] {
      if (self) self->checkPanable();
    });
  }
  // The event is only observed, so it still reaches its receiver.
  return false;
}

void CanvasViewer::mousePressEvent(QMouseEvent* event) {
  if (event->buttons() == Qt::MiddleButton) middleButtonHeld = true;
  // Pan mode is settled before the press is passed on; in pan mode the scene never sees it and no
  // handle can grab the mouse.
  checkPanable();
  // Each press starts a new turn from the current angle, whether or not Alt is held yet.
  model_.beginRotation();
  lastPos_ = event->position().toPoint();
  pressed_ = true;
  if (!panMode_) QGraphicsView::mousePressEvent(event);
}

void CanvasViewer::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const QPoint movement = pos - lastPos_;
  // Updated before any return, so a change of mode during a drag does not make the next movement
  // jump.
  lastPos_ = pos;
  if (panMode_) {
    if (pressed_) {
      // Raising a scroll value moves the content left or up, so the movement is subtracted to make
      // the canvas follow the pointer.
      horizontalScrollBar()->setValue(horizontalScrollBar()->value() - movement.x());
      verticalScrollBar()->setValue(verticalScrollBar()->value() - movement.y());
      checkViewPort();
    }
    return;
  }
  QGraphicsView::mouseMoveEvent(event);
  // The scene has had the move first; if a handle is being dragged, the picture must not move as
  // well.
  if (!pressed_ || clipHandleActive_ || imageHandleActive_ || scene()->mouseGrabberItem()) return;
  if (altKeyHeld) {
    const QPointF center = mapFromScene(model_.imageRect().center());
    // Turning can be computed in view coordinates because the view scales both axes equally, which
    // leaves angles unchanged. The first argument is the pointer's previous position.
    model_.rotate(QPointF(pos - movement), QPointF(movement), center, ctrlKeyHeld);
  } else {
    // View pixels become canvas units: at scale 2, a movement of 10 pixels is 5 units.
    model_.moveImage(QPointF(movement) / viewScale());
  }
  sync();
}

void CanvasViewer::mouseReleaseEvent(QMouseEvent* event) {
  middleButtonHeld = false;
  pressed_ = false;
  checkPanable();
  // Passed on even in pan mode, because a handle may have grabbed the mouse before a key switched
  // panning on.
  QGraphicsView::mouseReleaseEvent(event);
}

bool CanvasViewer::viewportEvent(QEvent* event) {
  // While a button is held the pointer leaves only for a window that took it over.
  if (event->type() == QEvent::Leave) {
    const QWidget* own = window();
    const QWidget* popup = QApplication::activePopupWidget();
    const QWidget* modal = QApplication::activeModalWidget();
    // A popup or modal window that is the editor's own window does not count as another one.
    if ((popup && popup != own) || (modal && modal != own) || QApplication::activeWindow() != own) cancelPress();
  }
  return QGraphicsView::viewportEvent(event);
}

bool CanvasViewer::event(QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate) cancelPress();
  return QGraphicsView::event(event);
}

void CanvasViewer::cancelPress() {
  pressed_ = false;
  middleButtonHeld = false;
  // The release will not arrive here, so a handle would otherwise keep the mouse and go on
  // dragging.
  if (QGraphicsItem* grabber = scene()->mouseGrabberItem()) grabber->ungrabMouse();
  checkPanable();
}

void CanvasViewer::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  // Once the view is shown, the canvas centre starts at half the window's size less the LCD size;
  // a later size of the window only brings it back within the bounds.
  if (!placed_ && isVisible()) {
    placed_ = true;
    const QSize window = this->window()->size();
    const QSizeF lcd = model_.lcdSize();
    // A 1200 x 800 window with a 320 x 240 LCD puts the canvas centre at (280, 160).
    moveCanvasCentre(QPointF(window.width() / 2.0 - lcd.width(), window.height() / 2.0 - lcd.height()));
  }
  checkViewPort();
}

QPointF CanvasViewer::canvasCentre() const {
  return viewportTransform().map(QPointF(CanvasModel::kCenter, CanvasModel::kCenter));
}

void CanvasViewer::moveCanvasCentre(QPointF at) {
  const QPointF by = at - canvasCentre();
  // The scroll bars are hidden but still carry the position. They take whole pixels, so the shift
  // is rounded.
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() - int(std::round(by.x())));
  verticalScrollBar()->setValue(verticalScrollBar()->value() - int(std::round(by.y())));
}

void CanvasViewer::checkViewPort() {
  const QWidget* w = window();
  const QPointF c = canvasCentre();
  // Without the lower limit of 0, a window narrower than 390 would give std::clamp an upper bound
  // below its lower one, which is undefined.
  const double right = std::max(0, w->width() - 390), bottom = std::max(0, w->height() - 110);
  const QPointF within(std::clamp(c.x(), 0.0, right), std::clamp(c.y(), 0.0, bottom));
  // A smaller difference would round to no scrolling at all.
  if (std::abs(within.x() - c.x()) >= 0.5 || std::abs(within.y() - c.y()) >= 0.5) moveCanvasCentre(within);
}

void CanvasViewer::setZoom(double scale, QPointF anchor) {
  const QPointF before = mapToScene(anchor.toPoint());
  setTransform(QTransform::fromScale(scale, scale));
  const QPointF after = mapToScene(anchor.toPoint());
  // Moves the scene point that was under the anchor back to it; the bounds check that follows may
  // still shift the view.
  translate(after.x() - before.x(), after.y() - before.y());
  checkViewPort();
  sync();
}

void CanvasViewer::wheelEvent(QWheelEvent* event) {
  if (panMode_) {
    const double factor = event->angleDelta().y() > 0 ? 1.1 : 1 / 1.1;
    // One step in and one step out multiply to 1, so the scale returns to its start unless a limit
    // was reached.
    setZoom(std::clamp(viewScale() * factor, 0.1, 10.0), event->position());
    return;
  }
  if (clipHandleActive_ || imageHandleActive_) return;
  // A common wheel notch of 120 gives dy = -100, which the model turns into a factor of 1.1.
  model_.wheel(-event->angleDelta().y() / 1.2);
  sync();
}

}  // namespace quvo::app
