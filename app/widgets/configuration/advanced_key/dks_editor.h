// The dynamic keystroke editor (AdvancedKeyDKS): four key slots filled from the key palette, the
// two depths dragged on their labels (20 px per mm), and the behaviour grid (DksGridController)
// that tells, per key slot, what happens at each point of the travel. Edits change the page's
// record copy in place; Done and Delete hand the binding back to the page.
#pragma once

#include <QLabel>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "utilitys/advanced_keys/advanced_keys.h"
#include "base/state_data.h"
#include "widgets/common/key_options.h"
#include "widgets/configuration/advanced_key/action_targets.h"
#include "widgets/configuration/advanced_key/advanced_key_editors_model.h"

namespace quvo::app {

class DksGridController : public QWidget {
  Q_OBJECT

 public:
  explicit DksGridController(std::shared_ptr<DynamicKeystroke> keystroke, QWidget* parent = nullptr);
  // The marks as drawn now (rebuilt from the bytes at each drawing).
  std::vector<DksGridNode> marks() const;
  const std::optional<GridCell>& dragStart() const { return dragStart_; }

  // The pointer gestures, in grid coordinates.
  void pointerDown(QPointF position);
  void pointerMove(QPointF position);
  // `position`: where the pointer was let go (a mark pressed on is deleted when it is on the mark).
  void pointerUp(std::optional<QPointF> position = std::nullopt);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::shared_ptr<DynamicKeystroke> keystroke_;
  std::optional<GridCell> dragStart_;
  std::optional<QPointF> dragPointer_;
  // The mark pressed on: a release on it deletes it.
  std::optional<DksGridNode> pressedMark_;
};

class AdvancedKeyDKS : public QWidget {
  Q_OBJECT

 public:
  AdvancedKeyDKS(std::shared_ptr<DynamicKeystroke> keystroke, std::function<void(const AdvancedKeyInfoPtr&)> onClose,
                 std::optional<QuvoDevice> device, QWidget* parent = nullptr);

  // The four depth labels, by column (0 and 3 show deepth0, 1 and 2 deepth1).
  const std::array<QLabel*, 4>& depthLabels() const { return labels_; }
  const std::vector<KeyDragTarget*>& slotTargets() const { return targets_->targets(); }
  DksGridController* grid() const { return grid_; }
  KeyOptionsWithButton* palette() const { return palette_; }
  StateData<bool>& dragging() { return dragging_; }
  StateData<double>& depth0Label() { return depth0Label_; }
  StateData<double>& depth1Label() { return depth1Label_; }

  // The label gestures (x in the label's parent coordinates).
  void labelDown(int column, double x);
  void labelMove(int column, double x);
  void labelUp();
  // A palette tile tapped: into the first empty key slot.
  void onPaletteTap(const KeyLayout& tile);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // After a change of the key slots: the labels and the grid from the record.
  void redrawFromRecord();
  void drawLabels();

  std::shared_ptr<DynamicKeystroke> keystroke_;
  StateData<bool> dragging_{false};
  StateData<double> depth0Label_{0.0};
  StateData<double> depth1Label_{0.0};
  StateListenerPtr<double> depth0Listener_, depth1Listener_;
  DepthDrag drag_;
  QWidget* container_;
  ActionTargets* targets_ = nullptr;
  std::array<QLabel*, 4> labels_{};
  DksGridController* grid_;
  KeyOptionsWithButton* palette_;
};

}  // namespace quvo::app
