/*
 * Draws the key page from its model and rebuilds it when a load finishes, the compact flag changes
 * or the keyboard is rotated. A profile change starts a load, and the model's changed signal leads
 * to build(), which shows a loading text until cells exist and then lays out the keyboard, layer
 * tabs and argument panel. The page and the keyboard share one selection list; picking keys
 * rebuilds the panel from it, and edits in the panel go back through the model. The keyboard
 * widget outlives the content around it, so rebuilds must detach it first.
 */
#include "widgets/configuration/key/key_config_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "widgets/configuration/key/key_options/keyboard_key_options.h"
#include "widgets/keyboard/keyboard_page_layout.h"
#include "widgets/keyboard/texts_of.h"
#include "widgets/common/retire_later.h"

namespace quvo::app {

KeyConfig::KeyConfig(QuvoDevice device, StateData<int>& profileSelection, StateData<bool>& compactLayout,
                     KeyPageHost& host, QWidget* parent)
    : QWidget(parent),
      model_(new KeyConfigModel(device, host, this)),
      profileSelection_(profileSelection),
      compactLayout_(compactLayout),
      kept_(takeWorkAside<KeptKeySelection>(this)) {
  setObjectName(QStringLiteral("KeyConfig"));
  new QVBoxLayout(this);
  layout()->setContentsMargins(0, 0, 0, 0);
  model_->setObjectName(QStringLiteral("KeyConfigModel"));
  // Connected before the profile listener below, which is what starts loads, so that the end of a
  // load is not missed.
  connect(model_, &KeyConfigModel::changed, this, &KeyConfig::build);
  build();
  profileListener_ = profileSelection_.listen([this](const std::optional<int>&) { model_->load(); });
  compactListener_ = compactLayout_.listen([this](const std::optional<bool>&) { build(); }, false);
  // The key picker's variant renames the keys.
  variantListener_ = selectedOsVariant.listen([this](const std::optional<int>&) { redrawKeys(); }, false);
}

KeyConfig::~KeyConfig() {
  // Disposing first makes answers still on their way fail their check instead of changing the
  // model.
  model_->dispose();
  // A keyboard detached by build() and not placed again, as when a later load finds no keys, has
  // no parent to delete it.
  if (keyboard_ && keyboard_->parent() == nullptr) delete keyboard_;
  // The listeners capture this and hang on state owned elsewhere, so they are cancelled before the
  // page is gone.
  if (profileListener_) profileListener_->cancel();
  if (compactListener_) compactListener_->cancel();
  if (variantListener_) variantListener_->cancel();
}

void KeyConfig::redrawKeys() {
  model_->updateKeyLabels();
  if (keyboard_) keyboard_->viewport()->update();
}

std::any KeyConfig::workInProgress() {
  if (kept_) return *kept_;  // not loaded yet: still the old page's
  return KeptKeySelection{keyIndicesOf(*selected_), model_->fnLayer()};
}

// The labels are updated before the repaint, and the panel is rebuilt because it holds the
// bindings of the layer shown before.
void KeyConfig::showFnLayer(int layer) {
  if (layer == model_->fnLayer()) return;  // the page shows it already
  model_->setFnLayer(layer);
  if (keyboard_) keyboard_->viewport()->update();
  buildKeyInfoOption();
}

void KeyConfig::buildKeyInfoOption() {
  if (!panelHolder_) return;
  retireLater(panel_);  // it may be running the change that asked for this
  panel_ = new KeyOptionList(model_->selectedBindings(*selected_), model_->scriptNames().value_or(QStringList{}),
                             [this](const SelectedKeyList& keys) {
                               // The model relabels the cells while handling the edit, so the
                               // repaint afterwards shows the new binding without waiting for the
                               // device.
                               model_->writeBack(keys);
                               if (keyboard_) keyboard_->viewport()->update();
                             },
                             model_->host(), model_->device(), panelHolder_);
  panelHolder_->layout()->addWidget(panel_);
}

QString KeyConfig::buildKeyName(const l10n::AppL10n& t, const KeyData& binding, const KeyNameContext& context) {
  return KeyNames::buildKeyName(t, binding, context);
}

QStringList KeyConfig::buildKeyNames(const l10n::AppL10n& t, const std::vector<KeyData>& bindings,
                                     const KeyNameContext& context) {
  return KeyNames::buildKeyNames(t, bindings, context);
}

// The port marks are handed over here and not refreshed later, which is why a rotation needs a new
// keyboard. Without keys, no selection or double-tap handlers are set.
void KeyConfig::makeKeyboard() {
  const KeyCells& cells = *model_->keyCells();
  KeyboardOptions options;
  options.usbPortPositions = model_->usbMarks();
  if (!model_->noKeys()) {
    options.enableDeviceKeyFeedback = true;
    options.needCtrlToMultiSelect = true;
    options.selectionLimit = {{0, {1, static_cast<int>(cells.size())}}, {2, {0, 0}}};
    // The list is assigned through the shared pointer rather than replaced, so the keyboard and
    // the page keep looking at the same selection.
    options.onKeySelected = [this](const std::vector<KeyLayoutPtr>& selection) {
      *selected_ = selection;
      buildKeyInfoOption();
    };
    options.onKeyDoubleTapped = [](const KeyLayoutPtr&) {
      // The callable is copied and tested first, so a double tap does nothing while no picker is
      // set.
      if (auto open = openKeyPicker) open();
    };
  }
  keyboard_ = new Keyboard(cells, selected_, std::move(options), &model_->host());
}

QWidget* KeyConfig::buildKeyboardArea() {
  auto* column = new QWidget();
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  int layers = 0;
  if (!model_->keyInfos().empty()) layers = static_cast<int>(model_->keyInfos()[0].keyFn().value_or(std::vector<KeyData>{}).size());
  // The tabs, or their place, above the keyboard: as high as the buttons of the overlay, which then
  // hide no key.
  auto* strip = new QWidget(column);
  auto* stripRow = new QHBoxLayout(strip);
  stripRow->setContentsMargins(0, 0, 0, 0);
  if (!model_->noKeys() && layers > 1) {
    fnLayers_ = new FnLayers(layers, [this](int layer) { showFnLayer(layer); }, &model_->host(), strip);
    // The tabs are made anew in each build, so the layer in use has to be set on them again.
    fnLayers_->setShownLayer(model_->fnLayer());
    stripRow->addWidget(fnLayers_);
  }
  stripRow->addStretch(1);
  v->addWidget(strip);
  keyboard_->setParent(column);
  v->addWidget(keyboard_);
  v->addStretch(1);
  overlay_ = keyboardDragbox(column, keyboard_, [this] {
    // The button that asks is part of what is rebuilt: turn after its click has ended.
    QTimer::singleShot(0, this, [this] {
      model_->rotate();
      // Deleting the keyboard clears its QPointer, which makes build() create one from the turned
      // cells and marks; otherwise the old widget would be carried over.
      delete keyboard_;
      build();
    });
  });
  strip->setMinimumHeight(overlay_->buttonsHeight());
  return overlay_;
}

void KeyConfig::build() {
  if (content_) {
    // Deleting the content deletes its children, so the keyboard is taken out beforehand. It can
    // be reused because the model keeps its cells across loads as well.
    if (keyboard_) keyboard_->setParent(nullptr);  // kept across rebuilds
    delete content_;
  }
  fnLayers_ = nullptr;
  overlay_ = nullptr;
  panel_ = nullptr;
  panelHolder_ = nullptr;
  if (!model_->keyCells()) {
    content_ = loadingText(this);
    layout()->addWidget(content_);
    return;
  }
  QWidget* area = nullptr;
  if (model_->noKeys()) {
    // No keys to draw: the message is the page's, wrapped to the room it has.
    auto* message = new QLabel(KeyConfigModel::noKeysMessage());
    message->setObjectName(QStringLiteral("noKeysMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    message->setMargin(16);
    area = message;
  } else {
    if (kept_) {
      // The page made anew for new texts picks up where the old one was.
      if (kept_->layer > 0 && kept_->layer < model_->host().fnLayerCount().value_or(0)) model_->setFnLayer(kept_->layer);
      *selected_ = cellsOfKeys(*model_->keyCells(), kept_->keys);
      // Emptied after one use, so later rebuilds leave the user's newer selection alone and
      // workInProgress() reports the live one.
      kept_.reset();
    }
    if (!keyboard_) makeKeyboard();
    model_->updateKeyLabels();
    area = buildKeyboardArea();
  }
  panelHolder_ = new QWidget();
  panelHolder_->setObjectName(QStringLiteral("KeyArgumentPanel"));
  auto* holderLayout = new QVBoxLayout(panelHolder_);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  // Needs panelHolder_ and its layout in place: it returns early without the holder and adds the
  // panel to that layout.
  buildKeyInfoOption();
  QWidget* root = keyboardPageLayout(area, panelHolder_, keyboard_, compactLayout_.value().value_or(false));
  content_ = root;
  layout()->addWidget(content_);
  if (keyboard_) keyboard_->viewport()->update();
}

}  // namespace quvo::app
