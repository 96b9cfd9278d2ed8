// The logic of the backup and restore page: which sections are offered, the selection, and the
// two actions as asynchronous sequences. The page supplies the two dialogs; everything that
// reaches outside the page (file choosers, the console, the unsaved mark, the device list) is a
// hook, so tests and the configuration host can replace it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "bridge/quvo_device.h"
#include "utilitys/files/quvo_bak.h"

namespace quvo::app {

inline constexpr const char* kBackupSuggestedName = "quvobk.quvobak";
inline constexpr const char* kBackupFileFilter = "*.quvobak";

struct BackupRestoreHooks {
  // How an action ended (a failure, a saved file, a restore's counts): the console only, as the
  // page shows no message of its own.
  std::function<void(const QString&)> console;
  // Where to save a backup (nothing: cancelled); the default is the save dialog.
  std::function<std::optional<QString>(const QString& suggestedName)> chooseSavePath;
  // The file to restore (nothing: cancelled); the default is the open dialog for "*.quvobak".
  std::function<std::optional<QString>()> chooseOpenPath;
  // Marks the open device as having unsaved changes.
  std::function<void()> configChanged;
  // Whether the open device is still connected.
  DevicePresence devicePresent;
};

// The check-box state of the selection dialog over the offered API ids.
class SectionSelection {
 public:
  explicit SectionSelection(std::vector<std::uint8_t> offered) : offered_(std::move(offered)) {}
  const std::vector<std::uint8_t>& offered() const { return offered_; }
  const std::vector<std::uint8_t>& selected() const { return selected_; }
  bool isSelected(std::uint8_t api) const;
  void set(std::uint8_t api, bool on);
  // Clears a selection that holds anything, else selects every offered id.
  void selectAll();

 private:
  std::vector<std::uint8_t> offered_;
  std::vector<std::uint8_t> selected_;
};

class BackupRestoreModel {
 public:
  enum class Action { backup, restore };
  // Shows the selection dialog; `confirmed` gets the selection, and is not called when the
  // dialog is dismissed.
  using ChooseSections = std::function<void(Action, std::vector<std::uint8_t> offered,
                                            std::function<void(std::vector<std::uint8_t>)> confirmed)>;
  // Shows the product mismatch dialog; `proceed` runs on "Confirm" only.
  using ConfirmMismatch = std::function<void(std::function<void()> proceed)>;

  // The API ids that have a section in a backup file.
  static const std::vector<std::uint8_t>& serializableApis();
  // The ids of the API list that have a section, in the list's order.
  static std::vector<std::uint8_t> backupOffers(const QByteArray& apiList);
  // One API id per distinct section key of the file, in the order of first occurrence.
  static std::vector<std::uint8_t> restoreOffers(const QuvoBakFile& bak);
  static std::uint8_t apiOfKey(std::uint8_t key);
  // The backup without the segments whose API id the selection does not hold.
  static QuvoBak selectedForRestore(const QuvoBak& bak, const std::vector<std::uint8_t>& selection);

  // `lifetime` ends the dialog steps of a sequence (the page); a running restore goes on.
  BackupRestoreModel(QuvoDevice device, BackupRestoreHooks hooks, ChooseSections choose, ConfirmMismatch mismatch,
                     QObject* lifetime);

  void backup();
  void restore();

 private:
  void notify(const QString& line) const;
  void saveBackup(const QuvoBak& bak) const;
  void offerRestore(const QuvoBak& bak) const;

  QuvoDevice device_;
  BackupRestoreHooks hooks_;
  ChooseSections choose_;
  ConfirmMismatch mismatch_;
  QPointer<QObject> lifetime_;
};

}  // namespace quvo::app
