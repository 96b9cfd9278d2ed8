// The two dialogs of the backup and restore page. Both are popups: a click outside them (or
// Escape) rejects them, which ends the action with nothing done.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

#include "widgets/backup_restore/backup_restore_model.h"

class QCheckBox;
class QVBoxLayout;

namespace quvo::app {

// A dialog that a click outside it rejects.
class PopupDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PopupDialog(QWidget* parent);

 protected:
  // Centred over the parent.
  void showEvent(QShowEvent* event) override;
};

// Title row with "Select All", one check box per offered API id (labelled with its name),
// "Confirm" below. Accepting hands over selection().
class SectionSelectionDialog : public PopupDialog {
  Q_OBJECT
 public:
  SectionSelectionDialog(QWidget* parent, const QString& title, std::vector<std::uint8_t> offered);
  const std::vector<std::uint8_t>& selection() const { return selection_.selected(); }

 private:
  void refresh();

  SectionSelection selection_;
  std::vector<std::pair<std::uint8_t, QCheckBox*>> boxes_;
};

// "⚠", the mismatch warning, "Cancel" and "Confirm" (accepts).
class MismatchDialog : public PopupDialog {
  Q_OBJECT
 public:
  explicit MismatchDialog(QWidget* parent);
};

}  // namespace quvo::app
