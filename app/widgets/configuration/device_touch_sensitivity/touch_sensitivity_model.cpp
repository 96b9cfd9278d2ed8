/*
 * Reads the touch records and then the keys of a device, and from then on polls the selected key.
 * start() or adopt() fills the state, followShown() decides from it whether the timer runs, and
 * poll() turns an answer into the live distance or takes a waiting zero reset. A taken reset and a
 * released slider both go out through send(). Replies to reads hold a QPointer to the model, so
 * one that arrives after its destruction does nothing.
 */
#include "widgets/configuration/device_touch_sensitivity/touch_sensitivity_model.h"

#include <QPointer>

#include <cstdlib>

namespace quvo::app {

DeviceTouchSensitivityModel::DeviceTouchSensitivityModel(QuvoDevice device, KeyPageHost& host, QObject* parent)
    : QObject(parent), device_(device), host_(host) {
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &DeviceTouchSensitivityModel::poll);
}

void DeviceTouchSensitivityModel::start() {
  QPointer<DeviceTouchSensitivityModel> alive(this);
  device_.getTouchSensitivitys().then([alive](const Future<std::vector<TouchSensitivity>>& touches) {
    if (!alive) return;
    try {
      alive->records_ = touches.result();
    } catch (const std::exception&) {
      // A failed read leaves no records but does not stop the load: the keys are still read, and
      // record() then gives none for them.
      alive->records_.clear();
    }
    alive->device_.getKeyInfos().then([alive](const Future<std::vector<KeyInfo>>& keys) {
      if (!alive) return;
      std::vector<KeyInfo> list;
      try {
        list = keys.result();
        alive->keyCells_ = makeKeyCells(KeyLayoutsBuilder::fromKeyInfos(list));
      } catch (const std::exception&) {
        alive->keyCells_ = KeyCells{};
      }
      alive->loaded_ = true;
      // Without keys there is nothing to select and nothing to poll.
      if (alive->hasKeys()) {
        alive->selected_ = static_cast<int>((*alive->keyCells_->front()->value())->value);
        alive->followShown();
      }
      emit alive->changed();
    });
  });
}

std::optional<TouchState> DeviceTouchSensitivityModel::state() const {
  if (!loaded_) return std::nullopt;
  return TouchState{records_, keyCells_.value_or(KeyCells{}), selected_, resetZeroFor_, sends_};
}

// Nothing is read from the device here and changed() is not emitted: the page calls build() itself
// once the state is in.
void DeviceTouchSensitivityModel::adopt(TouchState state) {
  records_ = std::move(state.records);
  keyCells_ = std::move(state.keyCells);
  selected_ = state.selected;
  resetZeroFor_ = state.resetZeroFor;
  sends_ = std::move(state.sends);
  loaded_ = true;
  followShown();
}

void DeviceTouchSensitivityModel::setShown(bool shown) {
  shown_ = shown;
  followShown();
}

void DeviceTouchSensitivityModel::followShown() {
  const bool wanted = shown_ && loaded_ && hasKeys() && selected_;
  // Starting a running QTimer begins its interval again, so an active one is left alone and its
  // next tick is not put off.
  if (wanted && !timer_.isActive()) timer_.start();
  if (!wanted) timer_.stop();
}

std::optional<TouchSensitivity> DeviceTouchSensitivityModel::record() const {
  // The key's value is the index into the records: with 60 of them key 59 has a record and key 60
  // has none.
  if (!selected_ || *selected_ < 0 || std::size_t(*selected_) >= records_.size()) return std::nullopt;
  return records_[std::size_t(*selected_)];
}

int DeviceTouchSensitivityModel::triggerValue() const {
  const auto r = record();
  return r ? r->triggerValue().value_or(0) : 0;
}

int DeviceTouchSensitivityModel::triggerRange() const {
  const auto r = record();
  return r ? r->triggerValueRange().value_or(0) : 0;
}

void DeviceTouchSensitivityModel::select(int key) {
  selected_ = key;
  emit changed();
}

void DeviceTouchSensitivityModel::requestZeroReset() {
  if (selected_) resetZeroFor_ = selected_;
}

// A tick while a read is still out waits for the next one.
void DeviceTouchSensitivityModel::poll() {
  if (!selected_ || reading_) return;
  reading_ = true;
  // A reset asked for a key the user has since left is settled first, with a read of that key.
  const int key = resetZeroFor_ && *resetZeroFor_ != *selected_ ? *resetZeroFor_ : *selected_;
  QPointer<DeviceTouchSensitivityModel> alive(this);
  device_.getTouchSensitivity(static_cast<std::uint8_t>(key)).then([alive, key](const auto& done) {
    if (!alive) return;
    // Cleared before the result is looked at, so a failed read does not block the ticks after it.
    alive->reading_ = false;
    std::optional<TouchSensitivity> r;
    try {
      r = done.result();
    } catch (const std::exception&) {
    }
    // Another key may have been selected while the read was out; its live value must not be set
    // from this answer.
    const bool shown = alive->selected_ == key;
    if (alive->resetZeroFor_ == key) {
      if (r) {
        alive->resetZeroFor_.reset();
        // The raw reading becomes the zero, so the distance computed below drops to 0 at once: raw
        // 520 against zero 480 gave 40, and now both are 520.
        r->zeroPos(r->rawData().value_or(0));
        if (std::size_t(key) < alive->records_.size()) alive->records_[std::size_t(key)] = *r;
        alive->send(key, *r);
      } else if (!shown) {
        alive->resetZeroFor_.reset();  // a key without a record, left: there is nothing to reset
      }
      // else a key without a reading yet keeps its reset for a later tick
    }
    if (r && shown) alive->sensorValue_.set(std::abs(int(r->rawData().value_or(0)) - int(r->zeroPos().value_or(0))));
  });
}

void DeviceTouchSensitivityModel::send(int key, const TouchSensitivity& record) {
  // Counts the writes asked for, including one that a newer value for the same key replaces in the
  // queue.
  ++writes_;
  // Quick steps could otherwise reach the device out of order and leave an older value there.
  sends_.post(key, [device = device_, key, record](OrderedSends::Answered answered) {
    // The result is not looked at, so a failed write also lets the key's next one go. The device
    // and the record are captured instead of the model, which may be gone by then.
    device.setTouchSensitivity(static_cast<std::uint8_t>(key), record.deepClone()).then([answered](const auto&) { answered(); });
  });
  host_.configChanged();
}

void DeviceTouchSensitivityModel::dragTriggerValue(int value) {
  const auto r = record();
  if (!r) return;
  r->triggerValue(static_cast<std::uint16_t>(value));
}

void DeviceTouchSensitivityModel::releaseTriggerValue(int value) {
  const auto r = record();
  if (!r || !selected_) return;
  r->triggerValue(static_cast<std::uint16_t>(value));
  send(*selected_, *r);
}

}  // namespace quvo::app
