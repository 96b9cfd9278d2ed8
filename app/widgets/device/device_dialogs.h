// The confirmation dialogs of the device pages (reboot, factory reset, clearing the calibration):
// a title, a text and two buttons. Tests replace `askConfirmation` to answer for the user.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "bridge/quvo_device.h"

namespace quvo::app {

struct ConfirmationText {
  QString title;
  QString content;
  QString cancel;
  QString confirm;
  bool destructive = false;  // the confirming button in the error colour
};

// True when the user pressed the confirming button; Cancel or a click outside give false.
extern std::function<bool(QWidget* context, const ConfirmationText& text)> askConfirmation;

// Asks "Reboot Device Now?" under `title`; on Confirm saves the device and, once the save has
// answered, reboots it (neither answer is examined).

void askRebootAfterSave(QWidget* context, const QuvoDevice& device, const QString& title);

}  // namespace quvo::app
