/*
 * Shows the device's keys as a keyboard whose labels follow the active function layer.
 * Construction puts up a loading label and requests the key list; the answer either turns that
 * label into a failure notice or builds the cells, starts the timer and puts the keyboard in the
 * label's place. After that, timer ticks refresh the labels and taps go out to the device. Labels
 * are matched to cells by index, so cells_ has to keep the order of keys_.
 */
#include "widgets/device/device_testing_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "l10n/app_l10n.h"
#include "utilitys/keys/key_style.h"
#include "utilitys/keys/keyboard_geometry.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/device_testing_model.h"
#include "widgets/keyboard/keyboard.h"

namespace quvo::app {

DeviceTesting::DeviceTesting(QuvoDevice device, QWidget* parent)
    : QWidget(parent), device_(device), context_(device) {
  setObjectName("DeviceTesting");
  auto* column = new QVBoxLayout(this);
  loading_ = new QLabel(l10n::AppL10n::of(parent).loading(), this);
  loading_->setObjectName("loading");
  loading_->setAlignment(Qt::AlignCenter);
  column->addWidget(loading_);
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &DeviceTesting::followLayer);
  open();
}

DeviceTesting::~DeviceTesting() { timer_.stop(); }

// A layer that cannot be read counts as layer 0, so neither opening nor a timer tick fails because
// of it.
int DeviceTesting::currentLayer() const {
  try {
    return activeFnLayer(context_);
  } catch (const std::exception&) {
    return 0;
  }
}

KeyNameContext DeviceTesting::nameContext() const {
  // The device's profile count, as on the key page: a profile key names its profile.
  return KeyNameContext{std::nullopt, DeviceConfiguration::profileCount};
}

void DeviceTesting::open() {
  device_.getKeyInfos().then(this, [this](const Future<std::vector<KeyInfo>>& done) {
    const l10n::AppL10n texts = l10n::AppL10n::of(this);
    // No keys to draw: the page says the device could not be read instead of loading for ever.
    auto failed = [this, texts] {
      if (!loading_) return;
      loading_->setText(texts.read_device_failed());
      loading_->setObjectName("readFailed");
    };
    try {
      keys_ = done.result();
    } catch (const std::exception&) {
      return failed();
    }
    if (keys_.empty()) return failed();
    // Stored before the labels are made, so the first tick relabels only if the layer has changed
    // since.
    layer_ = currentLayer();
    try {
      cells_ = makeKeyCells(KeyLayoutsBuilder::fromKeyInfos(keys_, layerKeyNames(texts, keys_, layer_, nameContext())));
    } catch (const std::exception&) {
      return failed();
    }
    timer_.start();
    KeyboardOptions options;
    options.enableDeviceKeyFeedback = true;
    options.selectionLimit = {{0, SelectionLimit{0, 0}}};
    options.needCtrlToMultiSelect = true;
    options.testMode = true;
    options.onKeyTapped = [this](const KeyLayoutPtr& cell) { tapKey(cell); };
    keyboard_ = new Keyboard(cells_, std::make_shared<std::vector<KeyLayoutPtr>>(), options, &context_, this);
    keyboard_->setObjectName("keyboard");
    // Deleting the label also takes it out of the layout and nulls the QPointer, which failed()
    // checks before touching it.
    delete loading_.data();
    layout()->addWidget(keyboard_);
  });
}

void DeviceTesting::followLayer() {
  const int layer = currentLayer();
  // Without this return, all labels would be rebuilt ten times a second on an unchanged layer.
  if (layer == layer_) return;
  layer_ = layer;
  const QStringList names = layerKeyNames(l10n::AppL10n::of(this), keys_, layer_, nameContext());
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    auto& cell = cells_[i]->value();
    if (cell && *cell) (*cell)->label = names.value(static_cast<int>(i));
    // The label was changed inside the shared key object, not by giving the cell a new value, so
    // the cell has to announce it.
    cells_[i]->notify();
  }
}

void DeviceTesting::tapKey(const KeyLayoutPtr& cell) {
  if (!cell) return;
  const KeyboardTheme theme = KeyboardTheme::current();
  // Marked in the theme's on-tertiary-fixed-variant colour, the tone the travel
  // graphics take too; made again from the new theme on a theme switch.
  cell->style = KeyboardKeyStyle::themed(theme, [](const KeyboardTheme& t) {
    return KeyboardKeyStyle::fromTheme(t).copyWith(std::nullopt, std::nullopt, t.onTertiaryFixedVariant());
  });
  // The style was likewise set in place, so the cell holding this key is told explicitly.
  notifyHolderOf(cells_, cell);
  // The cell's value serves as the key's index in the mask: value 3 sets bit 3 of byte 0 and
  // leaves the other keys' bits clear.
  device_.setKeyPhyicalStatus(keyStatusRequest(static_cast<int>(keys_.size()), static_cast<int>(cell->value)));
}

}  // namespace quvo::app
