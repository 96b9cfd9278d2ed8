// The logic of the screen page: the layer under edit, the selected draw item, the one routine
// that writes a changed item, and the screen-mode switch that forces the device's screen into
// the layer under edit by rewriting lcd_timeout (OptionalBytes) and sys_time_s (SystemInfo).
//
// Both settings are put back when the page is left, when the configuration host closes with the
// page open and when the application quits; around the shell's Save the saved lcd_timeout is
// written first and the layer's mode applied again afterwards, so that neither forced value
// (255 or 0) is kept in the device's flash.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/devices/record_sends.h"
#include "base/state_data.h"

namespace quvo::app {

using ScreenLayer = wire::ScreenLayer;

// The page's periodic timer (tests drive their own).
class ScreenTimer {
 public:
  virtual ~ScreenTimer() = default;
  virtual void start(int intervalMs, std::function<void()> tick) = 0;
  virtual void cancel() = 0;
  virtual bool active() const = 0;
  virtual int interval() const = 0;
};

class QtScreenTimer : public ScreenTimer {
 public:
  void start(int intervalMs, std::function<void()> tick) override;
  void cancel() override { timer_.stop(); }
  bool active() const override { return timer_.isActive(); }
  int interval() const override { return timer_.interval(); }

 private:
  QTimer timer_;
  QMetaObject::Connection connection_;
};

class ScreenConfigModel {
 public:
  // Microseconds of a wall clock.
  using Clock = std::function<std::int64_t()>;

  ScreenConfigModel(QuvoDevice device, std::function<void()> configChanged, std::unique_ptr<ScreenTimer> timer = {},
                    Clock clock = {});
  ~ScreenConfigModel();

  // Reads SystemInfo (`onSystemInfo` runs when it is in), then OptionalBytes; then applies the
  // layer's mode and starts the 2 s timer. A device that gives no SystemInfo (it refuses the
  // command, as a locked one does, or never answers) ends the load with `onUnreadable`.
  void load(const QObject* context, std::function<void()> onSystemInfo, std::function<void()> onUnreadable = {});

  QuvoDevice device() const { return device_; }
  ScreenLayer layer() const { return layer_; }
  int selectedIndex() const { return selectedIndex_; }
  StateData<LcdDrawData>& selectedData() { return selectedData_; }
  const std::optional<SystemInfo>& systemInfo() const { return systemInfo_; }
  const std::optional<OptionalBytes>& deviceOptions() const { return deviceOptions_; }
  ScreenTimer& timer() { return *timer_; }
  // The command of the layer's draw items: 0x21 + the layer's index.
  static std::uint8_t commandOf(ScreenLayer layer) { return static_cast<std::uint8_t>(0x21 + static_cast<int>(layer)); }

  void onSelect(int index, std::optional<LcdDrawData> item);
  void onLayerChanged(ScreenLayer layer);
  // Writes one item of the current layer and tells the views, but `except`. The selected item
  // written under a new position (its list was reordered) is selected there.
  void onLcdDataChanged(int index, const LcdDrawData& item, const StateListenerPtr<LcdDrawData>& except = {});

  void setScreenMode(ScreenLayer layer);
  void restoreSysTime();
  void restoreLcdTimeout();
  // Cancels the timer and puts both settings back (once; later calls do nothing).
  void leave();
  // Answered once every restoring write sent so far has been answered.
  bool restoresSettled() const { return pending_->count == 0; }
  // Answered once the screen page made last on `device` has been left and the settings it put
  // back are on the device (at once when there is none). A page made after it reads the
  // settings only then, so it never takes a forced value for the device's own.
  static Future<Unit> restoresOf(const QuvoDevice& device);
  // Around the shell's Save: the saved lcd_timeout before it, the layer's mode after it.
  Future<Unit> beforeSave();
  void afterSave();

 private:
  // Every write of SystemInfo or OptionalBytes is counted in pending_ until it, or the later
  // one that replaced it, was answered; `answered` runs then too.
  void sendCounted(int key, OrderedSends::Start start, std::function<void()> answered = {});
  void readRecords(const QObject* context, std::function<void()> onSystemInfo, std::function<void()> onUnreadable);
  void sendSystemInfo();
  void sendOptions();
  bool loaded() const { return systemInfo_ && deviceOptions_; }

  QuvoDevice device_;
  std::function<void()> configChanged_;
  std::unique_ptr<ScreenTimer> timer_;
  Clock clock_;
  std::int64_t loadTime_ = 0;
  std::uint32_t savedSysTime_ = 0;
  std::uint8_t savedLcdTimeout_ = 0;
  int pausedTickMs_ = 0;  // the tick stopped around a save
  std::optional<SystemInfo> systemInfo_;
  std::optional<OptionalBytes> deviceOptions_;
  ScreenLayer layer_ = ScreenLayer::main;
  int selectedIndex_ = 0;
  StateData<LcdDrawData> selectedData_;
  bool left_ = false;
  // Writes of SystemInfo or OptionalBytes not yet answered; `settled` is answered when none is
  // left after the page was left.
  struct Pending {
    int count = 0;
    std::optional<Future<Unit>> settled;
  };
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
  Future<Unit> restored_;           // this page left and its settings back
  Future<Unit> previousRestores_;   // the same of the page made before it on the device
  std::optional<Future<Unit>> lastOptionsWrite_;
  // One send at a time per record, the latest state winning, also after the page is gone: a
  // forced value must never overtake the value put back after it.
  RecordSends sends_;
};

}  // namespace quvo::app
