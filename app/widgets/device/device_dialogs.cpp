/*
 * Asks a yes/no question in a modal dialog and, for the reboot question, saves the device and then
 * restarts it. The question goes through a replaceable function, so the answer need not come from
 * the dialog.
 */
#include "widgets/device/device_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "bridge/quvo_device.h"
#include "l10n/app_l10n.h"
#include "widgets/device/device_page_parts.h"
#include "widgets/common/palette_follow.h"
#include "widgets/common/popups.h"

namespace quvo::app {

namespace {

bool showConfirmation(QWidget* context, const ConfirmationText& text) {
  DialogBase dialog(context);
  dialog.setObjectName("confirmationDialog");
  auto* column = new QVBoxLayout(&dialog);
  auto* title = boldTitle(text.title, &dialog);
  column->addWidget(title);
  column->addWidget(new QLabel(text.content, &dialog));
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* cancel = new QPushButton(text.cancel, &dialog);
  auto* confirm = new QPushButton(text.confirm, &dialog);
  if (text.destructive) followErrorText(confirm);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, &dialog, &QDialog::accept);
  row->addWidget(cancel);
  row->addWidget(confirm);
  column->addLayout(row);
  // Blocks in a nested event loop; only the confirm button leads to true, while cancel or Escape
  // gives false.
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace

// Must hold a callable: calling an empty std::function throws std::bad_function_call.
std::function<bool(QWidget* context, const ConfirmationText& text)> askConfirmation = showConfirmation;

void askRebootAfterSave(QWidget* context, const QuvoDevice& device, const QString& title) {
  const l10n::AppL10n texts = l10n::AppL10n::of(context);
  if (!askConfirmation(context, {title, texts.rebbot_now(), texts.cancel(), texts.confirm()})) return;
  // The reboot is chained to the save so it cannot overtake it. The lambda copies the device
  // because the caller's reference may be gone by then.
  device.saveAll().then([device](const auto&) { device.reboot(); });
}

}  // namespace quvo::app
