// The device side of FirmwareUpgradeService: report-2 probes and the classification of a device.
#include "base/console.h"
#include "utilitys/state/app_state.h"
#include "utilitys/firmware/async.h"
#include "utilitys/firmware/bootloader_frame.h"
#include "utilitys/firmware/device_classification.h"
#include "utilitys/firmware/firmware_upgrade_service.h"

namespace quvo::app {

namespace {

QString replyText(const std::optional<QByteArray>& reply) {
  // A missing reply is logged as the word null, which keeps a timeout apart from a reply that came
  // but was empty.
  return reply ? firmware::frame::hexBytes(*reply) : QString("null");
}

QString flag(bool value) { return value ? "true" : "false"; }

}  // namespace

// The order inside std::tie has to follow Tuple exactly. Neighbours such as remoteVer and newerVer
// share a type, so swapping them would still compile and quietly exchange the two versions.
DeviceConnectionInfo DeviceConnectionInfo::fromTuple(const Tuple& fields) {
  DeviceConnectionInfo info;
  std::tie(info.deviceInfo, info.connectable, info.remoteVer, info.newerVer, info.isBootloader, info.curVer,
           info.model, info.modelCode) = fields;
  return info;
}

Future<std::optional<QByteArray>> FirmwareUpgradeService::requestInfo(std::shared_ptr<HidPassiveRW> reader,
                                                                       int timeoutMs) {
  const QByteArray request = firmware::frame::requestInfo();
  // Null stands for a timeout as well as for an aborted reader; the check below tells them apart.
  // With the second request a silent device can cost twice timeoutMs.
  auto reply = co_await reader->request(request, timeoutMs);
  // A device that has only just come up (a device back as its bootloader) can miss the first
  // request: a report of it may still go to the reader of the device it was before. Asking
  // REQUEST_INFO changes nothing on the device, so an unanswered one is asked once more.
  if (!reply && !reader->aborted()) {
    consolePrint("request 0x00: null, asking again");
    reply = co_await reader->request(request, timeoutMs);
  }
  co_return reply;
}

// Two exchanges decide: the info reply must have status 2 and a text with a known marker, then the
// firmware check must be answered, since its reply carries the model code. A failure at either
// step gives null, which classifyDevice takes as "not a bootloader" and follows with
// getVerModelIdO2.
Future<std::optional<int>> FirmwareUpgradeService::isBootloaderMode(std::shared_ptr<HidPassiveRW> reader) {
  namespace frame = firmware::frame;
  const auto info = co_await requestInfo(reader);
  consolePrint("request 0x00: " + replyText(info));
  if (!info || frame::status(*info) != 2) co_return std::nullopt;
  const QString message = frame::text(*info);
  consolePrint("msg: " + message);
  // One marker is enough, wherever it stands in the text: "V1.3" passes without the word
  // Bootloader.
  if (!message.contains("Bootloader") && !message.contains("V1.") && !message.contains("20")) {
    consolePrint("Not bootloader");
    co_return std::nullopt;
  }
  consolePrint("Bootloader detected");
  // Stays in use when the PID cannot be read, the catalogue lookup throws or there is no
  // catalogue; otherwise the product's catalogue names the command code. The stable channel is
  // asked here whatever the device runs, as its version is not known yet.
  int code = firmware::Cmd::kCheckFw;
  try {
    const int pid = reader->device().pid();
    const auto config = co_await getFirmwareConfig(pid, AppState::firmwareStable());
    if (config) code = config->commands().checkFw();
  } catch (const std::exception& e) {
    consolePrint(QString("Failed to read the device's PID: ") + e.what());
  }
  const auto check = co_await reader->request(frame::checkFw(code));
  consolePrint("request " + QString::number(code) + ": " + replyText(check));
  if (!check || (frame::status(*check) != 0 && frame::status(*check) != 1)) {
    consolePrint("Failed to check firmware");
    co_return std::nullopt;
  }
  // Two bytes from offset 5, high byte first: 0x01 followed by 0x2C gives 300. getVerModelIdO2
  // reads the model code from the same offset of its own reply.
  const int modelCode = frame::u16be(*check, 5);
  consolePrint("bootloader model code: " + QString::number(modelCode));
  co_return modelCode;
}

Future<std::optional<std::pair<int, int>>> FirmwareUpgradeService::getVerModelIdO2(
    std::shared_ptr<HidPassiveRW> reader) {
  namespace frame = firmware::frame;
  consolePrint("getVerModelIdO2");
  const auto info = co_await reader->request(frame::requestInfo());
  if (!info) {
    consolePrint("Failed to get device info");
    co_return std::nullopt;
  }
  if (frame::status(*info) != 0) {
    consolePrint("Device info returns unsuccess " + frame::hexBytes(*info));
    co_return std::nullopt;
  }
  // Checked before the API list, version and model code are read, so that a damaged report cannot
  // pass for another model.
  if (!frame::checksumOk(*info)) {
    consolePrint("Device info crc error " + frame::hexBytes(*info));
    co_return std::nullopt;
  }
  if (!frame::apiList(*info).contains(char(frame::kEnterBootloader))) {
    consolePrint("Device don;t have bootloader");
    co_return std::nullopt;
  }
  // Listing the code 0xFF is what tells that the firmware can enter its bootloader; asking it to
  // would take the device out of normal operation merely because it was looked at. Only an upgrade
  // run, with its image checked, sends it there.
  const int version = frame::u16be(*info, 3);
  const int modelCode = frame::u16be(*info, 5);
  consolePrint("ver: " + QString::number(version) + ", modelCode: " + QString::number(modelCode));
  co_return std::pair<int, int>{version, modelCode};
}

// Devices with report 0x21 or 0x22 are asked through the device protocol, others with report 2
// through a HidPassiveRW. The second member of the result is the product id for the catalogue;
// without it siteFirmware skips the lookup.
Future<DeviceClassification> firmware::classifyDevice(QuvoDevice device) {
  using Service = FirmwareUpgradeService;
  int pid = device.pid();
  const bool has21 = device.hasReportId(0x21);
  const bool has22 = device.hasReportId(0x22);
  consolePrint("device pid " + QString::number(pid));
  consolePrint("hasReport21: " + flag(has21));
  consolePrint("hasReport22: " + flag(has22));

  DeviceConnectionInfo info;
  // Holds for every path that returns info. The paths for an unusable device return a fresh
  // DeviceClassification instead, whose connectable is false.
  info.connectable = true;
  if (has21 || has22) {
    info.deviceInfo = co_await device.getDeviceInfo();
    const auto system = co_await device.getSystemInfo();
    if (system) {
      if (const auto realPid = system->pid()) pid = *realPid;
    }
    consolePrint("real device pid should be " + QString::number(pid));
    const auto modelCode = info.deviceInfo ? info.deviceInfo->modelCode() : std::nullopt;
    if (info.deviceInfo) {
      if (const auto ver = info.deviceInfo->ver()) info.curVer = *ver;
    }
    // No catalogue entry can be matched without a model code, so no product id is passed on, but
    // the device can still be opened.
    if (!modelCode) co_return DeviceClassification{info, std::nullopt};
    info.modelCode = *modelCode;
  } else if (!HidDevice(device.uuid()).hasReportId(0x02)) {
    co_return DeviceClassification{};
  } else {
    const HidDevice hid(device.uuid());
    // Waits here while another reader holds the same device; readers get it in the order they
    // asked.
    auto reader = co_await firmware::HidPassiveRW::create(hid);
    std::optional<int> bootloaderModel;
    std::optional<std::pair<int, int>> application;
    try {
      // The bootloader question comes first, and the application probe follows only when it gave
      // null: the two expect different status values, 2 and 0, in the reply to the same request.
      bootloaderModel = co_await Service::isBootloaderMode(reader);
      pid = hid.pid();
      if (!bootloaderModel) application = co_await Service::getVerModelIdO2(reader);
    } catch (...) {
      // Removes the report listener and lets the next waiting reader have the device before the
      // error travels on.
      reader->dispose();
      throw;
    }
    reader->dispose();
    if (bootloaderModel) {
      info.isBootloader = true;
      info.modelCode = *bootloaderModel;
    } else if (application) {
      info.curVer = application->first;
      info.modelCode = application->second;
    } else {
      co_return DeviceClassification{};
    }
  }
  co_return DeviceClassification{info, pid};
}

Future<DeviceConnectionInfo> firmware::siteFirmware(DeviceClassification classified) {
  DeviceConnectionInfo info = classified.info;
  if (!classified.lookupPid) co_return info;
  // The running version picks the channel: unless developer mode chose one, 2115 (odd) looks in
  // nightly and 2114 in stable. A bootloader has no curVer and so counts as stable.
  const auto site = co_await FirmwareUpgradeService::hasFirmwareOnSite(*classified.lookupPid, info.modelCode,
                                                                       channelBase(info.curVer));
  if (site) {
    info.model = site->first;
    info.remoteVer = site->second;
    // Packed versions compare as plain numbers because the major part sits in the highest bits:
    // 1.1.2 is 2114 and 1.1.4 is 2116, so newerVer becomes 2116. With equal versions, or none
    // running as in a bootloader, only remoteVer is set.
    if (info.curVer && *info.curVer < site->second) info.newerVer = site->second;
  }
  co_return info;
}

// The reader is already disposed when siteFirmware starts, so a slow catalogue does not keep other
// readers from the device.
Future<DeviceConnectionInfo> FirmwareUpgradeService::canConnectAndUpgrade(QuvoDevice device) {
  DeviceClassification classified = co_await firmware::classifyDevice(device);
  co_return co_await firmware::siteFirmware(std::move(classified));
}

}  // namespace quvo::app
