// The device options page's logic: which option rows the device's option record supplies, their
// entries within the device's limits, and the changes the page sends. The page itself only binds
// controls to this.
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/devices/record_sends.h"
#include "utilitys/firmware/firmware_handover.h"

namespace quvo::app {

namespace l10n {
class AppL10n;
}

using OptionItems = std::vector<std::pair<int, QString>>;

// The values 0 to `selectRange` labelled from `table`.
OptionItems choiceItems(const std::map<int, QString>& table, int selectRange);
// One entry per set bit of `selectable` (bits 0 to 7, lowest first), labelled from `table`.
OptionItems bitItems(const std::map<int, QString>& table, int selectable);
// The masks of `selectable` that are set in `value`, lowest first.
std::vector<int> chosenMasks(int value, int selectable);

// One option row of the page: its title, its control and its field with the field's limit.
struct DeviceOptionField {
  enum class Kind { choice, bits, number, slider };
  const char* name;  // object name of the row's control
  Kind kind;
  QString (*title)(const l10n::AppL10n& texts);
  const std::map<int, QString>* labels;  // choice and bits
  std::optional<int> (*value)(const OptionalBytes& record, std::optional<int> write);
  std::optional<int> (*limit)(const OptionalBytes& record);
  int minimum;           // number fields
  bool zeroLimitShown;   // shown with a limit of 0 (a one-entry list)
};
// The rows below the screen area, in page order (language comes first, before the screen area).
const std::vector<DeviceOptionField>& deviceOptionFields();
// Whether the record supplies the row: its field and limit are there (and the limit is not 0,
// unless the row shows a one-entry list then).
bool isShown(const DeviceOptionField& field, const OptionalBytes& record);
// The screen area rows: shown when the HID features may hold the absolute mouse (mask 8).
bool screenAreaShown(const OptionalBytes& record);

// The screen area from the bounding rectangle of all screens (left, right, top, bottom): how far
// it reaches left of and above the origin, and right of and below it.
struct ScreenArea {
  int widthNegative = 0, width = 0, heightNegative = 0, height = 0;
};
std::optional<ScreenArea> screenAreaFromRect(const std::vector<std::int32_t>& rect);

// The page state: the record every change writes into and sends.
class DeviceOptionsModel {
 public:
  struct Hooks {
    std::function<void()> configChanged;
    // The bounding rectangle of all screens (left, right, top, bottom).
    std::function<Future<std::vector<std::int32_t>>()> screensRect;
  };

  DeviceOptionsModel(QuvoDevice device, Hooks hooks);
  // A download still under way ends with the page.
  ~DeviceOptionsModel();

  const QuvoDevice& device() const { return device_; }
  const std::optional<OptionalBytes>& record() const { return record_; }
  const std::optional<DeviceInfo>& deviceInfo() const { return deviceInfo_; }
  int firmwareVersion() const;
  // The version each channel's catalogue lists for the device, 0 when it lists none or could not
  // be read; none until the lookup has answered.
  std::optional<int> stableVersion() const { return channelVersion(stable_); }
  std::optional<int> nightlyVersion() const { return channelVersion(nightly_); }
  // The version an upgrade entry offers on channel 1 (stable) or 2 (nightly): one the channel's
  // catalogue lists for the device, with a file to download, newer than the running version.
  std::optional<int> offeredVersion(int channel) const;

  // An upgrade under way: the image is downloaded and checked first, and only then is the device
  // sent into its bootloader, so that a failed download leaves it running its firmware.
  struct Upgrade {
    enum class Phase { idle, downloading, entering, failed };
    Phase phase = Phase::idle;
    int channel = 0;
    std::optional<double> fraction;  // of the download, when its length is known
    QString failure;
  };
  const Upgrade& upgrade() const { return upgrade_; }
  // Starts the upgrade to the channel's offered version, its messages in the language of
  // `textContext`; false (nothing happens) when the channel offers none or an upgrade is under way.
  bool startUpgrade(int channel, const QObject* textContext);
  // The device's records have been read (the page shows them).
  bool loaded() const { return loaded_; }

  // What the page showing the model is told, while the model lives: its records read, an answer
  // of a catalogue, each change of upgrade(), the screen area filled. A page made anew in place of
  // another (new texts) takes over the model, its work under way included, and tells it its own.
  struct Observers {
    std::function<void()> loaded;
    std::function<void()> firmwareKnown;
    std::function<void()> upgradeChanged;
    std::function<void()> screenFilled;
  };
  void observe(Observers observers) { observers_ = std::move(observers); }

  // Reads the option record and the device and system information (then `loaded`), then asks both
  // channels' catalogues at once (`firmwareKnown` after each answer). The device's options never
  // wait for the network.
  void load();

  // Writes `value` into the field and sends the record; answers whether it changed the value.
  bool change(const DeviceOptionField& field, int value);
  // Writes the field without sending (the slider while it is dragged); `send` sends it then.
  void write(const DeviceOptionField& field, int value);
  void send();
  // Answered once the device answered the latest send (at once when none is under way).
  Future<Unit> written() const { return written_; }
  // The screen-area fields, by row: 0 left, 1 top, 2 right, 3 bottom.
  std::optional<int> screenValue(int row) const;
  void changeScreen(int row, int value);
  // Fills the screen area from the screens (then `screenFilled`); a failure prints the error and
  // changes nothing.
  void autoFill();
  // Clears the calibration of every analog key, one after the other (each awaited).
  Future<Unit> clearCalibration();

 private:
  QuvoDevice device_;
  Hooks hooks_;
  std::optional<OptionalBytes> record_;
  std::optional<DeviceInfo> deviceInfo_;
  // One channel's lookup.
  struct ChannelFirmware {
    bool answered = false;
    firmware::FirmwareLookup lookup;
  };
  static std::optional<int> channelVersion(const ChannelFirmware& channel);
  const ChannelFirmware& channel(int number) const { return number == 2 ? nightly_ : stable_; }

  ChannelFirmware stable_;
  ChannelFirmware nightly_;
  Upgrade upgrade_;
  firmware::FirmwareHandover handover_;
  Observers observers_;
  // Runs an observer, none when the page has not set it.
  static void tell(const std::function<void()>& observer) {
    if (observer) observer();
  }
  // Answers that come after the model has gone are dropped.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  bool loaded_ = false;
  // One option write at a time, the latest winning; a write still queued when the page closes is sent.
  RecordSends sends_;
  Future<Unit> written_ = Future<Unit>::ready(Unit{});
};

}  // namespace quvo::app
