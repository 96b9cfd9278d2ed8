// The lock dialog of the device options page: a password and its confirmation (both hidden),
// "Remove Password" and "Submit". A click outside closes it with cancel.
#pragma once

#include "widgets/common/popups.h"
#include "widgets/device/device_lock_model.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quvo::app {

class DeviceLockDialog : public DialogBase {
  Q_OBJECT

 public:
  explicit DeviceLockDialog(QWidget* parent);
  ~DeviceLockDialog() override;

  // The choice once closed (cancel until a button closed it).
  DeviceLockResult result() const;

  QLineEdit* passwordField() const { return password_; }
  QLineEdit* confirmField() const { return confirm_; }
  QLabel* passwordLine() const { return passwordLine_; }
  QLabel* confirmLine() const { return confirmLine_; }
  QPushButton* submitButton() const { return submit_; }
  QPushButton* removeButton() const { return remove_; }

 private:
  void redraw();
  // The two lines below the fields in the theme's error colour while they show an error.
  void paintErrors();
  void close(DeviceLockAction action);

  QLineEdit* password_;
  QLineEdit* confirm_;
  QLabel* passwordLine_;
  QLabel* confirmLine_;
  QPushButton* remove_;
  QPushButton* submit_;
  DeviceLockAction action_ = DeviceLockAction::cancel;
  bool passwordError_ = false;
  bool confirmError_ = false;
};

// Shows the dialog and answers the user's choice (never none: a click outside gives cancel).
DeviceLockResult showDeviceLockDialog(QWidget* context);

}  // namespace quvo::app
