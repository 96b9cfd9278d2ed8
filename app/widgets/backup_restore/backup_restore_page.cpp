/*
 * Puts two tiles on a page and supplies what the model needs from the user interface: file
 * dialogs, the console and the two popups. A click starts an action in the model, which calls back
 * into chooseSections() or confirmMismatch(); these open a popup and return at once, and the
 * model's continuation runs only if the popup is accepted. Defaults have to be filled in before
 * the hooks are moved into the model.
 */
#include "widgets/backup_restore/backup_restore_page.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

#include "base/console.h"
#include "l10n/app_l10n.h"
#include "widgets/backup_restore/backup_restore_dialogs.h"
#include "widgets/common/popups.h"

namespace quvo::app {

namespace {

constexpr int kTileSize = 160;

QPushButton* tile(const QString& label, const char* name, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  button->setObjectName(name);
  button->setFixedSize(kTileSize, kTileSize);
  return button;
}

}  // namespace

BackupRestore::BackupRestore(const QuvoDevice& device, BackupRestoreHooks hooks, QWidget* parent) : QWidget(parent) {
  setObjectName("BackupRestore");
  // The hooks are copied into the model's running sequences and can outlive the page; the QPointer
  // then turns null instead of dangling.
  const QPointer<QWidget> self(this);
  if (!hooks.console) hooks.console = [](const QString& line) { consolePrint(line); };
  if (!hooks.chooseSavePath) {
    hooks.chooseSavePath = [self](const QString& suggested) -> std::optional<QString> {
      const QString path = FileSave::choosePath(self, "Save File:", suggested);
      // An empty path means the dialog was cancelled, which the model expects as nothing.
      if (path.isEmpty()) return std::nullopt;
      return path;
    };
  }
  if (!hooks.chooseOpenPath) {
    hooks.chooseOpenPath = [self]() -> std::optional<QString> {
      const QString path = QFileDialog::getOpenFileName(self, {}, {}, kBackupFileFilter);
      if (path.isEmpty()) return std::nullopt;
      return path;
    };
  }
  // The last argument becomes lifetime_, which the model's delayed steps test before calling these
  // lambdas, as they hold the raw page pointer.
  model_ = std::make_unique<BackupRestoreModel>(
      device, std::move(hooks),
      [this](auto action, auto offered, auto confirmed) {
        chooseSections(action, std::move(offered), std::move(confirmed));
      },
      [this](auto proceed) { confirmMismatch(std::move(proceed)); }, this);

  const auto l10n = l10n::AppL10n::of(parent);
  auto* row = new QHBoxLayout(this);
  row->addStretch();
  auto* backup = tile(l10n.backup(), "backupTile", this);
  auto* restore = tile(l10n.restore(), "restoreTile", this);
  row->addWidget(backup);
  row->addWidget(restore);
  row->addStretch();
  connect(backup, &QPushButton::clicked, this, [this] { model_->backup(); });
  connect(restore, &QPushButton::clicked, this, [this] { model_->restore(); });
}

BackupRestore::~BackupRestore() = default;

void BackupRestore::chooseSections(BackupRestoreModel::Action action, std::vector<std::uint8_t> offered,
                                   std::function<void(std::vector<std::uint8_t>)> confirmed) {
  const auto l10n = l10n::AppL10n::of(this);
  const QString title =
      action == BackupRestoreModel::Action::backup ? l10n.select_backup_content() : l10n.select_restore_content();
  auto* dialog = new SectionSelectionDialog(this, title, std::move(offered));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Deletion on close is deferred, so the dialog still exists while accepted is handled. A
  // rejected dialog does not emit it, and confirmed is dropped.
  connect(dialog, &QDialog::accepted, this, [dialog, confirmed] { confirmed(dialog->selection()); });
  dialog->open();
}

void BackupRestore::confirmMismatch(std::function<void()> proceed) {
  auto* dialog = new MismatchDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [proceed] { proceed(); });
  dialog->open();
}

}  // namespace quvo::app
