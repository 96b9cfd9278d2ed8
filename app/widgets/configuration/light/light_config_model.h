// The key lighting page's state and its device traffic: the LED records (or, without them, the key
// records) drawn as cells, the LED effect, the selection, fn layer and side, the loading order, the
// re-read on a profile change, the two-line cell labels and the per-key write-back.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/devices/record_sends.h"
#include "utilitys/keys/keyboard_geometry.h"
#include "widgets/configuration/key/key_page_host.h"
#include "widgets/configuration/light_options/light_options_model.h"

namespace quvo::app {

// What the page holds once loaded, handed to the page made in its place for new texts: the records
// as read and edited here (sends still queued go on in the same queue), the cells as drawn (the
// old view goes), and the selection, layer and side the user chose.
struct LightState {
  std::optional<std::vector<LedInfo>> leds;
  std::optional<LedEffect> effect;
  KeyCells cells;
  UsbMarks usbMarks;
  std::vector<int> selection;
  int fnLayer = 0;
  int side = 0;
  int fnLayerCount = 0;
  int colorTableCount = 0;
  int selectionMax = 0;
  bool keyFallback = false;
  RecordSends sends;
};

class LightConfigModel : public QObject {
  Q_OBJECT

 public:
  LightConfigModel(QuvoDevice device, KeyPageHost& host, QObject* parent = nullptr);
  ~LightConfigModel() override;

  // The load of an opening page: device info, colour tables, LED records, LED effect, and the key
  // records when there are no LED cells.
  void load();
  // The re-read after a profile change: LED records and effect, the cells stay.
  void reload();
  // Stops every running load and write-back from touching the state. Sends already made go on.
  void dispose();
  // The state of a loaded page (none before), and that state taken in place of a load.
  std::optional<LightState> state() const;
  void adopt(LightState state);

  // A label of two lines, each ended by "\n": the LED mode name, then the colour mode name.
  static QString buildKeyNames(const l10n::AppL10n& t, const LedData& data);
  void updateKeyLabels();

  bool hasTwoSide() const;
  // The cells of the shown side, in cell order.
  KeyCells currentSideStateKeyLayouts() const;
  // The selection as (LED index, function record on the shown layer of the current record).
  LedSelection selectionPairs() const;

  void setSelection(std::vector<int> indices);
  void setFnLayer(int layer);
  void rotate();
  void flip();
  // The effect switch: sets `sw`, sends a copy of the effect, marks the device.
  void setUseGlobalEffect(bool on);
  // Sends a copy of the effect and marks the device (the effect editor's call-back).
  void sendEffect();
  // Marks the device and sends a copy of each selected LED's record in order, each awaited (to the
  // end also when the page has closed meanwhile); relabels at the end.
  void writeBack(const LedSelection& pairs);

  const QuvoDevice& device() const { return device_; }
  KeyPageHost& host() const { return host_; }
  const std::optional<std::vector<LedInfo>>& ledInfos() const { return leds_; }
  const std::optional<LedEffect>& ledEffect() const { return effect_; }
  const std::vector<int>& selection() const { return selection_; }
  const std::optional<KeyCells>& cells() const { return cells_; }
  const UsbMarks& usbMarks() const { return usbMarks_; }
  int fnLayer() const { return fnLayer_; }
  int fnLayerCount() const { return fnLayerCount_; }
  int currentSide() const { return side_; }
  int colorTableCount() const { return colorTableCount_; }
  // The cell counted by the keyboard's selection limit.
  int selectionMaximum() const { return selectionMax_; }
  // The LED path built the cells (the key-info fallback did not).
  bool perKeyLighting() const { return leds_.has_value() && cells_.has_value() && !keyFallback_; }
  // The cells selected when the keyboard is made (the load's first LED; none after rotate or flip).
  const std::vector<KeyLayoutPtr>& initialSelection() const { return initialSelection_; }
  int loadsFinished() const { return loadsFinished_; }
  int writesFinished() const { return writesFinished_; }

 signals:
  // The page rebuilds its panel and labels.
  void changed();
  // The keyboard is made anew (load, rotate, flip).
  void keyboardChanged();

 private:
  template <class T, class Next>
  void step(int generation, const Future<T>& call, Next next);
  void afterLeds(int generation);
  void afterEffect(int generation);
  void finishLoad(int generation);
  bool has(std::uint8_t api) const;

  QuvoDevice device_;
  KeyPageHost& host_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int generation_ = 0;
  std::optional<std::vector<LedInfo>> leds_;
  std::optional<LedEffect> effect_;
  std::vector<int> selection_;
  int fnLayer_ = 0;
  int side_ = 0;
  int fnLayerCount_ = 0;
  int colorTableCount_ = 0;
  int selectionMax_ = 0;
  bool keyFallback_ = false;
  std::optional<KeyCells> cells_;
  UsbMarks usbMarks_;
  std::vector<KeyLayoutPtr> initialSelection_;
  int loadsFinished_ = 0;
  int writesFinished_ = 0;
  // One send per record at a time, the latest state winning; what is queued is sent also after
  // the page has closed.
  RecordSends sends_;
  static constexpr int kEffectKey = -1;
};

}  // namespace quvo::app
