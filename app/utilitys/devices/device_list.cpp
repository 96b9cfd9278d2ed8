#include "utilitys/devices/device_list.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "app_settings.h"
#include "base/console.h"
#include "bridge/modules.h"
#include "base/error_text.h"

namespace quvo::app {

namespace {

// Where a device's card goes. A device is known across its reconnections by what it says of itself
// (vendor, product, product name, and which of several such devices it is), since its id is new
// each time it is plugged in. The devices present at start-up come together, in no particular
// order: they share arrival 0 and are ordered by that identity; every later newcomer gets the next
// arrival and goes after the devices seen before it. A device that comes back keeps its place.
struct Place {
  std::uint64_t arrival = 0;
  QString identity;
  bool operator<(const Place& other) const {
    return arrival != other.arrival ? arrival < other.arrival : identity < other.identity;
  }
};

struct Register {
  std::vector<QuvoDevice> deviceList;
  std::map<u128, Place> placeOf;                // the listed devices
  std::map<QString, std::uint64_t> arrivalOf;   // every identity seen since the start
  std::uint64_t arrivals = 0;
  StateData<std::vector<QuvoDevice>> devices;
  std::map<u128, std::vector<DeviceList::Listener>> listeners;
  StateData<std::set<u128>> unsaved{std::set<u128>{}};
  std::map<std::pair<u128, bool>, DeviceConnectionInfo> infos;
  bool subscribed = false;
};

Register& reg() {
  static Register r;
  return r;
}

// What the device says of itself, "vid:pid:product name"; its id when it cannot say.
QString identityBase(const QuvoDevice& device) {
  try {
    const auto name = device.getProductName();
    return QString("%1:%2:").arg(device.vid(), 4, 16, QChar('0')).arg(device.pid(), 4, 16, QChar('0')) +
           name.value_or(QString());
  } catch (...) {
    return DeviceList::formatUuid(device.uuid());
  }
}

// The place of a device that is not listed yet: the first of its kind not listed now.
Place placeFor(Register& r, const QuvoDevice& device) {
  const QString base = identityBase(device);
  Place place;
  for (int n = 0;; ++n) {
    place.identity = base + QString("#%1").arg(n, 3, 10, QChar('0'));
    const bool listed = std::any_of(r.placeOf.begin(), r.placeOf.end(),
                                    [&](const auto& entry) { return entry.second.identity == place.identity; });
    if (!listed) break;
  }
  auto [seen, isNew] = r.arrivalOf.try_emplace(place.identity, 0);
  if (isNew && r.subscribed) seen->second = ++r.arrivals;
  place.arrival = seen->second;
  return place;
}

}  // namespace

StateData<std::vector<QuvoDevice>>& DeviceList::devices() { return reg().devices; }
StateData<std::set<u128>>& DeviceList::hasUnsavedChanges() { return reg().unsaved; }
bool DeviceList::isUnsaved(const QuvoDevice& device) {
  const auto& set = reg().unsaved.value();
  return set && set->count(device.uuid()) > 0;
}
std::map<std::pair<u128, bool>, DeviceConnectionInfo>& DeviceList::deviceConnectionInfos() { return reg().infos; }
void DeviceList::forgetConnectionInfo(const QuvoDevice& device) {
  reg().infos.erase({device.uuid(), false});
  reg().infos.erase({device.uuid(), true});
}
bool DeviceList::subscribed() { return reg().subscribed; }

Future<Unit> DeviceList::init() {
  Future<Unit> done;
  if (reg().subscribed) {
    done.complete(Unit{});
    return done;
  }
  consolePrint("init cb");
  // The callback object is handed over with the subscription, so each subscription makes its own.
  auto callback = utility::createSafeCallbackU128Bool(
      [](u128 uuid, bool connected) { return onDeviceConnectonChanged(uuid, connected); });
  consolePrint("sub cb");
  device::subConnectionChanged(callback).then([done](const Future<Unit>& subscribed) {
    if (subscribed.hasError()) {
      consolePrint("Error in DeviceList.init: " + errorText(subscribed.error()));
      done.fail(subscribed.error());
      return;
    }
    consolePrint("sub cb done");
    reg().subscribed = true;
    done.complete(Unit{});
  });
  return done;
}

bool DeviceList::onDeviceConnectonChanged(u128 uuid, bool connected) {
  Register& r = reg();
  try {
    const QuvoDevice device = QuvoDevice::fromUuid(uuid);
    if (auto found = r.listeners.find(uuid); found != r.listeners.end()) {
      const std::vector<Listener> copy = found->second;
      for (const Listener& listener : copy) {
        try {
          (*listener)(device, connected);
        } catch (const std::exception& e) {
          consolePrint(QString("Error in device connection listener: ") + e.what());
        }
      }
    }
    if (connected) {
      if (std::find(r.deviceList.begin(), r.deviceList.end(), device) == r.deviceList.end()) {
        const Place place = placeFor(r, device);
        r.placeOf[uuid] = place;
        const auto at = std::find_if(r.deviceList.begin(), r.deviceList.end(),
                                     [&](const QuvoDevice& d) { return place < r.placeOf[d.uuid()]; });
        r.deviceList.insert(at, device);
      }
    } else {
      r.deviceList.erase(std::remove(r.deviceList.begin(), r.deviceList.end(), device), r.deviceList.end());
      r.placeOf.erase(uuid);
      r.listeners.erase(uuid);
      forgetConnectionInfo(device);
      if (auto& set = r.unsaved.value()) {
        set->erase(uuid);
        r.unsaved.notify();
      }
    }
    QStringList ids;
    for (const QuvoDevice& d : r.deviceList) ids << formatUuid(d.uuid());
    consolePrint("[" + ids.join(", ") + "]");
    r.devices.set(r.deviceList);
    return true;
  } catch (const std::exception& e) {
    consolePrint(QString("Error in onDeviceConnectonChanged: ") + e.what());
    return false;
  }
}

QString DeviceList::formatUuid(u128 uuid) {
  QString hex;
  for (int shift = 124; shift >= 0; shift -= 4) hex += "0123456789abcdef"[static_cast<int>((uuid >> shift) & 0xF)];
  return hex.mid(0, 8) + "-" + hex.mid(8, 4) + "-" + hex.mid(12, 4) + "-" + hex.mid(16, 4) + "-" + hex.mid(20);
}

Future<DeviceConnectionInfo> DeviceList::getCanConnectAndUpgrade(const QuvoDevice& device) {
  Future<DeviceConnectionInfo> result;
  const std::pair<u128, bool> key{device.uuid(), AppSettings::devMode};
  if (auto found = reg().infos.find(key); found != reg().infos.end() && found->second.deviceInfo) {
    result.complete(found->second);
    return result;
  }
  auto fallback = [result, key](const QString& error) {
    consolePrint("Error in getcanConnectAndUpgrade: " + error);
    reg().infos[key] = DeviceConnectionInfo{};
    result.complete(DeviceConnectionInfo{});
  };
  try {
    FirmwareUpgradeService::canConnectAndUpgrade(device).then(
        [result, key, fallback](const Future<DeviceConnectionInfo>& done) {
          if (done.hasError()) return fallback(errorText(done.error()));
          reg().infos[key] = done.result();
          result.complete(done.result());
        });
  } catch (const std::exception& e) {
    fallback(QString::fromUtf8(e.what()));
  }
  return result;
}

void DeviceList::addDeviceConnectionListener(const QuvoDevice& device, const Listener& listener) {
  auto& list = reg().listeners[device.uuid()];
  if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
}

void DeviceList::removeDeviceConnectionListener(const QuvoDevice& device, const Listener& listener) {
  auto found = reg().listeners.find(device.uuid());
  if (found == reg().listeners.end()) return;
  auto& list = found->second;
  list.erase(std::remove(list.begin(), list.end(), listener), list.end());
  if (list.empty()) reg().listeners.erase(found);
}

std::size_t DeviceList::listenerCount(const QuvoDevice& device) {
  auto found = reg().listeners.find(device.uuid());
  return found == reg().listeners.end() ? 0 : found->second.size();
}

void DeviceList::dispose() {
  Register& r = reg();
  r.listeners.clear();
  r.deviceList.clear();
  r.placeOf.clear();
  r.arrivalOf.clear();
  r.arrivals = 0;
  r.devices.set(std::vector<QuvoDevice>{});
  r.unsaved.set(std::set<u128>{});
  FirmwareConfigCache::clear();
  r.infos.clear();
  r.subscribed = false;
}

firmware::FirmwareDeviceSource DeviceList::firmwareDeviceSource() {
  firmware::FirmwareDeviceSource source;
  source.devices = [] { return devices().value().value_or(std::vector<QuvoDevice>{}); };
  source.onLeft = [](std::function<void(u128)> left) -> std::function<void()> {
    auto known = std::make_shared<std::set<u128>>();
    for (const QuvoDevice& d : devices().value().value_or(std::vector<QuvoDevice>{})) known->insert(d.uuid());
    auto listener = devices().listen(
        [known, left](const std::optional<std::vector<QuvoDevice>>& now) {
          std::set<u128> present;
          for (const QuvoDevice& d : now.value_or(std::vector<QuvoDevice>{})) present.insert(d.uuid());
          for (u128 id : *known) {
            if (!present.count(id)) left(id);
          }
          *known = std::move(present);
        },
        false);
    // The stop may come from inside `left` (a run that ends there), while the devices notify:
    // the subscription then ends once that pass is over.
    return [listener] {
      if (QCoreApplication::instance() == nullptr) return listener->cancel();
      QTimer::singleShot(0, QCoreApplication::instance(), [listener] { listener->cancel(); });
    };
  };
  return source;
}

}  // namespace quvo::app
