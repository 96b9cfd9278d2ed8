/*
 * Asks for a lock password, typed twice, or for its removal, and turns the choice into a value for
 * the caller. Each edit runs both texts through the rule for the fields, which decides the lines
 * below them and whether submitting is possible. A button stores its action and ends the modal
 * loop; the result is then put together from that action and the password field, so it has to be
 * read before the dialog is destroyed.
 */
#include "widgets/device/device_lock_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "l10n/app_l10n.h"
#include "themes_apply.h"
#include "utilitys/keys/key_style.h"
#include "widgets/common/palette_follow.h"
#include "widgets/device/device_page_parts.h"

namespace quvo::app {

// No text may be set on a field in here before `submit_` exists: textChanged runs redraw, which
// uses both lines and that button.
DeviceLockDialog::DeviceLockDialog(QWidget* parent) : DialogBase(parent) {
  setObjectName("DeviceLockDialog");
  const l10n::AppL10n texts = l10n::AppL10n::of(parent);
  auto* column = new QVBoxLayout(this);
  auto* title = boldTitle(texts.device_lock_title(), this);
  column->addWidget(title);

  auto field = [&](const QString& label, const char* name, QLabel*& line) {
    column->addWidget(new QLabel(label, this));
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    column->addWidget(edit);
    line = new QLabel(this);
    line->setObjectName(QString(name) + "Line");
    column->addWidget(line);
    connect(edit, &QLineEdit::textChanged, this, [this] { redraw(); });
    return edit;
  };
  password_ = field(texts.device_lock_password(), "password", passwordLine_);
  confirm_ = field(texts.device_lock_password_confirm(), "confirm", confirmLine_);
  connect(password_, &QLineEdit::returnPressed, confirm_, qOverload<>(&QWidget::setFocus));
  // Enter in a field is not stopped by a disabled button as a click is, so the button's state is
  // tested here.
  connect(confirm_, &QLineEdit::returnPressed, this, [this] {
    if (submit_->isEnabled()) close(DeviceLockAction::submit);
  });

  auto* note = new QLabel(texts.device_unlock_warning(), this);
  note->setObjectName("note");
  followSecondaryNote(note);
  column->addWidget(note);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  remove_ = new QPushButton(texts.device_lock_remove_password(), this);
  remove_->setObjectName("removePassword");
  submit_ = new QPushButton(texts.device_lock_submit(), this);
  submit_->setObjectName("submit");
  connect(remove_, &QPushButton::clicked, this, [this] { close(DeviceLockAction::remove); });
  connect(submit_, &QPushButton::clicked, this, [this] {
    if (submit_->isEnabled()) close(DeviceLockAction::submit);
  });
  // Enter belongs to the fields: it never presses a button of its own accord.
  for (QPushButton* b : {remove_, submit_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  buttons->addWidget(remove_);
  buttons->addWidget(submit_);
  column->addLayout(buttons);
  password_->setFocus();
  // No edit has come yet, so the first call is made by hand: it sets the helper text and the
  // button for two empty fields.
  redraw();
  followPalette(passwordLine_, [this] { paintErrors(); });
}

DeviceLockDialog::~DeviceLockDialog() {
  // The texts live only while the dialog does.
  password_->blockSignals(true);
  // Without the block, clear() would emit textChanged and run redraw in the middle of the
  // destruction.
  confirm_->blockSignals(true);
  password_->clear();
  confirm_->clear();
}

void DeviceLockDialog::redraw() {
  const l10n::AppL10n texts = l10n::AppL10n::of(this);
  const DeviceLockFields fields = deviceLockFields(texts, password_->text(), confirm_->text());
  passwordLine_->setText(fields.passwordError.value_or(texts.device_lock_password_helper()));
  // Kept for paintErrors, which also runs on a palette change, when no new check of the fields is
  // made.
  passwordError_ = fields.passwordError.has_value();
  confirmLine_->setText(fields.confirmError.value_or(QString()));
  confirmError_ = fields.confirmError.has_value();
  paintErrors();
  submit_->setEnabled(fields.submitEnabled);
}

void DeviceLockDialog::paintErrors() {
  const QString error = QStringLiteral("color: %1;").arg(errorColor(QApplication::palette()).name());
  passwordLine_->setStyleSheet(passwordError_ ? error : QString());
  confirmLine_->setStyleSheet(confirmError_ ? error : QString());
}

void DeviceLockDialog::close(DeviceLockAction action) {
  // Stored before accept() ends exec(), because the caller asks for the result right after it.
  action_ = action;
  accept();
}

DeviceLockResult DeviceLockDialog::result() const {
  if (action_ == DeviceLockAction::submit) return {action_, password_->text()};
  return {action_, std::nullopt};
}

DeviceLockResult showDeviceLockDialog(QWidget* context) {
  DeviceLockDialog dialog(context);
  dialog.exec();
  // The returned value is built before the destructor of `dialog` empties the fields.
  return dialog.result();
}

}  // namespace quvo::app
