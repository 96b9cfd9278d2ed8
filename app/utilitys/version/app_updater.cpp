#include "utilitys/version/app_updater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QUrl>
#include <QVersionNumber>

#include <algorithm>
#include <memory>

#include "shell/console.h"
#include "utilitys/version/version.h"

#ifndef QUVO_UPDATE_BASE_URL
#define QUVO_UPDATE_BASE_URL ""
#endif

namespace quvo::app {

bool isSafeInstallPath(const QString& path) {
  if (path.isEmpty() || path.contains('\\') || path.contains(':') || path.startsWith('/')) return false;
  if (QDir::isAbsolutePath(path)) return false;
  for (const QString& part : path.split('/')) {
    if (part.isEmpty() || part == "." || part == "..") return false;
  }
  return true;
}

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

bool isNewerVersion(const AppArchive& archive, const QString& version, int build) {
  const int order = QVersionNumber::compare(QVersionNumber::fromString(archive.version), QVersionNumber::fromString(version));
  return order > 0 || (order == 0 && archive.build > build);
}

QString AppUpdater::configuredBaseUrl() {
  const QByteArray env = qgetenv("QUVO_UPDATE_BASE_URL");
  return env.isEmpty() ? QString(QUVO_UPDATE_BASE_URL) : QString::fromUtf8(env);
}

AppUpdater::AppUpdater(QString baseUrl, QString installDir, QObject* parent)
    : QObject(parent), base_(std::move(baseUrl)), installDir_(std::move(installDir)),
      network_(new QNetworkAccessManager(this)) {
  if (!base_.isEmpty() && !base_.endsWith('/')) base_ += '/';
}

AppUpdater::~AppUpdater() = default;

bool AppUpdater::updateNeeded() const {
  return archive_ && isNewerVersion(*archive_, Version::projectVersion(), Version::buildNumber());
}

void AppUpdater::fetch() {
  if (base_.isEmpty()) return;
  QNetworkReply* reply = network_->get(QNetworkRequest(QUrl(base_ + "app-archive.json")));
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    fetched_ = true;
    if (reply->error() == QNetworkReply::NoError) archive_ = parseAppArchive(reply->readAll());
    emit changed();
  });
}

void AppUpdater::skip() {
  skipped_ = true;
  emit changed();
}

void AppUpdater::download() {
  if (!archive_ || downloading_) return;
  downloading_ = true;
  outcome_ = Outcome::none;
  emit changed();
  downloadNext(0, std::make_shared<std::vector<QByteArray>>());
}

void AppUpdater::downloadNext(std::size_t index, std::shared_ptr<std::vector<QByteArray>> bodies) {
  if (index >= archive_->files.size()) {
    install(*bodies);
    return;
  }
  const AppArchiveFile& file = archive_->files[index];
  QNetworkReply* reply = network_->get(QNetworkRequest(QUrl(base_ + file.path)));
  connect(reply, &QNetworkReply::finished, this, [this, reply, index, bodies] {
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
      consolePrint("Update download failed: " + reply->errorString());
      finish(Outcome::failed);
      return;
    }
    const QByteArray body = reply->readAll();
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
  // Every file is written to its side file first; the files are replaced only when all are.
  const QString root = QDir::cleanPath(QDir(installDir_).absolutePath());
  std::vector<std::unique_ptr<QSaveFile>> files;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const QString target = QDir::cleanPath(root + "/" + archive_->files[i].path);
    if (!target.startsWith(root + "/") || !QDir().mkpath(QFileInfo(target).absolutePath())) {
      finish(Outcome::failed);
      return;
    }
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

void AppUpdater::finish(Outcome outcome) {
  downloading_ = false;
  outcome_ = outcome;
  emit changed();
}

}  // namespace quvo::app
