/*
 * Builds a DeviceConnectionInfo from two chained requests to a device, its system information
 * being asked for only once its device information has arrived. An error in either one fails the
 * returned future. Devices with neither report 0x21 nor 0x22 are answered at once as not
 * connectable. The site lookup completes immediately without a value.
 */
#include "utilitys/firmware/firmware_upgrade_service.h"

#include <memory>

#include "app_shell.h"

namespace quvo::app {

QString FirmwareUpgrade::toStrVersion(int version) {
  // Only the low 16 bits count, so the major part is at most 31. 0x1083 gives 2, 2 and 3, shown as
  // "2.2.3".
  const auto v = static_cast<unsigned>(version) & 0xFFFFu;
  return QString("%1.%2.%3").arg(v >> 11).arg((v >> 6) & 0x1F).arg(v & 0x3F);
}

void FirmwareConfigCache::clear() {}

Future<std::optional<std::pair<QString, int>>> FirmwareUpgradeService::hasFirmwareOnSite(int, int, const QString&) {
  Future<std::optional<std::pair<QString, int>>> none;
  none.complete(std::nullopt);
  return none;
}

Future<DeviceConnectionInfo> FirmwareUpgradeService::canConnectAndUpgrade(const QuvoDevice& device) {
  Future<DeviceConnectionInfo> result;
  const int pid = device.pid();
  const bool report21 = device.hasReportId(0x21);
  const bool report22 = device.hasReportId(0x22);
  consolePrint(QString("device pid %1").arg(pid));
  consolePrint(QString("hasReport21: ") + (report21 ? "true" : "false"));
  consolePrint(QString("hasReport22: ") + (report22 ? "true" : "false"));
  if (!report21 && !report22) {
    // Report-2 devices need the bootloader exchange, which does not exist yet.
    result.complete(DeviceConnectionInfo{});
    return result;
  }
  // Generic because the two requests answer with different future types.
  auto fail = [result](const auto& done) { result.fail(done.error()); };
  device.getDeviceInfo().then([result, device, pid, fail](const Future<std::optional<DeviceInfo>>& info) {
    if (info.hasError()) return fail(info);
    device.getSystemInfo().then([result, info = info.result(), pid, fail](const Future<std::optional<SystemInfo>>& sys) {
      if (sys.hasError()) return fail(sys);
      int realPid = pid;
      if (const auto& system = sys.result()) realPid = system->pid().value_or(static_cast<std::uint16_t>(pid));
      consolePrint(QString("real device pid should be %1").arg(realPid));
      DeviceConnectionInfo out;
      out.deviceInfo = info;
      out.connectable = true;
      // Without device information the record is still connectable, with no curVer and model code
      // 0.
      if (info) {
        if (auto ver = info->ver()) out.curVer = *ver;
        if (auto code = info->model_code()) out.modelCode = *code;
      }
      result.complete(std::move(out));
    });
  });
  return result;
}

}  // namespace quvo::app
