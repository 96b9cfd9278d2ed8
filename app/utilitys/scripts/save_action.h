// The save of the accepted program: lays out the slot image (code, zero fill, data blocks,
// count), shows it in the hex view and sends it to the current device's current slot.
//
// One transfer per slot is in flight at a time: a save while that slot's transfer runs replaces
// the image waiting behind it, which is sent when the running one ends, so quick saves (auto-save
// sends one per accepted keystroke) never interleave their packets. A transfer the device did not
// acknowledge gives the debug line "Save failed" and saveFailed.
#pragma once

#include <QObject>

#include <map>
#include <set>
#include <utility>

#include "bridge/quvo_device.h"
#include "utilitys/scripts/instr.h"

namespace quvo::app::scripts {

class SaveAction : public QObject {
  Q_OBJECT

 public:
  static SaveAction& instance();

  // Builds the image from ScriptContext and sends it; writes nothing when no program was
  // accepted for the current slot, an instruction has no encoding or the program is too long.
  void invoke();
  // Whether a transfer of that slot is running.
  bool isTransferring(const QuvoDevice& device, int slot) const;

 signals:
  // The device did not acknowledge the image of `slot`.
  void saveFailed(int slot);
  // An image was built: the open device has unsaved changes.
  void configChanged();

 private:
  using Key = std::pair<u128, int>;
  void send(const QuvoDevice& device, int slot, Bytes image);
  void finished(const QuvoDevice& device, int slot, bool ok);

  std::set<Key> running_;
  std::map<Key, Bytes> waiting_;
};

}  // namespace quvo::app::scripts
