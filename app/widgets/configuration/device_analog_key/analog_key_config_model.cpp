/*
 * Holds the analog key page's records, selection and live travel, and runs its edits and
 * calibrations as coroutines. initConfig() reads everything from the device and builds the key
 * cells; edits then change the records, spread from the edited key to the selected ones and go out
 * as deep copies. After a wait, a coroutine checks that the model still exists before touching it,
 * and loads and calibrations also give way to a newer run of their kind. One timer, shared by all
 * models, polls the travel and is held off while selected keys are calibrated.
 */
#include "widgets/configuration/device_analog_key/analog_key_config_model.h"

#include <QDebug>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <utility>

#include "utilitys/firmware/async.h"
#include "utilitys/streams/future_await.h"
#include "widgets/configuration/key/script_names.h"
#include "widgets/configuration/trigger_options/trigger_option_model.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

namespace {

// Written to maxValue to start a calibration, and read back from there while the calibration is
// still running.
constexpr std::uint16_t kCalibrating = 65535;
// Takes the place of a key number where a request means the whole keyboard.
constexpr std::uint8_t kAllKeys = 255;
constexpr int kDefaultStroke = 80;  // the stroke the load writes over a stroke of 0
constexpr int kCalibrationPollMs = 100;
// With 100 ms between reads, a key is given up after about 100 seconds plus the time of the reads
// themselves.
constexpr int kCalibrationPolls = 1000;

// Calling the accessor with nullopt is its reading form. The result is widened to int so that
// fields of different widths fit one function type in the table.
template <auto Accessor>
std::optional<int> readField(const AnalogKeyInfo2& r) {
  const auto v = (r.*Accessor)(std::nullopt);
  return v ? std::optional<int>(*v) : std::nullopt;
}
// Casts to the field's own type without a range check. In copyAnalogFields() the value comes from
// the same field of another record, so it fits.
template <auto Accessor>
void writeField(const AnalogKeyInfo2& r, int value) {
  using V = typename decltype((r.*Accessor)(std::nullopt))::value_type;
  (r.*Accessor)(static_cast<V>(value));
}

// Ties a field's enum value to its reader and writer, so that copying can loop over a chosen set
// of fields.
struct FieldRow {
  AnalogKey2Field field;
  std::optional<int> (*read)(const AnalogKeyInfo2&);
  void (*write)(const AnalogKeyInfo2&, int);
};
// Works only while the enum value and the record's accessor have the same name.
#define QUVO_ANALOG_FIELD(FIELD) {AnalogKey2Field::FIELD, &readField<&AnalogKeyInfo2::FIELD>, &writeField<&AnalogKeyInfo2::FIELD>}
// In the order the fields are copied.
const std::array<FieldRow, 9> kFields{{
    QUVO_ANALOG_FIELD(zeroPos),
    QUVO_ANALOG_FIELD(rtMode),
    QUVO_ANALOG_FIELD(stroke),
    QUVO_ANALOG_FIELD(triggerLevel),
    QUVO_ANALOG_FIELD(releaseLevel),
    QUVO_ANALOG_FIELD(rapidTriggerTop),
    QUVO_ANALOG_FIELD(rapidTriggerArea),
    QUVO_ANALOG_FIELD(rapidTriggerLevel),
    QUVO_ANALOG_FIELD(rapidReleaseLevel),
}};
#undef QUVO_ANALOG_FIELD

// Completes the future when the coroutine that holds it ends, however it ends.
struct CompleteOnExit {
  std::shared_ptr<Future<Unit>> future;
  ~CompleteOnExit() {
    if (future) future->complete(Unit{});
  }
};

// Makes `mine` the latest run of a chain; answers the run to wait for first (a finished one
// when there is none).
Future<Unit> takeTurn(std::shared_ptr<Future<Unit>>& latest, const std::shared_ptr<Future<Unit>>& mine) {
  // Each run waits for the one just before it. With runs A, B and C, C waits for B and B for A;
  // when A ends, B sees that C is now the latest and leaves, and then C goes on.
  const std::shared_ptr<Future<Unit>> previous = std::exchange(latest, mine);
  return previous ? *previous : Future<Unit>::ready(Unit{});
}

QPointer<QTimer>& timerSlot() {
  // One slot for the whole program. The pointer turns null by itself when the timer is deleted
  // along with the model that is its parent.
  static QPointer<QTimer> timer;
  return timer;
}

}  // namespace

// Every field of the table except zeroPos, which is measured for each key by itself and must not
// be spread to others.
const AnalogKey2Fields& settingsFields() {
  static const AnalogKey2Fields fields{AnalogKey2Field::rtMode,           AnalogKey2Field::stroke,
                                       AnalogKey2Field::triggerLevel,     AnalogKey2Field::releaseLevel,
                                       AnalogKey2Field::rapidTriggerTop,  AnalogKey2Field::rapidTriggerArea,
                                       AnalogKey2Field::rapidTriggerLevel, AnalogKey2Field::rapidReleaseLevel};
  return fields;
}

void copyAnalogFields(const AnalogKeyInfo2& from, const AnalogKeyInfo2& to, const AnalogKey2Fields& fields) {
  for (const FieldRow& row : kFields) {
    if (std::find(fields.begin(), fields.end(), row.field) == fields.end()) continue;
    // A field the source does not hold leaves the target's value as it was.
    if (const auto v = row.read(from)) row.write(to, *v);
  }
}

namespace {

// The number of keys a travel read answers, at most `records`.
std::size_t travelCount(const QByteArray& data, bool hispeed, std::size_t records) {
  const auto n = static_cast<std::size_t>(data.size());
  // High-speed answers take two bytes a key, and an odd byte at the end is dropped: 7 bytes give 3
  // keys. The limit keeps the caller inside its own list when the answer is longer.
  return std::min(records, hispeed ? n / 2 : n);
}

// The travel of key `i` in millimetres; `i` is below travelCount().
double travelAt(const QByteArray& data, bool hispeed, std::size_t i) {
  const auto* d = reinterpret_cast<const unsigned char*>(data.constData());
  // High-speed values are two bytes, low byte first, in steps of 0.001 mm: 220 and 5 give 220 +
  // 1280 = 1500, or 1.5 mm. The others are one byte in steps of 0.05 mm, so 30 is also 1.5 mm.
  // Reading the bytes as unsigned keeps those above 127 from turning negative.
  return hispeed ? (d[2 * i] + 256 * d[2 * i + 1]) * 0.001 : d[i] * 0.05;
}

}  // namespace

std::vector<double> decodeTravel(const QByteArray& data, bool hispeed, std::size_t records) {
  std::vector<double> out(travelCount(data, hispeed, records));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = travelAt(data, hispeed, i);
  return out;
}

AnalogKeyConfigModel::AnalogKeyConfigModel(QuvoDevice device, KeyPageHost& host, QObject* parent)
    : QObject(parent), device_(device), host_(host) {
  // Captures nothing of the model, since the timer it stops is the shared one. The listener is
  // kept in a member so that the destructor can remove it.
  connection_ = DeviceList::makeListener([](const QuvoDevice&, bool connected) {
    if (!connected) cancelStatusTimer();
  });
  DeviceList::addDeviceConnectionListener(device_, connection_);
}

AnalogKeyConfigModel::~AnalogKeyConfigModel() {
  dispose();
  DeviceList::removeDeviceConnectionListener(device_, connection_);
}

std::map<int, std::shared_ptr<StateData<double>>>& AnalogKeyConfigModel::analogKeyStatus() {
  static std::map<int, std::shared_ptr<StateData<double>>> status;
  return status;
}

std::shared_ptr<StateData<double>> AnalogKeyConfigModel::travelOf(int key) {
  // The lookup inserts an empty pointer for a new key, filled on the next line. The map is static,
  // so a later model gets the same entry for the same key number.
  auto& entry = analogKeyStatus()[key];
  if (!entry) entry = std::make_shared<StateData<double>>(0.0);
  return entry;
}

QTimer* AnalogKeyConfigModel::statusTimer() { return timerSlot(); }

void AnalogKeyConfigModel::cancelStatusTimer() {
  if (QTimer* timer = timerSlot()) {
    // Stopped at once because the deletion comes later; the slot is cleared below so that a new
    // timer can start without waiting for it.
    timer->stop();
    timer->deleteLater();
  }
  timerSlot() = nullptr;
}

void AnalogKeyConfigModel::ensureStatusTimer() {
  // May be called at any time: it does nothing while a timer runs, while calibrate() has the
  // polling paused or after dispose().
  if (disposed_ || pollPaused_ || timerSlot()) return;
  // Stays false when the kind of device cannot be read, which gives the slower rate.
  bool fast = false;
  try {
    fast = hispeed();
  } catch (const std::exception&) {
  }
  auto* timer = new QTimer(this);
  timer->setTimerType(Qt::PreciseTimer);
  // About 59 polls a second for a high-speed device and 20 for the others.
  timer->setInterval(fast ? 17 : 50);
  connect(timer, &QTimer::timeout, this, &AnalogKeyConfigModel::updateDeviceKeyStatus);
  timerSlot() = timer;
  timer->start();
}

// One tick of the poll: takes new level samples from the device status, then asks for the travel
// and shows both when the answer comes.
void AnalogKeyConfigModel::updateDeviceKeyStatus() {
  if (disposed_) {
    cancelStatusTimer();
    return;
  }
  const int sel = selected_->empty() ? kAllKeys : static_cast<int>(selected_->front()->value);
  bool hispeed = false;
  std::optional<Samples> samples;
  try {
    if (device_.levelsUpdated()) {
      const DeviceStatus status = host_.getDeviceStatus();
      samples = Samples{static_cast<std::size_t>(status.levelsIndex()),
                        std::make_shared<const std::vector<std::uint16_t>>(status.levels())};
    }
    hispeed = this->hispeed();
  } catch (const std::exception& e) {
    qDebug().noquote() << "Live status not read:" << e.what();
    // Ends the tick before a travel read is sent; the timer goes on and the next tick tries again.
    return;
  }
  // The samples wait for the travel read: the record, the bars and the depth then change in one
  // paint of the window instead of two. A read still unanswered is not joined by another one; the
  // samples then wait for its answer, the newest in place of older ones (each is the whole ring),
  // but two ticks at most, so that the record goes on beside a device that stopped answering.
  if (readInFlight_) {
    if (samples) waitingSamples_ = std::move(samples);
    // If tick 1 sends a read that stays unanswered, tick 2 counts 1 and tick 3 counts 2 and shows
    // the samples. Ticks with no samples waiting are not counted.
    if (waitingSamples_ && ++ticksWaited_ >= 2) {
      showSamples(waitingSamples_);
      waitingSamples_.reset();
    }
    return;
  }
  if (samples) waitingSamples_ = std::move(samples);
  ticksWaited_ = 0;
  readInFlight_ = true;
  const Future<std::optional<ByteArray>> read = hispeed ? device_.getHallInfoUm(sel) : device_.getHall50Um(sel);
  read.then(this, [this, hispeed](const Future<std::optional<ByteArray>>& done) {
    // Cleared before the answer is looked at, so that a failed read does not stop all later ones.
    readInFlight_ = false;
    showSamples(waitingSamples_);
    waitingSamples_.reset();
    if (hispeed && onFastPollAnswered) onFastPollAnswered();
    std::optional<QByteArray> data;
    try {
      if (const auto& answer = done.result()) data = answer->data();
    } catch (const std::exception&) {
    }
    if (!data) return;
    // A resting keyboard answers the same bytes tick after tick: nothing to compare key by key.
    if (*data == lastTravel_ && hispeed == lastTravelHispeed_) return;
    lastTravel_ = *data;
    lastTravelHispeed_ = hispeed;
    const std::size_t count = travelCount(*data, hispeed, travel_.size());
    for (std::size_t i = 0; i < count; ++i) {
      // Only a key that moved is announced: its bars and depth repaint, the others stay as drawn.
      const double mm = travelAt(*data, hispeed, i);
      // The comparison with an optional also lets an entry without a value through, so it gets its
      // first one.
      if (travel_[i]->value() != std::optional<double>(mm)) travel_[i]->set(mm);
    }
  });
}

// True once the model is disposed or a later run has put its own future in the chain; the run that
// asks must then leave without changing anything.
bool AnalogKeyConfigModel::stale(const Completer& mine, const Completer& latest) const {
  return disposed_ || latest != mine;
}

void AnalogKeyConfigModel::dispose() {
  // Set before the future is completed, so that a load that wakes up from it already finds itself
  // stale.
  disposed_ = true;
  if (loadCompleter_) loadCompleter_->complete(Unit{});
  TriggerWarns::clear();
  // The timer is shared: if another model has started its own by now, it is not this one's to
  // stop.
  if (QTimer* timer = timerSlot(); timer && timer->parent() == this) cancelStatusTimer();
}

void AnalogKeyConfigModel::showSamples(const std::optional<Samples>& samples) {
  ticksWaited_ = 0;
  if (!samples) return;
  *levelsIndex = samples->index;
  // Set after the index, so that whoever follows the levels finds the index that belongs to the
  // new list.
  levels.set(samples->list);
}

// An exception from the device passes on to the caller and leaves nothing stored, so the next call
// asks again.
bool AnalogKeyConfigModel::hispeed() {
  // The kind of a device is that of its reports, which stay as they are while it is attached.
  if (!hispeed_) hispeed_ = device_.isHispeed();
  return *hispeed_;
}

// A failed read keeps the status from before.
void AnalogKeyConfigModel::readKeyStatus() {
  try {
    *keyStatus_ = host_.getDeviceStatus().keyStatus();
  } catch (const std::exception&) {
  }
}

// Layer 0 stands in both for a status without a layer and for one that cannot be read.
int AnalogKeyConfigModel::fnLayer() const {
  try {
    return host_.getDeviceStatus().fnLayer().value_or(0);
  } catch (const std::exception&) {
    return 0;
  }
}

// Reads the script names, device info, analog records, key infos and advanced keys in turn, and
// builds cells and labels last because they need all of these. A load overtaken by a newer one
// leaves at its next check, so the newer one has the last word.
Future<Unit> AnalogKeyConfigModel::initConfig() {
  const Completer mine = std::make_shared<Future<Unit>>();
  CompleteOnExit release{mine};
  QPointer<AnalogKeyConfigModel> self(this);
  auto turn = takeTurn(loadCompleter_, mine);
  co_await turn;
  if (!self || stale(mine, loadCompleter_)) co_return Unit{};

  if (!scriptNames_) {
    // Read once: the labels of keys that run a script name it as the device does.
    auto namesCall = readScriptNames(device_, listsScriptNames(host_));
    std::optional<QStringList> names = co_await namesCall;
    if (!self || stale(mine, loadCompleter_)) co_return Unit{};
    scriptNames_ = std::move(names);
  }
  auto infoCall = device_.getDeviceInfo();
  const std::optional<DeviceInfo> info = co_await infoCall;
  if (!self || stale(mine, loadCompleter_)) co_return Unit{};
  auto recordsCall = device_.getAnalogKeyInfos2();
  const std::vector<AnalogKeyInfo2> records = co_await recordsCall;
  if (!self || stale(mine, loadCompleter_)) co_return Unit{};
  analog_.clear();
  // Deep copies, so that edits on the page do not reach into the list that was answered.
  for (const AnalogKeyInfo2& r : records) analog_.push_back(r.deepClone());
  ++recordGeneration_;
  // Every record's live travel entry exists before the next wait.
  travel_.clear();
  // Forgets the last answer, so that the next one is compared with the new list even when its
  // bytes are the same.
  lastTravel_.clear();
  for (std::size_t i = 0; i < analog_.size(); ++i) travel_.push_back(travelOf(static_cast<int>(i)));

  // A key found already calibrating is followed only at the very end, when the page has its data;
  // of several, the last one found is kept.
  std::optional<int> following;
  for (std::size_t i = 0; i < analog_.size(); ++i) {
    const int key = static_cast<int>(i);
    if (analog_[i].maxValue() == std::optional<std::uint16_t>(kCalibrating)) {
      qDebug().noquote() << QStringLiteral("Key %1 is calibrating!").arg(key);
      following = key;
    }
    // Only a stroke that is present and 0 is repaired. The new value also goes to the device, so
    // page and device agree, and the host is told of a changed configuration.
    if (analog_[i].stroke() == std::optional<std::uint8_t>(0)) {
      qDebug().noquote() << "Stroke value is zero! setting to 80";
      analog_[i].stroke(kDefaultStroke);
      auto repair = device_.setAnalogKeyInfo2(static_cast<std::uint8_t>(i), analog_[i].deepClone());
      co_await repair;
      if (!self || stale(mine, loadCompleter_)) co_return Unit{};
      host_.configChanged();
    }
  }

  auto keysCall = device_.getKeyInfos();
  std::vector<KeyInfo> keys = co_await keysCall;
  // The model may be gone by now: nothing of it is touched before this check.
  if (!self || stale(mine, loadCompleter_)) co_return Unit{};
  keyInfos_ = std::move(keys);
  auto slotsCall = device_.getAdvancedKeys();
  const std::vector<AdvancedKeyBinding> bindings = co_await slotsCall;
  if (!self || stale(mine, loadCompleter_)) co_return Unit{};
  advancedKeyBindings_.clear();
  for (std::size_t i = 0; i < bindings.size(); ++i) advancedKeyBindings_.put(static_cast<int>(i), bindings[i]);
  advancedKeyInfos_ = AdvancedKey::getAllBindings(keyInfos_, advancedKeyBindings_,
                                                  std::vector<std::optional<int>>(keyInfos_.size(), kDefaultStroke));
  readKeyStatus();
  const int layer = fnLayer();

  // Cells are made on the first load only. Later loads refresh the same objects, so the selection,
  // which holds pointers to them, stays valid.
  const bool first = !keyCells_;
  if (first) {
    KeyCells cells = makeKeyCells(KeyLayoutsBuilder::fromKeyInfos(keyInfos_));
    usbMarks_ = usbMarksOf(info);
    // New cells start unturned, so the host's quarter turns are applied again: a stored count of 3
    // turns them three times.
    for (int i = 0; i < host_.keyboardQuarterTurns(); ++i) rotateAllkeys(cells, usbMarks_);
    keyCells_ = std::move(cells);
  }
  for (const KeyCellPtr& holder : *keyCells_) {
    KeyLayout& cell = **holder->value();
    // A key without an analog record cannot be edited here: with 80 records, values 0 to 79 are
    // selectable, while -1 and 80 are not.
    cell.selectable = cell.value >= 0 && static_cast<std::size_t>(cell.value) < analog_.size();
  }
  addTravelBars();
  refreshCells(*keyCells_, layer);
  // A reload must not move the user's selection, so the first key is chosen on the first load
  // only.
  if (first && !keyCells_->empty()) *selected_ = {*keyCells_->front()->value()};
  ++loadsFinished_;
  emit changed();
  // Completed before the calibration is followed, which can take long: a new load need not wait
  // for it.
  mine->complete(Unit{});
  if (following) {
    auto follow = calibrateKey(*following, std::nullopt);
    co_await follow;
  }
  co_return Unit{};
}

// Runs at each load on cells that are kept, so a cell that already has its bar is passed over and
// does not get a second one.
void AnalogKeyConfigModel::addTravelBars() {
  auto& status = analogKeyStatus();
  for (const KeyCellPtr& holder : *keyCells_) {
    KeyLayout& cell = **holder->value();
    const bool has = std::any_of(cell.overlays.begin(), cell.overlays.end(), [](const KeyOverlayPtr& o) {
      return dynamic_cast<TravelBarOverlay*>(o.get()) != nullptr;
    });
    const auto index = cell.value;
    if (has || index < 0 || static_cast<std::size_t>(index) >= analog_.size()) continue;
    auto entry = status.find(static_cast<int>(index));
    if (entry == status.end()) continue;
    const AnalogKeyInfo2& record = analog_[static_cast<std::size_t>(index)];
    qDebug().noquote() << QStringLiteral("key %1 stroke %2").arg(index).arg(strokeSteps(record));
    auto bar = std::make_shared<TravelBarOverlay>(entry->second, maxTravelMm(record), static_cast<int>(index), keyStatus_);
    bar->follow();
    cell.overlays.push_back(std::move(bar));
  }
}

// A failure is logged and goes no further: the caller's load or calibration carries on. Before the
// key infos are loaded there is nothing to label.
void AnalogKeyConfigModel::refreshCells(const KeyCells& cells, int layer) {
  if (keyInfos_.empty()) return;
  try {
    KeyboardUtility::setKeylayoutInfos(advancedKeyInfos_, layer, keyInfos_, cells, textsOf(this),
                                       KeyboardTheme::current(), KeyNameContext{scriptNames_, host_.profileCount()},
                                       analog_);
  } catch (const std::exception& e) {
    qWarning().noquote() << "Key labels not updated:" << e.what();
  }
}

void AnalogKeyConfigModel::onKeySelected(const std::vector<KeyLayoutPtr>& selection) {
  cancelStatusTimer();
  *selected_ = selection;
  // An empty selection is stored but not announced; editedKey() then answers 0.
  if (selection.empty()) return;
  emit changed();
}

// The first selected key is the one edited, and the source from which the other selected keys take
// their values.
int AnalogKeyConfigModel::editedKey() const {
  return selected_->empty() ? 0 : static_cast<int>(selected_->front()->value);
}

std::optional<AnalogKeyInfo2> AnalogKeyConfigModel::editedRecord() const {
  const int k = editedKey();
  if (k < 0 || static_cast<std::size_t>(k) >= analog_.size()) return std::nullopt;
  return analog_[static_cast<std::size_t>(k)];
}

std::vector<int> AnalogKeyConfigModel::selectedIndices() const {
  std::vector<int> out;
  for (const KeyLayoutPtr& cell : *selected_) out.push_back(static_cast<int>(cell->value));
  return out;
}

Future<Unit> AnalogKeyConfigModel::onValueChangedByNumberOption(AnalogKey2Fields fields) {
  QPointer<AnalogKeyConfigModel> self(this);
  auto writes = applyThisToRest(editedKey(), selectedIndices(), std::move(fields), true);
  co_await writes;
  // Tells only the graphics, where an edit by dragging ends in changed().
  if (self) graphicsChanged.notify();
  co_return Unit{};
}

Future<Unit> AnalogKeyConfigModel::onValueChangedByDraggable(AnalogKey2Fields fields, bool send) {
  QPointer<AnalogKeyConfigModel> self(this);
  auto writes = applyThisToRest(editedKey(), selectedIndices(), std::move(fields), send);
  co_await writes;
  if (self) emit changed();
  co_return Unit{};
}

// Copies the named fields from the record at `index` to each target and, when asked to, sends the
// targets one after another, each write answered before the next starts. A drag passes send as
// false, so its moves stay off the device.
Future<Unit> AnalogKeyConfigModel::applyThisToRest(int index, std::vector<int> targets, AnalogKey2Fields fields,
                                                   bool send) {
  QPointer<AnalogKeyConfigModel> self(this);
  if (index < 0 || static_cast<std::size_t>(index) >= analog_.size()) co_return Unit{};
  const AnalogKeyInfo2 source = analog_[static_cast<std::size_t>(index)];
  for (int t : targets) {
    if (!self) co_return Unit{};
    // Checked anew for each target, as a load may have replaced the list during the wait for the
    // write before.
    if (t < 0 || static_cast<std::size_t>(t) >= analog_.size()) continue;
    const AnalogKeyInfo2 target = analog_[static_cast<std::size_t>(t)];
    // The source is usually among the targets. It needs no copying but is still sent, since its
    // own edit has not reached the device yet.
    if (t != index) copyAnalogFields(source, target, fields);
    if (!send) continue;
    auto write = sendRecord(t, target);
    co_await write;
    if (!self) co_return Unit{};
    host_.configChanged();
  }
  co_return Unit{};
}

CallResult<rows::quvo_device_set_analog_key_info2> AnalogKeyConfigModel::sendRecord(int index,
                                                                                     const AnalogKeyInfo2& record) {
  const AnalogKeyInfo2 copy = record.deepClone();
  // The device calibrates this key and the page holds its record from before: the copy carries
  // the calibration word the device holds, so the edit neither stops the calibration nor brings
  // the old maximum back.
  if (calibrationPending_.count(index)) copy.maxValue(kCalibrating);
  return device_.setAnalogKeyInfo2(static_cast<std::uint8_t>(index), copy);
}

// Changes the edited key's mode first, then has it spread to the rest of the selection. Without a
// record the returned future is already finished.
Future<Unit> AnalogKeyConfigModel::setRtMode(int mode, bool send) {
  const std::optional<AnalogKeyInfo2> record = editedRecord();
  if (!record) return Future<Unit>::ready(Unit{});
  record->rtMode(static_cast<std::uint8_t>(mode));
  return onValueChangedByDraggable({AnalogKey2Field::rtMode}, send);
}

Future<Unit> AnalogKeyConfigModel::setRtEnabled(bool on) { return setRtMode(on ? 2 : 0, true); }

// Off writes 1, not the 0 that setRtEnabled(false) writes, so switching full stroke off does not
// end in the same mode as switching rapid trigger off.
Future<Unit> AnalogKeyConfigModel::setFullStroke(bool on) { return setRtMode(on ? 2 : 1, true); }

Future<Unit> AnalogKeyConfigModel::setRtMatch(int value, bool send) { return setRtMode(value, send); }

// With a record it starts the key's calibration and waits for the end; without one it only follows
// a calibration asked for elsewhere, by calibrateAll() or before a load. Runs take turns, so one
// key is followed at a time.
Future<Unit> AnalogKeyConfigModel::calibrateKey(int index, std::optional<AnalogKeyInfo2> record) {
  const Completer mine = std::make_shared<Future<Unit>>();
  CompleteOnExit release{mine};
  QPointer<AnalogKeyConfigModel> self(this);
  auto turn = takeTurn(calibrationCompleter_, mine);
  co_await turn;
  const auto key = static_cast<std::uint8_t>(index);
  if (record) {
    if (!self || stale(mine, calibrationCompleter_)) co_return Unit{};
    // The request is a copy: the page's record keeps its calibration word, whatever the run meets.
    const AnalogKeyInfo2 request = record->deepClone();
    request.maxValue(kCalibrating);
    auto write = device_.setAnalogKeyInfo2(key, request);
    // Marked before the wait, so that an edit made while the request is on its way already carries
    // the calibration word.
    calibrationPending_.insert(index);
    co_await write;
    if (!self) co_return Unit{};
  }
  // However the run ends, the key is no longer waited for.
  const auto followed = qScopeGuard([self, index] {
    if (self) self->calibrationPending_.erase(index);
  });
  if (!self || stale(mine, calibrationCompleter_)) co_return Unit{};
  auto read = device_.getAnalogKeyInfo2(key);
  std::optional<AnalogKeyInfo2> r = co_await read;
  for (int poll = 0; poll < kCalibrationPolls; ++poll) {
    const std::optional<std::uint16_t> m = r ? r->maxValue() : std::nullopt;
    // 0 and 65535 both mean that the result is not there yet, so a maximum such as 3200 ends the
    // wait. A missing record or field ends it too.
    if (!m || (*m != 0 && *m != kCalibrating)) break;
    auto wait = firmware::delay(kCalibrationPollMs);
    co_await wait;
    if (!self || stale(mine, calibrationCompleter_)) co_return Unit{};
    auto again = device_.getAnalogKeyInfo2(key);
    r = co_await again;
  }
  if (!self) co_return Unit{};
  // Lets the next run start already: what follows works on the record that has been read and asks
  // the device for nothing about this key.
  mine->complete(Unit{});
  // A record or maximum that is missing counts as still calibrating and so ends as a failure. Past
  // the check below, r therefore holds a record and may be dereferenced.
  const std::uint16_t m = r ? r->maxValue().value_or(kCalibrating) : kCalibrating;
  if (m == kCalibrating) {
    qDebug().noquote() << "calibration failed";
    co_return Unit{};
  }
  bool edited = false;
  if (index >= 0 && static_cast<std::size_t>(index) < analog_.size()) {
    analog_[static_cast<std::size_t>(index)] = *r;
    ++recordGeneration_;
    edited = index == editedKey();
  }
  if (keyCells_) refreshCells(*keyCells_, fnLayer());
  // The page's fields hold the edited key's record: when that one was replaced, it makes them
  // anew (the other records are looked up at each edit).
  if (edited) emit changed();
  co_return Unit{};
}

KeyCells AnalogKeyConfigModel::cellsInReadingOrder(bool selectedOnly) const {
  KeyCells out;
  if (!keyCells_) return out;
  for (const KeyCellPtr& holder : *keyCells_) {
    const KeyLayoutPtr& cell = *holder->value();
    // Compares pointers, so a cell counts as selected only if it is the very object in the
    // selection.
    if (!selectedOnly || std::find(selected_->begin(), selected_->end(), cell) != selected_->end()) out.push_back(holder);
  }
  std::stable_sort(out.begin(), out.end(), [](const KeyCellPtr& a, const KeyCellPtr& b) {
    const QPointF pa = (*a->value())->pos, pb = (*b->value())->pos;
    // Top to bottom, then left to right: cells at (2, 0), (0, 1) and (0, 0) come out as (0, 0),
    // (2, 0), (0, 1). Cells at the same position keep their order.
    return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
  });
  return out;
}

// Calibrates the selected keys one after another and does nothing while calibrateAll() runs. The
// list is taken at the start, so a later change of the selection does not alter it.
Future<Unit> AnalogKeyConfigModel::calibrate() {
  if (calibratingAll_) co_return Unit{};
  QPointer<AnalogKeyConfigModel> self(this);
  const KeyCells keys = cellsInReadingOrder(true);
  // No live travel reads during this calibration, whatever the page redraws meanwhile.
  cancelStatusTimer();
  pollPaused_ = true;
  // Covers the ways out that do not reach the end, such as an exception, which would otherwise
  // leave the polling paused.
  const auto resume = qScopeGuard([self] {
    if (self) self->pollPaused_ = false;
  });
  const int layer = fnLayer();
  for (const KeyCellPtr& holder : keys) {
    const int index = static_cast<int>((*holder->value())->value);
    std::optional<AnalogKeyInfo2> record;
    // Taken just before the key's own turn, so edits made while earlier keys were calibrating are
    // in the request.
    if (index >= 0 && static_cast<std::size_t>(index) < analog_.size()) record = analog_[static_cast<std::size_t>(index)];
    auto run = calibrateKey(index, record);
    co_await run;
    if (!self) co_return Unit{};
    refreshCells({holder}, layer);
  }
  // Cleared by hand although the guard does it too: ensureStatusTimer() returns at once while the
  // pause is set, and the guard runs only afterwards.
  pollPaused_ = false;
  ensureStatusTimer();
  emit changed();
  co_return Unit{};
}

// Sends one request for the whole keyboard, then follows the keys one by one in reading order and
// updates each label as its result comes in.
Future<Unit> AnalogKeyConfigModel::calibrateAll() {
  QPointer<AnalogKeyConfigModel> self(this);
  calibratingAll_ = true;
  emit changed();
  // However the run ends, Calibrate is enabled again.
  const auto done = qScopeGuard([self] {
    if (!self) return;
    self->calibratingAll_ = false;
    emit self->changed();
  });
  const KeyCells keys = cellsInReadingOrder(false);
  // The edited key's record forms the body of the request. Without one, no request is sent and the
  // keys are only read.
  if (const auto record = editedRecord()) {
    const AnalogKeyInfo2 request = record->deepClone();
    request.maxValue(kCalibrating);
    // All keys are marked up front, since each may be edited long before its turn comes;
    // calibrateKey() takes its key's mark away again.
    for (const KeyCellPtr& holder : keys) calibrationPending_.insert(static_cast<int>((*holder->value())->value));
    // The request reaches the device before the first key is read: a read that overtook it would
    // find the key's old calibration, end its wait at once and keep the record from before.
    auto request_sent = device_.setAnalogKeyInfo2(kAllKeys, request);
    co_await request_sent;
    if (!self) co_return Unit{};
  }
  const int layer = fnLayer();
  for (const KeyCellPtr& holder : keys) {
    auto run = calibrateKey(static_cast<int>((*holder->value())->value), std::nullopt);
    co_await run;
    if (!self) co_return Unit{};
    refreshCells({holder}, layer);
  }
  co_return Unit{};
}

// Makes the current raw reading of each selected key its zero position: a rawData of 812 is stored
// as a zeroPos of 812. A key that gives no reading is skipped and the others still get theirs.
Future<Unit> AnalogKeyConfigModel::resetZeroPosition() {
  QPointer<AnalogKeyConfigModel> self(this);
  const std::vector<int> keys = selectedIndices();
  for (int key : keys) {
    auto read = device_.getAnalogKeyInfo2(static_cast<std::uint8_t>(key));
    const std::optional<AnalogKeyInfo2> r = co_await read;
    if (!self) co_return Unit{};
    const std::optional<std::uint16_t> raw = r ? r->rawData() : std::nullopt;
    if (!raw) {
      qDebug().noquote() << QStringLiteral("zero position: key %1 not read").arg(key);
      continue;
    }
    r->zeroPos(*raw);
    // Not waited for, so the read of the next key goes out without this write's answer.
    device_.setAnalogKeyInfo2(static_cast<std::uint8_t>(key), r->deepClone());
    host_.configChanged();
    // The page's copy follows, so a later edit of the key keeps the new zero position.
    if (key >= 0 && static_cast<std::size_t>(key) < analog_.size()) analog_[static_cast<std::size_t>(key)].zeroPos(*raw);
  }
  emit changed();
  co_return Unit{};
}

// The targets are all keys, the edited one included, which is sent along with the rest. Zero
// positions stay each key's own, because settingsFields() leaves them out.
void AnalogKeyConfigModel::applySettingsToOtherKeys() {
  std::vector<int> targets;
  for (std::size_t i = 0; i < analog_.size(); ++i) targets.push_back(static_cast<int>(i));
  applyThisToRest(editedKey(), std::move(targets), settingsFields(), true);
}

void AnalogKeyConfigModel::rotate() {
  if (!keyCells_) return;
  rotateAllkeys(*keyCells_, usbMarks_);
  // The stored count must move together with the cells, because a new model applies it to its
  // fresh cells. After 3 it returns to 0, the starting position.
  host_.setKeyboardQuarterTurns((host_.keyboardQuarterTurns() + 1) % 4);
}

}  // namespace quvo::app
