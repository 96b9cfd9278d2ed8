// ScreenStream: the live mirror of the device's screen on the screen page, pulled about 30 times
// a second while it is shown (high-speed devices only; others show a hint), with the gizmo of
// the selected draw item over it. Dragging the gizmo moves the item, at most one write per 33 ms.
#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/screen/screen_mirror.h"
#include "base/state_data.h"

namespace quvo::app {

class ScreenStream : public QWidget {
  Q_OBJECT

 public:
  // Milliseconds of a monotonic clock.
  using Clock = std::function<std::int64_t()>;

  ScreenStream(QuvoDevice device, const SystemInfo& systemInfo, StateData<LcdDrawData>& selectedData,
               std::function<void(const LcdDrawData&)> onChanged, Clock clock = {}, QWidget* parent = nullptr);
  ~ScreenStream() override;

  ScreenMirror& mirror() { return mirror_; }
  bool pulling() const { return timer_.isActive(); }
  QTimer& timer() { return timer_; }
  // The hint text on a normal-speed device, else empty.
  QString hint() const;
  // Where the picture (or the text in its place) is drawn, in the widget's coordinates.
  QRectF pictureArea() const;
  // The gizmo's box in the widget's coordinates; none without one.
  std::optional<QRect> gizmoRect() const;
  // One timer tick.
  void tick();
  // The pulls started so far.
  int pulls() const { return pulls_; }
  // The pulls answered and shown so far.
  int answered() const { return answered_; }
  // The gizmo drag, in logical pixels.
  void dragStart();
  void dragUpdate(QPointF delta);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPointF inner() const;

  QuvoDevice device_;
  StateData<LcdDrawData>& selectedData_;
  std::function<void(const LcdDrawData&)> onChanged_;
  Clock clock_;
  ScreenMirror mirror_;
  QTimer timer_;
  QPointF dragPosition_;
  std::int64_t lastBuild_ = 0;
  bool dragging_ = false;
  int pulls_ = 0;
  int answered_ = 0;
  QPointF lastPointer_;
  StateListenerPtr<LcdDrawData> listener_;
};

// Paints the gizmo into an s x t box: the red square, the green x axis and the blue y axis.
struct GizmosPainter {
  static void paint(QPainter& painter, QSizeF size);
};

}  // namespace quvo::app
