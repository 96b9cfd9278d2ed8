#include "widgets/configuration/light/light_config_model.h"

#include <QDebug>

#include <algorithm>

#include "utilitys/led/led_tables.h"
#include "utilitys/led/light_cells.h"
#include "widgets/keyboard/kept_selection.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

LightConfigModel::LightConfigModel(QuvoDevice device, KeyPageHost& host, QObject* parent)
    : QObject(parent), device_(device), host_(host) {}

LightConfigModel::~LightConfigModel() { dispose(); }

void LightConfigModel::dispose() { *alive_ = false; }

std::optional<LightState> LightConfigModel::state() const {
  if (loadsFinished_ == 0 || !cells_) return std::nullopt;
  return LightState{leds_, effect_, *cells_, usbMarks_, selection_, fnLayer_, side_, fnLayerCount_, colorTableCount_,
                    selectionMax_, keyFallback_, sends_};
}

void LightConfigModel::adopt(LightState state) {
  ++generation_;  // no load of before touches it
  leds_ = std::move(state.leds);
  effect_ = std::move(state.effect);
  usbMarks_ = std::move(state.usbMarks);
  selection_ = std::move(state.selection);
  fnLayer_ = state.fnLayer;
  side_ = state.side;
  fnLayerCount_ = state.fnLayerCount;
  colorTableCount_ = state.colorTableCount;
  selectionMax_ = state.selectionMax;
  keyFallback_ = state.keyFallback;
  sends_ = std::move(state.sends);
  cells_ = std::move(state.cells);
  // The view shows selected what the user had selected on the side shown.
  initialSelection_ = cellsOfKeys(currentSideStateKeyLayouts(), selection_);
  ++loadsFinished_;
  updateKeyLabels();
}

bool LightConfigModel::has(std::uint8_t api) const {
  const auto list = host_.currentApiList();
  return list && std::find(list->begin(), list->end(), api) != list->end();
}

// Runs `next` with the call's value while the page is open and the load is the current one; a
// failed call ends the load where it is.
template <class T, class Next>
void LightConfigModel::step(int generation, const Future<T>& call, Next next) {
  std::shared_ptr<bool> alive = alive_;
  call.then([this, alive, generation, next](const Future<T>& done) {
    if (!*alive || generation != generation_) return;
    try {
      next(done.result());
    } catch (const std::exception& e) {
      qWarning().noquote() << "Light page load stopped:" << e.what();
    }
  });
}

void LightConfigModel::load() {
  const int generation = ++generation_;
  step(generation, device_.getDeviceInfo(), [this, generation](const std::optional<DeviceInfo>& info) {
    usbMarks_ = usbMarksOf(info);
    step(generation, device_.getColorTables(), [this, generation](const std::vector<ColorTable>& tables) {
      colorTableCount_ = static_cast<int>(tables.size());
      if (!has(0x11)) {
        afterLeds(generation);
        return;
      }
      step(generation, device_.getLedInfos(), [this, generation](const std::vector<LedInfo>& leds) {
        // Without LED records, or without functions on LED 0, the page stays loading.
        if (leds.empty()) return;
        const std::size_t layers = leds[0].ledFn().value_or(std::vector<LedData>{}).size();
        if (layers == 0) return;
        std::vector<KeyLayoutPtr> layouts = KeyLayoutsBuilder::fromLedInfos(leds);
        // The second side's lights get the room their names need.
        roomyLights(layouts, 1);
        KeyCells cells = makeKeyCells(layouts);
        leds_ = leds;
        fnLayerCount_ = static_cast<int>(layers);
        host_.setFnLayerCount(fnLayerCount_);
        for (int i = 0; i < host_.keyboardQuarterTurns(); ++i) rotateAllkeys(cells, usbMarks_);
        // The first LED of the lowest class present.
        std::optional<std::int64_t> lowest;
        for (const KeyCellPtr& c : cells) lowest = std::min(lowest.value_or((*c->value())->type), (*c->value())->type);
        for (const KeyCellPtr& c : cells) {
          if ((*c->value())->type == *lowest) {
            selection_ = {static_cast<int>((*c->value())->value)};
            initialSelection_ = {*c->value()};
            break;
          }
        }
        selectionMax_ = static_cast<int>(leds.size());
        cells_ = std::move(cells);
        afterLeds(generation);
      });
    });
  });
}

void LightConfigModel::afterLeds(int generation) {
  if (!has(0x26)) {
    afterEffect(generation);
    return;
  }
  step(generation, device_.getLedEffect(), [this, generation](const std::optional<LedEffect>& effect) {
    effect_ = effect;
    afterEffect(generation);
  });
}

void LightConfigModel::afterEffect(int generation) {
  if (cells_) {
    finishLoad(generation);
    return;
  }
  // No LED cells: the device's keys are drawn, without per-key lighting.
  step(generation, device_.getKeyInfos(), [this, generation](const std::vector<KeyInfo>& keys) {
    if (keys.empty()) return;
    fnLayerCount_ = static_cast<int>(keys[0].keyFn().value_or(std::vector<KeyData>{}).size());
    KeyCells cells = makeKeyCells(KeyLayoutsBuilder::fromKeyInfos(keys));
    for (int i = 0; i < host_.keyboardQuarterTurns(); ++i) rotateAllkeys(cells, usbMarks_);
    keyFallback_ = true;
    selectionMax_ = static_cast<int>(keys.size());
    initialSelection_.clear();
    cells_ = std::move(cells);
    finishLoad(generation);
  });
}

void LightConfigModel::finishLoad(int generation) {
  if (generation != generation_) return;
  ++loadsFinished_;
  updateKeyLabels();
  emit keyboardChanged();
  emit changed();
}

void LightConfigModel::reload() {
  // A profile change while the first load runs (its keys may be read, its effect not yet): the
  // load starts again and reads the new profile.
  if (loadsFinished_ == 0) {
    load();
    return;
  }
  const int generation = ++generation_;
  auto finished = [this] {
    ++loadsFinished_;
    updateKeyLabels();
    emit changed();
  };
  auto readEffect = [this, generation, finished] {
    if (!has(0x26)) return finished();
    step(generation, device_.getLedEffect(), [this, finished](const std::optional<LedEffect>& effect) {
      effect_ = effect;
      finished();
    });
  };
  if (!has(0x11)) {
    readEffect();
    return;
  }
  step(generation, device_.getLedInfos(), [this, readEffect](const std::vector<LedInfo>& leds) {
    leds_ = leds;
    readEffect();
  });
}

QString LightConfigModel::buildKeyNames(const l10n::AppL10n& t, const LedData& data) {
  const int mode = data.ledMode().value_or(0);
  const QString first = LedMode2Args::getArg(mode) ? LedMode2Args::argsName(t, mode) : QString::number(mode);
  const int colorMode = data.colorMode().value_or(0);
  QString second;
  for (const auto& [value, text] : ColorMod::getColorModes(t)) {
    if (value == colorMode) second = text;
  }
  return first + "\n" + second + "\n";
}

void LightConfigModel::updateKeyLabels() {
  if (!cells_) return;
  const auto t = textsOf(this);
  for (const KeyCellPtr& cell : currentSideStateKeyLayouts()) {
    const KeyLayoutPtr& c = *cell->value();
    QString label;
    if (leds_ && !keyFallback_) {
      const std::size_t index = static_cast<std::size_t>(c->value);
      if (index < leds_->size()) {
        const auto fns = (*leds_)[index].ledFn().value_or(std::vector<LedData>{});
        if (std::size_t(fnLayer_) < fns.size()) label = buildKeyNames(t, fns[std::size_t(fnLayer_)]);
      }
    }
    c->label = label;
    cell->notify();
  }
}

bool LightConfigModel::hasTwoSide() const {
  if (!cells_) return false;
  return std::any_of(cells_->begin(), cells_->end(), [](const KeyCellPtr& c) { return (*c->value())->type == 1; });
}

KeyCells LightConfigModel::currentSideStateKeyLayouts() const {
  KeyCells out;
  if (!cells_) return out;
  for (const KeyCellPtr& c : *cells_) {
    if ((*c->value())->type == side_) out.push_back(c);
  }
  return out;
}

LedSelection LightConfigModel::selectionPairs() const {
  LedSelection out;
  if (!leds_) return out;
  for (int index : selection_) {
    if (index < 0 || std::size_t(index) >= leds_->size()) continue;
    const auto fns = (*leds_)[std::size_t(index)].ledFn().value_or(std::vector<LedData>{});
    if (std::size_t(fnLayer_) < fns.size()) out.emplace_back(index, fns[std::size_t(fnLayer_)]);
  }
  return out;
}

void LightConfigModel::setSelection(std::vector<int> indices) {
  selection_ = std::move(indices);
  emit changed();
}

void LightConfigModel::setFnLayer(int layer) {
  if (layer == fnLayer_) return;  // nothing to show anew
  fnLayer_ = layer;
  updateKeyLabels();
  emit changed();
}

void LightConfigModel::rotate() {
  if (!cells_) return;
  rotateAllkeys(*cells_, usbMarks_);
  host_.setKeyboardQuarterTurns((host_.keyboardQuarterTurns() + 1) & 3);
  initialSelection_.clear();
  selectionMax_ = static_cast<int>(currentSideStateKeyLayouts().size());
  emit keyboardChanged();
  emit changed();
}

void LightConfigModel::flip() {
  if (!cells_) return;
  side_ = 1 - side_;
  initialSelection_.clear();
  selectionMax_ = static_cast<int>(cells_->size());
  updateKeyLabels();
  emit keyboardChanged();
  emit changed();
}

void LightConfigModel::setUseGlobalEffect(bool on) {
  if (!effect_) return;
  effect_->sw(static_cast<std::uint8_t>(on ? 1 : 0));
  emit changed();
  sendEffect();
}

void LightConfigModel::sendEffect() {
  if (!effect_) return;
  // Not awaited; the answer is not looked at. The copy is taken when the send starts.
  sends_.post(kEffectKey, [device = device_, effect = *effect_](OrderedSends::Answered answered) {
    device.setLedEffect(effect.deepClone()).then([answered](const auto&) { answered(); });
  });
  host_.configChanged();
}

namespace {

using LedRecords = std::vector<std::pair<int, LedInfo>>;

// The records from `at` on, one after the other, each sent once the one before was answered.
void sendLeds(const QuvoDevice& device, RecordSends sends, std::shared_ptr<const LedRecords> leds, std::size_t at,
              std::function<void()> done) {
  if (at >= leds->size()) {
    done();
    return;
  }
  const auto& [index, led] = (*leds)[at];
  // A copy of the record as it is when the send starts: a later edit's send carries its own copy,
  // and sends of one LED reach the device in order.
  sends.post(
      index,
      [device, index, led](OrderedSends::Answered answered) {
        device.setLedInfo(static_cast<std::uint8_t>(index), led.deepClone()).then([answered](const auto&) { answered(); });
      },
      [device, sends, leds, at, done] { sendLeds(device, sends, leds, at + 1, done); });
}

}  // namespace

void LightConfigModel::writeBack(const LedSelection& pairs) {
  // The records the edit was written into: a profile re-read that replaces them later does not
  // take the edit away from the device.
  auto leds = std::make_shared<LedRecords>();
  for (const auto& [index, data] : pairs) {
    if (leds_ && index >= 0 && std::size_t(index) < leds_->size()) leds->emplace_back(index, (*leds_)[std::size_t(index)]);
  }
  if (!leds->empty()) host_.configChanged();
  std::shared_ptr<bool> alive = alive_;
  sendLeds(device_, sends_, leds, 0, [this, alive] {
    if (!*alive) return;
    ++writesFinished_;
    updateKeyLabels();
  });
}

}  // namespace quvo::app
