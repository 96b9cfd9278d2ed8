/*
 * Keeps the accepted program together with the device and slot it was assembled for, and a copy of
 * what that slot holds. Loading a slot clears both, accept() sets the program and its owner, and
 * markSaved() takes the copy that later edits are compared with.
 */
#include "utilitys/scripts/script_context.h"

#include "utilitys/scripts/assembler.h"

namespace quvo::app::scripts {

ScriptContext& ScriptContext::get() {
  static ScriptContext context;
  return context;
}

ScriptContext::Owner ScriptContext::currentOwner() const {
  return Owner{device ? std::optional<u128>(device->uuid()) : std::nullopt, scriptIndex};
}

void ScriptContext::slotLoaded() {
  instrs.clear();
  dbs.clear();
  acceptedFor_.reset();
  held_.reset();
}

void ScriptContext::accept(std::vector<Instr> program, std::vector<DbValues> blocks) {
  instrs = std::move(program);
  dbs = std::move(blocks);
  const Owner owner = currentOwner();
  // The held copy survives a new accept for the same owner, so edits are still measured against
  // the slot's content.
  if (acceptedFor_ != owner) held_.reset();
  acceptedFor_ = owner;
}

void ScriptContext::markSaved() {
  if (hasProgramForCurrentSlot()) held_.emplace(instrs, dbs);
}

bool ScriptContext::hasUnsavedEdit() const {
  if (!hasProgramForCurrentSlot()) return false;
  return !held_ || held_->first != instrs || held_->second != dbs;
}

// An empty acceptedFor_ never equals an owner, not even one without a device.
bool ScriptContext::hasProgramForCurrentSlot() const { return acceptedFor_ == currentOwner(); }

bool ScriptContext::programChanged(const AssembleResult& result) const {
  if (!hasProgramForCurrentSlot()) return true;
  // Equal sizes keep the index loops below within both lists.
  if (result.instrs.size() != instrs.size() || result.dbs.size() != dbs.size()) return true;
  for (std::size_t i = 0; i < instrs.size(); ++i) {
    if (!(result.instrs[i] == instrs[i])) return true;
  }
  for (std::size_t i = 0; i < dbs.size(); ++i) {
    if (result.dbs[i].bytes != dbs[i]) return true;
  }
  return false;
}

}  // namespace quvo::app::scripts
