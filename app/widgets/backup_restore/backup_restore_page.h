// The backup and restore page: two square tiles, "Backup" and "Restore", each starting its
// action (BackupRestoreModel). The page is given the open device and the hooks that reach
// outside it; hooks left empty get their defaults (the file dialogs, the console).
#pragma once

#include <QWidget>

#include <memory>

#include "bridge/quvo_device.h"
#include "widgets/backup_restore/backup_restore_model.h"

class QPushButton;

namespace quvo::app {

class BackupRestore : public QWidget {
  Q_OBJECT
 public:
  // The parent must lie inside a localization scope.
  BackupRestore(const QuvoDevice& device, BackupRestoreHooks hooks, QWidget* parent);
  ~BackupRestore() override;

  static const std::vector<std::uint8_t>& serializableApis() { return BackupRestoreModel::serializableApis(); }

 private:
  void chooseSections(BackupRestoreModel::Action action, std::vector<std::uint8_t> offered,
                      std::function<void(std::vector<std::uint8_t>)> confirmed);
  void confirmMismatch(std::function<void()> proceed);

  std::unique_ptr<BackupRestoreModel> model_;
};

}  // namespace quvo::app
