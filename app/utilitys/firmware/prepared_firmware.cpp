/*
 * Fetches a firmware image and vets it against its catalogue; nothing here talks to a device.
 * downloadFirmware refuses unusable input before any transfer, awaits the HTTP reply and runs
 * imageProblem on the body. The image and the target device then wait in two process-wide slots
 * until an upgrade page takes them.
 */
#include "utilitys/firmware/prepared_firmware.h"

#include <QCryptographicHash>

#include <stdexcept>

#include "utilitys/firmware/async.h"
#include "utilitys/firmware/firmware_upgrade_service.h"

namespace quvo::app::firmware {

namespace {

constexpr qsizetype kMinImage = 4096;
constexpr qsizetype kMaxSmallImage = 65536;

bool smallFlashProduct(int pid) { return pid == 2 || pid == 6; }

}  // namespace

// The first failing check names the problem: digest, then size, then catalogue. An entry without
// sha256 skips the digest. For pid 2 an image of 65536 bytes passes the size check and 65537
// fails; for pid 3 just the minimum of 4096 applies there.
QString imageProblem(const FirmwareConfig& config, const Data& entry, int pid, const QByteArray& image) {
  if (entry.sha256) {
    const QByteArray digest = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    if (QString::fromLatin1(digest).compare(entry.sha256->trimmed(), Qt::CaseInsensitive) != 0) {
      return "Firmware checksum mismatch";
    }
  }
  if (image.size() < kMinImage || (smallFlashProduct(pid) && image.size() > kMaxSmallImage)) {
    return "Firmware size not correct";
  }
  if (!config.usableForUpgrade() || !config.addressesFit(static_cast<std::size_t>(image.size()))) {
    return "Invalid firmware config";
  }
  return {};
}

Future<PreparedFirmware> downloadFirmware(FirmwareConfig config, Data entry, int pid, QString base, bool nightly,
                                          std::shared_ptr<HttpDownload> download, HttpDownload::Progress progress) {
  if (!entry.file_path) throw std::runtime_error("the catalogue names no file for this firmware");
  if (!config.usableForUpgrade()) throw std::runtime_error("Invalid firmware config");
  // Callers that need no early abort may pass null.
  if (!download) download = std::make_shared<HttpDownload>();
  const Future<HttpReply> started = download->start(imageAddress(base, pid, *entry.file_path), std::move(progress));
  const HttpReply reply = co_await started;
  if (reply.status != 200) throw std::runtime_error("the server answered " + std::to_string(reply.status));
  const QString problem = imageProblem(config, entry, pid, reply.body);
  if (!problem.isEmpty()) throw std::runtime_error(problem.toStdString());
  PreparedFirmware prepared;
  prepared.pid = pid;
  prepared.modelCode = entry.model_code.value_or(0);
  prepared.nightly = nightly;
  prepared.base = std::move(base);
  prepared.config = std::move(config);
  prepared.entry = std::move(entry);
  prepared.image = reply.body;
  co_return prepared;
}

// One slot, created on the first call, so a second assignment replaces an image not yet taken.
std::optional<PreparedFirmware>& pendingFirmware() {
  static std::optional<PreparedFirmware> pending;
  return pending;
}

std::optional<UpgradeTarget>& pendingTarget() {
  static std::optional<UpgradeTarget> pending;
  return pending;
}

}  // namespace quvo::app::firmware
