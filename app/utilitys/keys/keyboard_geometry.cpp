/*
 * Builds cells from key and LED records, then refreshes the label, style and marks of existing
 * cells for one fn layer. A cell's `value` is the index of its record, and names, advanced-key
 * entries and analog records all find their cell through it. Names are written before styles,
 * because an advanced key's label replaces the plain one. Cells are edited in place through their
 * holders, which may be empty, and a view hears of a change only when the holder is notified.
 */
#include "utilitys/keys/keyboard_geometry.h"

#include <algorithm>
#include <map>

#include "l10n/app_l10n.h"

namespace quvo::app {

namespace {

// Lets the builders read optional fields without testing each one: an absent field ends the whole
// build with an exception that names it, so no cell is made from a partial record.
template <class V>
double need(const std::optional<V>& v, const char* field) {
  if (!v) throw KeyRecordError(std::string("The record has no ") + field);
  return static_cast<double>(*v);
}

// The cast also matches classes derived from O, and a null pointer in the list never matches, so
// it stays.
template <class O>
void removeAll(std::vector<KeyOverlayPtr>& overlays) {
  overlays.erase(std::remove_if(overlays.begin(), overlays.end(),
                                [](const KeyOverlayPtr& o) { return dynamic_cast<O*>(o.get()) != nullptr; }),
                 overlays.end());
}

// Replaces every overlay of kind O by `make()`, or appends one when there was none.
template <class O, class Make>
void replaceOrAppend(std::vector<KeyOverlayPtr>& overlays, Make make) {
  // Replacing in place keeps the mark's position in the list. `make` runs once per match, so two
  // matches get two separate objects.
  bool found = false;
  for (KeyOverlayPtr& o : overlays) {
    if (dynamic_cast<O*>(o.get()) != nullptr) {
      o = make();
      found = true;
    }
  }
  if (!found) overlays.push_back(make());
}

// Returns the holder rather than the layout so that the caller can notify it. A non-null result
// always has a layout inside, which is why callers dereference it unchecked. With duplicate values
// the first holder wins.
KeyCellPtr firstWithValue(const KeyCells& cells, std::int64_t value) {
  for (const KeyCellPtr& c : cells) {
    if (c->value() && *c->value() && (*c->value())->value == value) return c;
  }
  return nullptr;
}

}  // namespace

std::vector<KeyLayoutPtr> KeyLayoutsBuilder::fromKeyInfos(const std::vector<KeyInfo>& keys, const QStringList& names) {
  std::vector<KeyLayoutPtr> out;
  out.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const KeyInfo& k = keys[i];
    auto c = std::make_shared<KeyLayout>();
    c->value = static_cast<std::int64_t>(i);
    c->keyClass = static_cast<std::int64_t>(need(k.keyClass(), "key_class"));
    c->pos = QPointF(need(k.keySiteX(), "key_site_x"), need(k.keySiteY(), "key_site_y"));
    c->size = QPointF(need(k.keyWidth(), "key_width"), need(k.keyHeight(), "key_height"));
    c->angle = need(k.filletAngle(), "fillet_angle");
    // A names list shorter than the records is allowed: the remaining cells keep their default
    // label.
    if (qsizetype(i) < names.size()) c->label = names[qsizetype(i)];
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<KeyLayoutPtr> KeyLayoutsBuilder::fromLedInfos(const std::vector<LedInfo>& leds) {
  std::vector<KeyLayoutPtr> out;
  out.reserve(leds.size());
  for (std::size_t i = 0; i < leds.size(); ++i) {
    const LedInfo& l = leds[i];
    auto c = std::make_shared<KeyLayout>();
    c->value = static_cast<std::int64_t>(i);
    // The LED's class goes into `type`, not into `keyClass` as for a key.
    c->type = static_cast<std::int64_t>(need(l.ledClass(), "led_class"));
    c->pos = QPointF(need(l.ledSiteX(), "led_site_x"), need(l.ledSiteY(), "led_site_y"));
    c->size = QPointF(need(l.ledWidth(), "led_width"), need(l.ledHeight(), "led_height"));
    c->angle = need(l.filletAngle(), "fillet_angle");
    c->label = QStringLiteral("test");
    out.push_back(std::move(c));
  }
  return out;
}

void rotateAllkeys(const KeyCells& cells, UsbMarks& marks) {
  // Class 1 becomes 3, 3 becomes 2, 2 becomes 4 and 4 becomes 1, so four turns restore the class;
  // 0 stays 0.
  static constexpr std::int64_t kTurned[5] = {0, 3, 4, 2, 1};
  for (const KeyCellPtr& holder : cells) {
    if (!holder->value() || !*holder->value()) continue;
    KeyLayout& c = **holder->value();
    // A turn about the origin with y pointing down: (30, 10) becomes (-10, 30). Coordinates can
    // turn negative, and nothing here shifts the plan back.
    c.pos = QPointF(-c.pos.y(), c.pos.x());
    c.size = QPointF(c.size.y(), c.size.x());
    if (c.keyClass >= 0 && c.keyClass <= 4) c.keyClass = kTurned[c.keyClass];
  }
  for (UsbMark& m : marks) {
    // Offsets on the left and right edges run the other way once those edges lie horizontal: side
    // 1 at 30 becomes side 2 at 70, while side 0 at 30 becomes side 1 at 30.
    const bool across = m.side == 1 || m.side == 3;
    m = UsbMark{(m.side + 1) % 4, across ? 100 - m.offset : m.offset};
  }
}

void KeyboardUtility::setKeyNames(int fnLayer, const std::vector<KeyInfo>& keys, const KeyCells& cells,
                                  const l10n::AppL10n& t, const KeyNameContext& context) {
  // All names are collected before the first cell is touched, so an exception in this loop leaves
  // the old labels whole.
  QStringList names;
  names.reserve(qsizetype(keys.size()));
  for (const KeyInfo& k : keys) {
    const std::optional<std::vector<KeyData>> layers = k.keyFn();
    if (!layers || fnLayer < 0 || std::size_t(fnLayer) >= layers->size())
      throw KeyRecordError("A key has no binding on layer " + std::to_string(fnLayer));
    names << KeyNames::buildKeyName(t, (*layers)[fnLayer], context);
  }
  for (const KeyCellPtr& holder : cells) {
    if (!holder->value() || !*holder->value()) continue;
    KeyLayout& c = **holder->value();
    // A cell whose value has no record gets an empty label instead of keeping a stale one.
    c.label = c.value >= 0 && c.value < names.size() ? names[qsizetype(c.value)] : QString();
  }
}

QString KeyboardUtility::tagOf(std::optional<int> mode) {
  static const char* const kTags[] = {"DKS", "MT", "SOCD", "TK", "US"};
  // Modes count from 1: 1 gives "DKS" and 5 gives "US", while 0, 6 or no mode falls through to
  // "Unknown".
  if (mode && *mode >= 1 && *mode <= 5) return QString::fromLatin1(kTags[*mode - 1]);
  return QStringLiteral("Unknown");
}

void KeyboardUtility::setKeyStyles(const std::optional<std::vector<AnalogKeyInfo2>>& analog,
                                   const std::vector<AdvancedKeyInfoPtr>& advanced, int fnLayer, const KeyCells& cells,
                                   const l10n::AppL10n& t, const KeyNameContext& context, const KeyboardTheme& theme) {
  const KeyboardKeyStyle base = KeyboardKeyStyle::fromTheme(theme);
  // Key index -> entry, in insertion order; a later entry for the same key replaces an earlier one.
  std::vector<std::pair<std::int64_t, AdvancedKeyInfoPtr>> byKey;
  auto put = [&byKey](std::int64_t key, const AdvancedKeyInfoPtr& e) {
    for (auto& entry : byKey) {
      if (entry.first == key) {
        entry.second = e;
        return;
      }
    }
    byKey.emplace_back(key, e);
  };
  for (const AdvancedKeyInfoPtr& e : advanced) {
    if (e->fnLayer != fnLayer) continue;
    put(e->srcKeyId, e);
    // A SOCD entry is filed under both of its keys, so each gets the style and tag. The cast
    // relies on `kind()` matching the object's class.
    if (e->kind() == AdvancedKeyKind::socd) put(static_cast<const SOCD&>(*e).pairKeyId, e);
  }
  auto inMap = [&byKey](std::int64_t key) {
    return std::any_of(byKey.begin(), byKey.end(), [key](const auto& e) { return e.first == key; });
  };
  for (const KeyCellPtr& holder : cells) {
    const bool has = holder->value() && *holder->value();
    // An empty holder is looked up as -1, so it normally counts as plain and is still notified.
    if (inMap(has ? (*holder->value())->value : -1)) continue;
    if (has) {
      KeyLayout& c = **holder->value();
      c.style = base;
      removeAll<AdvKeyOverlay>(c.overlays);
      removeAll<AnalogkeyNotCalibratedOverlay>(c.overlays);
    }
    holder->notify();
  }
  // The primary hue at full saturation, made again from the new theme on a theme switch.
  const KeyboardKeyStyle advancedStyle = KeyboardKeyStyle::themed(theme, [](const KeyboardTheme& t) {
    // A grey primary has a negative hue, which is raised to 0 here.
    const QColor keyColor = QColor::fromHsvF(std::max(0.0f, t.primary.hsvHueF()), 1.0, 0.8, t.primary.alphaF());
    // `copyWith` drops the recipe, so the result alone would ignore theme switches; `themed`
    // attaches this lambda as the new recipe.
    return KeyboardKeyStyle::fromTheme(t).copyWith(std::nullopt, t.secondary, keyColor);
  });
  for (const auto& [key, e] : byKey) {
    const KeyCellPtr holder = firstWithValue(cells, key);
    if (!holder) continue;
    KeyLayout& c = **holder->value();
    const auto mode = e->binding.mode();
    const QString tag = tagOf(mode ? std::optional<int>(*mode) : std::nullopt);
    c.style = advancedStyle;
    const std::vector<KeyData> datas = e->binding.keyDatas().value_or(std::vector<KeyData>{});
    // With source key 4 and pair key 7, key 4 is labelled from the first binding and key 7 from
    // the second. If that binding is absent, the label already on the cell stays.
    const std::size_t which = key == e->srcKeyId ? 0 : 1;
    if (which < datas.size()) c.label = KeyNames::buildKeyName(t, datas[which], context);
    replaceOrAppend<AdvKeyOverlay>(c.overlays, [&tag] { return std::make_shared<AdvKeyOverlay>(tag); });
    holder->notify();
  }
  if (!analog) return;
  for (std::size_t i = 0; i < analog->size(); ++i) {
    const KeyCellPtr holder = firstWithValue(cells, static_cast<std::int64_t>(i));
    if (!holder) continue;
    // Only a reading of exactly 0 is marked; a record without a maximum compares unequal and is
    // skipped.
    if ((*analog)[i].maxValue() != std::optional<std::uint16_t>(0)) continue;
    KeyLayout& c = **holder->value();
    c.tooltip = t.uncalibrated_tip();
    const QString text = t.uncalibrated();
    replaceOrAppend<AnalogkeyNotCalibratedOverlay>(
        c.overlays, [&text] { return std::make_shared<AnalogkeyNotCalibratedOverlay>(text); });
  }
}

void KeyboardUtility::setKeylayoutInfos(const std::vector<AdvancedKeyInfoPtr>& advanced, int fnLayer,
                                        const std::vector<KeyInfo>& keys, const KeyCells& cells,
                                        const l10n::AppL10n& t, const KeyboardTheme& theme,
                                        const KeyNameContext& names,
                                        const std::optional<std::vector<AnalogKeyInfo2>>& analogKeyInfos) {
  // If this throws, no style or mark has been touched yet. It notifies nobody itself; the
  // notifications come from the styling step, once the plain labels are in place.
  setKeyNames(fnLayer, keys, cells, t, names);
  setKeyStyles(analogKeyInfos, advanced, fnLayer, cells, t, names, theme);
}

}  // namespace quvo::app
