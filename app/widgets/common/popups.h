// Small popups shared by the pages: the snack bar, a dialog that a click outside rejects, the
// one-line text dialog and saving bytes to a file the user picks.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;

namespace quvo::app {

class SnackBar {
 public:
  enum class Look { plain, error };
  // Shows `text` at the bottom of the application window for `ms` milliseconds; an error in the
  // theme's error colours.
  static void show(const QString& text, int ms, Look look = Look::plain);
  // The text shown now, or none.
  static std::optional<QString> current();
};

// A modal dialog without a frame of its own; a click outside it rejects it.
class DialogBase : public QDialog {
  Q_OBJECT

 public:
  explicit DialogBase(QWidget* parent);
  // With other window flags: Qt::Dialog for one that a click outside leaves alone.
  DialogBase(QWidget* parent, Qt::WindowFlags flags);
  // While held, a click outside or Escape leaves the dialog open (work it shows still runs).
  void setHeld(bool held) { held_ = held; }
  bool held() const { return held_; }
  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool held_ = false;
};

// An input filter: whether the field may take the new text (otherwise it keeps its previous one).
using InputFilter = std::function<bool(const QString& text)>;

// Puts `filters` in front of `field`'s edits, in order: an edit that one of them refuses leaves the
// field as it was, its text, caret, selection and undo steps alike.
void applyInputFilters(QLineEdit* field, std::vector<InputFilter> filters);

// A dialog titled `title` with one field holding `text`: OK gives the field's text (also when
// empty), Cancel or a click outside gives none.
std::optional<QString> showTextFieldDialog(QWidget* context, const QString& title, const QString& text,
                                           const std::vector<InputFilter>& filters = {});

class FileSave {
 public:
  // Asks for a path ("Save File:", `name` suggested) and writes `bytes` there, replacing a file
  // that is there. Cancelling writes nothing. A failed write leaves an existing file whole and
  // raises std::runtime_error.
  static void save(const QString& name, const QByteArray& bytes, QWidget* context = nullptr);
  // The writing step of save: replaces the file at `path` as a whole, or raises
  // std::runtime_error ("Cannot write <path>: <reason>") and leaves an existing file whole.
  static void write(const QString& path, const QByteArray& bytes);
  // The path chooser (title, suggested name) -> path, empty when cancelled; tests replace it.
  static std::function<QString(QWidget* context, const QString& title, const QString& suggested)> choosePath;
};

}  // namespace quvo::app
