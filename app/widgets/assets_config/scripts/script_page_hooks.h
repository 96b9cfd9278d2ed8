// What the script page takes from the application around it: the one-line text dialog, the
// short-lived message bar, the mark of unsaved changes, the JSON file chooser and the physical
// key capture of the recorder. Each has a plain default; the application hands in its own.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace quvo::app::scripts {

// A chosen file: its name and its bytes.
struct ChosenFile {
  QString name;
  QByteArray bytes;
};

struct ScriptPageHooks {
  // (context, title, initial text) -> the entered text, or none on Cancel.
  std::function<std::optional<QString>(QWidget*, const QString&, const QString&)> textFieldDialog;
  // Shows a text for `ms` milliseconds.
  std::function<void(const QString& text, int ms)> showMessage;
  // Marks the open device as having unsaved changes.
  std::function<void()> configChanged;
  // Opens one "json" file; none when cancelled or unreadable.
  std::function<std::optional<ChosenFile>(QWidget*)> openJsonFile;
  // Captures one physical key: usage page << 16 | usage (0x70004 is A); none when cancelled.
  std::function<std::optional<int>(QWidget*)> captureKey;
};

// The defaults: a QInputDialog, nothing (the page shows the message in its own bar), nothing,
// a QFileDialog, and a dialog that takes the next key pressed.
ScriptPageHooks defaultScriptPageHooks();

}  // namespace quvo::app::scripts
