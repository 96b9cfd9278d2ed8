// The key palette of the advanced-key editors and its drop targets. KeyDraggableList offers the
// basic, system and extension keys (with the fn-layer keys of the device) and the device's
// scripts as cells that are tapped or dragged; KeyOptionsWithButton frames it with Done and
// Delete; KeyDragTarget is a slot that takes a dropped cell. A drag carries the cell as
// application/x-quvo-key-cell (JSON: type, value, label); the editor's `dragging` flag is true
// while it lasts, and every target redraws from it.
#pragma once

#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/keys/key_layout.h"
#include "base/state_data.h"

class QVBoxLayout;

namespace quvo::app {

inline constexpr const char* kKeyCellMime = "application/x-quvo-key-cell";

// The drag data of a cell, and the cell it names (none when it holds no cell).
QMimeData* keyCellMime(const KeyLayout& cell);
KeyLayoutPtr keyCellFromMime(const QMimeData* mime);

using CellCallback = std::function<void(const KeyLayoutPtr&)>;

class KeyDraggableList : public QWidget {
  Q_OBJECT

 public:
  KeyDraggableList(std::optional<QuvoDevice> device, double width, std::function<void()> onDragStarted,
                   std::function<void()> onDragEnd, CellCallback onTap, QWidget* parent = nullptr);

  // (script index, name) of the device's named scripts.
  const std::vector<std::pair<int, QString>>& scriptKeys() const { return scriptKeys_; }
  // The cells of the four groups as drawn now.
  const std::vector<std::vector<KeyLayoutPtr>>& groups() const { return groups_; }
  // The fn-layer and script cells, made at each drawing.
  static std::vector<KeyLayoutPtr> layerCells(int layers);
  static std::vector<KeyLayoutPtr> scriptCells(const std::vector<std::pair<int, QString>>& scripts);
  // Runs a drag of `cell` grabbed at `hotSpot` (blocks until it ends).
  void startDrag(const KeyLayoutPtr& cell, QWidget* source, QPoint hotSpot);
  void redraw();
  // Room kept above the first heading, inside the scrolling list (for what stands over its top).
  void setHeadroom(int pixels);
  // The width it was offered; it narrows (its cells flow) when its row has less room.
  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int preferredWidth_ = 0;
  int headroom_ = 0;
  std::optional<QuvoDevice> device_;
  std::function<void()> onDragStarted_, onDragEnd_;
  CellCallback onTap_;
  std::vector<std::pair<int, QString>> scriptKeys_;
  std::vector<std::vector<KeyLayoutPtr>> groups_;
  QPointer<QWidget> content_;
  QVBoxLayout* column_;
  QPoint pressAt_;
  QPointer<QWidget> pressed_;
};

class KeyOptionsWithButton : public QWidget {
  Q_OBJECT

 public:
  KeyOptionsWithButton(StateData<bool>& dragging, std::function<void()> onDone, std::function<void()> onDelete,
                       CellCallback onTap, std::optional<QuvoDevice> device, QWidget* parent = nullptr);
  KeyDraggableList* palette() const { return palette_; }
  QPushButton* doneButton() const { return done_; }
  QPushButton* deleteButton() const { return delete_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  KeyDraggableList* palette_;
  QPushButton* done_;
  QPushButton* delete_;
};

class KeyDragTarget : public QLabel {
  Q_OBJECT

 public:
  KeyDragTarget(StateData<bool>& dragging, KeyLayoutPtr cell, CellCallback onAccept, QWidget* parent = nullptr);
  ~KeyDragTarget() override;
  // The border shows where a cell can go.
  bool highlighted() const { return highlighted_; }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void draw(bool dragging);

  StateListenerPtr<bool> listener_;
  CellCallback onAccept_;
  bool highlighted_ = false;
};

}  // namespace quvo::app
