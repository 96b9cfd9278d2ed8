// FnLayers: the row of tabs Fn 0, Fn 1, ... choosing the function layer a page shows, and the sync
// switch that makes the tabs follow (and set) the layer active on the device.
#pragma once

#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <functional>

#include "widgets/keyboard/device_context.h"

namespace quvo::app {

// The sync switch, shared by every tab row for the whole run.
inline bool fnSyncEnabled = false;

class FnLayers : public QWidget {
  Q_OBJECT

 public:
  FnLayers(int layerCount, std::function<void(int)> onChanged, KeyboardDeviceContext* device,
           QWidget* parent = nullptr);
  ~FnLayers() override;

  // The device's active layer, 0 when the status holds none; throws when it cannot be read.
  static int getFnLayer(const KeyboardDeviceContext& device);

  // The layer the page shows (a row made again for a page that shows another layer than 0):
  // the tab and the followed layer, without a call of onChanged.
  void setShownLayer(int layer);
  void setFnSync(bool on);
  // A tab was clicked.
  void onFnLayerChanged(int index);
  // One step of the 100 ms follow timer.
  void followTick();

  int currentLayer() const { return currentLayer_; }
  int layerCount() const { return layerCount_; }
  QTabBar* tabBar() const { return tabs_; }
  QToolButton* syncButton() const { return sync_; }
  QScrollArea* scrollArea() const { return scroll_; }
  bool following() const { return timer_.isActive(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showSyncState();

  int layerCount_;
  std::function<void(int)> onChanged_;
  KeyboardDeviceContext* device_;
  QScrollArea* scroll_;
  QToolButton* sync_;
  QTabBar* tabs_;
  QTimer timer_;
  int currentLayer_ = 0;
};

}  // namespace quvo::app
