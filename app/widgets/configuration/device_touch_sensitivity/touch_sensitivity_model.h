// The touch-sensitivity page's state: the touch records and keys read at start, the selected key,
// its live distance from the zero position (polled every 100 ms while the page is shown, one read
// at a time), the zero reset and the trigger value.
#pragma once

#include <QObject>
#include <QTimer>

#include <optional>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/devices/record_sends.h"
#include "utilitys/keys/keyboard_geometry.h"
#include "base/state_data.h"
#include "widgets/configuration/key/key_page_host.h"

namespace quvo::app {

// What the page holds once loaded, handed to the page made in its place for new texts: the records
// and keys read (with the user's edits), the key chosen, a zero reset not yet taken, and the queue
// of sends, which goes on.
struct TouchState {
  std::vector<TouchSensitivity> records;
  KeyCells keyCells;
  std::optional<int> selected;
  std::optional<int> resetZeroFor;
  RecordSends sends;
};

class DeviceTouchSensitivityModel : public QObject {
  Q_OBJECT

 public:
  DeviceTouchSensitivityModel(QuvoDevice device, KeyPageHost& host, QObject* parent = nullptr);

  void start();
  // The state of a loaded page (none before), and that state taken in place of a start.
  std::optional<TouchState> state() const;
  void adopt(TouchState state);
  // One poll step (the timer's tick).
  void poll();
  // The reset button: the selected key's next reading becomes its zero position.
  void requestZeroReset();
  void select(int key);
  // The page shown or hidden: the poll runs only while the page is shown.
  void setShown(bool shown);
  // The slider: moved (nothing sent) and let go (sent once).
  void dragTriggerValue(int value);
  void releaseTriggerValue(int value);

  bool loaded() const { return loaded_; }
  // The device has keys: the page shows the keyboard and the slider.
  bool hasKeys() const { return keyCells_.has_value() && !keyCells_->empty(); }
  const std::optional<KeyCells>& keyCells() const { return keyCells_; }
  std::optional<int> selectedKey() const { return selected_; }
  // The selected key's record (none beyond the list).
  std::optional<TouchSensitivity> record() const;
  int triggerValue() const;
  int triggerRange() const;
  StateData<int>& sensorValue() { return sensorValue_; }
  bool polling() const { return timer_.isActive(); }
  int writes() const { return writes_; }
  std::optional<int> pendingZeroReset() const { return resetZeroFor_; }
  int readsInFlight() const { return reading_ ? 1 : 0; }
  KeyPageHost& host() const { return host_; }

 signals:
  void changed();

 private:
  void send(int key, const TouchSensitivity& record);
  void followShown();

  QuvoDevice device_;
  KeyPageHost& host_;
  bool loaded_ = false;
  std::vector<TouchSensitivity> records_;
  std::optional<KeyCells> keyCells_;
  std::optional<int> selected_;
  StateData<int> sensorValue_{0};
  // The key a zero reset was asked for and not yet taken. It stays while that key is selected and
  // gives no reading; once another key is selected one more read of it settles it (its zero taken,
  // or, without a record, the reset dropped). No other key's reading is ever taken for it.
  std::optional<int> resetZeroFor_;
  bool reading_ = false;
  bool shown_ = true;
  int writes_ = 0;
  // One write per key at a time, the latest winning; a write still queued when the page closes is sent.
  RecordSends sends_;
  QTimer timer_;
};

}  // namespace quvo::app
