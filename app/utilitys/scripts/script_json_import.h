// The core of the JSON script import: a file of steps (each an opcode and its operand bytes)
// checked instruction by instruction and turned into listing text. The page opens the file,
// puts the listing into the editor, renames the slot and shows the failure text.
//
//   {"name": "ab", "steps": [{"mode": 6, "values": [100]}, {"mode": 0, "values": []}]}
//   -> listing "SLEEP 100\nEND", name "ab"
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quvo::app::scripts {

struct ScriptJsonImport {
  std::optional<QString> listing;  // set on success
  std::optional<QString> name;     // the file's "name", on success
  QString failure;                 // "Fail to import json: …" on failure
};

ScriptJsonImport importScriptJson(const QByteArray& fileBytes, bool generateLabels);

}  // namespace quvo::app::scripts
