// The key page's state and its loading: the device's script names, connector marks, key records
// and advanced-key links, and the cells of its keyboard labelled for the shown fn layer. Loads are
// serialised; a load that became stale (a newer one started, or the page went away) stops at its
// next check, and a load that fails still releases the next one.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/advanced_keys/advanced_keys.h"
#include "utilitys/keys/keyboard_geometry.h"
#include "widgets/configuration/key/key_page_host.h"

namespace quvo::app {


class KeyConfigModel : public QObject {
  Q_OBJECT

 public:
  KeyConfigModel(QuvoDevice device, KeyPageHost& host, QObject* parent = nullptr);
  ~KeyConfigModel() override;

  // Starts a load; it waits for the one running.
  void load();
  // Stops every load at its next check.
  void dispose();
  bool loading() const;

  // The labels of every cell for the current fn layer (nothing without cells or keys).
  void updateKeyLabels();
  // Shows another layer: relabels the cells (the holders are notified, the cells redraw).
  void setFnLayer(int layer);
  // A quarter turn of the cells and marks; advances the shared quarter turns.
  void rotate();

  // The bindings of the selected keys on the shown layer (views into the key records).
  std::vector<std::pair<int, KeyData>> selectedBindings(const std::vector<KeyLayoutPtr>& cells) const;
  // Sends the changed keys, in order, after unlinking each from an advanced key on the edited
  // layer (the key keeps its new binding; a partner of the link gets its binding back and is sent
  // before it). Marks the device changed before each key is sent.
  void writeBack(const std::vector<std::pair<int, KeyData>>& keys);
  // Key records the device confirmed and refused (tests wait on them).
  int writesConfirmed() const { return writesConfirmed_; }
  int writesFailed() const { return writesFailed_; }

  const QuvoDevice& device() const { return device_; }
  KeyPageHost& host() const { return host_; }
  const std::optional<KeyCells>& keyCells() const { return keyCells_; }
  const std::vector<KeyInfo>& keyInfos() const { return keyInfos_; }
  const std::vector<AdvancedKeyInfoPtr>& advancedKeyInfos() const { return advancedKeyInfos_; }
  const AdvancedKeySlots& freeAdvancedKeys() const { return freeAdvancedKeys_; }
  const std::optional<QStringList>& scriptNames() const { return scriptNames_; }
  const UsbMarks& usbMarks() const { return usbMarks_; }
  int fnLayer() const { return fnLayer_; }
  // The device has no key records: the page shows one message cell.
  bool noKeys() const { return noKeys_; }
  static QString noKeysMessage();
  // The number of loads that reached their end (tests wait on it).
  int loadsFinished() const { return loadsFinished_; }

 signals:
  // The page redraws.
  void changed();

 private:
  struct Completer;
  using CompleterPtr = std::shared_ptr<Completer>;
  void run(const CompleterPtr& mine);
  bool check(const CompleterPtr& mine);
  void finish(const CompleterPtr& mine);
  template <class T, class Next>
  void step(const CompleterPtr& mine, const Future<T>& call, Next next);
  void afterKeys(const CompleterPtr& mine);
  void sendNext();

  QuvoDevice device_;
  KeyPageHost& host_;
  CompleterPtr completer_;
  bool disposed_ = false;
  std::optional<KeyCells> keyCells_;
  std::vector<KeyInfo> keyInfos_;
  std::vector<AdvancedKeyInfoPtr> advancedKeyInfos_;
  AdvancedKeySlots freeAdvancedKeys_;
  std::optional<QStringList> scriptNames_;
  UsbMarks usbMarks_;
  int fnLayer_ = 0;
  bool noKeys_ = false;
  int loadsFinished_ = 0;
  std::vector<std::pair<int, KeyInfo>> sends_;
  bool sending_ = false;
  int writesConfirmed_ = 0;
  int writesFailed_ = 0;
};

}  // namespace quvo::app
