/*
 * Loads a device's gamepad record and its keys, keeps the chosen controller type and options
 * beside that record, and writes changes back. reload() fetches the record and then starts
 * reloadBindingEditor(), which builds the key cells; updateBindingLabelsAndTargets() puts the
 * record's bindings on them after a load or an accepted write. Type and option changes pass
 * through applyImmediate(), one save at a time, while key bindings go through sendBinding(). An
 * answer from the device replaces the record held here, and later edits start from it.
 */
#include "widgets/configuration/gamepad/gamepad_config_model.h"

#include <QPainter>
#include <QPointer>

#include "utilitys/keys/gamepad_keys.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

namespace {

// Two digits with a leading zero, so 10 gives 0a.
QString hex2(std::uint8_t b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')); }

const QString kNoAnswer = QStringLiteral("no answer from device");

// The record a device took: what it answered, or the record sent when it answered with nothing.
GamePadCfg takenRecord(const GamePadCfg& answer, const GamePadCfg& sent) {
  return answer.intoVec().isEmpty() ? sent : answer;
}

}  // namespace

// Outlines the cell under the pointer as a drop target while a drag is going on. The drag state is
// the model's own dragging_, handed over when the overlay is made, so the overlays need not be
// rebuilt when a drag starts or ends.
void GamepadKeyDropTargetOverlay::paint(QPainter& painter, const QRectF& cell, const KeyboardTheme& theme,
                                        const KeyCapColors&) const {
  if (!dragging_.value().value_or(false) || !hovered) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(theme.primary, 2));
  painter.setBrush(Qt::NoBrush);
  // A pen 2 wide reaches 1 to each side of its path, so the inset of 1 keeps the outline within
  // the cell: a 50 wide cell gets a 48 wide path.
  painter.drawRoundedRect(cell.adjusted(1, 1, -1, -1), 6, 6);
  painter.restore();
}

GamepadConfigModel::GamepadConfigModel(QuvoDevice device, KeyPageHost& host, QObject* parent)
    : QObject(parent), device_(device), host_(host) {}

GamepadConfigModel::~GamepadConfigModel() { dispose(); }

// May come before destruction. Answers still on their way then find the object alive, so the load,
// save and binding callbacks check this flag besides their QPointer.
void GamepadConfigModel::dispose() { disposed_ = true; }

QString GamepadConfigModel::l10nOr(const QString& fallback,
                                   const std::function<QString(const l10n::AppL10n&)>& text) const {
  // After disposal the translated texts are no longer looked up, and the English fallback is used.
  if (disposed_) return fallback;
  return text(textsOf(this));
}

void GamepadConfigModel::message(const QString& text) {
  if (showMessage) showMessage(text);
}

// Goes by the record and not by controllerType_, which already holds the new choice while its save
// is still out.
bool GamepadConfigModel::isClassic() const { return gamepadIsClassic(cfg_ ? cfg_->type_() : std::nullopt); }

// The inverse of the split in reload(): options 0 and 2 on give 1 + 4 = 5, and 5 is read back as
// on, off, on.
std::uint8_t GamepadConfigModel::optionByte() const {
  return static_cast<std::uint8_t>((options_[0] ? 1 : 0) | (options_[1] ? 2 : 0) | (options_[2] ? 4 : 0));
}

// ---- Loading ------------------------------------------------------------------------------------

void GamepadConfigModel::reload() {
  if (disposed_) return;
  // One load runs at a time. Further requests are counted, and finishLoad() starts them one after
  // another.
  if (loadRunning_) {
    ++loadsQueued_;
    return;
  }
  loadRunning_ = true;
  loading_ = true;
  error_.reset();
  emit changed();
  QPointer<GamepadConfigModel> alive(this);
  device_.getGamepadCfg().then([alive](const auto& done) {
    if (!alive) return;
    // Still ends the load, so that loadRunning_ is cleared; finishLoad() starts no queued load
    // once disposed.
    if (alive->disposed_) return alive->finishLoad();
    try {
      const std::optional<GamePadCfg> record = done.result();
      if (!record) {
        alive->cfg_.reset();
        alive->error_ = alive->l10nOr("Failed to load gamepad configuration (device returned null).",
                                      [](const l10n::AppL10n& t) { return t.gamepad_error_load_cfg_null(); });
      } else {
        alive->cfg_ = record;
        const int type = record->type_().value_or(0);
        // A missing type counts as 0 and gives off, 2 gives xbox, and other values such as 1 or 3
        // give classic.
        alive->controllerType_ = type == 0   ? GamepadControllerType::off
                                 : type == 2 ? GamepadControllerType::xbox
                                             : GamepadControllerType::classic;
        const int option = record->option().value_or(0);
        for (int bit = 0; bit < 3; ++bit) alive->options_[std::size_t(bit)] = (option >> bit) & 1;
        alive->loading_ = false;
        // Runs on its own with bindingLoading_ and bindingError_. finishLoad() below does not wait
        // for the keys, so the type and options can be shown before the keyboard is there.
        alive->reloadBindingEditor();
      }
    } catch (const std::exception& e) {
      alive->cfg_.reset();
      const QString what = QString::fromUtf8(e.what());
      alive->error_ = alive->l10nOr("Failed to load gamepad configuration: " + what,
                                    [&](const l10n::AppL10n& t) { return t.gamepad_error_load_cfg(what); });
    }
    alive->finishLoad();
  });
}

void GamepadConfigModel::finishLoad() {
  loading_ = false;
  // Must be cleared before reload() is called below, or that call would take the load for a
  // running one and merely queue itself again.
  loadRunning_ = false;
  ++loadsFinished_;
  emit changed();
  if (loadsQueued_ > 0 && !disposed_) {
    --loadsQueued_;
    reload();
  }
}

void GamepadConfigModel::reloadBindingEditor() {
  if (disposed_) return;
  bindingLoading_ = true;
  bindingError_.reset();
  QPointer<GamepadConfigModel> alive(this);
  // Uses alive unchecked, so callers have to test it first, as both callbacks below do.
  auto fail = [alive](const QString& what) {
    alive->bindingError_ = alive->l10nOr("Failed to load keyboard layout: " + what,
                                         [&](const l10n::AppL10n& t) { return t.gamepad_error_load_keyboard_layout(what); });
    alive->bindingLoading_ = false;
    emit alive->changed();
  };
  device_.getDeviceInfo().then([alive, fail](const Future<std::optional<DeviceInfo>>& infoDone) {
    if (!alive || alive->disposed_) return;
    std::optional<DeviceInfo> info;
    try {
      info = infoDone.result();
    } catch (const std::exception& e) {
      return fail(QString::fromUtf8(e.what()));
    }
    alive->device_.getKeyInfos().then([alive, fail, info](const Future<std::vector<KeyInfo>>& keysDone) {
      if (!alive || alive->disposed_) return;
      try {
        const std::vector<KeyInfo> keys = keysDone.result();
        if (keys.empty()) {
          alive->keyCells_.reset();
          alive->bindingLoading_ = false;
          // A device without keys is reported as an error, and the old cells are dropped so that
          // no earlier keyboard stays on show.
          alive->bindingError_ = alive->l10nOr("No keys found on device.",
                                               [](const l10n::AppL10n& t) { return t.gamepad_error_no_keys_found(); });
          emit alive->cellsChanged();
          emit alive->changed();
          return;
        }
        KeyCells cells = makeKeyCells(KeyLayoutsBuilder::fromKeyInfos(keys));
        alive->usbMarks_ = usbMarksOf(info);
        // Cells and USB marks are turned together, a quarter at a time: 3 quarter turns make three
        // passes. Both were made afresh just above, so turns do not add up over reloads.
        for (int i = 0; i < alive->host_.keyboardQuarterTurns(); ++i) rotateAllkeys(cells, alive->usbMarks_);
        alive->keyCells_ = std::move(cells);
        alive->bindingLoading_ = false;
        // Comes before cellsChanged(), so whoever takes the new cells finds labels and drop
        // targets already on them.
        alive->updateBindingLabelsAndTargets();
        emit alive->cellsChanged();
        emit alive->changed();
      } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
      }
    });
  });
}

void GamepadConfigModel::updateBindingLabelsAndTargets() {
  // Needs both the record and the cells. A save can be answered before the keys have arrived; the
  // labels are then set when the cells are ready.
  if (!cfg_ || !keyCells_) return;
  KeyboardUtility::setGamepadKey(*cfg_, *keyCells_, KeyboardTheme::current());
  for (const KeyCellPtr& holder : *keyCells_) {
    if (!holder->value() || !*holder->value()) continue;
    KeyLayout& cell = **holder->value();
    // This runs again after each accepted write, so the earlier drop target is removed first and a
    // cell keeps a single one. Overlays of other kinds stay.
    std::erase_if(cell.overlays, [](const KeyOverlayPtr& o) { return dynamic_cast<GamepadKeyDropTargetOverlay*>(o.get()); });
    cell.overlays.push_back(std::make_shared<GamepadKeyDropTargetOverlay>(static_cast<int>(cell.value), dragging_));
    holder->notify();
  }
}

// ---- Saving type and options --------------------------------------------------------------------

void GamepadConfigModel::setControllerType(GamepadControllerType type) {
  controllerType_ = type;
  // A change of type asks for a reboot once the device has taken it; a change of option does not.
  applyImmediate(true);
}

void GamepadConfigModel::setOption(int bit, bool on) {
  if (bit < 0 || bit > 2) return;
  options_[std::size_t(bit)] = on;
  applyImmediate(false);
}

void GamepadConfigModel::applyImmediate(bool rebootAfter) {
  if (!cfg_ || disposed_) return;
  if (saveRunning_) {
    // Just the reboot flag is queued. Type and options are read when a save starts, so if classic
    // is being saved and the user picks xbox and then off, both queued saves send off.
    savesQueued_.push_back(rebootAfter);
    return;
  }
  saveRunning_ = true;
  // The type and option are set on a copy, so a save that throws leaves the record as it was.
  const GamePadCfg copy = cfg_->deepClone();
  copy.type_(static_cast<std::uint8_t>(controllerType_));
  copy.option(optionByte());
  QPointer<GamepadConfigModel> alive(this);
  device_.setGamepadCfg(copy.deepClone()).then([alive, copy, rebootAfter](const auto& done) {
    if (!alive) return;
    // Called ahead of the disposed check, so the change is marked even when the page was given up
    // while the save was out.
    alive->host_.configChanged();
    if (alive->disposed_) return alive->finishSave();
    try {
      const std::optional<GamePadCfg> answer = done.result();
      // Without an answer, or with an empty one, the sent copy becomes the record. Only the
      // missing answer is reported as an error, and needsReboot_ is then not set.
      alive->cfg_ = answer ? takenRecord(*answer, copy) : copy;
      if (!answer) {
        // Kept for the next save; the user learns that the device did not take it.
        alive->error_ = alive->l10nOr("Failed to save gamepad configuration: " + kNoAnswer,
                                      [](const l10n::AppL10n& t) { return t.gamepad_error_save_cfg(kNoAnswer); });
      } else if (rebootAfter) {
        alive->needsReboot_ = true;
      }
      alive->updateBindingLabelsAndTargets();
    } catch (const std::exception& e) {
      const QString what = QString::fromUtf8(e.what());
      alive->error_ = alive->l10nOr("Failed to save gamepad configuration: " + what,
                                    [&](const l10n::AppL10n& t) { return t.gamepad_error_save_cfg(what); });
    }
    alive->finishSave();
  });
}

void GamepadConfigModel::finishSave() {
  // Cleared first, since applyImmediate() below would otherwise queue the save again instead of
  // sending it. Queued saves run in the order they were asked for.
  saveRunning_ = false;
  ++savesFinished_;
  emit changed();
  if (!savesQueued_.empty() && !disposed_) {
    const bool reboot = savesQueued_.front();
    savesQueued_.erase(savesQueued_.begin());
    applyImmediate(reboot);
  }
}

// Saves on the device first and reboots from the answer to that. needsReboot_ stays set if either
// step throws or the save is not confirmed, so the user can try again.
void GamepadConfigModel::rebootNow() {
  QPointer<GamepadConfigModel> alive(this);
  auto failed = [alive](const QString& what) {
    alive->message(alive->l10nOr("Failed to reboot: " + what, [&](const l10n::AppL10n& t) { return t.gamepad_error_reboot(what); }));
    emit alive->changed();
  };
  device_.saveAll().then([alive, failed](const Future<bool>& saved) {
    if (!alive) return;
    bool ok = false;
    try {
      ok = saved.result();
    } catch (const std::exception& e) {
      return failed(QString::fromUtf8(e.what()));
    }
    // Rebooting without a confirmed save would lose the change.
    if (!ok) return failed(QStringLiteral("save failed"));
    alive->device_.reboot().then([alive, failed](const Future<bool>& rebooted) {
      if (!alive) return;
      try {
        (void)rebooted.result();
      } catch (const std::exception& e) {
        return failed(QString::fromUtf8(e.what()));
      }
      alive->needsReboot_ = false;
      emit alive->changed();
    });
  });
}

// ---- Bindings -----------------------------------------------------------------------------------

void GamepadConfigModel::handleGamepadKeyDrop(int key, const KeyLayout& cell) {
  if (cell.type != kGamepadCellType || !cfg_) return;
  if (controllerType_ == GamepadControllerType::off) {
    message(l10nOr("Gamepad is OFF. Please enable a controller type first.",
                   [](const l10n::AppL10n& t) { return t.gamepad_snackbar_off_enable_first(); }));
    return;
  }
  const std::optional<QByteArray> maps = cfg_->maps();
  if (!maps) return;
  const int input = static_cast<int>(cell.value);
  if (!KeyLayout::gamepadCfgLabelForIndex(input, isClassic())) {
    message(l10nOr("Unsupported gamepad input.", [](const l10n::AppL10n& t) { return t.gamepad_snackbar_unsupported_input(); }));
    return;
  }
  // An input can have a label for this controller type and still lie beyond the record's list:
  // with 20 entries the last usable index is 19.
  if (input >= maps->size()) {
    message(l10nOr("Unsupported gamepad input index.",
                   [](const l10n::AppL10n& t) { return t.gamepad_snackbar_unsupported_input_index(); }));
    return;
  }
  for (int j = 0; j < maps->size(); ++j) {
    // A key drives one input at most, so its earlier ones are freed first: key 20 moved from input
    // 3 to input 5 leaves 3 without a key. The cast matters because char may be signed, and key
    // 200 would then read as -56 and never match.
    if (static_cast<std::uint8_t>((*maps)[j]) == key) cfg_->map(std::uint64_t(j), kGamepadNoKey);
  }
  cfg_->map(std::uint64_t(input), static_cast<std::uint8_t>(key));
  sendBinding(cfg_->deepClone(), false);
}

void GamepadConfigModel::removeGamepadKeyBinding(int key) {
  if (!cfg_) return;
  const std::optional<QByteArray> maps = cfg_->maps();
  if (!maps) return;
  bool changedAny = false;
  for (int j = 0; j < maps->size(); ++j) {
    if (static_cast<std::uint8_t>((*maps)[j]) != key) continue;
    cfg_->map(std::uint64_t(j), kGamepadNoKey);
    changedAny = true;
  }
  // One write covers all inputs freed in the loop, and a key that had no binding causes none.
  if (changedAny) sendBinding(cfg_->deepClone(), true);
}

void GamepadConfigModel::sendBinding(const GamePadCfg& copy, bool unbinding) {
  QPointer<GamepadConfigModel> alive(this);
  // A binding is part of the working configuration: without the mark a power cycle loses it.
  host_.configChanged();
  device_.setGamepadCfg(copy.deepClone()).then([alive, unbinding, copy](const auto& done) {
    if (!alive || alive->disposed_) return;
    // Counts answered writes, failed ones included, as long as the model was not disposed.
    ++alive->bindingWrites_;
    auto fail = [&](const QString& what) {
      alive->message(unbinding ? alive->l10nOr("Failed to unbind: " + what,
                                               [&](const l10n::AppL10n& t) { return t.gamepad_error_unbind(what); })
                               : alive->l10nOr("Failed to save gamepad binding: " + what,
                                               [&](const l10n::AppL10n& t) { return t.gamepad_error_save_binding(what); }));
      emit alive->changed();
    };
    try {
      const std::optional<GamePadCfg> answer = done.result();
      if (!answer) return fail(kNoAnswer);  // the page's record keeps the change
      alive->cfg_ = takenRecord(*answer, copy);
      alive->updateBindingLabelsAndTargets();
      emit alive->changed();
    } catch (const std::exception& e) {
      fail(QString::fromUtf8(e.what()));
    }
  });
}

// Gives the record as plain text, one line per part. The first may read type=2 option=5 res=null,
// where null marks a field the record lacks; the maps and points lines are left out when the
// record has none.
QStringList GamepadConfigModel::rawDump() const {
  if (!cfg_) return {};
  auto number = [](const auto& v) { return v ? QString::number(*v) : QStringLiteral("null"); };
  QStringList lines{"type=" + number(cfg_->type_()) + " option=" + number(cfg_->option()) + " res=" + number(cfg_->res())};
  const QByteArray bytes = cfg_->deepClone().intoVec();
  QStringList hex;
  for (char b : bytes) hex << hex2(static_cast<std::uint8_t>(b));
  lines << "bytes(" + QString::number(bytes.size()) + ")=" + hex.join(' ');
  if (const auto maps = cfg_->maps()) {
    QStringList m;
    for (char b : *maps) m << hex2(static_cast<std::uint8_t>(b));
    lines << "maps(" + QString::number(maps->size()) + ")=" + m.join(' ');
  }
  if (const auto points = cfg_->points()) {
    QStringList p;
    for (const auto& [x, y] : *points) p << QStringLiteral("(%1, %2)").arg(x).arg(y);
    lines << "points(" + QString::number(points->size()) + ")=[" + p.join(", ") + "]";
  }
  return lines;
}

}  // namespace quvo::app
