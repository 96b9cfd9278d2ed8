/*
 * Draws the key lighting page from its model: a keyboard with layer tabs and turn and flip
 * buttons, and a panel that edits either the global effect or the selected lights. User actions go
 * to the model, whose two signals come back as a full rebuild or as a deferred rebuild of the
 * panel alone. makeKeyboard has to run before buildPage, which shows the loading text while there
 * is no keyboard. When the page is replaced, workInProgress hands over state, scroll positions and
 * focus, and restore puts them back once the new page is built.
 */
#include "widgets/configuration/light/light_config_page.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "widgets/common/scroll_hold.h"
#include "widgets/keyboard/keyboard_page_layout.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

LightConfig::LightConfig(QuvoDevice device, StateData<int>& currentProfile, StateData<bool>& narrowLayout,
                         KeyPageHost& host, QWidget* parent)
    : QWidget(parent),
      model_(new LightConfigModel(device, host, this)),
      currentProfile_(currentProfile),
      narrowLayout_(narrowLayout) {
  setObjectName(QStringLiteral("LightConfig"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  connect(model_, &LightConfigModel::changed, this, &LightConfig::rebuildPanelLater);
  connect(model_, &LightConfigModel::keyboardChanged, this, [this] {
    makeKeyboard();
    buildPage();
  });
  profileListener_ = currentProfile_.listen([this](const std::optional<int>&) { model_->reload(); }, false);
  // A change of width rebuilds the page around the same keyboard, so the lights selected in it
  // stay selected.
  narrowListener_ = narrowLayout_.listen([this](const std::optional<bool>&) { buildPage(); }, false);
  // Made anew for new texts: the old page's state is shown at once, nothing is read again.
  if (const std::optional<LightWork> work = takeWorkAside<LightWork>(this)) {
    // adopt emits no signal, so the keyboard and the page are built by hand here; restore comes
    // last because it looks up the finished option rows.
    model_->adopt(work->state);
    makeKeyboard();
    buildPage();
    restore(*work);
    return;
  }
  buildPage();
  model_->load();
}

QScrollArea* LightConfig::pageScroll() const { return frame_; }

// buildLedOptions makes one of the two editors at most, so the order of the checks does not
// matter; none exists while loading or when there is nothing to edit.
QScrollArea* LightConfig::optionsScroll() const {
  if (lightOptions_) return lightOptions_->scrollArea();
  if (effectOptions_) return effectOptions_->scrollArea();
  return nullptr;
}

namespace {

// The widgets of the option rows now shown, in their order.
QList<QWidget*> rowWidgetsOf(const QScrollArea* options) {
  return options && options->widget() ? options->widget()->findChildren<QWidget*>() : QList<QWidget*>{};
}

}  // namespace

std::any LightConfig::workInProgress() {
  std::optional<LightState> state = model_->state();
  if (!state) return {};  // still loading: the new page loads
  LightWork work{std::move(*state)};
  if (frame_) work.pageScroll = frame_->verticalScrollBar()->value();
  if (QScrollArea* options = optionsScroll()) {
    work.panelScroll = options->verticalScrollBar()->value();
    const QList<QWidget*> rows = rowWidgetsOf(options);
    // The focus is kept as a position among the panel's child widgets, which works because the new
    // page builds the same rows from the same state. It is -1 when the focus lies outside the
    // panel.
    const qsizetype at = rows.indexOf(window()->focusWidget());
    if (at >= 0) {
      work.focused = int(at);
      if (const auto* edit = qobject_cast<const QLineEdit*>(rows[at])) work.caret = edit->cursorPosition();
    }
  }
  return work;
}

void LightConfig::restore(const LightWork& work) {
  if (frame_ && work.pageScroll > 0) holdScroll(frame_->verticalScrollBar(), [v = work.pageScroll] { return v; });
  QScrollArea* options = optionsScroll();
  if (!options) return;
  if (work.panelScroll > 0) holdScroll(options->verticalScrollBar(), [v = work.panelScroll] { return v; });
  const QList<QWidget*> rows = rowWidgetsOf(options);
  // A position past the end of the new rows is dropped, and the focus is then left alone.
  if (!work.focused || *work.focused >= rows.size()) return;
  QWidget* focused = rows[*work.focused];
  if (auto* edit = qobject_cast<QLineEdit*>(focused)) edit->setCursorPosition(work.caret);
  focused->setFocus();
}

LightConfig::~LightConfig() {
  // Answers still on their way hold a pointer to the model; after dispose they no longer touch it.
  model_->dispose();
  // A keyboard without a parent is not deleted with the page's child widgets.
  if (keyboard_ && keyboard_->parent() == nullptr) delete keyboard_;
  if (profileListener_) profileListener_->cancel();
  if (narrowListener_) narrowListener_->cancel();
}

void LightConfig::makeKeyboard() {
  if (keyboard_) delete keyboard_;
  const KeyCells cells = model_->currentSideStateKeyLayouts();
  KeyboardOptions options;
  options.needCtrlToMultiSelect = true;
  options.usbPortPositions = model_->usbMarks();
  // The limit belongs to the side shown and runs from 1 to the model's maximum; a maximum of 0
  // gives {1, 1} instead of a range that ends before it starts.
  options.selectionLimit = {{model_->currentSide(), {1, std::max(1, model_->selectionMaximum())}}};
  const bool perKey = model_->perKeyLighting();
  options.onKeySelected = [this, perKey](const std::vector<KeyLayoutPtr>& selected) {
    // Cells drawn from key records stand for no LED, so selecting them leaves the model's
    // selection as it is.
    if (!perKey) return;
    std::vector<int> indices;
    for (const KeyLayoutPtr& c : selected) indices.push_back(static_cast<int>(c->value));
    model_->setSelection(std::move(indices));
  };
  auto chosen = std::make_shared<std::vector<KeyLayoutPtr>>(model_->initialSelection());
  keyboard_ = new Keyboard(cells, chosen, std::move(options), &model_->host());
}

QWidget* LightConfig::buildKeyboard() {
  auto* column = new QWidget();
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  // The tabs, or their place, above the keyboard: as high as the buttons of the overlay, which then
  // hide no light.
  auto* strip = new QWidget(column);
  auto* stripRow = new QHBoxLayout(strip);
  stripRow->setContentsMargins(0, 0, 0, 0);
  fnLayers_ = nullptr;
  if (model_->fnLayerCount() > 1) {
    fnLayers_ = new FnLayers(model_->fnLayerCount(), [this](int layer) { model_->setFnLayer(layer); },
                             &model_->host(), strip);
    // The tabs are new on every page build, while the chosen layer lives on in the model.
    fnLayers_->setShownLayer(model_->fnLayer());
    stripRow->addWidget(fnLayers_, 0, Qt::AlignHCenter);
  }
  v->addWidget(strip);
  keyboard_->setParent(column);
  v->addWidget(keyboard_);
  v->addStretch(1);
  std::function<void()> onFlip;
  if (model_->hasTwoSide()) {
    onFlip = [this] {
      QTimer::singleShot(0, this, [this] { model_->flip(); });
    };
  }
  overlay_ = keyboardDragbox(
      column, keyboard_,
      [this] {
        // The button that asks is part of what is rebuilt: turn after its click has ended.
        QTimer::singleShot(0, this, [this] { model_->rotate(); });
      },
      onFlip);
  strip->setMinimumHeight(overlay_->buttonsHeight());
  return overlay_;
}

QWidget* LightConfig::buildLedOptions() {
  auto* panel = new QWidget();
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(0, 0, 0, 0);
  // These point into the panel being replaced; clearing them keeps optionsScroll and
  // boundPanelHeight off its widgets.
  lightOptions_ = nullptr;
  effectOptions_ = nullptr;
  switch_ = nullptr;
  const auto& effect = model_->ledEffect();
  if (effect) {
    auto* row = new QWidget(panel);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(24, 8, 24, 0);
    h->addWidget(new QLabel(textsOf(this).use_global_led_effect(), row), 1);
    switch_ = new QCheckBox(row);
    switch_->setObjectName(QStringLiteral("UseGlobalLedEffect"));
    switch_->setChecked(effect->sw().value_or(0) != 0);
    // clicked fires for the user's action only, so setting the box from the record above sends
    // nothing to the device.
    connect(switch_, &QCheckBox::clicked, this, [this](bool on) { model_->setUseGlobalEffect(on); });
    h->addWidget(switch_);
    v->addWidget(row);
  }
  // With per-key lighting the switch decides: on shows the effect editor, off the options of the
  // selected lights. Without it the effect editor shows even when the switch is off, and with no
  // effect record either, the panel stays empty.
  const bool effectEditor = (effect && effect->sw().value_or(0) != 0) || !model_->perKeyLighting();
  if (effectEditor) {
    if (effect) {
      effectOptions_ = new LedEffectOptions(*effect, model_->host().profileCount().value_or(0),
                                            [this](const LedEffect&) { model_->sendEffect(); }, panel);
      v->addWidget(effectOptions_, 1);
    } else {
      v->addStretch(1);
    }
  } else {
    QPointer<LightConfigModel> model = model_;
    // The pairs are taken once, for the present selection and layer, which is why a change of
    // either needs a new panel.
    lightOptions_ = new LightOptions(model_->colorTableCount(), model_->selectionPairs(),
                                     [model](const LedSelection& pairs) {
                                       if (model) model->writeBack(pairs);
                                     },
                                     panel);
    v->addWidget(lightOptions_, 1);
  }
  return panel;
}

void LightConfig::boundPanelHeight() {
  // Beside the keyboard the panel has the page's height and its rows scroll in it; below the
  // keyboard the page scrolls, and the rows take their own height.
  const bool bounded = frame_ && frame_->sideBySide();
  if (lightOptions_) lightOptions_->scrollArea()->setHeightBounded(bounded);
  if (effectOptions_) effectOptions_->scrollArea()->setHeightBounded(bounded);
}

void LightConfig::rebuildPanelLater() {
  // The page was just built from the same model (a load ends with both signals): its panel is
  // current, and one made again a moment later would take a field the user clicked away.
  if (panelFresh_) return;
  // Several changes in one turn of the event loop share one rebuild. The mark is cleared before
  // rebuilding, so a change that arrives during it is queued again.
  if (panelPending_) return;
  panelPending_ = true;
  QTimer::singleShot(0, this, [this] {
    panelPending_ = false;
    rebuildPanel();
  });
}

void LightConfig::rebuildPanel() {
  if (!panelHolder_) return;
  // The old panel goes when control is back in the event loop, as one of its widgets may still be
  // handling an event.
  if (panel_) panel_->deleteLater();
  panel_ = buildLedOptions();
  panelHolder_->layout()->addWidget(panel_);
  boundPanelHeight();
}

void LightConfig::buildPage() {
  if (content_) {
    // The keyboard is a child of the old content and would be deleted with it.
    if (keyboard_) keyboard_->setParent(nullptr);  // kept across rebuilds
    delete content_;
  }
  overlay_ = nullptr;
  fnLayers_ = nullptr;
  loading_ = nullptr;
  frame_ = nullptr;
  // Cells alone are not enough: they are set while the effect is still being read, and a width
  // change at that moment must still show the loading text.
  if (!model_->cells() || !keyboard_) {
    loading_ = loadingText(this);
    content_ = loading_;
    layout()->addWidget(content_);
    return;
  }
  QWidget* area = buildKeyboard();
  panelHolder_ = new QWidget();
  auto* holder = new QVBoxLayout(panelHolder_);
  holder->setContentsMargins(0, 0, 0, 0);
  panel_ = buildLedOptions();
  holder->addWidget(panel_);
  panelFresh_ = true;
  // The flag lasts until the event loop runs again, long enough to swallow the changed signal that
  // follows keyboardChanged.
  QTimer::singleShot(0, this, [this] { panelFresh_ = false; });
  // The second side's lights stand in one strip or ring that needs the page's whole width for
  // their names: the panel goes below them.
  const bool narrow = narrowLayout_.value().value_or(false) || model_->currentSide() != 0;
  auto* frame = new KeyboardPageFrame(area, panelHolder_, keyboard_, narrow, 300);
  frame_ = frame;
  // The frame can move the panel beside or below the keyboard later on, and the height rule has to
  // follow.
  connect(frame, &KeyboardPageFrame::arranged, this, [this] { boundPanelHeight(); });
  boundPanelHeight();
  content_ = frame;
  layout()->addWidget(content_);
  if (keyboard_) keyboard_->viewport()->update();
}

}  // namespace quvo::app
