/*
 * Reads a device's keyboard data in a chain of asynchronous calls and writes changed key records
 * back one at a time. load() gives each load a completer; run() fetches script names, device info
 * and key records in turn, afterKeys() builds or keeps the cells and fetches the advanced keys,
 * and finish() announces the result. The completer held in completer_ marks the current load, and
 * a load that no longer owns it stops at its next check. writeBack() edits the records and links
 * locally first, then sendNext() drains a queue that runs independently of the loads.
 */
#include "widgets/configuration/key/key_config_model.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

#include "widgets/configuration/key/script_names.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

// One-shot gate that marks the end of a load. The flag is set and the list moved out before the
// waiters run, so a waiter meets a settled state, and a second signal() does nothing.
struct KeyConfigModel::Completer {
  bool done = false;
  std::vector<std::function<void()>> waiters;
  void signal() {
    if (done) return;
    done = true;
    auto list = std::move(waiters);
    for (auto& w : list) w();
  }
};

KeyConfigModel::KeyConfigModel(QuvoDevice device, KeyPageHost& host, QObject* parent)
    : QObject(parent), device_(device), host_(host) {}

KeyConfigModel::~KeyConfigModel() { dispose(); }

QString KeyConfigModel::noKeysMessage() {
  return QStringLiteral("This device has no key layout yet. Please set up its keys with the maker's configuration software first.");
}

bool KeyConfigModel::loading() const { return completer_ && !completer_->done; }

void KeyConfigModel::dispose() {
  disposed_ = true;
  if (completer_) completer_->signal();
}

// Replacing completer_ makes a running load stale; its next check signals and so starts this one.
// If A is unanswered when B and C are called, B waits on A and C on B: A stops and starts B, B
// fails its first check and signals, and C goes on to read the device.
void KeyConfigModel::load() {
  const CompleterPtr previous = completer_;
  const CompleterPtr mine = std::make_shared<Completer>();
  completer_ = mine;
  QPointer<KeyConfigModel> alive(this);
  auto start = [alive, mine] {
    if (alive) alive->run(mine);
  };
  if (previous && !previous->done) {
    previous->waiters.push_back(start);
  } else {
    start();
  }
}

// A stale load is signalled here, so callers need only return on false. Without that signal the
// load queued behind it would not start.
bool KeyConfigModel::check(const CompleterPtr& mine) {
  if (disposed_ || completer_ != mine) {
    mine->signal();
    return false;
  }
  return true;
}

void KeyConfigModel::finish(const CompleterPtr& mine) {
  // The page is notified before the signal, so it draws this load's data before a waiting load can
  // begin replacing it.
  ++loadsFinished_;
  emit changed();
  mine->signal();
}

// Runs `next` with the call's value once it is answered and the load is still current; a failed
// call ends the load (what the page had stays) and releases the next one.
template <class T, class Next>
void KeyConfigModel::step(const CompleterPtr& mine, const Future<T>& call, Next next) {
  QPointer<KeyConfigModel> alive(this);
  call.then([alive, mine, next](const Future<T>& done) {
    if (!alive) {
      mine->signal();
      return;
    }
    // The try covers next as well as result(), so a std::exception thrown while a value is handled
    // also releases the waiting load.
    try {
      const T& value = done.result();
      if (!alive->check(mine)) return;
      next(value);
    } catch (const std::exception& e) {
      qWarning().noquote() << "Key page load stopped:" << e.what();
      mine->signal();
    }
  });
}

void KeyConfigModel::run(const CompleterPtr& mine) {
  if (!check(mine)) return;
  // The plain this in these callbacks relies on step(), which tests its QPointer before it calls
  // next.
  auto readInfo = [this, mine] {
    step(mine, device_.getDeviceInfo(), [this, mine](const std::optional<DeviceInfo>& info) {
      usbMarks_ = usbMarksOf(info);
      step(mine, device_.getKeyInfos(), [this, mine](const std::vector<KeyInfo>& keys) {
        keyInfos_ = keys;
        afterKeys(mine);
      });
    });
  };
  // A successful read stores at least an empty list, so later loads skip this call. A failed read
  // ends the load with scriptNames_ unset, and the next load tries again.
  if (listsScriptNames(host_) && !scriptNames_) {
    step(mine, readScriptNames(device_, true), [this, readInfo](const std::optional<QStringList>& names) {
      scriptNames_ = names.value_or(QStringList{});
      readInfo();
    });
  } else {
    readInfo();
  }
}

void KeyConfigModel::afterKeys(const CompleterPtr& mine) {
  try {
    if (keyInfos_.empty()) {
      host_.setFnLayerCount(0);
      noKeys_ = true;
      if (!keyCells_) {
        auto cell = std::make_shared<KeyLayout>();
        cell->size = QPointF(56, 56);
        cell->label = noKeysMessage();
        keyCells_ = makeKeyCells({cell});
      }
      if (check(mine)) finish(mine);
      return;
    }
    noKeys_ = false;
    // The first key's layer list gives the layer count for the whole keyboard; a missing list
    // counts as 0.
    host_.setFnLayerCount(static_cast<int>(keyInfos_[0].keyFn().value_or(std::vector<KeyData>{}).size()));
    if (!keyCells_) {
      KeyCells cells = makeKeyCells(KeyLayoutsBuilder::fromKeyInfos(keyInfos_));
      // New cells start unturned while the host remembers the turns made so far, so a stored 3
      // turns cells and marks three times.
      for (int i = 0; i < host_.keyboardQuarterTurns(); ++i) rotateAllkeys(cells, usbMarks_);
      keyCells_ = std::move(cells);
    } else {
      // Kept cells were turned by an earlier load; the marks read now turn with them.
      for (int i = 0; i < host_.keyboardQuarterTurns(); ++i) {
        KeyCells none;
        rotateAllkeys(none, usbMarks_);
      }
    }
  } catch (const std::exception& e) {
    qWarning().noquote() << "Key page load stopped:" << e.what();
    mine->signal();
    return;
  }
  if (!check(mine)) return;
  step(mine, device_.getAdvancedKeys(), [this, mine](const std::vector<AdvancedKeyBinding>& records) {
    // Record i fills slot i. Clearing first keeps slots that were freed or filled since the last
    // load from surviving into this one.
    freeAdvancedKeys_.clear();
    for (std::size_t i = 0; i < records.size(); ++i) freeAdvancedKeys_.put(static_cast<int>(i), records[i]);
    advancedKeyInfos_ = AdvancedKey::getAllBindings(
        keyInfos_, freeAdvancedKeys_, std::vector<std::optional<int>>(keyInfos_.size(), 80));
    updateKeyLabels();
    if (check(mine)) finish(mine);
  });
}

void KeyConfigModel::updateKeyLabels() {
  if (!keyCells_ || keyInfos_.empty()) return;
  KeyNameContext names{scriptNames_.value_or(QStringList{}), host_.profileCount()};
  if (!scriptNames_) names.scriptNames = QStringList{};
  // A failure here is logged and goes no further, so afterKeys() still finishes its load and
  // writeBack() still sends its keys.
  try {
    KeyboardUtility::setKeylayoutInfos(advancedKeyInfos_, fnLayer_, keyInfos_, *keyCells_, textsOf(this),
                                       KeyboardTheme::current(), names);
  } catch (const std::exception& e) {
    qWarning().noquote() << "Key labels not updated:" << e.what();
  }
}

void KeyConfigModel::setFnLayer(int layer) {
  fnLayer_ = layer;
  updateKeyLabels();
}

std::vector<std::pair<int, KeyData>> KeyConfigModel::selectedBindings(const std::vector<KeyLayoutPtr>& cells) const {
  std::vector<std::pair<int, KeyData>> out;
  for (const KeyLayoutPtr& cell : cells) {
    // The unsigned cast turns a negative value into a huge index, so the one comparison skips both
    // ends of the range.
    const auto index = static_cast<std::size_t>(cell->value);
    if (index >= keyInfos_.size()) continue;
    const auto layers = keyInfos_[index].keyFn();
    // setFnLayer() accepts any number, so the range is tested here: a key with 2 layers is skipped
    // when fnLayer_ is 2.
    if (!layers || static_cast<std::size_t>(fnLayer_) >= layers->size()) continue;
    out.emplace_back(static_cast<int>(cell->value), (*layers)[static_cast<std::size_t>(fnLayer_)]);
  }
  return out;
}

void KeyConfigModel::writeBack(const std::vector<std::pair<int, KeyData>>& keys) {
  for (const auto& [index, data] : keys) {
    if (index < 0 || static_cast<std::size_t>(index) >= keyInfos_.size()) continue;
    // The key's first link, on whichever layer it lies: the new binding replaces what the key
    // did, and a link kept on another layer would leave the device an advanced key the user
    // bound over.
    auto link = std::find_if(advancedKeyInfos_.begin(), advancedKeyInfos_.end(), [&](const AdvancedKeyInfoPtr& info) {
      if (info->srcKeyId == index) return true;
      const auto* socd = dynamic_cast<const SOCD*>(info.get());
      return socd && socd->pairKeyId == index;
    });
    if (link != advancedKeyInfos_.end()) {
      // The pointer is copied before the erase, which invalidates the iterator; the link is still
      // needed below to free its slot and restore its keys.
      const AdvancedKeyInfoPtr info = *link;
      advancedKeyInfos_.erase(link);
      freeAdvancedKeys_.put(info->advIndex, info->binding);
      // The new binding is read before removeBinding() can overwrite it through the same record. A
      // key without a binding leaves this empty, and what the restore wrote then stays.
      std::optional<Binding> chosen;
      try {
        chosen = readBinding(data);
      } catch (const BindingAbsentError&) {
      }
      const std::vector<int> restored = AdvancedKey::removeBinding(*info, keyInfos_);
      // The restore also reaches this key: the user's new binding stays.
      if (chosen) writeBinding(data, *chosen);
      // Partners are queued ahead of the key itself. If the restore reports keys 5 and 9 while 9
      // is being edited, 5 is queued here and 9 once, after the loop.
      for (int other : restored) {
        if (other != index && other >= 0 && static_cast<std::size_t>(other) < keyInfos_.size())
          sends_.emplace_back(other, keyInfos_[static_cast<std::size_t>(other)].deepClone());
      }
    }
    host_.configChanged();
    sends_.emplace_back(index, keyInfos_[static_cast<std::size_t>(index)].deepClone());
  }
  updateKeyLabels();
  sendNext();
}

// One key record at a time, each awaited.
void KeyConfigModel::sendNext() {
  // sending_ admits one call at a time; keys queued meanwhile are picked up when the answer
  // arrives.
  if (sending_ || sends_.empty()) return;
  sending_ = true;
  // The entry is copied out because erasing the front element would leave a reference to it
  // dangling.
  auto [index, record] = sends_.front();
  sends_.erase(sends_.begin());
  QPointer<KeyConfigModel> alive(this);
  device_.setKeyInfo(static_cast<std::uint8_t>(index), record).then([alive](const Future<std::optional<KeyInfo>>& done) {
    if (!alive) return;
    bool confirmed = false;
    try {
      confirmed = done.result().has_value();
    } catch (const std::exception&) {
    }
    // A refused record keeps the local change and the mark.
    qDebug().noquote() << (confirmed ? "Key data updated" : "Failed to update key data");
    ++(confirmed ? alive->writesConfirmed_ : alive->writesFailed_);
    // The flag must drop before the next call, which would otherwise return at once. This happens
    // after a refusal or an exception too, so one bad record does not hold up the rest.
    alive->sending_ = false;
    alive->sendNext();
  });
}

void KeyConfigModel::rotate() {
  if (!keyCells_) return;
  // Cells and marks turn together, and the stored count lets a later load repeat the turns on data
  // it reads afresh. The count wraps from 3 to 0, a full circle.
  rotateAllkeys(*keyCells_, usbMarks_);
  host_.setKeyboardQuarterTurns((host_.keyboardQuarterTurns() + 1) % 4);
}

}  // namespace quvo::app
