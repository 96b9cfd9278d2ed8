#include "widgets/configuration/key/key_config_page.h"

#include <QTimer>
#include <QVBoxLayout>

#include "widgets/keyboard/keyboard_page_layout.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

namespace {
constexpr int kPanelWidth = 300;
}

KeyConfig::KeyConfig(QuvoDevice device, StateData<int>& profileSelection, StateData<bool>& compactLayout,
                     KeyPageHost& host, QWidget* parent)
    : QWidget(parent),
      model_(new KeyConfigModel(device, host, this)),
      profileSelection_(profileSelection),
      compactLayout_(compactLayout) {
  setObjectName(QStringLiteral("KeyConfig"));
  new QVBoxLayout(this);
  layout()->setContentsMargins(0, 0, 0, 0);
  model_->setObjectName(QStringLiteral("KeyConfigModel"));
  connect(model_, &KeyConfigModel::changed, this, &KeyConfig::build);
  build();
  profileListener_ = profileSelection_.listen([this](const std::optional<int>&) { model_->load(); });
  compactListener_ = compactLayout_.listen([this](const std::optional<bool>&) { build(); }, false);
}

KeyConfig::~KeyConfig() {
  model_->dispose();
  if (keyboard_ && keyboard_->parent() == nullptr) delete keyboard_;
  profileSelection_.cancel(profileListener_);
  compactLayout_.cancel(compactListener_);
}

QString KeyConfig::buildKeyName(const l10n::AppL10n& t, const KeyData& binding, const KeyNameContext& context) {
  return KeyNames::buildKeyName(t, binding, context);
}

QStringList KeyConfig::buildKeyNames(const l10n::AppL10n& t, const std::vector<KeyData>& bindings,
                                     const KeyNameContext& context) {
  return KeyNames::buildKeyNames(t, bindings, context);
}

void KeyConfig::makeKeyboard() {
  const KeyCells& cells = *model_->keyCells();
  KeyboardOptions options;
  options.usbPortPositions = model_->usbMarks();
  if (!model_->noKeys()) {
    options.enableDeviceKeyFeedback = true;
    options.needCtrlToMultiSelect = true;
    options.selectionLimit = {{0, {1, static_cast<int>(cells.size())}}, {2, {0, 0}}};
    options.onKeySelected = [this](const std::vector<KeyLayoutPtr>& selection) {
      *selected_ = selection;
      if (panel_) {
        panel_->setText(selection.empty() ? textsOf(this).no_key()
                                          : textsOf(this).key_id() + ": " + QString::number(selection.front()->value));
      }
    };
    options.onKeyDoubleTapped = [](const KeyLayoutPtr&) {
      if (openKeyPicker) openKeyPicker();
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
  if (!model_->noKeys() && layers > 1) {
    fnLayers_ = new FnLayers(layers, [this](int layer) {
      model_->setFnLayer(layer);
      if (keyboard_) keyboard_->viewport()->update();
    }, &model_->host(), column);
    v->addWidget(fnLayers_);
  }
  keyboard_->setParent(column);
  v->addWidget(keyboard_, 1);
  overlay_ = keyboardDragbox(column, keyboard_, [this] {
    // The button that asks is part of what is rebuilt: turn after its click has ended.
    QTimer::singleShot(0, this, [this] {
      model_->rotate();
      delete keyboard_;
      build();
    });
  });
  return overlay_;
}

void KeyConfig::build() {
  if (content_) {
    if (keyboard_) keyboard_->setParent(nullptr);  // kept across rebuilds
    delete content_;
  }
  fnLayers_ = nullptr;
  overlay_ = nullptr;
  panel_ = nullptr;
  if (!model_->keyCells()) {
    auto* loading = new QLabel(textsOf(this).loading());
    loading->setAlignment(Qt::AlignCenter);
    content_ = loading;
    layout()->addWidget(content_);
    return;
  }
  if (!keyboard_) makeKeyboard();
  model_->updateKeyLabels();
  QWidget* area = buildKeyboardArea();
  panel_ = new QLabel(textsOf(this).no_key());
  panel_->setObjectName(QStringLiteral("KeyOptionList"));
  panel_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  panel_->setWordWrap(true);
  QWidget* root = keyboardPageLayout(area, panel_, compactLayout_.value().value_or(false), kPanelWidth);
  if (!selected_->empty()) panel_->setText(textsOf(this).key_id() + ": " + QString::number(selected_->front()->value));
  content_ = root;
  layout()->addWidget(content_);
  if (keyboard_) keyboard_->viewport()->update();
}

}  // namespace quvo::app
