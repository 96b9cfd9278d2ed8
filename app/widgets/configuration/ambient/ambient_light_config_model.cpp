/*
 * Holds the ambient records read from the device, changes them in place and sends a deep copy of
 * the one that changed. load() fills the list; until then the edit methods find no valid record
 * and return. Modes and colours are written and sent in one step, while sliders write through the
 * drag methods and send through the release methods. Callbacks that use the model later share the
 * flag alive_, which dispose() clears, so a late answer touches no member.
 */
#include "widgets/configuration/ambient/ambient_light_config_model.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace quvo::app {

AmbientLightModel::AmbientLightModel(QuvoDevice device, QObject* parent) : QObject(parent), device_(device) {}

AmbientLightModel::~AmbientLightModel() { dispose(); }

// Pending callbacks hold their own reference to this flag, so they can still read it after the
// model has been freed.
void AmbientLightModel::dispose() { *alive_ = false; }

void AmbientLightModel::load() {
  std::shared_ptr<bool> alive = alive_;
  device_.getAmbientLeds().then([this, alive](const Future<std::vector<AmbientLed>>& done) {
    if (!*alive) return;
    try {
      records_ = done.result();
    } catch (const std::exception& e) {
      qWarning().noquote() << "Ambient lights not read:" << e.what();
      return;
    }
    // An empty answer leaves this false, yet the signal still goes out and the page is built
    // again.
    loaded_ = !records_.empty();
    emit loadedChanged();
  });
}

const ChoiceItems& AmbientLightModel::modes() {
  static const ChoiceItems table{{0, "Sync"},      {1, "Breath"},    {2, "Rainbow"},
                                 {3, "Solid"},     {4, "Indicator"}, {5, "Brightness"},
                                 {6, "Key Depth"}, {7, "Type Speed"}, {255, "Off"}};
  return table;
}

std::optional<ChoiceItems> AmbientLightModel::subModes(int mode, std::optional<int> profileCount) {
  if (mode == 4) {
    ChoiceItems items{{0, "Caps Lock"}, {1, "Scroll Lock"}, {2, "Num Lock"}, {3, "SOCD"}};
    // Profiles follow SOCD without a gap: a count of 2 adds {4, "Profile 1"} and {5, "Profile 2"},
    // and a missing count adds none.
    for (int i = 1; i <= profileCount.value_or(0); ++i) items.emplace_back(i + 3, "Profile " + QString::number(i));
    return items;
  }
  if (mode >= 5 && mode <= 7) return ChoiceItems{{0, "Left to Right"}, {1, "Right to Left"}};
  return std::nullopt;
}

std::pair<int, int> AmbientLightModel::getRange(const std::vector<bool>& flags) {
  const auto first = std::find(flags.begin(), flags.end(), true);
  if (first == flags.end()) return {0, 0};
  const auto last = std::find(flags.rbegin(), flags.rend(), true);
  // The distance from a reverse iterator to rend() is the index plus one, hence the -1: for {0, 1,
  // 1, 0} the last set flag gives 3 - 1 = 2, and the result is {1, 2}.
  return {int(first - flags.begin()), int(flags.rend() - last) - 1};
}

int AmbientLightModel::shownLedCount(std::optional<std::uint8_t> ledCount) {
  // A missing count or 0 becomes 1, so the slider has at least one position; 200 becomes 128.
  return std::clamp(int(ledCount.value_or(1)), 1, kFlags);
}

int AmbientLightModel::shared(Shared field) const {
  if (records_.empty()) return 0;
  const auto v = field == Shared::Brightness ? records_[0].brightness() : records_[0].speed();
  return v.value_or(0);
}

void AmbientLightModel::dragShared(Shared field, double value) {
  if (records_.empty()) return;
  // Fractions are cut, not rounded, so 57.8 is stored as 57.
  const auto v = static_cast<std::uint8_t>(std::clamp(std::trunc(value), 0.0, 100.0));
  if (field == Shared::Brightness) records_[0].brightness(v);
  else records_[0].speed(v);
}

void AmbientLightModel::releaseShared(Shared field, double value) {
  if (records_.empty()) return;
  dragShared(field, value);
  send(0);
}

void AmbientLightModel::setMode(int record, int mode) {
  if (!valid(record)) return;
  records_[std::size_t(record)].mode(static_cast<std::uint8_t>(mode));
  send(record);
  emit tileChanged(record);
}

void AmbientLightModel::setSubMode(int record, int subMode) {
  if (!valid(record)) return;
  records_[std::size_t(record)].subMode(static_cast<std::uint8_t>(subMode));
  send(record);
  emit tileChanged(record);
}

quint32 AmbientLightModel::colorOf(const AmbientLed& led, int which) {
  const auto v = which == 0 ? led.color() : which == 1 ? led.color1() : led.color2();
  // A colour the record does not hold is shown as opaque white.
  return v.value_or(0xFFFFFFFFu);
}

void AmbientLightModel::setColor(int record, int which, quint32 argb) {
  if (!valid(record)) return;
  const AmbientLed& led = records_[std::size_t(record)];
  if (which == 0) led.color(argb);
  else if (which == 1) led.color1(argb);
  else led.color2(argb);
  send(record);
}

void AmbientLightModel::dragRange(int record, int start, int end) {
  if (!valid(record)) return;
  std::vector<bool> flags(kFlags, false);
  // Both ends are limited to the list, so 120 to 200 sets flags 120 to 127; a start above the end
  // sets none.
  for (int k = std::max(0, start); k <= std::min(end, kFlags - 1); ++k) flags[std::size_t(k)] = true;
  records_[std::size_t(record)].ledMap(flags);
}

void AmbientLightModel::releaseRange(int record, int start, int end) {
  if (!valid(record)) return;
  dragRange(record, start, end);
  send(record);
}

void AmbientLightModel::send(int record) {
  // A copy of the record as it is when the send starts; the answer is not looked at and nothing is
  // marked unsaved.
  std::shared_ptr<bool> alive = alive_;
  sends_.post(record, [this, alive, record](OrderedSends::Answered answered) {
    if (!*alive) return;
    device_.setAmbientLed(static_cast<std::uint8_t>(record), records_[std::size_t(record)].deepClone())
        .then([answered](const auto&) { answered(); });
  });
}

}  // namespace quvo::app
