/*
 * Turns the slots' name records into labels, changes a name in memory and on the device, and
 * applies an imported JSON file to a slot. The import hands the listing to its caller first and
 * only then renames, through the same method that a rename by hand uses.
 */
#include "widgets/assets_config/scripts/script_assets_model.h"

#include "utilitys/scripts/script_context.h"
#include "utilitys/scripts/script_log.h"

namespace quvo::app::scripts {

QString scriptSlotLabel(const std::optional<QString>& name, int slot) {
  if (name && !name->isEmpty()) return *name;
  return QStringLiteral("Script %1").arg(slot);
}

QString ScriptAssetsModel::label(int slot) const {
  if (!hasName(slot)) return scriptSlotLabel(std::nullopt, slot);
  // A record whose text can't be read is labelled by number like one without a name: slot 3 gives
  // "Script 3".
  try {
    return scriptSlotLabel(names_[static_cast<std::size_t>(slot)].str(), slot);
  } catch (const std::exception&) {
    return scriptSlotLabel(std::nullopt, slot);
  }
}

bool ScriptAssetsModel::rename(int slot, const QString& text) {
  if (!hasName(slot)) return false;
  StringContent& record = names_[static_cast<std::size_t>(slot)];
  try {
    record.str(text);
    qCDebug(lcScripts).noquote() << QStringLiteral("setScriptName: %1, %2").arg(slot).arg(text);
    // Reached only when the record took the text: if str() throws, nothing is sent.
    device_.setScriptName(static_cast<std::uint8_t>(slot), record.deepClone());
  } catch (const std::exception& e) {
    qCDebug(lcScripts) << "setScriptName error:" << e.what();
  }
  return true;
}

ScriptJsonImport ScriptAssetsModel::importJson(const QByteArray& bytes, int slot,
                                               const std::function<bool(const QString&)>& takeListing, bool* renamed) {
  ScriptJsonImport result = importScriptJson(bytes, ScriptContext::get().genJmpLabel);
  // Cleared before the early returns, so a failed import never reports a rename.
  if (renamed) *renamed = false;
  if (!result.listing) return result;
  if (!takeListing(*result.listing)) {
    // Nothing of the file is applied while the slot's script has not arrived.
    result.listing.reset();
    result.failure = QStringLiteral("Fail to import json: the script of the slot is not loaded yet");
    return result;
  }
  const bool rename = result.name && this->rename(slot, *result.name);
  if (renamed) *renamed = rename;
  return result;
}

}  // namespace quvo::app::scripts
