#include "widgets/configuration/screen/screen_config_page.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "base/console.h"
#include "utilitys/devices/save_hooks.h"
#include "widgets/configuration/screen_options/lcd_data_configuration.h"
#include "widgets/configuration/screen_options/screen_options.h"
#include "widgets/configuration/screen_options/screen_stream.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

ScreenConfig::ScreenConfig(QuvoDevice device, std::function<void()> configChanged, QWidget* parent,
                           std::unique_ptr<ScreenTimer> timer, ScreenConfigModel::Clock clock)
    : QWidget(parent), model_(device, std::move(configChanged), std::move(timer), std::move(clock)) {
  setObjectName("ScreenConfig");
  consolePrint("build ScreenConfig");
  // Made anew for new texts: the layer under edit is the old page's, before anything is read.
  const std::optional<ScreenWork> work = takeWorkAside<ScreenWork>(this);
  if (work) model_.onLayerChanged(work->layer);
  auto* row = new QHBoxLayout(this);
  // The left column, centred in the height: the mirror (until it can be made, "Loading..."), below
  // it the editor of the selected item or the hint. An editor taller than the room left scrolls.
  left_ = new QVBoxLayout();
  left_->addStretch(1);
  loading_ = new QLabel(textsOf(this).loading(), this);
  loading_->setAlignment(Qt::AlignCenter);
  left_->addWidget(loading_, 0, Qt::AlignHCenter);
  noLayer_ = new QLabel(textsOf(this).no_layer(), this);
  noLayer_->setAlignment(Qt::AlignCenter);
  left_->addWidget(noLayer_, 0, Qt::AlignHCenter);
  left_->addStretch(1);
  row->addLayout(left_, 1);
  options_ = new ScreenOptions(
      device, model_.layer(), model_.selectedData(),
      [this](int index, std::optional<LcdDrawData> item) {
        // A text being typed belongs to the item and layer chosen until now.
        finishEditing();
        model_.onSelect(index, std::move(item));
      },
      [this](int index, const LcdDrawData& item) { model_.onLcdDataChanged(index, item); },
      [this](ScreenLayer layer) {
        finishEditing();
        model_.onLayerChanged(layer);
      },
      this);
  options_->setFixedWidth(300);
  row->addWidget(options_);
  showEditor();
  if (work) {
    options_->restoreSelections(work->remembered, work->selected);
    if (work->textCaret) editor_->focusText(*work->textCaret);
  }
  selection_ = model_.selectedData().listen([this](const auto&) { showEditor(); }, false);
  model_.load(this, [this, device] {
    delete loading_;
    loading_ = nullptr;
    stream_ = new ScreenStream(device, *model_.systemInfo(), model_.selectedData(),
                               [this](const LcdDrawData& item) { model_.onLcdDataChanged(model_.selectedIndex(), item); },
                               {}, this);
    left_->insertWidget(1, stream_, 0, Qt::AlignHCenter);
  }, [this] {
    // Nothing more will come: the mirror's place says so instead of loading for ever.
    if (loading_) loading_->setText(textsOf(this).read_device_failed());
  });
  saveHook_ = SaveHooks::add([this] { return model_.beforeSave(); }, [this] { model_.afterSave(); });
  // The device's settings go back also when the application quits with the page open.
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { leaveAndSettle(); });
}

ScreenConfig::~ScreenConfig() {
  SaveHooks::remove(saveHook_);
  finishEditing();
  selection_->cancel();
  delete editor_;
  editor_ = nullptr;
  delete stream_;
  stream_ = nullptr;
  delete options_;
  model_.leave();
}

std::any ScreenConfig::workInProgress() {
  finishEditing();
  ScreenWork work;
  work.layer = model_.layer();
  work.remembered = options_->rememberedPositions();
  if (model_.selectedData().value()) {
    // Where the item is now, should the list have been reordered since it was chosen.
    work.selected = model_.selectedIndex();
    if (AssetLayers* list = options_->layers(model_.layer())) {
      const auto& items = *list->items();
      const auto it = std::find(items.begin(), items.end(), *model_.selectedData().value());
      if (it != items.end()) work.selected = static_cast<int>(it - items.begin());
    }
  }
  if (editor_) work.textCaret = editor_->textCaret();
  return work;
}

void ScreenConfig::finishEditing() {
  if (editor_) editor_->finishEditing();
}

void ScreenConfig::leaveAndSettle() {
  finishEditing();
  model_.leave();
  process_events_until([this] { return model_.restoresSettled(); }, std::chrono::seconds(2));
}

void ScreenConfig::showEditor() {
  // Below the mirror: the editor of the selected item, centred across, or the hint.
  const bool selected = model_.selectedData().value().has_value();
  noLayer_->setVisible(!selected);
  if (editor_) {
    editor_->setVisible(selected);
    return;
  }
  // Made once, before anything is selected: it subscribes to the selection itself.
  consolePrint("build StateBuilder LcdDataConfiguration");
  editor_ = new LcdDataConfiguration(
      model_.selectedData(),
      [this](const LcdDrawData& item, bool rebuild) {
        consolePrint(QString("onLcdDataChanged rebuild: ") + (rebuild ? "true" : "false"));
        model_.onLcdDataChanged(model_.selectedIndex(), item, rebuild ? StateListenerPtr<LcdDrawData>{} : editor_->listener());
      },
      model_.device(), this);
  left_->insertWidget(left_->indexOf(noLayer_), editor_, 0, Qt::AlignHCenter);
  editor_->setVisible(selected);
}

}  // namespace quvo::app
