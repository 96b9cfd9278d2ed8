// The catalogue side of FirmwareUpgradeService: addresses, the cache, lookups and versions.
#include <QStringList>

#include "app_settings.h"
#include "base/console.h"
#include "utilitys/state/app_state.h"
#include "utilitys/firmware/async.h"
#include "utilitys/firmware/firmware_http.h"
#include "utilitys/firmware/firmware_upgrade_service.h"

namespace quvo::app {

namespace firmware {

// Unpacks the low 16 bits as 5, 5 and 6 bits. Version 4660 (0x1234) gives 2, 8 and 52, shown as
// "2.8.52".
QString toStrVersion(int version) {
  const int v = version & 0xFFFF;
  return QStringList{QString::number(v >> 11), QString::number((v >> 6) & 0x1F), QString::number(v & 0x3F)}.join(".");
}

// The product id is appended directly, so the base has to end with its slash.
QString catalogueAddress(const QString& base, int pid) { return base + QString::number(pid) + "/config.json"; }

QString imageAddress(const QString& base, int pid, const QString& filePath) {
  return base + QString::number(pid) + "/" + filePath;
}

QString channelBase(std::optional<int> runningVersion) {
  // The channel setting counts only in developer mode, and 0 leaves the choice to the version
  // below. Here 1 means stable and other values nightly.
  if (AppSettings::devMode && AppSettings::firmwareVerChannel != 0) {
    return AppSettings::firmwareVerChannel == 1 ? AppState::firmwareStable() : AppState::firmwareNightly();
  }
  // An odd running version stays on nightly, an even or unknown one goes to stable.
  return runningVersion && (*runningVersion % 2) == 1 ? AppState::firmwareNightly()
                                                      : AppState::firmwareStable();
}

}  // namespace firmware

// One cache for the whole process, created on first use and returned by reference, so callers
// change the shared table. The base address is part of the key to keep the stable and nightly
// catalogues of one product apart.
QHash<QPair<QString, int>, QByteArray>& FirmwareConfigCache::configJson() {
  static QHash<QPair<QString, int>, QByteArray> cache;
  return cache;
}

void FirmwareConfigCache::clear() { configJson().clear(); }

// A failed request and an unreadable catalogue both end as an empty result with a console line, so
// callers need not catch either. The base is taken by value because the coroutine still uses it
// after the wait.
Future<std::optional<firmware::FirmwareConfig>> FirmwareUpgradeService::getFirmwareConfig(int pid, QString base) {
  const QPair<QString, int> key(base, pid);
  const QString where = base + QString::number(pid) + "/config.json:\n ";
  QByteArray body;
  if (auto cached = FirmwareConfigCache::configJson().find(key); cached != FirmwareConfigCache::configJson().end()) {
    body = *cached;
  } else {
    try {
      body = (co_await firmware::httpGet(firmware::catalogueAddress(base, pid))).body;
    } catch (const std::exception& e) {
      consolePrint("Failed to request firware info at " + where + QString::fromUtf8(e.what()));
      co_return std::nullopt;
    }
    // The raw text is stored and parsed anew on each call. A failed request has returned before
    // this point, so the next call asks the server again.
    FirmwareConfigCache::configJson().insert(key, body);
  }
  try {
    co_return firmware::FirmwareConfig::parse(body);
  } catch (const std::exception& e) {
    consolePrint("Failed to parse firware info at " + where + QString::fromUtf8(e.what()));
    co_return std::nullopt;
  }
}

Future<std::optional<FirmwareUpgradeService::SiteFirmware>> FirmwareUpgradeService::hasFirmwareOnSite(
    int pid, int modelCode, QString base) {
  const auto config = co_await getFirmwareConfig(pid, base);
  if (!config) co_return std::nullopt;
  const auto entry = config->findData(modelCode);
  // No entry for the model gives the same empty result as no catalogue. An entry without a version
  // is still returned, with version 0.
  if (!entry) co_return std::nullopt;
  co_return SiteFirmware{entry->model.value_or("Unknow"), entry->version.value_or(0)};
}

}  // namespace quvo::app
