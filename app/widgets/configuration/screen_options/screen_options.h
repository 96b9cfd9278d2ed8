// ScreenOptions: the three layer tabs of the screen page (Bootup, Main, Sleep), each listing the
// device's draw items of that layer as an AssetLayers list: select an item, drag it to another
// place (the changed slots are written again), switch it on or off per fn layer.
#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "base/state_data.h"

class QStackedWidget;
class QTabBar;

namespace quvo::app {

class ReorderList;

using LcdItems = std::shared_ptr<std::vector<LcdDrawData>>;
using LcdItemCallback = std::function<void(int index, const LcdDrawData& item)>;

class AssetLayers : public QWidget {
  Q_OBJECT

 public:
  AssetLayers(LcdItems items, StateData<LcdDrawData>& selectedData, LcdItemCallback onSelect, LcdItemCallback onChanged,
              QWidget* parent = nullptr);
  ~AssetLayers() override;

  const LcdItems& items() const { return items_; }
  ReorderList* list() const { return list_; }
  QWidget* tile(int index) const;
  // A drop of the item at `from` before `to`: moves it and reports every position between the
  // two, in ascending order.
  void reorder(int from, int to);
  // The dot of fn layer `layer` on tile `index`: flips the layer's bit and reports the item.
  void toggleFn(int index, int layer);
  void select(int index);

 private:
  void rebuild();

  LcdItems items_;
  StateData<LcdDrawData>& selectedData_;
  LcdItemCallback onSelect_, onChanged_;
  ReorderList* list_ = nullptr;
  StateListenerPtr<LcdDrawData> listener_;
};

class ScreenOptions : public QWidget {
  Q_OBJECT

 public:
  ScreenOptions(QuvoDevice device, wire::ScreenLayer layer, StateData<LcdDrawData>& selectedData,
                std::function<void(int, std::optional<LcdDrawData>)> onSelect, LcdItemCallback onChanged,
                std::function<void(wire::ScreenLayer)> onLayerChanged, QWidget* parent = nullptr);

  QTabBar* tabs() const { return tabs_; }
  // The list of a layer, once its items have arrived.
  AssetLayers* layers(wire::ScreenLayer layer) const;
  // Shows the layer of tab `index` and tells the page; a click, a wheel step or a key that
  // changes the current tab all end here once.
  void tapTab(int index);
  // The position of each layer's remembered selection in its list.
  std::map<wire::ScreenLayer, int> rememberedPositions() const;
  // Takes over the selections of a panel made before this one: each layer remembers the item at
  // its position once its list has arrived, and the item at `shown` is selected in the layer shown
  // (unless another tab was chosen meanwhile).
  void restoreSelections(std::map<wire::ScreenLayer, int> remembered, std::optional<int> shown);

 private:
  QWidget* buildLayers(wire::ScreenLayer layer);

  QuvoDevice device_;
  StateData<LcdDrawData>& selectedData_;
  std::function<void(int, std::optional<LcdDrawData>)> onSelect_;
  LcdItemCallback onChanged_;
  std::function<void(wire::ScreenLayer)> onLayerChanged_;
  QTabBar* tabs_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  int shownTab_ = -1;  // the tab tapTab last showed
  std::map<wire::ScreenLayer, AssetLayers*> lists_;
  std::map<wire::ScreenLayer, std::optional<LcdDrawData>> remembered_;
  std::map<wire::ScreenLayer, int> pendingRemembered_;
  std::optional<int> pendingShown_;
};

}  // namespace quvo::app
