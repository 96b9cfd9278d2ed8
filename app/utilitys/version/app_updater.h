// The in-application updater. It reads app-archive.json below a base address: the public web host
// (the one the firmware comes from), unless the build or QUVO_UPDATE_BASE_URL names another (set
// empty: no request at all):
//
//   { "version": "1.3.0", "build": 512, "mandatory": false, "size": 1048576,
//     "files": [ { "path": "quvo_driver", "sha256": "<64 hexadecimal digits>" } ] }
//
// and tells whether that is newer than the running application. The address is HTTPS (plain
// HTTP only to this computer); another is refused and no update is offered. A download fetches
// every file (at the base address plus its path, relative to the application's folder), checks
// each against its SHA-256, writes all of them whole beside their targets and only then replaces
// the files one after the other; a replacement that fails stops there and is reported. A path
// that is absolute or climbs out of the folder makes the document unusable.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace quvo::app {

struct AppArchiveFile {
  QString path;
  QByteArray sha256;  // lower-case hexadecimal
};

struct AppArchive {
  QString version;
  int build = 0;
  bool mandatory = false;
  qint64 size = 0;
  std::vector<AppArchiveFile> files;
};

// None for a document that is not of that form (or names an unsafe path).
std::optional<AppArchive> parseAppArchive(const QByteArray& body);
// A relative path that stays inside its folder: not empty, not absolute, no ".." part, no
// backslash or drive letter.
bool isSafeInstallPath(const QString& path);
// Whether the archive's version (then build) is above the running one.
bool isNewerVersion(const AppArchive& archive, const QString& version, int build);

class AppUpdater : public QObject {
  Q_OBJECT

 public:
  enum class Outcome { none, installed, checkFailed, failed };

  // QUVO_UPDATE_BASE_URL when set (empty: no updates), else the build's address, else the public
  // web host.
  static QString configuredBaseUrl();

  AppUpdater(QString baseUrl, QString installDir, QObject* parent = nullptr);
  ~AppUpdater() override;

  // Fetches the archive document (nothing without a base address).
  void fetch();
  bool fetched() const { return fetched_; }
  bool updateNeeded() const;
  bool mandatory() const { return archive_ && archive_->mandatory; }
  // Skipped here, or the same release skipped by another updater of this run.
  bool skipped() const;
  bool downloading() const { return downloading_; }
  const std::optional<AppArchive>& archive() const { return archive_; }
  // Whether the link to the dialog is shown now.
  bool showLink() const { return updateNeeded() && !skipped() && !downloading_; }

  void skip();
  // Downloads, checks and installs; `outcome` tells how it ended.
  void download();
  Outcome outcome() const { return outcome_; }

 signals:
  void changed();

 private:
  void downloadNext(std::size_t index, std::shared_ptr<std::vector<QByteArray>> bodies);
  void install(const std::vector<QByteArray>& bodies);
  void finish(Outcome outcome);

  QString base_;
  QString installDir_;
  std::optional<AppArchive> archive_;
  bool fetched_ = false;
  bool skipped_ = false;
  bool downloading_ = false;
  Outcome outcome_ = Outcome::none;
};

}  // namespace quvo::app
