/*
 * Makes the device show the screen layer being edited by overriding its clock or LCD timeout, and
 * puts its own values back on leaving or around a save. load() waits for the previous page's
 * restore, reads both records and starts a timer that repeats the override. Settings writes are
 * counted in pending_, so leave() can complete restored_ when the last one is answered. The next
 * model for the same device finds that future in lastRestores() and waits for it.
 */
#include "widgets/configuration/screen/screen_config_model.h"

#include <chrono>
#include <map>

#include "base/console.h"

namespace quvo::app {

// Drops the earlier connection first; otherwise an old tick would run alongside the new one after
// a restart.
void QtScreenTimer::start(int intervalMs, std::function<void()> tick) {
  QObject::disconnect(connection_);
  connection_ = QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
  timer_.start(intervalMs);
}

namespace {
// Per device: answered once the screen page made last on it has been left and its settings are
// back on the device.
std::map<u128, Future<Unit>>& lastRestores() {
  static std::map<u128, Future<Unit>> restores;
  return restores;
}
}  // namespace

// A device with no entry has nothing to wait for and gets a completed future.
Future<Unit> ScreenConfigModel::restoresOf(const QuvoDevice& device) {
  const auto found = lastRestores().find(device.uuid());
  return found == lastRestores().end() ? Future<Unit>::ready(Unit{}) : found->second;
}

ScreenConfigModel::ScreenConfigModel(QuvoDevice device, std::function<void()> configChanged,
                                     std::unique_ptr<ScreenTimer> timer, Clock clock)
    : device_(device),
      configChanged_(std::move(configChanged)),
      timer_(timer ? std::move(timer) : std::make_unique<QtScreenTimer>()),
      clock_(clock ? std::move(clock) : Clock([] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
      })) {
  loadTime_ = clock_();
  // The earlier future must be fetched before this model's own replaces it, or load() would wait
  // for a restore that comes only when this model leaves.
  previousRestores_ = restoresOf(device_);
  lastRestores()[device_.uuid()] = restored_;
}

ScreenConfigModel::~ScreenConfigModel() {
  leave();
}

void ScreenConfigModel::load(const QObject* context, std::function<void()> onSystemInfo,
                             std::function<void()> onUnreadable) {
  // The device's own settings are what the page before this one put back (it may still be
  // closing): read them once they are there, or after 3 s should the device never answer.
  auto started = std::make_shared<bool>(false);
  // Both the restore and the 3 s fallback lead here; the shared flag lets the first one through
  // and turns the other into a no-op.
  auto start = [this, context, onSystemInfo, onUnreadable, started] {
    if (*started || left_) return;
    *started = true;
    readRecords(context, onSystemInfo, onUnreadable);
  };
  previousRestores_.then(context, [start](const Future<Unit>&) { start(); });
  // Skipped if the restore had already completed and started the read above. Without a context
  // there is no fallback.
  if (!*started && context != nullptr) QTimer::singleShot(3000, context, start);
}

void ScreenConfigModel::readRecords(const QObject* context, std::function<void()> onSystemInfo,
                                    std::function<void()> onUnreadable) {
  device_.getSystemInfo().then(context, [this, context, onSystemInfo, onUnreadable](
                                            const Future<std::optional<SystemInfo>>& info) {
    if (left_) return;
    if (info.hasError() || !info.result()) {
      if (onUnreadable) onUnreadable();
      return;
    }
    systemInfo_ = info.result();
    // Elapsed time is counted from here, because savedSysTime_ is the device's clock at this reply
    // and not at construction.
    loadTime_ = clock_();
    savedSysTime_ = systemInfo_->sysTimeS().value_or(0);
    if (onSystemInfo) onSystemInfo();
    device_.getOptionalBytes().then(context, [this](const Future<std::optional<OptionalBytes>>& options) {
      if (options.hasError() || !options.result() || left_) return;
      deviceOptions_ = options.result();
      savedLcdTimeout_ = deviceOptions_->lcdTimeout().value_or(0);
      // Applies the layer at once, then every 2 s. The tick reads layer_ when it fires, so it
      // follows later changes.
      setScreenMode(layer_);
      timer_->start(2000, [this] { setScreenMode(layer_); });
    });
  });
}

namespace {
// Negative keys stay apart from the drawing data keys, which are built from a command and an index
// and are not negative.
enum SendKey { kSystemInfo = -1, kOptions = -2 };
}  // namespace

// Counts before posting, in case the answer arrives during post(). The callback holds pending_
// instead of this, since leave() also runs from the destructor with answers outstanding.
void ScreenConfigModel::sendCounted(int key, OrderedSends::Start start, std::function<void()> answered) {
  ++pending_->count;
  sends_.post(key, std::move(start), [pending = pending_, answered = std::move(answered)] {
    --pending->count;
    if (answered) answered();
    // Checked after answered(), so a send posted from there still counts. The future is taken out
    // of settled before it completes, so it is completed once.
    if (pending->count == 0 && pending->settled) {
      const Future<Unit> settled = *pending->settled;
      pending->settled.reset();
      settled.complete(Unit{});
    }
  });
}

// Needs systemInfo_ to be set. The reply is not inspected, so a failed write also counts as
// answered and cannot hold up the next page.
void ScreenConfigModel::sendSystemInfo() {
  sendCounted(kSystemInfo, [device = device_, record = *systemInfo_](OrderedSends::Answered answered) {
    device.setSystemInfo(record.deepClone()).then([answered](const auto&) { answered(); });
  });
}

// Keeps a future for this write in lastOptionsWrite_, which beforeSave() returns to its caller.
void ScreenConfigModel::sendOptions() {
  Future<Unit> written;
  lastOptionsWrite_ = written;
  sendCounted(
      kOptions,
      [device = device_, record = *deviceOptions_](OrderedSends::Answered answered) {
        device.setOptionalBytes(record.deepClone()).then([answered](const auto&) { answered(); });
      },
      [written] { written.complete(Unit{}); });
}

// Each layer overrides one setting and restores the other: bootup holds the clock at 0, main sets
// the timeout to 255, sleep sets it to 0. Does nothing until loaded.
void ScreenConfigModel::setScreenMode(ScreenLayer layer) {
  if (!loaded()) return;
  switch (layer) {
    case ScreenLayer::bootup:
      restoreLcdTimeout();
      systemInfo_->sysTimeS(0);
      sendSystemInfo();
      break;
    case ScreenLayer::main:
      restoreSysTime();
      deviceOptions_->lcdTimeout(255);
      sendOptions();
      break;
    case ScreenLayer::sleep:
      deviceOptions_->lcdTimeout(0);
      restoreSysTime();
      sendOptions();
      break;
  }
}

// Writes the time the clock would have reached by itself, in whole seconds: saved 5000 and 12.7 s
// elapsed gives 5012. An equal value is not sent again.
void ScreenConfigModel::restoreSysTime() {
  if (!systemInfo_) return;
  const std::int64_t elapsed = (clock_() - loadTime_) / 1000000;
  const auto value = static_cast<std::uint32_t>(savedSysTime_ + elapsed);
  if (systemInfo_->sysTimeS() == value) return;
  systemInfo_->sysTimeS(value);
  sendSystemInfo();
}

void ScreenConfigModel::restoreLcdTimeout() {
  if (!deviceOptions_ || deviceOptions_->lcdTimeout() == savedLcdTimeout_) return;
  deviceOptions_->lcdTimeout(savedLcdTimeout_);
  sendOptions();
}

// The index is stored first, so whatever set() triggers already finds the matching position.
void ScreenConfigModel::onSelect(int index, std::optional<LcdDrawData> item) {
  selectedIndex_ = index;
  selectedData_.set(std::move(item));
}

// layer_ changes before setScreenMode() so that later ticks use the new layer. Of the three
// layers, bootup alone gets a repeating timer here, every 3 s.
void ScreenConfigModel::onLayerChanged(ScreenLayer layer) {
  if (layer == layer_) return;
  timer_->cancel();
  layer_ = layer;
  setScreenMode(layer);
  if (layer == ScreenLayer::bootup && loaded()) timer_->start(3000, [this] { setScreenMode(layer_); });
}

void ScreenConfigModel::onLcdDataChanged(int index, const LcdDrawData& item, const StateListenerPtr<LcdDrawData>& except) {
  // The selected item written under another position was moved there (a reorder of its list):
  // the editor and the mirror write it there from now on, not over the item that took its place.
  if (selectedData_.value() && *selectedData_.value() == item) selectedIndex_ = index;
  const std::uint8_t cmd = commandOf(layer_);
  // The key joins command and index, so command 2 with index 3 gives 515 and each position has its
  // own key. These sends bypass pending_, so the restore future does not wait for them.
  sends_.post((cmd << 8) | index, [device = device_, cmd, index, record = item](OrderedSends::Answered answered) {
    device.setLcdDrawData(cmd, static_cast<std::uint8_t>(index), record.deepClone()).then([answered](const auto&) { answered(); });
  });
  if (configChanged_) configChanged_();
  consolePrint(QString("listener: ") + (except ? "the editor's" : "null"));
  // The listener that made the edit is passed over, since it already shows the new value.
  selectedData_.notify(except ? StateData<LcdDrawData>::Except{except} : StateData<LcdDrawData>::Except{});
}

// Safe to repeat: the destructor calls it too, and the second call returns at once. The count is
// checked after both restores because they raise it; if nothing is outstanding the future
// completes here, otherwise the last answer completes it.
void ScreenConfigModel::leave() {
  if (left_) return;
  left_ = true;
  timer_->cancel();
  restoreSysTime();
  restoreLcdTimeout();
  // A page opened next on this device waits for these writes (and any forced one before them).
  if (pending_->count == 0) {
    restored_.complete(Unit{});
  } else {
    pending_->settled = restored_;
  }
}

// Puts the device's own LCD timeout back so that the save does not capture the override. The
// returned future completes when that write is answered, or is ready at once if nothing had to
// change.
Future<Unit> ScreenConfigModel::beforeSave() {
  if (left_) return Future<Unit>::ready(Unit{});
  // No tick may force the layer's value again before the save has run.
  pausedTickMs_ = timer_->active() ? timer_->interval() : 0;
  timer_->cancel();
  if (!deviceOptions_ || deviceOptions_->lcdTimeout() == savedLcdTimeout_) return Future<Unit>::ready(Unit{});
  restoreLcdTimeout();
  return lastOptionsWrite_.value_or(Future<Unit>::ready(Unit{}));
}

// Counterpart of beforeSave(): applies the layer again and resumes the timer at its former
// interval. An interval of 0 means no timer was running; clearing it keeps a second call from
// starting one.
void ScreenConfigModel::afterSave() {
  if (left_) return;
  setScreenMode(layer_);
  if (pausedTickMs_ > 0) timer_->start(pausedTickMs_, [this] { setScreenMode(layer_); });
  pausedTickMs_ = 0;
}

}  // namespace quvo::app
