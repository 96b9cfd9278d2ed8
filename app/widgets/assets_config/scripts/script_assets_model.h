// The logic of the script page: the slots' name records as the device listed them, the label of
// a slot, renaming a slot (the record's text, then a copy sent to the device) and the JSON import
// applied to the selected slot.
#pragma once

#include <functional>

#include <QString>

#include <optional>
#include <vector>

#include "bridge/quvo_device.h"
#include "utilitys/scripts/script_json_import.h"

namespace quvo::app::scripts {

// The name text, or "Script <slot>" when the record holds none.
QString scriptSlotLabel(const std::optional<QString>& name, int slot);

class ScriptAssetsModel {
 public:
  explicit ScriptAssetsModel(QuvoDevice device) : device_(device) {}

  const QuvoDevice& device() const { return device_; }
  std::vector<StringContent>& names() { return names_; }
  const std::vector<StringContent>& names() const { return names_; }
  bool hasName(int slot) const { return slot >= 0 && static_cast<std::size_t>(slot) < names_.size(); }
  QString label(int slot) const;

  // Sets the record's text (a text too long for it is refused and the old one stays) and sends
  // a copy of the record without waiting. False when the slot has no name record.
  bool rename(int slot, const QString& text);

  // The import of a file's bytes with ScriptContext::genJmpLabel: the listing or the failure
  // text. `takeListing` puts the listing into the editor; only when it did, a name in the file
  // renames `slot` (`renamed` tells).
  ScriptJsonImport importJson(const QByteArray& bytes, int slot, const std::function<bool(const QString&)>& takeListing,
                              bool* renamed = nullptr);

 private:
  QuvoDevice device_;
  std::vector<StringContent> names_;
};

}  // namespace quvo::app::scripts
