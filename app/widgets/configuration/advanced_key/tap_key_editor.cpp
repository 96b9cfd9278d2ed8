#include "widgets/configuration/advanced_key/tap_key_editor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QTimer>

#include "widgets/common/controls.h"
#include "widgets/common/retire_later.h"
#include "widgets/configuration/advanced_key/advanced_key_editors_model.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

TapKeyEditor::TapKeyEditor(AdvancedKeyInfoPtr info, std::function<void(const AdvancedKeyInfoPtr&)> onClose,
                           std::optional<QuvoDevice> device, QWidget* parent)
    : QWidget(parent), info_(std::move(info)), actions_(info_->kind() == AdvancedKeyKind::modTap ? 2 : 1) {
  setObjectName(modTap() ? QStringLiteral("AdvancedKeyMT") : QStringLiteral("AdvancedKeyTK"));
  const l10n::AppL10n t = textsOf(parent);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  auto* container = new WidgetContainer({}, 300, 410, this);
  WidgetContainer::buildHeader(container, QPoint(25, 17), (modTap() ? "Mod Tap " : "Toggle Key ") +
                                                              (modTap() ? t.mod_tap() : t.toggle_key()),
                               modTap() ? t.mod_tap_intro() : t.toggle_key_intro());
  targetRow_ = new QWidget(container);
  targetRow_->setGeometry(0, 120, 300, 60);
  delay_ = new NumberOptions(info_->binding.funcOpt(0).value_or(0), t.tap_delay() + " (10ms):",
                             [this](std::int64_t v) { info_->binding.funcOpt(0, static_cast<std::uint8_t>(v)); },
                             {0, 255}, {}, container);
  delay_->setObjectName(QStringLiteral("tapDelay"));
  delay_->setGeometry(50, 220, 200, 60);
  row->addWidget(container, 0, Qt::AlignTop);
  auto* paletteHolder = new QWidget(this);
  auto* holderLayout = new QVBoxLayout(paletteHolder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  row->addWidget(paletteHolder, 1);
  palette_ = new KeyOptionsWithButton(
      dragging_, [this, onClose] { if (onClose) onClose(info_); }, [onClose] { if (onClose) onClose(nullptr); },
      [this](const KeyLayoutPtr& tile) {
        if (tile) onPaletteTap(*tile);
      },
      std::move(device), paletteHolder);
  holderLayout->addWidget(palette_);
  draw();
}

void TapKeyEditor::draw() {
  for (KeyDragTarget* target : targets_) retireLater(target);
  targets_.clear();
  const std::vector<KeyData> actions = info_->binding.keyDatas().value_or(std::vector<KeyData>{});
  const int left = modTap() ? 150 - 56 - 10 : 150 - 28;
  for (std::size_t i = 0; i < actions_; ++i) {
    const KeyLayoutPtr tile = i < actions.size() ? ActionSlots::tileOf(actions[i]) : nullptr;
    auto* target = new KeyDragTarget(dragging_, tile, [this, i](const KeyLayoutPtr& cell) {
      if (cell) QTimer::singleShot(0, this, [this, i, cell] { onDrop(i, *cell); });
    }, targetRow_);
    target->setFixedSize(56, 56);
    target->move(left + static_cast<int>(i) * 76, 0);
    target->installEventFilter(this);
    target->show();
    targets_.push_back(target);
  }
}

bool TapKeyEditor::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (targets_[i] == watched) {
        QTimer::singleShot(0, this, [this, i] { onTargetTap(i); });
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TapKeyEditor::onPaletteTap(const KeyLayout& tile) {
  const std::vector<KeyData> actions = info_->binding.keyDatas().value_or(std::vector<KeyData>{});
  if (modTap()) {
    if (ActionSlots::fillFirstEmpty(actions, actions_, tile) < 0) return;
  } else if (!actions.empty()) {
    KeyLayout::keyLayout2DevKeyData(tile, actions[0]);
  }
  draw();
}

void TapKeyEditor::onDrop(std::size_t action, const KeyLayout& tile) {
  const std::vector<KeyData> actions = info_->binding.keyDatas().value_or(std::vector<KeyData>{});
  if (action >= actions.size()) return;
  KeyLayout::keyLayout2DevKeyData(tile, actions[action]);
  draw();
}

void TapKeyEditor::onTargetTap(std::size_t action) {
  const std::vector<KeyData> actions = info_->binding.keyDatas().value_or(std::vector<KeyData>{});
  if (action >= actions.size()) return;
  ActionSlots::clear(actions[action]);
  draw();
}

}  // namespace quvo::app
