// What the script page takes from the application around it: the one-line text dialog, the
// short-lived message bar, the mark of unsaved changes and the JSON file chooser. Each has a
// plain default; the application hands in its own.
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

// The answer to an edit that leaving the page would lose.
enum class UnsavedEditAnswer { save, discard, stay };

struct ScriptPageHooks {
  // (context, title, initial text) -> the entered text, or none on Cancel.
  std::function<std::optional<QString>(QWidget*, const QString&, const QString&)> textFieldDialog;
  // Shows a text for `ms` milliseconds.
  std::function<void(const QString& text, int ms)> showMessage;
  // Marks the open device as having unsaved changes.
  std::function<void()> configChanged;
  // Opens one "json" file; none when cancelled or unreadable.
  std::function<std::optional<ChosenFile>(QWidget*)> openJsonFile;
  // Asks whether to save an edit not yet written to the device before the page or its slot is
  // left; a dialog closed without an answer stays.
  std::function<UnsavedEditAnswer(QWidget*)> askUnsavedEdit;
};

// The defaults: the application's text dialog, nothing (the page shows the message in its own bar), nothing, a
// QFileDialog and a QMessageBox.
ScriptPageHooks defaultScriptPageHooks();

}  // namespace quvo::app::scripts
