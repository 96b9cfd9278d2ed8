// KeyboardKeyOptions: the editor of a binding's key arguments. A read-only field names the chosen
// keys ("Ctrl+Shift+A"); a click opens the key picker, a modal dialog with the "Win" and
// "Linux/Mac" keyboards, where the modifier and ordinary keys are chosen and confirmed. On OK the
// keys become one byte per key letter ("m": the modifier bits, "g": the next key usage).
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "utilitys/keys/os_key_layout.h"
#include "base/state_data.h"
#include "widgets/keyboard/keyboard.h"

namespace quvo::app {

// Opens the key picker of the field built last (none when that field is gone).
inline std::function<void()> openKeyPicker;
// The key-name variant, 0 "Win" or 1 "Linux/Mac"; pages that show binding names follow it.
inline StateData<int> selectedOsVariant{0};

using KeyBytesCallback = std::function<void(const std::vector<int>&)>;

class KeyPickerDialog;

class KeyboardKeyOptions : public QWidget {
  Q_OBJECT

 public:
  KeyboardKeyOptions(QString label, QString keyGroup, std::vector<int> data, KeyBytesCallback onChanged,
                     QWidget* parent = nullptr);
  ~KeyboardKeyOptions() override;

  // The keys that `data` holds (bytes naming no key are dropped, with a debug line for a "g").
  static std::vector<KeyLayoutPtr> parseSelected(const QString& keyGroup, const std::vector<int>& data);
  // One byte per letter of `keyGroup` for these keys.
  static std::vector<int> buildData(const QString& keyGroup, const std::vector<KeyLayoutPtr>& keys);
  // The labels of the keys without line breaks, joined by "+".
  static QString fieldText(const std::vector<KeyLayoutPtr>& keys);

  QString text() const { return field_->text(); }
  QLineEdit* field() const { return field_; }
  const std::vector<KeyLayoutPtr>& selectedKeys() const { return selected_; }
  // Opens the dialog (not blocking; it is modal to the window).
  KeyPickerDialog* openDialog();
  KeyPickerDialog* dialog() const { return dialog_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class KeyPickerDialog;
  void accept(std::vector<KeyLayoutPtr> keys);
  void convertLayout();
  void refresh();

  QString label_, keyGroup_;
  KeyBytesCallback onChanged_;
  std::vector<KeyLayoutPtr> selected_;
  QLineEdit* field_;
  QPointer<KeyPickerDialog> dialog_;
};

class KeyPickerDialog : public QDialog {
  Q_OBJECT

 public:
  KeyPickerDialog(KeyboardKeyOptions* field, QWidget* parent);

  Keyboard* keyboard() const { return keyboard_; }
  const std::vector<KeyLayoutPtr>& pendingKeys() const { return *pending_; }
  QRadioButton* variantButton(OsVariant variant) const { return variant == OsVariant::win ? win_ : mac_; }
  // The button of an added key (by usage), or none.
  QPushButton* addedKeyButton(int usage) const;
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  // Rebuilds the whole content from the variant in force and the pending keys.
  void redraw();
  // The selection limits of the picker for a key group.
  static std::map<std::int64_t, SelectionLimit> limitsFor(const QString& keyGroup);

 private:
  void switchVariant(OsVariant variant);

  QPointer<KeyboardKeyOptions> field_;
  SelectedKeys pending_;
  QPointer<QWidget> content_;
  QPointer<Keyboard> keyboard_;
  QRadioButton* win_ = nullptr;
  QRadioButton* mac_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::vector<std::pair<int, QPushButton*>> added_;
};

}  // namespace quvo::app
