/*
 * Builds the page's widgets once and then, at each change of the model, throws away and remakes
 * the layer strip and the panels from the model's state. Keyboard events go straight to the model,
 * while the panels' callbacks reach it through a zero timer, and its signals lead back here. The
 * keyboard view outlives a redraw and is remade only when the cells change. The selected cells lie
 * in one vector shared with the keyboard, which the model reads through a hook. Nothing is drawn
 * until the model has key cells, and each redraw ends by measuring where the panels fit.
 */
#include "widgets/configuration/advanced_key/advanced_key_page.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "assets/app_icons.h"
#include "widgets/common/retire_later.h"
#include "widgets/configuration/advanced_key/advanced_key_panels.h"
#include "widgets/configuration/advanced_key/dks_editor.h"
#include "widgets/configuration/advanced_key/socd_editor.h"
#include "widgets/configuration/advanced_key/tap_key_editor.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app::advanced_key {

namespace {
constexpr int kStripHeight = 40;
// Measured against the row left for the panels, not against the window.
constexpr int kSideBySideWidth = 700;
constexpr int kGap = 16;
constexpr int kKeyboardLeast = 240;
}  // namespace

// The hooks and signal connections are made before the profile subscription, so a load that the
// subscription starts finds them in place. The redraw just before it returns at once while the
// model has no key cells.
AdvancedKey::AdvancedKey(StateData<int>& profile, QuvoDevice device, KeyPageHost& host, QWidget* parent)
    : QWidget(parent), model_(new AdvancedKeyModel(device, host, this)), profile_(profile) {
  setObjectName(QStringLiteral("AdvancedKey"));
  model_->setObjectName(QStringLiteral("AdvancedKeyModel"));
  // Handed over before this page asks for a load, because the model takes the work up when its
  // first load finishes.
  if (auto work = takeWorkAside<AdvancedKeyWork>(this)) model_->resumeWork(std::move(*work));
  // The page scrolls what the window cannot hold, so an editor never makes the window grow.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("AdvancedKeyScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll_);
  auto* body = new QWidget(scroll_);
  body->setObjectName(QStringLiteral("AdvancedKeyBody"));
  scroll_->setWidget(body);
  // The viewport is watched rather than the page, since its width also changes when a scroll bar
  // comes or goes.
  scroll_->viewport()->installEventFilter(this);
  column_ = new QVBoxLayout(body);
  column_->setContentsMargins(8, 8, 8, 8);
  topRow_ = new QWidget(this);
  topRow_->setFixedHeight(kStripHeight);
  topLayout_ = new QHBoxLayout(topRow_);
  topLayout_->setContentsMargins(0, 0, 0, 0);
  auto* rotate = new QToolButton(topRow_);
  rotate->setObjectName(QStringLiteral("rotate"));
  rotate->setIcon(paintedIcon(QStringLiteral("object-rotate-right")));
  rotate->setToolTip(QStringLiteral("Rotate"));
  connect(rotate, &QToolButton::clicked, this, [this] {
    // The view is rebuilt; turn after the click has ended.
    QTimer::singleShot(0, this, [this] { model_->rotate(); });
  });
  // The tabs (or the empty strip) take the row up to the rotate button.
  topLayout_->addWidget(rotate);
  column_->addWidget(topRow_);
  auto* stage = new QWidget(this);
  stageLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, stage);
  stageLayout_->setContentsMargins(0, 0, 0, 0);
  stageLayout_->setSpacing(column_->spacing());
  column_->addWidget(stage, 1);
  keyboardHolder_ = new QWidget(stage);
  keyboardHolder_->setMinimumHeight(kKeyboardLeast);
  new QVBoxLayout(keyboardHolder_);
  keyboardHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  stageLayout_->addWidget(keyboardHolder_, 1);
  panels_ = new QWidget(stage);
  panelsLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, panels_);
  panelsLayout_->setContentsMargins(0, 0, 0, 0);
  panelsLayout_->setSpacing(kGap);
  stageLayout_->addWidget(panels_);
  // Deselecting goes through the keyboard's own tap request, and does nothing while no keyboard
  // exists.
  model_->deselect = [this](const KeyLayoutPtr& cell) {
    if (keyboard_) keyboard_->tapRequest.set(cell);
  };
  // Hands out a copy of the vector, so the model can walk through it while the keyboard changes
  // the selection.
  model_->selection = [this] { return *selected_; };
  connect(model_, &AdvancedKeyModel::changed, this, &AdvancedKey::redraw);
  // A change of layer moves the tab and repaints the keys; the panels are left standing.
  connect(model_, &AdvancedKeyModel::layerChanged, this, [this](int layer) {
    if (fnLayers_) fnLayers_->setShownLayer(layer);
    if (keyboard_) keyboard_->viewport()->update();
  });
  // The keyboard is made first because a redraw makes one only where none exists, and then
  // measures it to arrange the panels.
  connect(model_, &AdvancedKeyModel::cellsChanged, this, [this] {
    makeKeyboard();
    redraw();
  });
  connect(model_, &AdvancedKeyModel::selectionLimitChanged, this, [this](int max) {
    if (keyboard_) keyboard_->setSelectionLimit(0, {0, max});
  });
  redraw();
  profileListener_ = profile_.listen([this](const std::optional<int>&) { model_->load(); });
}

// The model is a child object and is deleted after this body and after the page's members are
// gone. The hooks and listeners capture the page, so they are cut here while it is still whole.
AdvancedKey::~AdvancedKey() {
  model_->dispose();
  model_->deselect = nullptr;
  model_->selection = nullptr;
  if (profileListener_) profileListener_->cancel();
  if (hoverListener_) hoverListener_->cancel();
}

void AdvancedKey::makeKeyboard() {
  if (!model_->keyCells()) return;
  // The hover listener belongs to the old view and is cancelled while that view can still be
  // reached.
  if (keyboard_) {
    keyboard_->hoveredKeyLayout.cancel(hoverListener_);
    retireLater(keyboard_);
  }
  // Emptied in place, since the vector is shared; it would otherwise keep cells of the previous
  // layout selected in the new view.
  selected_->clear();
  KeyboardOptions options;
  options.defaultKeyStyle = KeyboardKeyStyle::fromTheme(KeyboardTheme::current());
  options.alowOverrideSelecte = false;
  options.enableDeviceKeyFeedback = true;
  // Entry 0 starts with the limit in force, so a keyboard rebuilt during key assignment still
  // accepts its keys. Later changes arrive through selectionLimitChanged, which sets the same
  // entry.
  options.selectionLimit = {{0, {0, model_->selectionMax()}}, {1, {0, 0}}};
  options.usbPortPositions = model_->usbMarks();
  options.onKeySelected = [this](const std::vector<KeyLayoutPtr>& cells) { model_->onKeySelected(cells); };
  options.onKeyTapped = [this](const KeyLayoutPtr& cell) { model_->onKeyTapped(cell); };
  keyboard_ = new Keyboard(*model_->keyCells(), selected_, std::move(options), &model_->host(), keyboardHolder_);
  keyboardHolder_->layout()->addWidget(keyboard_);
  hoverListener_ = keyboard_->hoveredKeyLayout.listen(
      [this](const std::optional<KeyLayoutPtr>& cell) { model_->onKeyHovering(cell ? *cell : nullptr); }, false);
}

void AdvancedKey::clickKey(int key) {
  // A click before the keyboard exists, or on an index outside the cells, does nothing.
  if (!keyboard_ || !model_->keyCells() || key < 0 || std::size_t(key) >= model_->keyCells()->size()) return;
  keyboard_->clickCell((*model_->keyCells())[std::size_t(key)]->value().value_or(nullptr));
}

// The panels' row has the scroll area's view less the column's margins, and less the keyboard
// where the panels stand beside it.
bool AdvancedKey::panelsSideBySide() const {
  const QMargins margins = column_->contentsMargins();
  int row = scroll_->viewport()->width() - margins.left() - margins.right();
  // Uses the width stored by the last arrangePanels. With a viewport of 1000 and margins of 8, the
  // row is 984; a keyboard of 250 beside the panels leaves 718, so they stand side by side, while
  // one of 300 leaves 668 and they are stacked.
  if (beside_) row -= besideWidth_ + kGap;
  return !side_ || row >= kSideBySideWidth;
}

// Below the keyboard, or beside it where the keyboard is turned upright and, as tall as its labels
// need, leaves the panels the width they need: a keyboard turned upright takes the page's height,
// not its width.
void AdvancedKey::arrangePanels() {
  const QMargins margins = column_->contentsMargins();
  const int row = scroll_->viewport()->width() - margins.left() - margins.right();
  int keyboardWidth = 0;
  bool beside = false;
  if (keyboard_ && keyboard_->upright()) {
    QBoxLayout* inner = panelsLayout_;
    // The direction is changed only for the measurement and put back at once; side by side, the
    // hint would be the sum of both panels' widths.
    const QBoxLayout::Direction was = inner->direction();
    inner->setDirection(QBoxLayout::TopToBottom);  // the least the panels take, one above the other
    const int panels = panels_->minimumSizeHint().width();
    inner->setDirection(was);
    // With a row of 984 and panels that need 300, the keyboard may have 668. It takes the height
    // it wants at that width, then only the width that this height needs, never more than the
    // room. Whether it stands beside the panels depends on the room, not on the width it ends up
    // with.
    const int room = row - kGap - panels;
    keyboardWidth = std::min(room, keyboard_->widthForHeight(keyboard_->heightForWidth(room)));
    beside = room >= keyboard_->legibleWidth();
  }
  // The stage is turned only when the answer differs from the last one, not at each step of a
  // resize.
  if (beside != beside_) {
    beside_ = beside;
    stageLayout_->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    stageLayout_->setSpacing(beside ? kGap : column_->spacing());
    stageLayout_->setStretchFactor(keyboardHolder_, beside ? 0 : 1);
    stageLayout_->setStretchFactor(panels_, beside ? 1 : 0);
    stageLayout_->setAlignment(keyboardHolder_, beside ? Qt::AlignTop : Qt::Alignment());
    stageLayout_->setAlignment(panels_, beside ? Qt::AlignTop : Qt::Alignment());
  }
  // Stored before panelsSideBySide is asked below, which subtracts it from the row.
  besideWidth_ = beside ? keyboardWidth : 0;
  if (beside) {
    keyboardHolder_->setFixedSize(keyboardWidth, keyboard_->heightForWidth(keyboardWidth));
  } else {
    // A fixed size sets both the minimum and the maximum, so both must be released when the
    // keyboard goes back above the panels.
    keyboardHolder_->setMinimumSize(0, kKeyboardLeast);
    keyboardHolder_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  panelsLayout_->setDirection(panelsSideBySide() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

bool AdvancedKey::eventFilter(QObject* watched, QEvent* event) {
  // Only looks at the resize; the event still goes on to the viewport.
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) arrangePanels();
  return QWidget::eventFilter(watched, event);
}

void AdvancedKey::redraw() {
  // A call that comes back in while a redraw runs is dropped, not queued, so the panels are not
  // replaced halfway through.
  if (redrawing_ || !model_->keyCells()) return;
  redrawing_ = true;
  if (!keyboard_) makeKeyboard();
  using Side = AdvancedKeyModel::Side;
  using Main = AdvancedKeyModel::Main;
  // The layer follows the device only when the device's layer changed (a tab click stays).
  model_->followDeviceLayer();
  // The strip is either the tabs or an empty widget, and the tabs have a retirement of their own.
  if (fnLayers_ != nullptr && strip_ == fnLayers_) {
    fnLayers_->retire();
  } else {
    retireLater(strip_);
  }
  fnLayers_ = nullptr;
  // Tabs are left out during key assignment and on a device with a single layer; the empty strip
  // keeps the row's height and the rotate button's place.
  if (model_->sidePanel() != Side::entry && model_->fnLayerCount() > 1) {
    fnLayers_ = new FnLayers(model_->fnLayerCount(), [this](int layer) { model_->onFnChanged(layer); },
                             &model_->host(), topRow_);
    fnLayers_->setShownLayer(model_->fnLayer());
    strip_ = fnLayers_;
  } else {
    strip_ = new QWidget(topRow_);
    strip_->setFixedHeight(kStripHeight);
  }
  // Index 0 keeps the strip to the left of the rotate button, which stays in the layout across
  // redraws.
  topLayout_->insertWidget(0, strip_, 1);

  // A panel that goes while it holds the focus would hand it on to the next field, and the
  // scroll area would scroll to that: the page keeps it meanwhile, and stays where it is.
  if (QWidget* focus = QApplication::focusWidget();
      focus && ((main_ && main_->isAncestorOf(focus)) || (side_ && side_->isAncestorOf(focus))))
    setFocus(Qt::OtherFocusReason);
  retireLater(main_);
  retireLater(side_);
  const std::optional<QuvoDevice> device = model_->device();
  auto onClose = [this](const AdvancedKeyInfoPtr& keep) {
    // Waits until the editor's own signal has returned, because closing leads to a redraw that
    // retires that editor. The model is the timer's context, so the call lapses if the model is
    // deleted first.
    QTimer::singleShot(0, model_, [model = model_, keep] { model->closeEditor(keep); });
  };
  if (model_->mainPanel() == Main::editor && model_->editing()) {
    const AdvancedKeyInfoPtr info = model_->editing();
    // The casts rely on kind() naming the real class. Mod-tap and toggle key share the editor of
    // the default branch.
    switch (info->kind()) {
      case AdvancedKeyKind::dynamicKeystroke:
        main_ = new AdvancedKeyDKS(std::static_pointer_cast<DynamicKeystroke>(info), onClose, device, panels_);
        break;
      case AdvancedKeyKind::socd:
        main_ = new AdvancedKeySOCD(std::static_pointer_cast<SOCD>(info), onClose, panels_);
        break;
      default: main_ = new TapKeyEditor(info, onClose, device, panels_); break;
    }
  } else {
    // Also shown for Main::none, and for the editor state while no binding is being edited.
    main_ = new AdvancedKeyMenu(model_->menuSelected(), [this](int index) {
      QTimer::singleShot(0, model_, [model = model_, index] { model->onMenuModeSelected(index); });
    }, panels_);
  }
  panelsLayout_->addWidget(main_, model_->mainPanel() == Main::editor ? 1 : 0);
  // The retired panel may live on for a while, so the pointer is cleared by hand; otherwise a page
  // without a side panel would still count it when arranging.
  side_ = nullptr;
  if (model_->sidePanel() == Side::list) {
    side_ = new AdvancedKeyList(
        model_->advKeyInfos(),
        [this](const AdvancedKeyInfoPtr& info) {
          QTimer::singleShot(0, model_, [model = model_, info] { model->onAdvInfoSelected(info); });
        },
        [this](const AdvancedKeyInfoPtr& info) {
          QTimer::singleShot(0, model_, [model = model_, info] { model->removeFromList(info); });
        },
        panels_);
  } else if (model_->sidePanel() == Side::entry) {
    side_ = new AdvancedKeyEntry(model_->menuSelected(), model_->selectedKeys(), [this] {
      QTimer::singleShot(0, model_, [model = model_] { model->cancelEntry(); });
    }, panels_);
  }
  if (side_) panelsLayout_->addWidget(side_, 1);
  // Comes after both panels are in the layout, since it measures their minimum width.
  arrangePanels();
  if (keyboard_) keyboard_->viewport()->update();
  redrawing_ = false;
}

}  // namespace quvo::app::advanced_key
