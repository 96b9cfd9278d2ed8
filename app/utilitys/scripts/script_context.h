// The state the script pages share for the whole run of the program: the accepted program, the
// image shown in the hex view, the line addresses, the slot size, the chosen device and slot and
// the page's switches. In memory only; user-interface thread only.
//
// The accepted program remembers for which (device, slot) it was assembled: loading another slot
// forgets it, so a save never writes one slot's program into another.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/quvo_device.h"
#include "utilitys/scripts/instr.h"
#include "utilitys/scripts/script_image.h"
#include "base/state_data.h"

namespace quvo::app::scripts {

struct AssembleResult;

class ScriptContext {
 public:
  static ScriptContext& get();

  // The accepted program: instructions and data-block values in definition order.
  std::vector<Instr> instrs;
  std::vector<DbValues> dbs;
  // The image as last read from or written to the device.
  StateData<Bytes> hexes{Bytes{}};
  std::vector<std::int64_t> lineIndex2AsmAddr;
  // The length of the slot's image as read from the device; unset until a script was shown.
  std::optional<std::int64_t> slotSize;
  // The editor's side panel: -1 none, 0 the hex view, 1 the recorder.
  StateData<int> tools{-1};
  std::optional<QuvoDevice> device;
  int scriptIndex = 0;
  bool autoSave = false;
  bool genJmpLabel = true;

  // A slot of the current device is being loaded: the accepted program is forgotten.
  void slotLoaded();
  // Makes the program the accepted one, for the current device and slot.
  void accept(std::vector<Instr> program, std::vector<DbValues> blocks);
  // Whether the accepted program belongs to the current device and slot.
  bool hasProgramForCurrentSlot() const;
  // Whether an assembly differs from the accepted program (instructions by mnemonic, operand
  // types and values; data blocks by their values), or no program belongs to this slot yet.
  bool programChanged(const AssembleResult& result) const;
  // The accepted program is what the slot holds: as it was loaded, or as it was handed to the
  // save action.
  void markSaved();
  // Whether the current slot has an accepted program that differs from what the slot holds (an
  // edit that leaving the page would lose).
  bool hasUnsavedEdit() const;

 private:
  struct Owner {
    std::optional<u128> device;
    int slot = 0;
    bool operator==(const Owner&) const = default;
  };
  Owner currentOwner() const;
  std::optional<Owner> acceptedFor_;
  // The program the slot holds, for the owner of the accepted one.
  std::optional<std::pair<std::vector<Instr>, std::vector<DbValues>>> held_;
};

}  // namespace quvo::app::scripts
