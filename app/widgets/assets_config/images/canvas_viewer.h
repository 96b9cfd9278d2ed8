// CanvasViewer: the work area of the image editor. A zoom-and-pan view (scale 0.1 to 10; pan
// and zoom only in pan mode: Space, Ctrl or the middle button held, without Alt) of the canvas
// with the picture (drag: move, Alt+drag: turn, Alt+Ctrl: in steps of pi/8, wheel: scale), the
// screen outline and the clip rectangle; outside the clip the picture is darkened by a mask.
#pragma once

#include <QGraphicsView>
#include <QImage>

#include <memory>

#include "widgets/assets_config/images/canvas_model.h"

namespace quvo::app {

class DragResize;
class PictureItem;

class CanvasViewer : public QGraphicsView {
  Q_OBJECT

 public:
  CanvasViewer(QImage preview, QSizeF imageSize, QSizeF lcdSize, StateData<QSize>& outputSize,
               ImageEditResault& editResult, QColor backgroundColor, bool flipHorizontal, bool flipVertical,
               QWidget* parent = nullptr);
  ~CanvasViewer() override;

  CanvasModel& model() { return model_; }
  bool panMode() const { return panMode_; }
  double viewScale() const { return transform().m11(); }
  DragResize* clipItem() const { return clip_; }
  DragResize* imageItem() const;
  DragResize* screenItem() const { return screen_; }
  // Another picture, background or flips from the editor.
  void setPicture(QImage preview, QSizeF imageSize);
  void setLook(QColor backgroundColor, bool flipHorizontal, bool flipVertical);
  // The picture placed, clipped and turned as on an earlier canvas (CanvasModel::restore).
  void restore(const ImageEditResault& earlier);
  void checkPanable();
  // Keeps the canvas centre in view: between 0 and the window's width - 390 across and between
  // 0 and its height - 110 down.
  void checkViewPort();
  // Where the canvas centre is in the view's own coordinates.
  QPointF canvasCentre() const;
  // Brings every item in line with the model.
  void sync();

  static inline bool middleButtonHeld = false;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The pointer went to another window (a popup, a dialog, another application) with a button
  // held: the press ends here, a handle's drag included, as if the button had been released.
  void cancelPress();
  void setZoom(double scale, QPointF anchor);
  void moveCanvasCentre(QPointF at);

  StateData<QSize>& outputSize_;
  CanvasModel model_;
  QColor background_;
  QGraphicsRectItem* backgroundItem_ = nullptr;
  PictureItem* picture_ = nullptr;
  DragResize* screen_ = nullptr;
  DragResize* clip_ = nullptr;
  StateListenerPtr<QSize> outputListener_;
  bool panMode_ = false, clipHandleActive_ = false, imageHandleActive_ = false;
  bool pressed_ = false;
  bool placed_ = false;
  QPoint lastPos_;
};

}  // namespace quvo::app
