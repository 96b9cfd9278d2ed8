/*
 * Turns advanced key records into objects that edit them in place, and ties them to keys. The
 * create functions wrap a record in its kind and then write mode, options and actions through the
 * binding it holds, while the constructors alone write nothing to it. getAllBindings goes the
 * other way: it scans the keys, takes each linked record out of the slots and picks the kind from
 * the record's mode. removeBinding reads the actions stored in a record back into the keys.
 */
#include "utilitys/advanced_keys/advanced_keys.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

#include "utilitys/keys/key_binding.h"

namespace quvo::app {

namespace {

constexpr double kDepthStep = 0.05;  // millimetres per depth unit
constexpr int kDefaultStroke = 80;   // 4.0 mm
constexpr int kDefaultDelay = 23;    // 230 ms

// Rounds to the nearest unit and clamps to one byte: 1.3 mm gives 26, 3.7 mm gives 74, and
// anything from 12.75 mm up gives 255. Rounding matters because 0.05 has no exact binary form, so
// a plain cast could land one unit low.
std::uint8_t depthByte(double mm) {
  const double units = std::round(mm / kDepthStep);
  return static_cast<std::uint8_t>(std::clamp(units, 0.0, 255.0));
}

std::vector<KeyData> actions(const AdvancedKeyBinding& binding) { return binding.keyDatas().value_or(std::vector<KeyData>{}); }

QString text(int v) { return QString::number(v); }

// A new mod-tap or toggle key: its mode, the first `cleaned` actions emptied, the given action in
// the first one, the default delay; the other actions keep what the record held.
template <class Kind>
std::shared_ptr<Kind> newTapKind(AdvancedKeyBinding b, int advIndex, int fnLayer, int srcKeyId, const KeyData& action,
                                 int mode, std::size_t cleaned) {
  // The constructors take srcKeyId before fnLayer, the reverse of this function's order; both are
  // int, so a swap would compile. b is moved from here, hence the later steps go through
  // info->binding.
  auto info = std::make_shared<Kind>(std::move(b), advIndex, srcKeyId, fnLayer);
  info->mode(mode);
  const std::vector<KeyData> own = actions(info->binding);
  // Runs before the copy below, which would otherwise be emptied again. A mod-tap passes 2 and so
  // loses its old second action, a toggle key passes 1 and keeps it.
  for (std::size_t i = 0; i < cleaned && i < own.size(); ++i) KeyDatExtension::clean(own[i]);
  if (!own.empty()) KeyDatExtension::copyFrom(own[0], action);
  info->delay(kDefaultDelay);
  return info;
}

}  // namespace

void KeyDatExtension::copyFrom(const KeyData& target, const KeyData& source) {
  writeBinding(target, readBinding(source));
}

void KeyDatExtension::clean(const KeyData& target) { writeBinding(target, Binding{}); }

// Pairs by index and stops at the shorter list; surplus targets stay as they are, which is why
// DynamicKeystroke::create cleans first.
void CopyKeyDataList::copyFrom(const std::vector<KeyData>& target, const std::vector<KeyData>& source) {
  for (std::size_t i = 0; i < target.size() && i < source.size(); ++i) KeyDatExtension::copyFrom(target[i], source[i]);
}

void CopyKeyDataList::clean(const std::vector<KeyData>& target) {
  for (const KeyData& d : target) KeyDatExtension::clean(d);
}

void AdvancedKeySlots::put(int slot, AdvancedKeyBinding binding) {
  // Dropping an earlier entry first keeps each slot number unique, which take relies on since it
  // removes just the first match.
  take(slot);
  entries_.emplace_back(slot, std::move(binding));
}

std::optional<AdvancedKeyBinding> AdvancedKeySlots::take(int slot) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [slot](const auto& e) { return e.first == slot; });
  if (it == entries_.end()) return std::nullopt;
  AdvancedKeyBinding b = std::move(it->second);
  entries_.erase(it);
  return b;
}

bool AdvancedKeySlots::contains(int slot) const {
  return std::any_of(entries_.begin(), entries_.end(), [slot](const auto& e) { return e.first == slot; });
}

std::vector<int> AdvancedKeySlots::slotNumbers() const {
  std::vector<int> out;
  for (const auto& e : entries_) out.push_back(e.first);
  return out;
}

int DksBehaviorInfoList::operator[](std::size_t k) const {
  if (k >= length()) throw std::out_of_range("DksBehaviorInfoList index out of range");
  // Options 0 and 1 hold the two depths, so behaviour k sits at 2 + k, the last one at 5.
  return binding_.funcOpt(2 + k).value_or(0);
}

void DksBehaviorInfoList::set(std::size_t k, int value) const {
  if (k >= length()) throw std::out_of_range("DksBehaviorInfoList index out of range");
  binding_.funcOpt(2 + k, static_cast<std::uint8_t>(value));
}

std::vector<int> DksBehaviorInfoList::toList() const {
  std::vector<int> out;
  for (std::size_t k = 0; k < length(); ++k) out.push_back((*this)[k]);
  return out;
}

void DksBehaviorInfoList::resize(std::size_t) const { throw UnsupportedOperationError("Cannot change length"); }
void DksBehaviorInfoList::clear() const { throw UnsupportedOperationError("Cannot change length"); }

void AdvancedKeyInfo::mode(int value) const { binding.mode(static_cast<std::uint8_t>(value)); }

int AdvancedKeyInfo::option(std::uint64_t i) const { return binding.funcOpt(i).value_or(0); }
// Narrows by a cast, so 256 wraps to 0 where depthByte would clamp; values belong within 0 to 255.
void AdvancedKeyInfo::option(std::uint64_t i, int value) const { binding.funcOpt(i, static_cast<std::uint8_t>(value)); }

DynamicKeystroke::DynamicKeystroke(AdvancedKeyBinding b, int advIndex, int srcKeyId, int fnLayer, double stroke)
    : AdvancedKeyInfo(advIndex, std::move(b), srcKeyId, fnLayer), stroke(stroke) {}

std::shared_ptr<DynamicKeystroke> DynamicKeystroke::create(AdvancedKeyBinding b, int advIndex,
                                                           const std::vector<int>& behaviors,
                                                           const std::vector<KeyData>& acts, int fnLayer,
                                                           double stroke, int srcKeyId) {
  auto info = std::make_shared<DynamicKeystroke>(std::move(b), advIndex, srcKeyId, fnLayer, stroke);
  info->mode(1);
  info->deepth0(1.3);
  info->deepth1(3.7);
  // Fewer than four values leave the remaining behaviour bytes as the record had them.
  info->behaviorInfo(behaviors);
  const std::vector<KeyData> own = actions(info->binding);
  // Cleaning comes first so that actions beyond the end of acts end up empty instead of keeping
  // old ones. acts is read after it and so must not refer to this record's own actions.
  CopyKeyDataList::clean(own);
  CopyKeyDataList::copyFrom(own, acts);
  return info;
}

double DynamicKeystroke::deepth0() const { return option(0) * kDepthStep; }
// Stored in whole units, so a depth reads back rounded: 1.32 mm is written as 26 and reads as
// about 1.3.
void DynamicKeystroke::deepth0(double mm) const { option(0, depthByte(mm)); }
double DynamicKeystroke::deepth1() const { return option(1) * kDepthStep; }
void DynamicKeystroke::deepth1(double mm) const { option(1, depthByte(mm)); }

void DynamicKeystroke::behaviorInfo(const std::vector<int>& values) const {
  const DksBehaviorInfoList view = behaviorInfo();
  for (std::size_t k = 0; k < DksBehaviorInfoList::length() && k < values.size(); ++k) view.set(k, values[k]);
}

ModTap::ModTap(AdvancedKeyBinding b, int advIndex, int srcKeyId, int fnLayer)
    : AdvancedKeyInfo(advIndex, std::move(b), srcKeyId, fnLayer) {}

std::shared_ptr<ModTap> ModTap::create(AdvancedKeyBinding b, int advIndex, int fnLayer, int srcKeyId,
                                       const KeyData& action) {
  return newTapKind<ModTap>(std::move(b), advIndex, fnLayer, srcKeyId, action, 2, 2);
}

SOCD::SOCD(AdvancedKeyBinding b, int advIndex, int srcKeyId, int pairKeyId, int fnLayer)
    : AdvancedKeyInfo(advIndex, std::move(b), srcKeyId, fnLayer), pairKeyId(pairKeyId) {}

std::shared_ptr<SOCD> SOCD::create(AdvancedKeyBinding b, int advIndex, int pairKeyId, int fnLayer, int srcKeyId) {
  auto info = std::make_shared<SOCD>(std::move(b), advIndex, srcKeyId, pairKeyId, fnLayer);
  info->mode(3);
  info->pairKeyXorId();
  // No action is filled in here; removeBinding gives action 0 to the source key and action 1 to
  // the pair, so both are empty bindings until they are written.
  CopyKeyDataList::clean(actions(info->binding));
  info->socdMode(3);
  info->bottomBehavior(0);
  return info;
}

// The one byte serves both keys, since either one XORed with it gives the other: 5 and 9 store 12,
// 12 ^ 5 is 9 and 12 ^ 9 is 5. It does not follow the ids by itself, so a change of either needs
// another call.
void SOCD::pairKeyXorId() const { binding.bindKey(static_cast<std::uint8_t>(srcKeyId ^ pairKeyId)); }

ToggleKey::ToggleKey(AdvancedKeyBinding b, int advIndex, int srcKeyId, int fnLayer)
    : AdvancedKeyInfo(advIndex, std::move(b), srcKeyId, fnLayer) {}

std::shared_ptr<ToggleKey> ToggleKey::create(AdvancedKeyBinding b, int advIndex, int fnLayer, int srcKeyId,
                                             const KeyData& action) {
  return newTapKind<ToggleKey>(std::move(b), advIndex, fnLayer, srcKeyId, action, 4, 1);
}

void AdvancedKey::consoleLog(const QString& line) { qInfo().noquote() << line; }

std::vector<AdvancedKeyInfoPtr> AdvancedKey::getAllBindings(const std::vector<KeyInfo>& keys, AdvancedKeySlots& freeSlots,
                                                            const std::vector<std::optional<int>>& strokes,
                                                            const Log& log) {
  struct Half {
    int slot, key, layer;
  };
  std::vector<AdvancedKeyInfoPtr> result;
  // First halves of SOCD pairs still waiting for their second key, at most one per slot.
  std::vector<Half> pending;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::vector<KeyData> layers = keys[i].keyFn().value_or(std::vector<KeyData>{});
    const int key = static_cast<int>(i);
    for (std::size_t j = 0; j < layers.size(); ++j) {
      if (layers[j].keyMode() != kAdvancedKeyMode) continue;
      const int layer = static_cast<int>(j);
      const int slot = readBinding(layers[j]).val[0];
      log("key " + text(key) + " linked to adv key index " + text(slot));
      // Taking the record claims the slot, so a second link to a slot already turned into a
      // binding ends in the invalid branch. Cases that still need the record put it back.
      std::optional<AdvancedKeyBinding> record = freeSlots.take(slot);
      if (!record) {
        log("invalid adv key index " + text(slot));
        continue;
      }
      const std::optional<std::uint8_t> mode = record->mode();
      switch (mode ? int(*mode) : -1) {
        case 1: {
          const std::optional<int> stroke = i < strokes.size() ? strokes[i] : std::nullopt;
          result.push_back(std::make_shared<DynamicKeystroke>(std::move(*record), slot, key, layer,
                                                              stroke.value_or(kDefaultStroke) * kDepthStep));
          break;
        }
        case 2: result.push_back(std::make_shared<ModTap>(std::move(*record), slot, key, layer)); break;
        case 4: result.push_back(std::make_shared<ToggleKey>(std::move(*record), slot, key, layer)); break;
        case 3: {
          auto half = std::find_if(pending.begin(), pending.end(), [slot](const Half& h) { return h.slot == slot; });
          if (half == pending.end()) {
            pending.push_back({slot, key, layer});
            // The record goes back so that the pair's other key can take it; if none follows, the
            // slot stays in freeSlots.
            freeSlots.put(slot, std::move(*record));
            break;
          }
          // Copied because the erase invalidates half.
          const Half other = *half;
          pending.erase(half);
          if (other.layer == layer) {
            // The lower index becomes the source key; the XOR byte in the record is the same
            // either way round.
            result.push_back(std::make_shared<SOCD>(std::move(*record), slot, std::min(key, other.key),
                                                    std::max(key, other.key), layer));
          } else {
            log("invalid adv key binding! pair fn is not same. adv: " + text(slot) + ", key: " + text(key) + " " +
                text(other.key) + ", fn: " + text(layer) + " " + text(other.layer));
          }
          break;
        }
        default:
          log("unknown adv key mode " + (mode ? text(*mode) : QStringLiteral("null")));
          freeSlots.put(slot, std::move(*record));
          break;
      }
    }
  }
  for (const Half& h : pending) {
    log("invalid quick tap adv key binding! no pair key. adv: " + text(h.slot) + ", key: " + text(h.key) +
        ", fn: " + text(h.layer));
  }
  return result;
}

std::vector<int> AdvancedKey::removeBinding(const AdvancedKeyInfo& info, const std::vector<KeyInfo>& keys) {
  const std::vector<KeyData> stored = actions(info.binding);
  auto restore = [&](int key, std::size_t action) {
    // A link outside the key list or an action the record lacks leaves the key as it is; its index
    // is still in the returned list.
    if (key < 0 || std::size_t(key) >= keys.size() || action >= stored.size()) return;
    keys[key].keyData(static_cast<std::uint32_t>(info.fnLayer), stored[action].deepClone());
  };
  restore(info.srcKeyId, 0);
  if (info.kind() == AdvancedKeyKind::socd) {
    // The kind check above makes this cast valid; a new class that reports socd must derive from
    // SOCD.
    const int pair = static_cast<const SOCD&>(info).pairKeyId;
    restore(pair, 1);
    return {info.srcKeyId, pair};
  }
  return {info.srcKeyId};
}

}  // namespace quvo::app
