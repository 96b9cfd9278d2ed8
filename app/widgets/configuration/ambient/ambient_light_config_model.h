// The ambient light page's records and their edits: the shared brightness and speed on record 0,
// and per record the mode, sub-mode, three colours and the LED range over its flag list. Every
// edit goes into the loaded record; sends are deep copies, not awaited, and never mark the device
// as having unsaved changes.
#pragma once

#include <QObject>

#include <optional>
#include <utility>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/led/led_tables.h"
#include "utilitys/led/ordered_sends.h"

namespace quvo::app {

class AmbientLightModel : public QObject {
  Q_OBJECT

 public:
  enum class Shared { Brightness, Speed };

  explicit AmbientLightModel(QuvoDevice device, QObject* parent = nullptr);
  ~AmbientLightModel() override;

  void load();
  void dispose();
  const std::vector<AmbientLed>& records() const { return records_; }
  bool loaded() const { return loaded_; }

  // The ambient modes (fixed English texts), and the sub-modes a mode offers (none: no drop-down).
  static const ChoiceItems& modes();
  static std::optional<ChoiceItems> subModes(int mode, std::optional<int> profileCount);
  // First and last set flag, 0 for each when none is set.
  static std::pair<int, int> getRange(const std::vector<bool>& flags);
  // The LEDs the range slider covers: 1 to 128 (the flag list's size).
  static int shownLedCount(std::optional<std::uint8_t> ledCount);
  static constexpr int kFlags = 128;

  // Record 0's brightness or speed (0 when there is none).
  int shared(Shared field) const;
  // While dragging: the value truncated into record 0; on release also sent.
  void dragShared(Shared field, double value);
  void releaseShared(Shared field, double value);

  void setMode(int record, int mode);
  void setSubMode(int record, int subMode);
  // which: 0 `color`, 1 `color1`, 2 `color2`.
  void setColor(int record, int which, quint32 argb);
  static quint32 colorOf(const AmbientLed& led, int which);
  // Flags start to end set, every other of the 128 cleared; on release also sent.
  void dragRange(int record, int start, int end);
  void releaseRange(int record, int start, int end);

 signals:
  void loadedChanged();
  // A mode or sub-mode changed: the tile is built again.
  void tileChanged(int record);

 private:
  void send(int record);
  bool valid(int record) const { return record >= 0 && std::size_t(record) < records_.size(); }

  QuvoDevice device_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<AmbientLed> records_;
  OrderedSends sends_;
  bool loaded_ = false;
};

}  // namespace quvo::app
