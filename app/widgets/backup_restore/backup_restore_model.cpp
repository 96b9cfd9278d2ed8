/*
 * Runs backup and restore as chains of callbacks. A backup asks the device for its API list,
 * offers the matching sections, reads the chosen ones and saves them; a restore parses a file,
 * compares the product, offers the file's sections and writes the chosen ones. Steps that may run
 * later work on a copy of the model, so they do not depend on the original still existing. A
 * cancelled choice ends a chain silently.
 */
#include "widgets/backup_restore/backup_restore_model.h"

#include <QFile>

#include <algorithm>
#include <exception>

#include "widgets/common/popups.h"

namespace quvo::app {

namespace {

bool holds(const std::vector<std::uint8_t>& ids, std::uint8_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Rethrowing is the way to reach the type inside an exception_ptr; anything not derived from
// std::exception gets a fixed text.
QString reason_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromStdString(e.what());
  } catch (...) {
    return QStringLiteral("unknown failure");
  }
}

}  // namespace

// ---- Selection ----------------------------------------------------------------------------------

bool SectionSelection::isSelected(std::uint8_t api) const { return holds(selected_, api); }

void SectionSelection::set(std::uint8_t api, bool on) {
  // This guard keeps an id from entering selected_ twice. Ids stay in the order they were ticked:
  // 5 then 3 gives {5, 3}.
  if (on == isSelected(api)) return;
  if (on) {
    selected_.push_back(api);
  } else {
    std::erase(selected_, api);
  }
}

void SectionSelection::selectAll() {
  // With {3} chosen out of {3, 5}, the first call clears the selection and the second selects
  // both.
  if (!selected_.empty()) {
    selected_.clear();
  } else {
    selected_ = offered_;
  }
}

// ---- Offers -------------------------------------------------------------------------------------

const std::vector<std::uint8_t>& BackupRestoreModel::serializableApis() {
  static const std::vector<std::uint8_t> apis = [] {
    std::vector<std::uint8_t> out;
    for (const auto& section : quvoBakSections()) out.push_back(section.api);
    return out;
  }();
  return apis;
}

std::vector<std::uint8_t> BackupRestoreModel::backupOffers(const QByteArray& apiList) {
  std::vector<std::uint8_t> out;
  for (const char c : apiList) {
    // char may be signed, so the cast brings a byte such as 0xF0 back to 240 from -16. If only 3
    // and 5 had sections, the list 5, 9, 3, 5 would give 5, 3.
    const auto api = static_cast<std::uint8_t>(c);
    if (holds(serializableApis(), api) && !holds(out, api)) out.push_back(api);
  }
  return out;
}

// A key without a known section stands for itself, so its segment is still offered and can be
// selected.
std::uint8_t BackupRestoreModel::apiOfKey(std::uint8_t key) {
  const QuvoBakSection* section = quvoBakSectionOfKey(key);
  return section != nullptr ? section->api : key;
}

std::vector<std::uint8_t> BackupRestoreModel::restoreOffers(const QuvoBakFile& bak) {
  std::vector<std::uint8_t> out;
  for (const auto& segment : bak.segments) {
    const std::uint8_t api = apiOfKey(segment.key());
    if (!holds(out, api)) out.push_back(api);
  }
  return out;
}

QuvoBak BackupRestoreModel::selectedForRestore(const QuvoBak& bak, const std::vector<std::uint8_t>& selection) {
  QuvoBak out = bak;
  // Uses the same key mapping as restoreOffers(), so one chosen id keeps every segment offered
  // under it. An empty selection leaves no segments.
  std::erase_if(out.segments, [&](const QuvoBakSegment& s) { return !holds(selection, apiOfKey(s.key())); });
  return out;
}

// ---- Actions ------------------------------------------------------------------------------------

BackupRestoreModel::BackupRestoreModel(QuvoDevice device, BackupRestoreHooks hooks, ChooseSections choose,
                                       ConfirmMismatch mismatch, QObject* lifetime)
    : device_(device),
      hooks_(std::move(hooks)),
      choose_(std::move(choose)),
      mismatch_(std::move(mismatch)),
      lifetime_(lifetime) {}

void BackupRestoreModel::notify(const QString& line) const {
  if (hooks_.console) hooks_.console(line);
}

void BackupRestoreModel::backup() {
  const BackupRestoreModel self = *this;
  Future<std::optional<DeviceInfo>> info;
  // The query can fail by throwing here or later through the future, so both places report it.
  try {
    info = device_.getDeviceInfo();
  } catch (const std::exception& e) {
    return notify(QString("Backup failed: ") + e.what());
  }
  info.then([self](const Future<std::optional<DeviceInfo>>& done) {
    // With the page gone the chain ends here without a line, even for a failed query.
    if (!self.lifetime_) return;
    std::optional<QByteArray> apis;
    try {
      if (done.result()) apis = done.result()->apiList();
    } catch (...) {
      return self.notify("Backup failed: " + reason_of(std::current_exception()));
    }
    if (!apis) return;  // no information or no API list: nothing to offer
    self.choose_(Action::backup, backupOffers(*apis), [self](std::vector<std::uint8_t> selection) {
      Future<std::optional<QuvoBak>> read;
      try {
        read = QuvoBak::fromDevice(self.device_, selection, self.hooks_.devicePresent);
      } catch (const std::exception& e) {
        return self.notify(QString("Backup failed: ") + e.what());
      }
      read.then([self](const Future<std::optional<QuvoBak>>& done) {
        // A read error is reported even after the page is gone, but saving needs the page, as it
        // may open a file dialog.
        if (done.hasError()) return self.notify("Backup failed: " + reason_of(done.error()));
        if (done.result() && self.lifetime_) self.saveBackup(*done.result());
      });
    });
  });
}

void BackupRestoreModel::saveBackup(const QuvoBak& bak) const {
  const std::optional<QString> path = hooks_.chooseSavePath(kBackupSuggestedName);
  if (!path) return;  // cancelled: the backup is dropped
  try {
    FileSave::write(*path, bak.fileBytes());
  } catch (const std::exception& e) {
    return notify(QString("Backup failed: ") + e.what());
  }
  notify("File saved: " + *path);
}

void BackupRestoreModel::restore() {
  const std::optional<QString> path = hooks_.chooseOpenPath();
  if (!path) return;
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) return notify("Cannot read " + *path + ": " + file.errorString());
  const QByteArray bytes = file.readAll();
  // readAll() has no failure result of its own, so a partial read shows up only in error().
  if (file.error() != QFileDevice::NoError) return notify("Cannot read " + *path + ": " + file.errorString());
  const auto data = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                   static_cast<std::size_t>(bytes.size()));
  QuvoBakParse parsed = QuvoBakFile::parse(data);
  if (!parsed.file) return notify("Not a backup file: " + QString::fromStdString(parsed.reason));
  const QuvoBak bak(std::move(*parsed.file));
  std::uint16_t pid = 0;
  try {
    pid = device_.pid();
  } catch (const std::exception& e) {
    return notify(QString("Restore stopped before the first record: ") + e.what());
  }
  // Only the low byte of the pid is compared: 0x1234 matches a backup whose productId is 0x34.
  if ((pid & 0xFF) == bak.productId) return offerRestore(bak);
  const BackupRestoreModel self = *this;
  mismatch_([self, bak] {
    if (self.lifetime_) self.offerRestore(bak);
  });
}

void BackupRestoreModel::offerRestore(const QuvoBak& bak) const {
  const BackupRestoreModel self = *this;
  choose_(Action::restore, restoreOffers(bak), [self, bak](std::vector<std::uint8_t> selection) {
    const QuvoBak chosen = selectedForRestore(bak, selection);
    // lifetime_ is not checked from here on, so closing the page does not hold back the final
    // report.
    chosen.writeToDevice(self.device_, {self.hooks_.configChanged, self.hooks_.devicePresent})
        .then([self](const Future<RestoreReport>& done) {
          if (done.hasError()) return self.notify("Restore stopped: " + reason_of(done.error()));
          self.notify(done.result().message());
        });
  });
}

}  // namespace quvo::app
