#include "widgets/configuration/device_touch_sensitivity/touch_sensitivity_page.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include "widgets/common/retire_later.h"
#include "widgets/keyboard/kept_selection.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

DeviceTouchSensitivity::DeviceTouchSensitivity(QuvoDevice device, KeyPageHost& host, QWidget* parent)
    : QWidget(parent), model_(new DeviceTouchSensitivityModel(device, host, this)) {
  setObjectName(QStringLiteral("DeviceTouchSensitivity"));
  new QVBoxLayout(this);
  connect(model_, &DeviceTouchSensitivityModel::changed, this, &DeviceTouchSensitivity::build);
  sensorListener_ = model_->sensorValue().listen([this](const std::optional<int>&) { showValues(); }, false);
  // Made anew for new texts: the old page's keys, choice and records are shown at once.
  if (std::optional<TouchState> work = takeWorkAside<TouchState>(this)) {
    model_->adopt(std::move(*work));
    build();
    return;
  }
  build();
  model_->start();
}

// A page covered by another screen reads nothing; it takes up its poll when shown again.
void DeviceTouchSensitivity::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_->setShown(true);
}

void DeviceTouchSensitivity::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  model_->setShown(false);
}

std::any DeviceTouchSensitivity::workInProgress() {
  std::optional<TouchState> state = model_->state();
  if (!state) return {};  // still loading: the new page loads
  return *state;
}

DeviceTouchSensitivity::~DeviceTouchSensitivity() {
  if (sensorListener_) sensorListener_->cancel();
}

void DeviceTouchSensitivity::showValues() {
  const l10n::AppL10n t = textsOf(this);
  // A key without a record shows 0, not the reading of the key chosen before it.
  const int sensor = model_->record() ? model_->sensorValue().value().value_or(0) : 0;
  if (sensor_) sensor_->setText(t.sensor_data() + ": " + QString::number(sensor));
  if (value_) value_->setText(QString::number(model_->triggerValue()));
}

void DeviceTouchSensitivity::build() {
  if (keyboard_) keyboard_->setParent(nullptr);
  retireLater(content_);
  slider_ = nullptr;
  sensor_ = nullptr;
  value_ = nullptr;
  reset_ = nullptr;
  auto* root = new QWidget(this);
  content_ = root;
  layout()->addWidget(root);
  auto* column = new QVBoxLayout(root);
  if (!model_->loaded()) {
    auto* bar = new QProgressBar(root);
    bar->setRange(0, 0);
    bar->setMaximumWidth(200);
    column->addWidget(bar, 0, Qt::AlignCenter);
    return;
  }
  if (!model_->hasKeys()) return;  // nothing to show for a device without keys
  const l10n::AppL10n t = textsOf(this);
  if (!keyboard_) {
    const KeyCells& cells = *model_->keyCells();
    KeyboardOptions options;
    options.selectionLimit = {{0, {1, 1}}};
    options.needCtrlToMultiSelect = true;
    options.enableDeviceKeyFeedback = true;
    options.onKeySelected = [this](const std::vector<KeyLayoutPtr>& cells) {
      if (!cells.empty()) model_->select(static_cast<int>(cells.front()->value));
    };
    *selected_ = cellsOfKeys(cells, {model_->selectedKey().value_or(0)});
    keyboard_ = new Keyboard(cells, selected_, std::move(options), &model_->host());
    keyboard_->setMinimumHeight(260);
  }
  keyboard_->setParent(root);
  // One column centred in the page: the keyboard at its own height, 20 below it the sensor line,
  // the button, the label and the slider row.
  column->addStretch(1);
  column->addWidget(keyboard_);
  column->addSpacing(20);
  if (model_->selectedKey()) {
    sensor_ = new QLabel(root);
    sensor_->setObjectName(QStringLiteral("sensorData"));
    column->addWidget(sensor_, 0, Qt::AlignCenter);
  }
  reset_ = new QPushButton(t.reset_zero_pos(), root);
  connect(reset_, &QPushButton::clicked, model_, &DeviceTouchSensitivityModel::requestZeroReset);
  column->addWidget(reset_, 0, Qt::AlignCenter);
  column->addWidget(new QLabel(t.touch_sensitivety(), root), 0, Qt::AlignCenter);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(new QLabel(QStringLiteral("0"), root));
  slider_ = new QSlider(Qt::Horizontal, root);
  slider_->setObjectName(QStringLiteral("triggerValue"));
  slider_->setMinimumWidth(300);
  const int range = model_->triggerRange();
  slider_->setRange(0, range);
  slider_->setValue(std::clamp(model_->triggerValue(), 0, range));
  connect(slider_, &QSlider::sliderMoved, this, [this](int v) {
    model_->dragTriggerValue(v);
    showValues();
  });
  connect(slider_, &QSlider::sliderReleased, this, [this] {
    if (slider_) model_->releaseTriggerValue(slider_->value());
    showValues();
  });
  // A step by key, wheel or a click on the groove is a whole change: written at once.
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    if (!slider_ || slider_->isSliderDown()) return;
    model_->releaseTriggerValue(v);
    showValues();
  });
  row->addWidget(slider_);
  range_ = new QLabel(QString::number(range), root);
  row->addWidget(range_);
  row->addStretch();
  column->addLayout(row);
  value_ = new QLabel(root);
  value_->setObjectName(QStringLiteral("triggerValueText"));
  column->addWidget(value_, 0, Qt::AlignCenter);
  column->addStretch(1);
  showValues();
}

}  // namespace quvo::app
