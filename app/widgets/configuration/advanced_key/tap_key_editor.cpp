/*
 * Serves two kinds of binding with one panel: mod tap with two key slots and toggle key with one.
 * Keys come from drags onto the targets or from palette taps, and the delay field writes straight
 * to the binding. All edits go to the shared record, which Done hands back, while Delete hands
 * back null.
 */
#include "widgets/configuration/advanced_key/tap_key_editor.h"

#include <QHBoxLayout>

#include <algorithm>

#include "widgets/common/controls.h"
#include "widgets/configuration/advanced_key/advanced_key_editors_model.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

TapKeyEditor::TapKeyEditor(AdvancedKeyInfoPtr info, std::function<void(const AdvancedKeyInfoPtr&)> onClose,
                           std::optional<QuvoDevice> device, QWidget* parent)
    : QWidget(parent), info_(std::move(info)), actions_(info_->kind() == AdvancedKeyKind::modTap ? 2 : 1) {
  setObjectName(modTap() ? QStringLiteral("AdvancedKeyMT") : QStringLiteral("AdvancedKeyTK"));
  const l10n::AppL10n t = textsOf(parent);
  auto* row = new EditorRow(this);
  auto* container = new WidgetContainer({}, 300, 410, this);
  WidgetContainer::buildHeader(container, QPoint(25, 17), (modTap() ? "Mod Tap " : "Toggle Key ") +
                                                              (modTap() ? t.mod_tap() : t.toggle_key()),
                               modTap() ? t.mod_tap_intro() : t.toggle_key_intro());
  // Centres the targets in the container's 300. Two of 56 with a gap of 20 start at 84 and 160 and
  // end at 216, leaving 84 on the right; a single one runs from 122 to 178.
  const int left = modTap() ? 150 - 56 - 10 : 150 - 28;
  targets_ = new ActionTargets(container, dragging_, info_->binding, actions_,
                               [left](std::size_t i) { return QRect(left + 76 * int(i), 120, 56, 56); }, {});
  // The stored number counts steps of 10 ms, so 20 means 200 ms. It is kept in one byte, and the 0
  // to 255 bounds match the cast.
  delay_ = new NumberOptions(info_->binding.funcOpt(0).value_or(0), t.tap_delay() + " (10ms):",
                             [this](std::int64_t v) { info_->binding.funcOpt(0, static_cast<std::uint8_t>(v)); },
                             {0, 255}, {}, container);
  delay_->setObjectName(QStringLiteral("tapDelay"));
  // 100 wide, centred under the targets; its caption takes as many lines as the width asks, and
  // the field is as high as they need.
  constexpr int kDelayWidth = 100;
  delay_->setGeometry((300 - kDelayWidth) / 2, 220, kDelayWidth, std::max(60, delay_->heightForWidth(kDelayWidth)));
  row->addWidget(container, 0, Qt::AlignTop);
  palette_ = addEditorPalette(
      this, row, dragging_, [this, onClose] { if (onClose) onClose(info_); },
      [onClose] { if (onClose) onClose(nullptr); }, [this](const KeyLayout& tile) { onPaletteTap(tile); },
      std::move(device));
  targets_->draw();
}

void TapKeyEditor::onPaletteTap(const KeyLayout& tile) {
  // A binding without key data gives an empty list, and the tap then has no slot to fill.
  const std::vector<KeyData> actions = info_->binding.keyDatas().value_or(std::vector<KeyData>{});
  // The two kinds treat a tap differently: mod tap fills the first empty slot and ignores taps
  // once both are taken, while toggle key replaces its single key each time.
  if (modTap()) {
    if (ActionSlots::fillFirstEmpty(actions, actions_, tile) < 0) return;
  } else if (!actions.empty()) {
    KeyLayout::keyLayout2DevKeyData(tile, actions[0]);
  }
  targets_->draw();
}

}  // namespace quvo::app
