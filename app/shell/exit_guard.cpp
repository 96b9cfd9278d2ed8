/*
 * Keeps a flag that says whether closing needs a confirmation, and asks for it in a modal dialog.
 * The root window's closeEvent() reads the flag and calls didRequestAppExit() only when it is set;
 * the dialog itself does not look at the flag.
 */
#include "shell/exit_guard.h"

#include <QMessageBox>
#include <QPushButton>

#include "l10n/app_l10n.h"
#include "base/console.h"
#include "shell/root_window.h"

namespace quvo::app {

namespace {
bool g_hooked = false;
}  // namespace

void hookBeforeLeave() {
  if (g_hooked) return;
  consolePrint("hookBeforeLeave io");
  g_hooked = true;
}

void unhookBeforeLeave() {
  if (!g_hooked) return;
  consolePrint("unhookBeforeLeave io");
  g_hooked = false;
}

bool isBeforeLeaveHooked() { return g_hooked; }

BeforeLeaveGuard& BeforeLeaveGuard::instance() {
  static BeforeLeaveGuard guard;
  return guard;
}

ExitAnswer BeforeLeaveGuard::didRequestAppExit() {
  // With no window to ask on, the answer is cancel, so the close request is refused.
  QWidget* context = QuvoDriverApp::navigator();
  if (context == nullptr) return ExitAnswer::cancel;
  const l10n::AppL10n texts = l10n::AppL10n::of(context);
  QMessageBox box(context);
  box.setObjectName("exitConfirmation");
  box.setWindowTitle(texts.exit_app());
  box.setText(texts.exit_app());
  box.setInformativeText(texts.exit_app_tip());
  QPushButton* confirm = box.addButton(texts.confirm(), QMessageBox::AcceptRole);
  confirm->setObjectName("confirm");
  QPushButton* cancel = box.addButton(texts.cancel(), QMessageBox::RejectRole);
  cancel->setObjectName("cancel");
  // Escape or closing the box then reports cancel as the clicked button.
  box.setEscapeButton(cancel);
  box.setDefaultButton(cancel);
  box.exec();
  return box.clickedButton() == confirm ? ExitAnswer::exit : ExitAnswer::cancel;
}

}  // namespace quvo::app
