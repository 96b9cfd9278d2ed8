/*
 * Keeps the state behind the device's option rows: one option record that changes are written into
 * and then sent as a whole. Loading reads the record, the device information and the system
 * information in turn, reports them, and then looks up both firmware channels. An upgrade goes
 * from the offered version through download and handover, its phase kept here for the page to
 * show. The asynchronous callbacks that use the model hold a weak pointer to its life token and
 * drop out once it has expired, while clearing the calibration runs without the model.
 */
#include "widgets/device/device_options_model.h"

#include <QPointer>

#include "l10n/app_l10n.h"
#include "base/console.h"
#include "utilitys/state/app_state.h"
#include "utilitys/devices/byte_fields.h"
#include "utilitys/devices/device_option_args.h"
#include "utilitys/firmware/firmware_upgrade_service.h"
#include "base/error_text.h"
#include "widgets/device/device_configuration_page.h"

namespace quvo::app {

// `selectRange` is the highest value, not a count: 2 gives the three entries 0, 1 and 2, and 0
// gives one entry.
OptionItems choiceItems(const std::map<int, QString>& table, int selectRange) {
  OptionItems items;
  for (int v = 0; v <= selectRange; ++v) items.emplace_back(v, DeviceOptionArgs::choiceLabel(table, v));
  return items;
}

// For `selectable` 0x0A the entries carry the masks 2 and 8, not the bit numbers 1 and 3.
OptionItems bitItems(const std::map<int, QString>& table, int selectable) {
  OptionItems items;
  for (int bit = 0; bit < 8; ++bit) {
    const int mask = 1 << bit;
    if (selectable & mask) items.emplace_back(mask, DeviceOptionArgs::bitLabel(table, mask));
  }
  return items;
}

// With `value` 0x0B and `selectable` 0x0A the answer is 2 and 8: bit 0 is set but has no entry in
// the list, so it is left out.
std::vector<int> chosenMasks(int value, int selectable) {
  std::vector<int> masks;
  for (int bit = 0; bit < 8; ++bit) {
    if (value & selectable & (1 << bit)) masks.push_back(1 << bit);
  }
  return masks;
}

namespace {

// One row: its field accessor FIELD and the limit accessor LIMIT of the option record.
#define QUVO_OPTION_ROW(NAME, KIND, TITLE, LABELS, FIELD, LIMIT, MINIMUM, ZERO_SHOWN)                      \
  DeviceOptionField {                                                                                     \
    NAME, DeviceOptionField::Kind::KIND, [](const l10n::AppL10n& t) { return t.TITLE(); }, LABELS,         \
        [](const OptionalBytes& r, std::optional<int> v) { return widen(r.FIELD(narrow(v))); },             \
        [](const OptionalBytes& r) { return widen(r.LIMIT()); }, MINIMUM, ZERO_SHOWN                        \
  }

}  // namespace

// The table is static and constant because the page's controls keep references to its elements.
// Language must stay first, since the page puts the screen area in front of index 1, and the name
// "usbSpeed" is compared there too. A row's `value` reads when given no number and writes when
// given one.
const std::vector<DeviceOptionField>& deviceOptionFields() {
  static const std::vector<DeviceOptionField> fields{
      QUVO_OPTION_ROW("language", choice, language, &DeviceOptionArgs::language, keyboardLanguage,
                      keyboardLanguageSelectRange, 0, true),
      QUVO_OPTION_ROW("screenOvertime", number, screen_overtime, nullptr, lcdTimeout, lcdTimeoutRange, 0, false),
      QUVO_OPTION_ROW("usbSpeed", choice, usb_speed, &DeviceOptionArgs::usbSpeed, usbSpeed, usbSpeedSelectRange, 0,
                      true),
      QUVO_OPTION_ROW("devFeature0", bits, device_features, &DeviceOptionArgs::devFeature0, devFeatureSelection0,
                      devFeatureSelection0Selectable, 0, false),
      QUVO_OPTION_ROW("devFeature1", bits, device_features, &DeviceOptionArgs::devFeature1, devFeatureSelection1,
                      devFeatureSelection1Selectable, 0, false),
      QUVO_OPTION_ROW("hidFeature0", bits, hid_features, &DeviceOptionArgs::hidFeature0, hidFeatureSelection0,
                      hidFeatureSelection0Selectable, 0, false),
      QUVO_OPTION_ROW("releaseDelay", number, release_delay, nullptr, keyReleaseDelay, keyReleaseDelayRange, 1,
                      false),
      QUVO_OPTION_ROW("keyboardLayout", choice, keyboard_layout, &DeviceOptionArgs::keyboardLayout, keyboardLayout,
                      keyboardLayoutSelectRange, 0, false),
      QUVO_OPTION_ROW("multisampling", slider, multisampling, nullptr, hkMultisampling, hkMultisamplingSelectRange,
                      0, false),
  };
  return fields;
}
#undef QUVO_OPTION_ROW

// Only language and USB speed are shown with a limit of 0; the other rows would have nothing to
// set. A missing limit or a missing field hides a row whatever its kind.
bool isShown(const DeviceOptionField& field, const OptionalBytes& record) {
  const std::optional<int> limit = field.limit(record);
  if (!limit || !field.value(record, std::nullopt)) return false;
  return *limit != 0 || field.zeroLimitShown;
}

// This asks whether the bit can be chosen, not whether it is switched on: 0x0A shows the rows,
// 0x07 does not.
bool screenAreaShown(const OptionalBytes& record) {
  const auto selectable = record.hidFeatureSelection0Selectable();
  return selectable && (*selectable & 0x08);
}

// The rectangle -1920, 2560, -200, 1440 gives 1920 to the left, 2560 to the right, 200 above and
// 1440 below. The braces follow the member order of ScreenArea, which differs from the row order
// used by screenValue.
std::optional<ScreenArea> screenAreaFromRect(const std::vector<std::int32_t>& rect) {
  if (rect.size() != 4) return std::nullopt;
  return ScreenArea{-rect[0], rect[1], -rect[2], rect[3]};
}

DeviceOptionsModel::DeviceOptionsModel(QuvoDevice device, Hooks hooks) : device_(device), hooks_(std::move(hooks)) {}

DeviceOptionsModel::~DeviceOptionsModel() {
  // Goes first, so that a callback set off by the abort below finds the token expired and leaves
  // the members alone.
  life_.reset();
  handover_.abort("The page closed");
}

// 0 stands for an unknown version and is meant for display. offeredVersion reads the information
// itself, because against 0 any listed version would look newer.
int DeviceOptionsModel::firmwareVersion() const {
  if (!deviceInfo_) return 0;
  return deviceInfo_->ver().value_or(0);
}

void DeviceOptionsModel::load() {
  // Each answer is taken while the model lives, whichever page shows it by then.
  const std::weak_ptr<int> alive = life_;
  // The three reads are nested so that each starts after the answer to the one before. An error in
  // one does not stop the next, so the page is told in the end whatever failed.
  device_.getOptionalBytes().then([this, alive](const auto& options) {
    if (alive.expired()) return;
    try {
      record_ = options.result();
    } catch (const std::exception& e) {
      consolePrint(QString("Error reading the options: ") + e.what());
    }
    device_.getDeviceInfo().then([this, alive](const auto& info) {
      if (alive.expired()) return;
      try {
        deviceInfo_ = info.result();
      } catch (const std::exception&) {
      }
      device_.getSystemInfo().then([this, alive](const auto& system) {
        if (alive.expired()) return;
        std::optional<int> pid;
        try {
          if (const auto& sys = system.result()) pid = sys->pid();
        } catch (const std::exception&) {
        }
        // Set even when the option record could not be read; loaded without a record is how the
        // page knows that reading failed.
        loaded_ = true;
        tell(observers_.loaded);
        // The upgrade entries follow, each when its catalogue answers (within the HTTP limits).
        const int productId = pid.value_or(device_.pid());
        // Read once here, so that both lookups ask for the same model even if the current one
        // changes before they answer.
        const int modelCode = DeviceConfiguration::currentModelCode;
        auto ask = [this, alive, productId, modelCode](ChannelFirmware& channel, bool nightly) {
          firmware::lookUpFirmware(productId, modelCode, nightly)
              .then([this, &channel, alive](const Future<firmware::FirmwareLookup>& found) {
                // `channel` refers to a member of this model, so the token must be tested before
                // it is touched.
                if (alive.expired()) return;
                if (!found.hasError()) channel.lookup = found.result();
                // Set after an error too: the lookup then stays empty and channelVersion gives 0
                // instead of waiting on.
                channel.answered = true;
                tell(observers_.firmwareKnown);
              });
        };
        ask(stable_, false);
        ask(nightly_, true);
      });
    });
  });
}

std::optional<int> DeviceOptionsModel::channelVersion(const ChannelFirmware& channel) {
  if (!channel.answered) return std::nullopt;
  // An entry that names no version also gives 0, the same as no entry.
  return channel.lookup.entry ? channel.lookup.entry->version.value_or(0) : 0;
}

std::optional<int> DeviceOptionsModel::offeredVersion(int number) const {
  // channel() takes every number but 2 for stable, so without this test a wrong number would offer
  // the stable version.
  if (number != 1 && number != 2) return std::nullopt;
  const firmware::FirmwareLookup& found = channel(number).lookup;
  if (!found.downloadable() || !found.entry->version) return std::nullopt;
  // An upgrade: newer than a running version the device told.
  std::optional<int> running;
  if (deviceInfo_) {
    if (const auto ver = deviceInfo_->ver()) running = *ver;
  }
  // Equal versions are no upgrade: with 100 running, 100 is not offered and 101 is. A device that
  // told no version is offered nothing.
  if (!running || *found.entry->version <= *running) return std::nullopt;
  return found.entry->version;
}

// A failed upgrade may be started again; one that is downloading or entering may not. After a
// successful handover the phase stays at entering, so this model starts no second one.
bool DeviceOptionsModel::startUpgrade(int number, const QObject* textContext) {
  const std::optional<int> version = offeredVersion(number);
  if (!version || upgrade_.phase == Upgrade::Phase::downloading || upgrade_.phase == Upgrade::Phase::entering) {
    return false;
  }
  // Set before the handover starts, so that its hooks find the new state and the old failure text
  // is gone.
  upgrade_ = Upgrade{Upgrade::Phase::downloading, number, std::nullopt, {}};
  const std::weak_ptr<int> alive = life_;
  auto notify = [this, alive] {
    if (!alive.expired()) tell(observers_.upgradeChanged);
  };
  firmware::FirmwareHandover::Hooks hooks;
  try {
    hooks.texts = l10n::AppL10n::of(textContext);
  } catch (const l10n::NullValueError&) {
  }
  hooks.progress = [this, alive, notify](qint64 received, qint64 total) {
    // A total of 0 or less means an unknown length, and the fraction stays unset; 512 of 2048
    // bytes gives 0.25.
    if (alive.expired() || total <= 0) return;
    upgrade_.fraction = double(received) / double(total);
    notify();
  };
  hooks.downloaded = [this, alive, number, notify] {
    if (alive.expired()) return;
    upgrade_.phase = Upgrade::Phase::entering;
    // The fraction belongs to the download alone.
    upgrade_.fraction.reset();
    notify();
    // The device list opens the upgrade page of this channel once the device has left.
    DeviceConfiguration::pendingFirmwareChannel = number;
  };
  const Future<Unit> handed = handover_.start(device_, channel(number).lookup, std::move(hooks));
  // Told before the error callback is attached, so the page hears of the download first and of a
  // failure after it.
  notify();
  handed.then([this, alive, number, notify](const Future<Unit>& done) {
    if (!done.hasError()) return;
    // No upgrade page opens for a device that stayed, also when this page has gone meanwhile.
    DeviceConfiguration::pendingFirmwareChannel = 0;
    if (alive.expired()) return;
    const QString failure = errorText(done.error());
    consolePrint(failure);
    upgrade_ = Upgrade{Upgrade::Phase::failed, number, std::nullopt, failure};
    notify();
  });
  return true;
}

// The record is passed as const, yet the field's accessor changes it. Nothing reaches the device
// until send.
void DeviceOptionsModel::write(const DeviceOptionField& field, int value) {
  if (record_) field.value(*record_, value);
}

void DeviceOptionsModel::send() {
  if (!record_) return;
  // Quick steps could otherwise reach the device out of order and leave an older record there.
  Future<Unit> written;
  // The local `written` is what the queue completes, so a later send that replaces the member does
  // not take over this one's completion.
  written_ = written;
  sends_.post(
      0,
      [device = device_, record = *record_](OrderedSends::Answered answered) {
        // `answered` is called without looking at the answer, so a failed write does not hold up
        // the queue.
        device.setOptionalBytes(record.deepClone()).then([answered](const auto&) { answered(); });
      },
      [written] { written.complete(Unit{}); });
  if (hooks_.configChanged) hooks_.configChanged();
}

// The old value is read before the write, as the record is changed in place. The record is sent
// even when the value stays the same; a field that held nothing before counts as changed.
bool DeviceOptionsModel::change(const DeviceOptionField& field, int value) {
  if (!record_) return false;
  const std::optional<int> before = field.value(*record_, std::nullopt);
  write(field, value);
  send();
  return before != value;
}

// The row numbers are shared with changeScreen and with the order of the rows in the page's
// buildScreenArea; the three must change together. An unknown row gives none.
std::optional<int> DeviceOptionsModel::screenValue(int row) const {
  if (!record_) return std::nullopt;
  std::optional<std::uint16_t> v;
  switch (row) {
    case 0: v = record_->displayWidthNegative(); break;
    case 1: v = record_->displayHeightNegative(); break;
    case 2: v = record_->displayWidth(); break;
    case 3: v = record_->displayHeight(); break;
    default: break;
  }
  return v ? std::optional<int>(*v) : std::nullopt;
}

void DeviceOptionsModel::changeScreen(int row, int value) {
  if (!record_) return;
  // The fields are 16 bits wide: 65535 is the highest value that survives the cast, and 65536
  // would become 0.
  const auto v = static_cast<std::uint16_t>(value);
  switch (row) {
    case 0: record_->displayWidthNegative(v); break;
    case 1: record_->displayHeightNegative(v); break;
    case 2: record_->displayWidth(v); break;
    case 3: record_->displayHeight(v); break;
    // Returns instead of breaking, so an unknown row sends nothing.
    default: return;
  }
  send();
}

void DeviceOptionsModel::autoFill() {
  if (!record_ || !hooks_.screensRect) return;
  Future<std::vector<std::int32_t>> rect;
  try {
    // The hook can throw at once or hand back an answer that fails later, so errors are caught
    // here and again in the callback.
    rect = hooks_.screensRect();
  } catch (const std::exception& e) {
    consolePrint(QString("Error reading the screens: ") + e.what());
    return;
  }
  const std::weak_ptr<int> alive = life_;
  rect.then([this, alive](const Future<std::vector<std::int32_t>>& answer) {
    if (alive.expired()) return;
    std::optional<ScreenArea> area;
    try {
      area = screenAreaFromRect(answer.result());
      if (!area) consolePrint("Error reading the screens: no screen rectangle");
    } catch (const std::exception& e) {
      consolePrint(QString("Error reading the screens: ") + e.what());
    }
    if (!area || !record_) return;
    record_->displayWidthNegative(static_cast<std::uint16_t>(area->widthNegative));
    record_->displayWidth(static_cast<std::uint16_t>(area->width));
    record_->displayHeightNegative(static_cast<std::uint16_t>(area->heightNegative));
    record_->displayHeight(static_cast<std::uint16_t>(area->height));
    // The four fields go out in one write, so the device does not get a half-changed area.
    send();
    tell(observers_.screenFilled);
  });
}

namespace {

// Each call writes one key and, from its answer, calls itself for the next. With three keys it
// writes 0, 1 and 2, and at 3 completes `finished`. The shared pointer keeps the list alive
// between the steps. The answers are not examined, so one failed key does not stop the rest.
void clearFrom(QuvoDevice device, std::shared_ptr<std::vector<AnalogKeyInfo2>> keys, std::size_t at,
               std::function<void()> configChanged, Future<Unit> finished) {
  if (at >= keys->size()) {
    finished.complete(Unit{});
    return;
  }
  AnalogKeyInfo2& key = (*keys)[at];
  key.maxValue(0);
  // The index is cast to 8 bits, so it names the right key for lists of up to 256.
  device.setAnalogKeyInfo2(static_cast<std::uint8_t>(at), key)
      .then([device, keys, at, configChanged, finished](const auto&) {
        if (configChanged) configChanged();
        clearFrom(device, keys, at + 1, configChanged, finished);
      });
}

}  // namespace

// The callbacks take copies of the device and the hook instead of `this`, so the clearing goes on
// to the last key when the model has gone. When the keys cannot be read the list is empty and the
// future completes without a write.
Future<Unit> DeviceOptionsModel::clearCalibration() {
  Future<Unit> finished;
  device_.getAnalogKeyInfos2().then([device = device_, configChanged = hooks_.configChanged, finished](const auto& done) {
    auto keys = std::make_shared<std::vector<AnalogKeyInfo2>>();
    try {
      *keys = done.result();
    } catch (const std::exception& e) {
      consolePrint(QString("Error reading the analog keys: ") + e.what());
    }
    clearFrom(device, keys, 0, configChanged, finished);
  });
  return finished;
}

}  // namespace quvo::app
