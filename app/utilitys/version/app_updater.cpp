/*
 * Looks for a newer release and installs it in a chain of asynchronous steps. fetch() fills
 * archive_, on which the update offer and download() depend; download() then requests one file
 * after another, keeps the bodies in memory and hands them to install() once the last has passed
 * its checksum. Each way out of a started download goes through finish(), and changed() tells
 * listeners to read the state again. The release put off by the user is shared by the updaters of
 * the process.
 */
#include "utilitys/version/app_updater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUrl>
#include <QVersionNumber>

#include <algorithm>
#include <memory>

#include "app_settings.h"
#include "base/console.h"
#include "base/error_text.h"
#include "utilitys/firmware/firmware_http.h"
#include "utilitys/version/version.h"

#ifndef QUVO_UPDATE_BASE_URL
#define QUVO_UPDATE_BASE_URL ""
#endif

namespace quvo::app {

// Works on the text alone and does not look at the disk. Splitting at '/' also refuses empty
// parts, so "a//b" and "a/" fail just as "lib/../x" does; the ':' test covers drive letters such
// as "C:x".
bool isSafeInstallPath(const QString& path) {
  if (path.isEmpty() || path.contains('\\') || path.contains(':') || path.startsWith('/')) return false;
  if (QDir::isAbsolutePath(path)) return false;
  for (const QString& part : path.split('/')) {
    if (part.isEmpty() || part == "." || part == "..") return false;
  }
  return true;
}

// The version and the file list are required; build, mandatory and size fall back to 0, false and
// 0 when they are missing or of another type. One unusable file entry rejects the whole document,
// so a release is not offered with a part left out.
std::optional<AppArchive> parseAppArchive(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  if (!o.value("version").isString() || !o.value("files").isArray()) return std::nullopt;
  AppArchive archive;
  archive.version = o.value("version").toString();
  if (QVersionNumber::fromString(archive.version).isNull()) return std::nullopt;
  archive.build = o.value("build").toInt(0);
  archive.mandatory = o.value("mandatory").toBool(false);
  archive.size = static_cast<qint64>(o.value("size").toDouble(0));
  for (const QJsonValue& entry : o.value("files").toArray()) {
    const QJsonObject f = entry.toObject();
    const QString path = f.value("path").toString();
    // Lower case because downloadNext() compares it with the output of toHex(), which is lower
    // case.
    const QByteArray sha = f.value("sha256").toString().toLower().toLatin1();
    const bool hex = sha.size() == 64 && std::all_of(sha.begin(), sha.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    if (!isSafeInstallPath(path) || !hex) return std::nullopt;
    archive.files.push_back({path, sha});
  }
  if (archive.files.empty()) return std::nullopt;
  return archive;
}

// Compares numerically, part by part, so 1.10.0 is above 1.9.0. The build decides only between
// equal versions: 1.3.0 build 512 is newer than 1.3.0 build 511, but 1.2.9 build 600 is not.
bool isNewerVersion(const AppArchive& archive, const QString& version, int build) {
  const int order = QVersionNumber::compare(QVersionNumber::fromString(archive.version), QVersionNumber::fromString(version));
  return order > 0 || (order == 0 && archive.build > build);
}

QString AppUpdater::configuredBaseUrl() {
  // Tests whether the variable is set, not whether it has text: an empty value must come through
  // as an empty address, which makes fetch() do nothing.
  if (qEnvironmentVariableIsSet("QUVO_UPDATE_BASE_URL")) return qEnvironmentVariable("QUVO_UPDATE_BASE_URL");
  const QString built(QUVO_UPDATE_BASE_URL);
  return built.isEmpty() ? AppSettings::firmwareServer : built;
}

AppUpdater::AppUpdater(QString baseUrl, QString installDir, QObject* parent)
    : QObject(parent), base_(std::move(baseUrl)), installDir_(std::move(installDir)) {
  // File names are appended directly to base_, so it has to end in a slash.
  if (!base_.isEmpty() && !base_.endsWith('/')) base_ += '/';
  // The files replace the program: they come over HTTPS only (plain HTTP only from this computer).
  if (!base_.isEmpty() && !firmware::allowedFirmwareUrl(QUrl(base_))) {
    consolePrint("Refused update address " + base_);
    base_.clear();
  }
}

AppUpdater::~AppUpdater() = default;

bool AppUpdater::updateNeeded() const {
  return archive_ && isNewerVersion(*archive_, Version::projectVersion(), Version::buildNumber());
}

void AppUpdater::fetch() {
  if (base_.isEmpty()) return;
  firmware::httpGet(base_ + "app-archive.json").then(this, [this](const Future<firmware::HttpReply>& done) {
    // Set on failure as well: it means that the request has ended, not that an archive was found.
    fetched_ = true;
    if (!done.hasError() && done.result().status == 200) archive_ = parseAppArchive(done.result().body);
    emit changed();
  });
}

namespace {
// The release the user put off ("Not now") in this run: an updater made later (the welcome page
// makes one at each of its builds, a language change among them) offers it no more.
QString& skippedRelease() {
  // A function-local static lives as long as the process, so the choice is forgotten at the next
  // start.
  static QString release;
  return release;
}
QString releaseOf(const AppArchive& archive) { return archive.version + '+' + QString::number(archive.build); }
}  // namespace

bool AppUpdater::skipped() const {
  return skipped_ || (archive_ && !skippedRelease().isEmpty() && skippedRelease() == releaseOf(*archive_));
}

void AppUpdater::skip() {
  skipped_ = true;
  if (archive_) skippedRelease() = releaseOf(*archive_);
  emit changed();
}

void AppUpdater::download() {
  // A second call during a download is ignored; two chains would both report through the same
  // outcome_.
  if (!archive_ || downloading_) return;
  downloading_ = true;
  outcome_ = Outcome::none;
  emit changed();
  downloadNext(0, std::make_shared<std::vector<QByteArray>>());
}

// Handles one file and calls itself for the next from the reply. Bodies are appended in index
// order, so bodies[i] belongs to archive_->files[i], which install() relies on. Any failure ends
// the chain before a file has been written.
void AppUpdater::downloadNext(std::size_t index, std::shared_ptr<std::vector<QByteArray>> bodies) {
  if (index >= archive_->files.size()) {
    install(*bodies);
    return;
  }
  const AppArchiveFile& file = archive_->files[index];
  firmware::httpGet(base_ + file.path).then(this, [this, index, bodies](const Future<firmware::HttpReply>& done) {
    if (done.hasError() || done.result().status != 200) {
      consolePrint("Update download failed: " +
                   (done.hasError() ? errorText(done.error()) : "HTTP " + QString::number(done.result().status)));
      finish(Outcome::failed);
      return;
    }
    const QByteArray body = done.result().body;
    const QByteArray sum = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    if (sum != archive_->files[index].sha256) {
      consolePrint("Update file " + archive_->files[index].path + " does not match its checksum");
      finish(Outcome::checkFailed);
      return;
    }
    bodies->push_back(body);
    downloadNext(index + 1, bodies);
  });
}

void AppUpdater::install(const std::vector<QByteArray>& bodies) {
  // Every file is written to its side file first; the files are replaced only when all are written.
  const QString root = QDir::cleanPath(QDir(installDir_).absolutePath());
  std::vector<std::unique_ptr<QSaveFile>> files;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const QString target = QDir::cleanPath(root + "/" + archive_->files[i].path);
    // The slash in the prefix matters: without it, a root "/opt/app" would also accept
    // "/opt/app2/x". Subfolders are created here because QSaveFile does not create them.
    if (!target.startsWith(root + "/") || !QDir().mkpath(QFileInfo(target).absolutePath())) {
      finish(Outcome::failed);
      return;
    }
    // QSaveFile writes to a temporary file and touches the target only in commit(). Returning
    // early destroys the uncommitted objects, which discards their temporary files.
    auto file = std::make_unique<QSaveFile>(target);
    if (!file->open(QIODevice::WriteOnly) || file->write(bodies[i]) != bodies[i].size()) {
      consolePrint("Update could not write " + target);
      finish(Outcome::failed);
      return;
    }
    files.push_back(std::move(file));
  }
  for (auto& file : files) {
    if (!file->commit()) {
      consolePrint("Update could not replace " + file->fileName());
      finish(Outcome::failed);
      return;
    }
  }
  finish(Outcome::installed);
}

// Sets the state before the signal, so that listeners see the final outcome and a new download()
// is accepted.
void AppUpdater::finish(Outcome outcome) {
  downloading_ = false;
  outcome_ = outcome;
  emit changed();
}

}  // namespace quvo::app
