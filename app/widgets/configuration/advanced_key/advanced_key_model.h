// The advanced-key page's state and every device write of the advanced keys: loading the keys,
// slots and analog records, the kind menu, key assignment for a new binding, and the create,
// update and remove sequences. Nothing here paints; the page binds the keyboard view and panels.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/advanced_keys/advanced_keys.h"
#include "utilitys/keys/keyboard_geometry.h"
#include "base/state_data.h"
#include "widgets/configuration/key/key_page_host.h"

namespace quvo::app {

// The kinds of the menu, by index.
enum class AdvancedKeyMenuKind { dks = 0, mt = 1, socd = 2, tk = 3 };

// The places of the key assignment: a cell or none each.
using SelectedPlaces = std::vector<KeyLayoutPtr>;

// What the page carries over to the page made in its place (a change of language): the layer
// shown, a kind chosen whose keys are still to be picked, and the open editor's binding with the
// edits not yet sent.
struct AdvancedKeyWork {
  int layer = 0;
  std::optional<int> deviceLayerSeen;
  std::optional<int> entryKind;
  std::optional<int> editedSlot;
  std::optional<AdvancedKeyBinding> editedRecord;
};

class AdvancedKeyModel : public QObject {
  Q_OBJECT

 public:
  enum class Main { none, menu, editor };
  enum class Side { none, list, entry };

  AdvancedKeyModel(QuvoDevice device, KeyPageHost& host, QObject* parent = nullptr);
  ~AdvancedKeyModel() override;

  // Starts a load; one that is asked for while another runs follows it.
  void load();
  void dispose();
  bool loading() const { return loading_; }
  int loadsFinished() const { return loadsFinished_; }

  AdvancedKeyWork work() const;
  // Taken up once the first load has finished.
  void resumeWork(AdvancedKeyWork work) { resumed_ = std::move(work); }

  // Panels.
  void goMainMenu();
  // Starts key assignment for a kind; false (and only the log line) without a free slot.
  bool onMenuModeSelected(int index);
  void openEditor(const AdvancedKeyInfoPtr& info);
  // The entry's Cancel.
  void cancelEntry();
  // The editor's Done (keep) or Delete (none).
  void closeEditor(const AdvancedKeyInfoPtr& keep);
  // The list: a tile's tap (the device shows the binding's layer) and its delete button.
  void onAdvInfoSelected(const AdvancedKeyInfoPtr& info);
  void removeFromList(const AdvancedKeyInfoPtr& info);

  // Keyboard events.
  void onFnChanged(int layer);
  // Follows the device's active layer when it changed since last seen (at each redraw).
  void followDeviceLayer();
  void onKeyTapped(const KeyLayoutPtr& cell);
  void onKeySelected(const std::vector<KeyLayoutPtr>& cells);
  void onKeyHovering(const KeyLayoutPtr& cell);
  // A quarter turn of the cells and marks; advances the shared quarter turns.
  void rotate();

  // The first slot a new binding may take: free at load time or freed since, and linked from no key.
  std::optional<int> freeSlot() const;
  // The binding linked from a key on the page's layer (as source or SOCD pair).
  AdvancedKeyInfoPtr bindingOf(int key) const;

  // The writes sent and answered (tests wait on them).
  int writesDone() const { return writesDone_; }
  bool writing() const { return !writes_.empty() || sending_; }

  const QuvoDevice& device() const { return device_; }
  KeyPageHost& host() const { return host_; }
  const std::optional<KeyCells>& keyCells() const { return keyCells_; }
  const std::vector<KeyInfo>& keyInfos() const { return keyInfos_; }
  const std::vector<AnalogKeyInfo2>& analogKeyInfos() const { return analogKeyInfos_; }
  const AdvancedKeySlots& emptyBindings() const { return emptyBindings_; }
  const std::vector<AdvancedKeyInfoPtr>& advKeyInfos() const { return advKeyInfos_; }
  StateData<SelectedPlaces>& selectedKeys() { return selectedKeys_; }
  int fnLayer() const { return fnLayer_; }
  int fnLayerCount() const;
  const UsbMarks& usbMarks() const { return usbMarks_; }
  Main mainPanel() const { return main_; }
  Side sidePanel() const { return side_; }
  int menuSelected() const { return menuSelected_; }
  const AdvancedKeyInfoPtr& editing() const { return editing_; }
  std::optional<int> entrySlot() const { return entrySlot_; }
  // The keyboard's selection limit of keys (0 outside key assignment).
  int selectionMax() const { return selectionMax_; }
  const KeyLayoutPtr& hoveredKey() const { return hoveredKey_; }

  // Set by the page: deselects a cell as the view's tap does.
  std::function<void(const KeyLayoutPtr&)> deselect;
  // Set by the page: the keyboard's selected cells.
  std::function<std::vector<KeyLayoutPtr>()> selection;
  // The log lines (the console by default).
  AdvancedKey::Log log = AdvancedKey::consoleLog;

 signals:
  // The panels or the keyboard changed: the page redraws.
  void changed();
  // The layer shown changed (the key labels are updated): the page shows its tab.
  void layerChanged(int layer);
  // The key selection limit changed.
  void selectionLimitChanged(int max);
  // The cells were rebuilt or turned: the page makes a new keyboard view.
  void cellsChanged();

 private:
  void redrawCell(const KeyLayoutPtr& cell);
  void takeUpWork(const AdvancedKeyWork& work);
  struct Write {
    std::function<void(std::function<void()> answered)> call;  // empty: `after` only
    std::function<void()> after;
  };
  void run();
  void readRecords();
  // What the labels of keys that run a script name them by.
  KeyNameContext nameContext() const;
  void finishLoad();
  void afterLoad(std::vector<KeyInfo> keys, std::vector<AdvancedKeyBinding> records, std::vector<AnalogKeyInfo2> analog);
  void setSelectionLimit(int n);
  void clearSelectedKey();
  void completeEntry();
  void onAdvKeyInfoCreated(const AdvancedKeyInfoPtr& info);
  void onAdvKeyInfoUpdated(const AdvancedKeyInfoPtr& info);
  void onAdvKeyInfoRemoved(const AdvancedKeyInfoPtr& info);
  void updateKeybdNames();
  void updateBindedKeyOverlay();
  void markAnalogKeys();
  void sendKey(int key);
  void sendSlot(int slot, const AdvancedKeyBinding& record);
  void then(std::function<void()> after);
  void sendNext();
  std::optional<KeyData> layerData(int key) const;

  QuvoDevice device_;
  KeyPageHost& host_;
  bool loading_ = false;
  bool reloadPending_ = false;
  bool disposed_ = false;
  bool firstLoad_ = true;
  int loadsFinished_ = 0;
  std::optional<KeyCells> keyCells_;
  std::vector<KeyInfo> keyInfos_;
  // The device's script names, read by the first load (none from a device that lists none).
  std::optional<QStringList> scriptNames_;
  std::vector<AnalogKeyInfo2> analogKeyInfos_;
  AdvancedKeySlots emptyBindings_;
  std::vector<AdvancedKeyInfoPtr> advKeyInfos_;
  StateData<SelectedPlaces> selectedKeys_{SelectedPlaces{}};
  int fnLayer_ = 0;
  std::optional<int> deviceLayerSeen_;
  std::optional<AdvancedKeyWork> resumed_;
  UsbMarks usbMarks_{UsbMark{}, UsbMark{}};
  Main main_ = Main::none;
  Side side_ = Side::none;
  int menuSelected_ = -1;
  AdvancedKeyInfoPtr editing_;
  std::optional<int> entrySlot_;
  std::optional<AdvancedKeyBinding> entryBinding_;
  int selectionMax_ = 0;
  KeyLayoutPtr hoveredKey_;
  std::deque<Write> writes_;
  bool sending_ = false;
  int writesDone_ = 0;
};

// The add (green circled plus) or remove (red circled minus) mark of a hovered key.
class SelectMarkOverlay : public KeyOverlay {
 public:
  explicit SelectMarkOverlay(bool remove) : remove_(remove) {}
  bool remove() const { return remove_; }
  void paint(QPainter& painter, const QRectF& rect, const KeyboardTheme& theme, const KeyCapColors& cap) const override;
  MarkPlace place() const override { return MarkPlace::centre; }
  QSizeF markSize(QSizeF cell, QSizeF room) const override;

 private:
  bool remove_;
};

}  // namespace quvo::app
