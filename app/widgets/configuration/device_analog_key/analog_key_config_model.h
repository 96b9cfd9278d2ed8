// The analog trigger page's state and its device work: the load of the analog key records (with
// the stroke-0 repair), the keyboard cells with their live travel bars, the live travel poll, the
// propagation of an edit of the edited key to every selected key, and calibration, zero position
// and apply-to-all. Loads are chained, and so are calibration runs; a run that became stale (a
// newer one started, or the page went away) stops at its next check.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/advanced_keys/advanced_keys.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/keys/keyboard_geometry.h"
#include "widgets/configuration/key/key_page_host.h"
#include "widgets/configuration/trigger_options/travel_displays.h"
#include "widgets/keyboard/keyboard.h"

namespace quvo::app {

// The editable fields of an analog key record, in the order they are copied.
enum class AnalogKey2Field {
  zeroPos,
  rtMode,
  stroke,
  triggerLevel,
  releaseLevel,
  rapidTriggerTop,
  rapidTriggerArea,
  rapidTriggerLevel,
  rapidReleaseLevel,
};
using AnalogKey2Fields = std::vector<AnalogKey2Field>;
// Every field but the zero position.
const AnalogKey2Fields& settingsFields();
// Copies the named fields, in declaration order.
void copyAnalogFields(const AnalogKeyInfo2& from, const AnalogKeyInfo2& to, const AnalogKey2Fields& fields);

// The live travel of the analog keys in a travel read: one byte per key in 50 µm steps, or two
// bytes per key (little-endian µm) on a high-speed device; at most `records` keys.
std::vector<double> decodeTravel(const QByteArray& data, bool hispeed, std::size_t records);

class AnalogKeyConfigModel : public QObject {
  Q_OBJECT

 public:
  AnalogKeyConfigModel(QuvoDevice device, KeyPageHost& host, QObject* parent = nullptr);
  ~AnalogKeyConfigModel() override;

  // Application-wide: the live travel of each analog key index in millimetres (entries are never
  // removed), and the one live poll timer (null while stopped).
  static std::map<int, std::shared_ptr<StateData<double>>>& analogKeyStatus();
  // The live travel of `key`, made at 0 when it has none yet.
  static std::shared_ptr<StateData<double>> travelOf(int key);
  static QTimer* statusTimer();
  static void cancelStatusTimer();
  // Starts the poll when none runs: 17 ms on a high-speed device, else 50 ms.
  void ensureStatusTimer();
  // One poll tick. At most one travel read is in flight: a tick while it is unanswered reads no
  // travel. New travel samples are published with the answer of the travel read in flight (or
  // after two ticks without it), so that one paint shows both.
  void updateDeviceKeyStatus();

  // A load, chained after the one running.
  Future<Unit> initConfig();
  // Stops loads and runs at their next check; stops the poll.
  void dispose();
  bool loading() const { return loadCompleter_ && !loadCompleter_->isFinished(); }
  int loadsFinished() const { return loadsFinished_; }

  // The selection handler of the keyboard view.
  void onKeySelected(const std::vector<KeyLayoutPtr>& selection);
  // The edited key (the first selected, 0 without) and its record (none past the records).
  int editedKey() const;
  std::optional<AnalogKeyInfo2> editedRecord() const;
  std::vector<int> selectedIndices() const;

  // Edit propagation: copies the fields from the edited key to the other selected keys and writes
  // them, each awaited, marking the device changed after each write.
  Future<Unit> onValueChangedByNumberOption(AnalogKey2Fields fields);
  Future<Unit> onValueChangedByDraggable(AnalogKey2Fields fields, bool send);
  Future<Unit> applyThisToRest(int index, std::vector<int> targets, AnalogKey2Fields fields, bool send);
  // The rapid-trigger mode of the edited key, written to its record and propagated as a drag is:
  // the RT switch (on: 2, full-stroke RT; off: 0), the full-stroke switch (on: 2; off: 1, RT
  // within a zone) and the RT match value (2..127; without send the other selected keys follow
  // but nothing is written, as during a drag).
  Future<Unit> setRtEnabled(bool on);
  Future<Unit> setFullStroke(bool on);
  Future<Unit> setRtMatch(int value, bool send);

  // Calibration and the other buttons.
  Future<Unit> calibrateKey(int index, std::optional<AnalogKeyInfo2> record);
  Future<Unit> calibrate();
  Future<Unit> calibrateAll();
  Future<Unit> resetZeroPosition();
  void applySettingsToOtherKeys();
  bool calibratingAll() const { return calibratingAll_; }
  bool calibrating() const { return calibrationCompleter_ && !calibrationCompleter_->isFinished(); }

  const QuvoDevice& device() const { return device_; }
  KeyPageHost& host() const { return host_; }
  const std::optional<KeyCells>& keyCells() const { return keyCells_; }
  const SelectedKeys& selected() const { return selected_; }
  const std::vector<AnalogKeyInfo2>& records() const { return analog_; }
  const std::vector<KeyInfo>& keyInfos() const { return keyInfos_; }
  const UsbMarks& usbMarks() const { return usbMarks_; }
  // Bumped whenever record objects are replaced (the page makes its fields anew).
  int recordGeneration() const { return recordGeneration_; }
  bool readInFlight() const { return readInFlight_; }
  // The device's key status map as last read (the bars' pressed colour until the next read).
  const std::shared_ptr<std::map<std::uint8_t, bool>>& keyStatus() const { return keyStatus_; }
  void readKeyStatus();
  // A quarter turn of the cells and marks; advances the shared quarter turns.
  void rotate();

  // Runs after each answer of a high-speed poll's travel read (the page brings the keyboard's
  // press feedback along with it).
  std::function<void()> onFastPollAnswered;

  // The page's observable values.
  StateData<TravelSamples> levels;
  std::shared_ptr<std::size_t> levelsIndex = std::make_shared<std::size_t>(0);
  StateData<QString> hint{QString()};
  StateData<int> graphicsChanged;
  StateData<int> fieldsChanged{0};

 signals:
  // The page redraws.
  void changed();

 private:
  using Completer = std::shared_ptr<Future<Unit>>;
  bool stale(const Completer& mine, const Completer& latest) const;
  Future<Unit> setRtMode(int mode, bool send);
  // Writes a copy of `record` as key `index`'s record.
  CallResult<rows::quvo_device_set_analog_key_info2> sendRecord(int index, const AnalogKeyInfo2& record);
  int fnLayer() const;
  void refreshCells(const KeyCells& cells, int fnLayer);
  KeyCells cellsInReadingOrder(bool selectedOnly) const;
  void addTravelBars();
  // New travel samples and their ring start, shown together.
  struct Samples {
    std::size_t index;
    TravelSamples list;
  };
  void showSamples(const std::optional<Samples>& samples);
  // Whether the device answers travel in micrometres (a high-speed device): asked until the
  // library answers, then kept. Throws when the library cannot answer.
  bool hispeed();

  QuvoDevice device_;
  KeyPageHost& host_;
  DeviceList::Listener connection_;
  bool disposed_ = false;
  Completer loadCompleter_;
  Completer calibrationCompleter_;
  int loadsFinished_ = 0;
  std::optional<KeyCells> keyCells_;
  SelectedKeys selected_ = std::make_shared<std::vector<KeyLayoutPtr>>();
  std::vector<KeyInfo> keyInfos_;
  // The device's script names, read by the first load (none from a device that lists none).
  std::optional<QStringList> scriptNames_;
  std::vector<AnalogKeyInfo2> analog_;
  // The live travel entry of each record of analog_, in its order.
  std::vector<std::shared_ptr<StateData<double>>> travel_;
  AdvancedKeySlots advancedKeyBindings_;
  std::vector<AdvancedKeyInfoPtr> advancedKeyInfos_;
  UsbMarks usbMarks_;
  std::shared_ptr<std::map<std::uint8_t, bool>> keyStatus_ = std::make_shared<std::map<std::uint8_t, bool>>();
  bool calibratingAll_ = false;
  // Keys asked to calibrate whose wait has not ended: the device holds 65535 for them.
  std::set<int> calibrationPending_;
  bool pollPaused_ = false;  // while Calibrate runs: no live poll starts
  bool readInFlight_ = false;
  // The bytes of the last travel read that were shown, and their kind.
  QByteArray lastTravel_;
  bool lastTravelHispeed_ = false;
  std::optional<bool> hispeed_;
  // The newest samples not shown yet: they wait for the answer of the read in flight, for
  // `ticksWaited_` ticks so far.
  std::optional<Samples> waitingSamples_;
  int ticksWaited_ = 0;
  int recordGeneration_ = 0;
};

}  // namespace quvo::app
