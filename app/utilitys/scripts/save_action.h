// The save of the accepted program: lays out the slot image (code, zero fill, data blocks,
// count), shows it in the hex view and sends it to the current device's current slot.
//
// One transfer per slot is in flight at a time: a save while that slot's transfer runs replaces
// the image waiting behind it, which is sent when the running one ends, so quick saves (auto-save
// sends one per accepted keystroke) never interleave their packets. A transfer the device did not
// acknowledge gives the debug line "Save failed" and saveFailed. A save that writes nothing says
// why: invoke() answers the reason, and refused announces it to the page that shows it.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "bridge/quvo_device.h"
#include "utilitys/scripts/instr.h"

namespace quvo::app::scripts {

// Why a save wrote nothing.
struct SaveRefusal {
  enum class Reason {
    nothingAccepted,  // no program of the current slot assembled without messages
    noEncoding,       // an instruction has no bytes (`instr`, its text form)
    tooLong,          // the image needs `needed` bytes (code, data blocks and the 5-byte end), the slot has `slotSize`
  };
  Reason reason = Reason::nothingAccepted;
  std::int64_t needed = 0;
  std::int64_t slotSize = 0;
  QString instr;
};

class SaveAction : public QObject {
  Q_OBJECT

 public:
  static SaveAction& instance();

  // Builds the image from ScriptContext and sends it: nothing back once the image went to the
  // device (or to the hex view alone, without a device). Writes nothing, answers why and
  // announces it on refused when no program was accepted for the current slot, an instruction
  // has no encoding or the program is too long for the slot.
  std::optional<SaveRefusal> invoke();
  // Whether a transfer of that slot is running.
  bool isTransferring(const QuvoDevice& device, int slot) const;

 signals:
  // The device did not acknowledge the image of `slot`.
  void saveFailed(int slot);
  // A save wrote nothing, for this reason.
  void refused(const SaveRefusal& refusal);
  // An image was built: the open device has unsaved changes.
  void configChanged();

 private:
  using Key = std::pair<u128, int>;
  std::optional<SaveRefusal> refuse(SaveRefusal refusal);
  void send(const QuvoDevice& device, int slot, Bytes image);
  void finished(const QuvoDevice& device, int slot, bool ok);

  std::set<Key> running_;
  std::map<Key, Bytes> waiting_;
};

}  // namespace quvo::app::scripts
