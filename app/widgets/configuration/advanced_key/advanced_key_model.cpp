/*
 * Keeps the state behind the advanced-key page: the keyboard cells, the bindings found on the
 * device, the panel shown and the keys picked for a new binding. A load reads the keys,
 * advanced-key records and analog records one after the other, and afterLoad rebuilds the state
 * from them and returns to the menu. From there onMenuModeSelected starts an entry, onKeySelected
 * fills its places, and completeEntry creates the binding and opens its editor. Creating, updating
 * and removing a binding change the local copies first and then queue the device writes, which
 * sendNext works through in order.
 */
#include "widgets/configuration/advanced_key/advanced_key_model.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <set>
#include <utility>

#include "utilitys/keys/key_binding.h"
#include "utilitys/keys/key_names.h"
#include "widgets/configuration/key/script_names.h"
#include "widgets/keyboard/device_context.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

namespace {

constexpr double kDepthStep = 0.05;
constexpr int kDefaultStroke = 80;

QString n(long long v) { return QString::number(v); }

QString valueBytes(const KeyData& data) {
  const Binding b = readBinding(data);
  return QStringLiteral("[%1, %2, %3, %4]").arg(b.val[0]).arg(b.val[1]).arg(b.val[2]).arg(b.val[3]);
}

void removeMarks(KeyLayout& cell) {
  // The other overlays of the cell stay, since only the hover marks belong to this model.
  std::erase_if(cell.overlays, [](const KeyOverlayPtr& o) { return dynamic_cast<SelectMarkOverlay*>(o.get()); });
}

}  // namespace

QSizeF SelectMarkOverlay::markSize(QSizeF cell, QSizeF room) const {
  // A 40 by 60 cell gives 40 * 0.34 = 13.6. The room is applied after the 8 to 18 range, so a
  // tight place can make the mark smaller than 8.
  const double d = std::min({std::clamp(std::min(cell.width(), cell.height()) * 0.34, 8.0, 18.0), room.width(), room.height()});
  return QSizeF(d, d);
}

void SelectMarkOverlay::paint(QPainter& painter, const QRectF& rect, const KeyboardTheme&, const KeyCapColors&) const {
  const double r = std::min(rect.width(), rect.height()) / 2;
  const QPointF c = rect.center();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(remove_ ? QColor(0xd3, 0x2f, 0x2f) : QColor(0x2e, 0x7d, 0x32));
  painter.drawEllipse(c, r, r);
  painter.setPen(QPen(Qt::white, 2));
  painter.drawLine(QPointF(c.x() - r / 2, c.y()), QPointF(c.x() + r / 2, c.y()));
  // The upright stroke turns the minus into a plus, so the two marks differ in shape as well as in
  // colour.
  if (!remove_) painter.drawLine(QPointF(c.x(), c.y() - r / 2), QPointF(c.x(), c.y() + r / 2));
  painter.restore();
}

AdvancedKeyModel::AdvancedKeyModel(QuvoDevice device, KeyPageHost& host, QObject* parent)
    : QObject(parent), device_(device), host_(host) {}

AdvancedKeyModel::~AdvancedKeyModel() { dispose(); }

// From here on no load starts, and callbacks queued with then() are dropped. Writes already queued
// still go out for as long as the object lives.
void AdvancedKeyModel::dispose() { disposed_ = true; }

int AdvancedKeyModel::fnLayerCount() const {
  // The first key stands for the whole keyboard; without keys, or without layers on that key, the
  // count is 0.
  return keyInfos_.empty() ? 0 : static_cast<int>(keyInfos_[0].keyFn().value_or(std::vector<KeyData>{}).size());
}

// ---- Loading ------------------------------------------------------------------------------------

void AdvancedKeyModel::load() {
  if (disposed_) return;
  if (loading_) {
    // However many calls arrive during a load, they leave one flag, and finishLoad starts a single
    // further load for them.
    reloadPending_ = true;
    return;
  }
  loading_ = true;
  run();
}

void AdvancedKeyModel::finishLoad() {
  // Has to be cleared before the pending reload below, or load() would only set the flag again and
  // never run.
  loading_ = false;
  ++loadsFinished_;
  emit changed();
  if (reloadPending_ && !disposed_) {
    reloadPending_ = false;
    load();
  }
}

KeyNameContext AdvancedKeyModel::nameContext() const { return {scriptNames_, host_.profileCount()}; }

void AdvancedKeyModel::run() {
  // The answers may come after the model is deleted, so the callbacks hold a guarded pointer and
  // return when it is empty.
  QPointer<AdvancedKeyModel> alive(this);
  if (!scriptNames_) {
    // Read once: the labels of keys that run a script name it as the device does.
    readScriptNames(device_, listsScriptNames(host_)).then([alive](const Future<std::optional<QStringList>>& names) {
      if (!alive) return;
      try {
        alive->scriptNames_ = names.result();
      } catch (const std::exception& e) {
        qWarning().noquote() << "Script names not read:" << e.what();
        // An empty list still counts as read: a failure is not retried at the next load, and the
        // records are loaded without the names.
        alive->scriptNames_ = QStringList{};
      }
      alive->readRecords();
    });
    return;
  }
  readRecords();
}

void AdvancedKeyModel::readRecords() {
  QPointer<AdvancedKeyModel> alive(this);
  // Shared by the three nested steps. A failed read, or an exception in afterLoad, ends the load
  // here, so that loading_ is released and a pending reload can still run.
  auto stop = [alive](const std::exception& e) {
    qWarning().noquote() << "Advanced key load stopped:" << e.what();
    if (alive) alive->finishLoad();
  };
  device_.getKeyInfos().then([alive, stop](const Future<std::vector<KeyInfo>>& keys) {
    if (!alive) return;
    try {
      std::vector<KeyInfo> k = keys.result();
      // Each read starts only when the one before has answered; the earlier results travel along
      // in the captures and reach afterLoad together.
      alive->device_.getAdvancedKeys().then([alive, stop, k](const Future<std::vector<AdvancedKeyBinding>>& records) {
        if (!alive) return;
        try {
          std::vector<AdvancedKeyBinding> s = records.result();
          alive->device_.getAnalogKeyInfos2().then(
              [alive, stop, k, s](const Future<std::vector<AnalogKeyInfo2>>& analog) {
                if (!alive) return;
                try {
                  alive->afterLoad(k, s, analog.result());
                } catch (const std::exception& e) {
                  stop(e);
                }
              });
        } catch (const std::exception& e) {
          stop(e);
        }
      });
    } catch (const std::exception& e) {
      stop(e);
    }
  });
}

void AdvancedKeyModel::afterLoad(std::vector<KeyInfo> keys, std::vector<AdvancedKeyBinding> records,
                                 std::vector<AnalogKeyInfo2> analog) {
  if (disposed_) {
    log(QStringLiteral("AdvancedKey not mounted"));
    loading_ = false;
    return;
  }
  analogKeyInfos_.clear();
  for (const AnalogKeyInfo2& a : analog) analogKeyInfos_.push_back(a.deepClone());
  keyInfos_.clear();
  // Deep copies, because the bindings are later edited in place through these records.
  for (const KeyInfo& k : keys) keyInfos_.push_back(k.deepClone());
  emptyBindings_.clear();
  // A record's position in the device's list is its slot number, the one the keys' links carry in
  // their first value byte.
  for (std::size_t i = 0; i < records.size(); ++i) emptyBindings_.put(static_cast<int>(i), records[i].deepClone());
  host_.setFnLayerCount(fnLayerCount());
  const bool first = !keyCells_;
  // The cells are built by the first load and reused by later ones, so their holders and their
  // rotation survive a reload.
  if (first) keyCells_ = makeKeyCells(KeyLayoutsBuilder::fromKeyInfos(keyInfos_));
  markAnalogKeys();
  updateKeybdNames();
  std::vector<std::optional<int>> strokes;
  for (const AnalogKeyInfo2& a : analogKeyInfos_) {
    const auto s = a.stroke();
    strokes.push_back(s ? std::optional<int>(*s) : std::nullopt);
  }
  advKeyInfos_ = AdvancedKey::getAllBindings(keyInfos_, emptyBindings_, strokes, log);
  main_ = Main::none;
  side_ = Side::none;
  editing_.reset();
  entrySlot_.reset();
  auto last = [this] {
    updateBindedKeyOverlay();
    log("binded adv keys " + n(static_cast<long long>(advKeyInfos_.size())));
    goMainMenu();
    // Runs after goMainMenu, which would otherwise close the editor that takeUpWork has just
    // opened. The exchange empties resumed_ first, so the work is taken up once and a later reload
    // ends at the menu.
    if (resumed_) takeUpWork(*std::exchange(resumed_, std::nullopt));
    finishLoad();
  };
  if (!first) {
    last();
    return;
  }
  QPointer<AdvancedKeyModel> alive(this);
  device_.getDeviceInfo().then([alive, last](const Future<std::optional<DeviceInfo>>& done) {
    if (!alive) return;
    std::optional<DeviceInfo> info;
    try {
      // Without device information the load still completes; usbMarksOf then gets an empty value.
      info = done.result();
    } catch (const std::exception&) {
    }
    alive->usbMarks_ = usbMarksOf(info);
    // New cells start unrotated, so the turns kept by the host are replayed: a count of 3 rotates
    // them three times.
    for (int i = 0; i < alive->host_.keyboardQuarterTurns(); ++i) rotateAllkeys(*alive->keyCells_, alive->usbMarks_);
    emit alive->cellsChanged();
    last();
  });
}

AdvancedKeyWork AdvancedKeyModel::work() const {
  if (resumed_) return *resumed_;  // not loaded yet: still the old page's
  AdvancedKeyWork work{fnLayer_, deviceLayerSeen_, std::nullopt, std::nullopt, std::nullopt};
  if (side_ == Side::entry) work.entryKind = menuSelected_;
  if (main_ == Main::editor && editing_) {
    work.editedSlot = editing_->advIndex;
    // A clone, so the work handed over does not change with further edits in this editor.
    work.editedRecord = editing_->binding.deepClone();
  }
  return work;
}

// The binding edited before is found again by its slot and takes the edited record.
void AdvancedKeyModel::takeUpWork(const AdvancedKeyWork& work) {
  // The device may now have fewer layers than when the work was saved; a layer that no longer
  // exists is ignored.
  if (work.layer >= 0 && work.layer < fnLayerCount()) onFnChanged(work.layer);
  deviceLayerSeen_ = work.deviceLayerSeen;
  if (work.editedSlot) {
    for (const AdvancedKeyInfoPtr& info : advKeyInfos_) {
      if (info->advIndex != *work.editedSlot) continue;
      if (work.editedRecord) info->binding = work.editedRecord->deepClone();
      openEditor(info);
      return;
    }
  }
  // Reached when no editor was open or its slot no longer has a binding. The entry starts afresh:
  // it looks for a free slot again, and the keys picked before are not restored.
  if (work.entryKind) onMenuModeSelected(*work.entryKind);
}

// Keys without an analog record cannot be picked: they take the on-inverse-surface tone (in the
// dark theme close to the caps' own dark; the view hatches a key that cannot be picked).
void AdvancedKeyModel::markAnalogKeys() {
  if (!keyCells_) return;
  const KeyboardTheme theme = KeyboardTheme::current();
  const KeyboardKeyStyle disabled = KeyboardKeyStyle::themed(theme, [](const KeyboardTheme& t) {
    return KeyboardKeyStyle::fromTheme(t).copyWith(t.onInverseSurface(), std::nullopt, std::nullopt);
  });
  for (const KeyCellPtr& holder : *keyCells_) {
    if (!holder->value() || !*holder->value()) continue;
    KeyLayout& cell = **holder->value();
    // A cell's value is the key's index. With 60 analog records, key 59 can be picked and key 60
    // cannot.
    if (cell.value < 0 || static_cast<std::size_t>(cell.value) >= analogKeyInfos_.size()) {
      cell.selectable = false;
      cell.style = disabled;
    }
  }
}

void AdvancedKeyModel::updateKeybdNames() {
  if (!keyCells_ || keyInfos_.empty()) return;
  try {
    KeyboardUtility::setKeyNames(fnLayer_, keyInfos_, *keyCells_, textsOf(this), nameContext());
  } catch (const std::exception& e) {
    qWarning().noquote() << "Key labels not updated:" << e.what();
  }
  // The holders are told even after a failure, so the view shows whatever labels were set before
  // the exception.
  for (const KeyCellPtr& holder : *keyCells_) holder->notify();
}

// Labels, advanced-key colours and tags of the shown layer, then the disabled keys again.
void AdvancedKeyModel::updateBindedKeyOverlay() {
  if (!keyCells_ || keyInfos_.empty()) return;
  try {
    KeyboardUtility::setKeylayoutInfos(advKeyInfos_, fnLayer_, keyInfos_, *keyCells_, textsOf(this),
                                       KeyboardTheme::current(), nameContext(),
                                       analogKeyInfos_);
  } catch (const std::exception& e) {
    qWarning().noquote() << "Key marks not updated:" << e.what();
  }
  markAnalogKeys();
  for (const KeyCellPtr& holder : *keyCells_) holder->notify();
}

// ---- Panels -------------------------------------------------------------------------------------

void AdvancedKeyModel::goMainMenu() {
  // Nothing is sent to the device here. An entry left halfway needs no undoing, because its slot
  // is taken from emptyBindings_ only when the binding is created.
  clearSelectedKey();
  main_ = Main::menu;
  menuSelected_ = -1;
  side_ = Side::list;
  editing_.reset();
  entrySlot_.reset();
  emit changed();
}

void AdvancedKeyModel::setSelectionLimit(int count) {
  selectionMax_ = count;
  emit selectionLimitChanged(count);
  // Begins with `count` empty places; onKeySelected fills them, and the entry is complete when
  // none is null any more.
  selectedKeys_.set(SelectedPlaces(static_cast<std::size_t>(count), nullptr));
}

void AdvancedKeyModel::clearSelectedKey() {
  if (hoveredKey_) {
    removeMarks(*hoveredKey_);
    redrawCell(hoveredKey_);
    hoveredKey_.reset();
  }
  if (selection && deselect) {
    // Each deselection shortens the selection; the bound keeps a faulty view from looping.
    for (std::size_t guard = 0; guard < 512; ++guard) {
      // The selection is read anew in each round, since every deselection changes it.
      const std::vector<KeyLayoutPtr> now = selection();
      if (now.empty()) break;
      deselect(now.front());
    }
  }
  selectionMax_ = 0;
  emit selectionLimitChanged(0);
}

// The result still refers to the key's record in keyInfos_: onAdvKeyInfoCreated writes the link
// through it, and sendKey then sends that record. Clone it to keep the old value. A key or layer
// out of range gives none.
std::optional<KeyData> AdvancedKeyModel::layerData(int key) const {
  if (key < 0 || static_cast<std::size_t>(key) >= keyInfos_.size()) return std::nullopt;
  const auto layers = keyInfos_[static_cast<std::size_t>(key)].keyFn();
  if (!layers || static_cast<std::size_t>(fnLayer_) >= layers->size()) return std::nullopt;
  return (*layers)[static_cast<std::size_t>(fnLayer_)];
}

// Looks at the links on every layer, not just the one shown, because a slot serves the whole
// device. If the entries come as 0, 1, 2 and some key links to 0, the result is 1.
std::optional<int> AdvancedKeyModel::freeSlot() const {
  std::set<int> linked;
  for (const KeyInfo& key : keyInfos_) {
    for (const KeyData& data : key.keyFn().value_or(std::vector<KeyData>{})) {
      if (data.keyMode() == kAdvancedKeyMode) linked.insert(readBinding(data).val[0]);
    }
  }
  for (const auto& [slot, record] : emptyBindings_.entries()) {
    if (!linked.count(slot)) return slot;
  }
  return std::nullopt;
}

bool AdvancedKeyModel::onMenuModeSelected(int index) {
  // Must come before setSelectionLimit, as it sets the limit back to 0.
  clearSelectedKey();
  const std::optional<int> slot = freeSlot();
  if (!slot) {
    log(QStringLiteral("no empty adv key binding"));
    emit changed();
    return false;
  }
  log("empty adv key binding " + n(*slot));
  if (index == static_cast<int>(AdvancedKeyMenuKind::dks)) log("Init AdvKeyDKSEntry with emptyAdvIndex " + n(*slot));
  for (const auto& [s, record] : emptyBindings_.entries()) {
    if (s == *slot) entryBinding_ = record;
  }
  entrySlot_ = slot;
  editing_.reset();
  side_ = Side::entry;
  main_ = Main::menu;
  menuSelected_ = index;
  // An SOCD binding joins two keys and so needs two places; the other kinds start from one key.
  setSelectionLimit(index == static_cast<int>(AdvancedKeyMenuKind::socd) ? 2 : 1);
  emit changed();
  return true;
}

void AdvancedKeyModel::cancelEntry() { goMainMenu(); }

void AdvancedKeyModel::openEditor(const AdvancedKeyInfoPtr& info) {
  if (!info) return;
  clearSelectedKey();
  editing_ = info;
  main_ = Main::editor;
  side_ = Side::none;
  entrySlot_.reset();
  emit changed();
}

void AdvancedKeyModel::closeEditor(const AdvancedKeyInfoPtr& keep) {
  // Held in a local because goMainMenu resets editing_. `keep` only decides between saving and
  // removing; the binding acted on is the one being edited.
  const AdvancedKeyInfoPtr info = editing_;
  if (info) {
    if (keep) {
      onAdvKeyInfoUpdated(info);
    } else {
      onAdvKeyInfoRemoved(info);
    }
  }
  goMainMenu();
}

void AdvancedKeyModel::removeFromList(const AdvancedKeyInfoPtr& info) {
  onAdvKeyInfoRemoved(info);
  goMainMenu();
}

void AdvancedKeyModel::onAdvInfoSelected(const AdvancedKeyInfoPtr& info) {
  try {
    // A host that fails to switch the device's layer does not stop the editor from opening.
    host_.setDeviceFnLayer(info->fnLayer);
  } catch (const std::exception&) {
  }
  // The keyboard under the editor shows the binding's layer at once, not at the next redraw.
  onFnChanged(info->fnLayer);
  openEditor(info);
}

// ---- Keyboard events ----------------------------------------------------------------------------

void AdvancedKeyModel::onFnChanged(int layer) {
  // The panels do not depend on the layer shown: an open editor keeps what the user did in it.
  if (layer == fnLayer_) return;
  fnLayer_ = layer;
  // The cells are redrawn before the signal, so its listeners find the labels of the new layer.
  updateBindedKeyOverlay();
  emit layerChanged(layer);
}

void AdvancedKeyModel::followDeviceLayer() {
  // An entry reads its source keys from the layer shown, so the layer must not move under a
  // half-made choice.
  if (side_ == Side::entry) return;
  int layer = 0;
  try {
    layer = activeFnLayer(host_);
  } catch (const std::exception&) {
    return;
  }
  // Only a change on the device counts. If the user picks layer 2 here while the device stays on
  // 0, the view remains on 2 until the device reports another layer.
  if (deviceLayerSeen_ == layer) return;
  deviceLayerSeen_ = layer;
  if (layer != fnLayer_) onFnChanged(layer);
}

AdvancedKeyInfoPtr AdvancedKeyModel::bindingOf(int key) const {
  for (const AdvancedKeyInfoPtr& info : advKeyInfos_) {
    if (info->fnLayer != fnLayer_) continue;
    if (info->srcKeyId == key) return info;
    // An SOCD binding is found from either of its two keys.
    if (const auto* socd = dynamic_cast<const SOCD*>(info.get()); socd && socd->pairKeyId == key) return info;
  }
  return nullptr;
}

void AdvancedKeyModel::onKeyTapped(const KeyLayoutPtr& cell) {
  if (!cell) return;
  if (AdvancedKeyInfoPtr info = bindingOf(static_cast<int>(cell->value))) openEditor(info);
}

void AdvancedKeyModel::onKeySelected(const std::vector<KeyLayoutPtr>& cells) {
  QString labels, flags;
  for (const KeyLayoutPtr& c : cells) {
    labels += c->label + " ";
    flags += QStringLiteral("true ");
  }
  log("onKeySelected " + labels.trimmed() + " " + flags.trimmed());
  if (hoveredKey_) {
    removeMarks(*hoveredKey_);
    // The mark under the pointer changes at once: a key just picked now offers removal, one just
    // dropped offers adding.
    const bool chosen = std::find(cells.begin(), cells.end(), hoveredKey_) != cells.end();
    hoveredKey_->overlays.push_back(std::make_shared<SelectMarkOverlay>(chosen));
    redrawCell(hoveredKey_);
  }
  if (side_ != Side::entry || !selectedKeys_.value()) return;
  SelectedPlaces& places = *selectedKeys_.value();
  for (KeyLayoutPtr& place : places) {
    // A key that is no longer selected frees its place; the others keep theirs, so the order of
    // the places does not shift.
    if (place && std::find(cells.begin(), cells.end(), place) == cells.end()) place.reset();
  }
  std::vector<KeyLayoutPtr> refused;
  for (const KeyLayoutPtr& c : cells) {
    if (std::find(places.begin(), places.end(), c) != places.end()) continue;
    // A key that already links to an advanced key on this layer is never a new binding's source.
    const std::optional<KeyData> data = layerData(static_cast<int>(c->value));
    if (!data || data->keyMode() == kAdvancedKeyMode) {
      refused.push_back(c);
      continue;
    }
    auto empty = std::find(places.begin(), places.end(), nullptr);
    if (empty != places.end()) *empty = c;
  }
  // A refused key leaves the view's selection too, or it would hold the place the next key needs.
  if (!refused.empty()) {
    // Deferred to the event loop, so deselect does not call back into the view while it is still
    // reporting this selection. The entry may have ended by then, hence the checks are made again
    // when it runs.
    QTimer::singleShot(0, this, [this, refused] {
      if (side_ != Side::entry || !selection || !deselect) return;
      const std::vector<KeyLayoutPtr> now = selection();
      for (const KeyLayoutPtr& c : refused)
        if (std::find(now.begin(), now.end(), c) != now.end()) deselect(c);
    });
  }
  QString shown;
  for (const KeyLayoutPtr& p : places) shown += (p ? p->label : QStringLiteral("null")) + " ";
  log("selectedKey " + shown.trimmed());
  selectedKeys_.notify();
  if (!places.empty() && std::none_of(places.begin(), places.end(), [](const KeyLayoutPtr& p) { return !p; }))
    completeEntry();
}

void AdvancedKeyModel::onKeyHovering(const KeyLayoutPtr& cell) {
  if (hoveredKey_ && hoveredKey_->selectable) {
    removeMarks(*hoveredKey_);
    redrawCell(hoveredKey_);
  }
  if (!cell || !cell->selectable) return;
  const std::vector<KeyLayoutPtr> now = selection ? selection() : std::vector<KeyLayoutPtr>{};
  if (std::find(now.begin(), now.end(), cell) != now.end()) {
    cell->overlays.push_back(std::make_shared<SelectMarkOverlay>(true));
  } else if (static_cast<int>(now.size()) < selectionMax_) {
    cell->overlays.push_back(std::make_shared<SelectMarkOverlay>(false));
  }
  hoveredKey_ = cell;
  redrawCell(cell);
}

// The view draws a cell's marks anew when its holder tells of a change.
void AdvancedKeyModel::redrawCell(const KeyLayoutPtr& cell) {
  if (keyCells_) notifyHolderOf(*keyCells_, cell);
}

void AdvancedKeyModel::rotate() {
  if (!keyCells_) return;
  rotateAllkeys(*keyCells_, usbMarks_);
  // Counts 0 to 3 and wraps, so a fourth turn returns to 0. The host keeps the count for the next
  // page's first load.
  host_.setKeyboardQuarterTurns((host_.keyboardQuarterTurns() + 1) % 4);
  emit cellsChanged();
}

// ---- The entry's completion and the three write sequences ---------------------------------------

void AdvancedKeyModel::completeEntry() {
  if (side_ != Side::entry || !entrySlot_ || !entryBinding_ || !selectedKeys_.value()) return;
  // Copies are taken here, because creating the binding and clearing the selection change the
  // members they come from.
  const SelectedPlaces places = *selectedKeys_.value();
  const int slot = *entrySlot_;
  const AdvancedKeyBinding binding = *entryBinding_;
  const int k = static_cast<int>(places[0]->value);
  const std::optional<KeyData> source = layerData(k);
  if (!source) return;
  AdvancedKeyInfoPtr info;
  switch (static_cast<AdvancedKeyMenuKind>(menuSelected_)) {
    case AdvancedKeyMenuKind::dks: {
      std::optional<std::uint8_t> stroke;
      if (static_cast<std::size_t>(k) < analogKeyInfos_.size()) stroke = analogKeyInfos_[std::size_t(k)].stroke();
      log("Selected Key: " + n(k) + " " + places[0]->label + " to complete DKS advIndex " + n(slot));
      info = DynamicKeystroke::create(binding, slot, {0, 0, 0, 0}, {*source}, fnLayer_,
                                      stroke.value_or(kDefaultStroke) * kDepthStep, k);
      log("onComplete dks advIndex " + n(slot));
      break;
    }
    case AdvancedKeyMenuKind::mt: info = ModTap::create(binding, slot, fnLayer_, k, *source); break;
    case AdvancedKeyMenuKind::tk: info = ToggleKey::create(binding, slot, fnLayer_, k, *source); break;
    case AdvancedKeyMenuKind::socd: {
      const int other = static_cast<int>(places[1]->value);
      // The higher key number goes first, whatever the order of picking: 12 then 30 gives the same
      // binding as 30 then 12.
      info = SOCD::create(binding, slot, std::max(k, other), fnLayer_, std::min(k, other));
      break;
    }
  }
  if (!info) return;
  onAdvKeyInfoCreated(info);
  clearSelectedKey();
  openEditor(info);
}

void AdvancedKeyModel::onAdvKeyInfoCreated(const AdvancedKeyInfoPtr& info) {
  log("onAdvKeyInfoCreated advInfo hashcode " + n(reinterpret_cast<std::uintptr_t>(info.get())) + " srcKeyId " +
      n(info->srcKeyId) + " advIndex " + n(info->advIndex));
  // The slot leaves the free ones at once, before the device has answered, so the next entry
  // cannot be given it.
  emptyBindings_.take(info->advIndex);
  advKeyInfos_.push_back(info);
  // What the key holds from now on: for slot 5 the advanced-key mode with the values 5, 0, 0, 0.
  const Binding link{kAdvancedKeyMode, {static_cast<std::uint8_t>(info->advIndex), 0, 0, 0}};
  const std::optional<KeyData> source = layerData(info->srcKeyId);
  if (!source) return;
  log("copy src key value " + valueBytes(*source));
  // The key's former value moves into the record before the link replaces it. It has to be a
  // clone, or writeBinding on the next line would change the copy too.
  info->binding.keyData(0, source->deepClone());
  writeBinding(*source, link);
  if (const auto* socd = dynamic_cast<const SOCD*>(info.get())) {
    if (const std::optional<KeyData> pair = layerData(socd->pairKeyId)) {
      info->binding.keyData(1, pair->deepClone());
      log("copy pair key value " + valueBytes(*pair));
      writeBinding(*pair, link);
      sendKey(socd->pairKeyId);
    }
  }
  sendKey(info->srcKeyId);
  // Sent last, after the links of the pair key and the source key.
  sendSlot(info->advIndex, info->binding);
  then([this] {
    host_.configChanged();
    updateBindedKeyOverlay();
  });
}

void AdvancedKeyModel::onAdvKeyInfoUpdated(const AdvancedKeyInfoPtr& info) {
  if (info->kind() != AdvancedKeyKind::socd && keyCells_) {
    for (const KeyCellPtr& holder : *keyCells_) {
      if (!holder->value() || !*holder->value() || (*holder->value())->value != info->srcKeyId) continue;
      // The source key shows its first action, so the label follows what the editor has just
      // changed. An SOCD binding leaves its keys' labels alone.
      if (const auto first = info->binding.keyData(0))
        (*holder->value())->label = KeyNames::buildKeyName(textsOf(this), *first, nameContext());
      holder->notify();
    }
  }
  // The record alone is sent, as the key's link to the slot has not changed.
  sendSlot(info->advIndex, info->binding);
  then([this] { host_.configChanged(); });
}

void AdvancedKeyModel::onAdvKeyInfoRemoved(const AdvancedKeyInfoPtr& info) {
  // Gives the slot and its record back for a later entry. The slot itself is not sent; only the
  // keys that linked to it are.
  emptyBindings_.put(info->advIndex, info->binding);
  std::erase(advKeyInfos_, info);
  // Must run before sendKey, which copies the key as it stands at the moment of the call.
  AdvancedKey::removeBinding(*info, keyInfos_);
  if (const auto* socd = dynamic_cast<const SOCD*>(info.get())) sendKey(socd->pairKeyId);
  sendKey(info->srcKeyId);
  then([this] {
    host_.configChanged();
    updateBindedKeyOverlay();
  });
}

void AdvancedKeyModel::sendKey(int key) {
  if (key < 0 || static_cast<std::size_t>(key) >= keyInfos_.size()) return;
  // The copy is made now rather than when the write's turn comes, so later edits do not slip into
  // an earlier write.
  const KeyInfo copy = keyInfos_[static_cast<std::size_t>(key)].deepClone();
  const QuvoDevice device = device_;
  writes_.push_back({[device, key, copy](std::function<void()> next) {
                       device.setKeyInfo(static_cast<std::uint8_t>(key), copy)
                           .then([next](const Future<std::optional<KeyInfo>>&) { next(); });
                     },
                     {}});
  sendNext();
}

void AdvancedKeyModel::sendSlot(int slot, const AdvancedKeyBinding& record) {
  const AdvancedKeyBinding copy = record.deepClone();
  const QuvoDevice device = device_;
  writes_.push_back({[device, slot, copy](std::function<void()> next) {
                       device.setAdvancedKey(static_cast<std::uint8_t>(slot), copy)
                           .then([next](const Future<std::optional<AdvancedKeyBinding>>&) { next(); });
                     },
                     {}});
  sendNext();
}

void AdvancedKeyModel::then(std::function<void()> after) {
  // An entry without a call waits its turn like a write, so it runs after the answers to all
  // earlier ones. With nothing queued or under way it runs at once, inside this call.
  writes_.push_back({{}, std::move(after)});
  sendNext();
}

// The writes go one at a time, in the order they were asked for; their answers are not examined.
void AdvancedKeyModel::sendNext() {
  while (!sending_ && !writes_.empty()) {
    Write next = std::move(writes_.front());
    // Taken off the queue before it runs, because a callback may queue more and enter sendNext
    // again; the same entry must not be found twice.
    writes_.pop_front();
    if (!next.call) {
      if (next.after && !disposed_) next.after();
      continue;
    }
    // Set before the call, so nothing else is sent until the answer clears it and calls sendNext
    // for the next write.
    sending_ = true;
    QPointer<AdvancedKeyModel> alive(this);
    next.call([alive] {
      if (!alive) return;
      alive->sending_ = false;
      ++alive->writesDone_;
      alive->sendNext();
    });
  }
}

}  // namespace quvo::app
