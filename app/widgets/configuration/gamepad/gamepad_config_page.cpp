/*
 * Draws the gamepad page as one scrolled column from the model's state and builds that column anew
 * when the model reports a change. Chips, switches and drops hand their work to the model through
 * a zero timer, so the handler has returned before the model acts, and the model's changed and
 * cellsChanged signals lead back to build. The keyboard view outlives these rebuilds: build takes
 * it out of the old column and buildBindingEditor puts it into the new one. Events of the palette
 * tiles and of the keyboard's viewport pass through eventFilter, which starts drags, takes drops
 * and turns a right click into an unbind.
 */
#include "widgets/configuration/gamepad/gamepad_config_page.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app_settings.h"
#include "utilitys/keys/gamepad_keys.h"
#include "widgets/common/flow_layout.h"
#include "widgets/common/key_options.h"
#include "widgets/common/palette_follow.h"
#include "widgets/common/popups.h"
#include "widgets/common/scroll_hold.h"
#include "utilitys/keys/key_style.h"
#include "widgets/common/retire_later.h"
#include "widgets/keyboard/keyboard_key.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

namespace {

constexpr int kColumnWidth = 720;
// Compared with the column's width less the inset of 56. At the full 720 the editor has 664 and
// the palette stands beside the keyboard; a page 696 wide gives exactly 640 and still does, one of
// 695 does not. A column limit below 696 would rule the wide form out altogether.
constexpr int kSideBySide = 640;
// Used in the wide form alone. Of 664 the keyboard then gets 664 - 260 - 12 = 392.
constexpr int kPaletteWidth = 260;
constexpr int kEditorSpacing = 12;
constexpr int kKeyboardHeight = 420;
// The column's margins and the bindings card's frame and margins around the editor.
constexpr int kEditorInset = 2 * 16 + 2 * 12;

// Whether the page's column, at a page `width` wide, holds the palette beside the keyboard.
bool editorFitsBeside(int width) { return std::min(width, kColumnWidth) - kEditorInset >= kSideBySide; }

QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setBold(true);
  f.setPixelSize(16);
  label->setFont(f);
  return label;
}

// A title with a reload button at the end of its row.
QHBoxLayout* titleRow(const QString& title, const QString& tooltip, QWidget* parent, std::function<void()> onReload) {
  auto* row = new QHBoxLayout;
  row->addWidget(heading(title, parent));
  row->addStretch();
  auto* reload = new QToolButton(parent);
  reload->setIcon(parent->style()->standardIcon(QStyle::SP_BrowserReload));
  reload->setToolTip(tooltip);
  // The parent is the connection's context, so the callback ends with the page it was built for.
  // The row itself has no owner until the caller adds it to a layout.
  QObject::connect(reload, &QToolButton::clicked, parent, std::move(onReload));
  row->addWidget(reload);
  return row;
}

QWidget* busy(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // An empty range makes the bar show activity without a percentage.
  bar->setRange(0, 0);
  bar->setMaximumWidth(200);
  return bar;
}

}  // namespace

GamepadConfig::GamepadConfig(QuvoDevice device, StateData<int>& selectedProfile, KeyPageHost& host, QWidget* parent)
    : QWidget(parent), model_(new GamepadConfigModel(device, host, this)), selectedProfile_(selectedProfile) {
  setObjectName(QStringLiteral("GamepadConfig"));
  model_->setObjectName(QStringLiteral("GamepadConfigModel"));
  model_->showMessage = [](const QString& text) { SnackBar::show(text, 3000); };
  new QVBoxLayout(this);
  layout()->setContentsMargins(0, 0, 0, 0);
  connect(model_, &GamepadConfigModel::changed, this, &GamepadConfig::build);
  // New cells need a new view, and makeKeyboard does nothing while keyboard_ is set. The pointer
  // is cleared before build, which would otherwise detach the view being retired and put it back
  // in the editor.
  connect(model_, &GamepadConfigModel::cellsChanged, this, [this] {
    if (keyboard_) retireLater(keyboard_);
    keyboard_ = nullptr;
    build();
  });
  // Called after both signals are connected, so no change reported by this first load is missed.
  model_->reload();
  // The listener captures this page, so the destructor has to cancel it.
  profileListener_ = selectedProfile_.listen([this](const std::optional<int>&) { model_->reload(); });
}

GamepadConfig::~GamepadConfig() {
  // The model is a child of this page and is destroyed after this body, so it is told to stop and
  // loses its message callback while the page is still whole.
  model_->dispose();
  model_->showMessage = nullptr;
  if (profileListener_) profileListener_->cancel();
  // After a build that ended in the busy, error or no-cells state, the kept keyboard has no parent
  // and nothing else would delete it. With a parent, Qt's ownership of children takes care of it.
  if (keyboard_ && !keyboard_->parent()) delete keyboard_;
}

// Without an icon the cell itself is returned. Otherwise the change is made on a copy, because the
// drag carries the palette cell and that must keep its label.
KeyLayoutPtr GamepadConfig::paletteDisplayKeyFor(const KeyLayoutPtr& cell, bool classic) {
  auto icon = gamepadIconOverlayFor(cell->label, classic);
  if (!icon) return cell;
  auto copy = std::make_shared<KeyLayout>(*cell);
  // Has to come before the label is cleared: the text moves to the tooltip unless the cell brings
  // its own.
  if (!copy->tooltip) copy->tooltip = cell->label;
  copy->label.clear();
  copy->overlays.push_back(std::move(icon));
  return copy;
}

// Makes the view once and then leaves it alone, so rebuilds of the page reuse it. It stays null
// while the model has no cells.
void GamepadConfig::makeKeyboard() {
  if (keyboard_ || !model_->keyCells()) return;
  KeyboardOptions options;
  options.enableDeviceKeyFeedback = true;
  options.selectionLimit = {{0, {0, 0}}, {1, {0, 0}}, {2, {0, 0}}, {3, {0, 0}}};
  options.usbPortPositions = model_->usbMarks();
  options.onKeyTapped = [](const KeyLayoutPtr&) {};
  keyboard_ = new Keyboard(*model_->keyCells(), selected_, std::move(options), &model_->host());
  keyboard_->viewport()->setAcceptDrops(true);
  keyboard_->setAcceptDrops(true);
  keyboardViewport_ = keyboard_->viewport();
  // A graphics view receives mouse and drag events on its viewport, so the filter is set there and
  // not on the view.
  keyboardViewport_->installEventFilter(this);
}

// Takes a position in viewport coordinates and goes through the items there from the top, passing
// over those that are not key cells or hold no layout. The result is the cell's value, which hover
// compares with the overlays' keys and which the model gets for binding and unbinding; -1 means no
// key.
int GamepadConfig::keyAt(QPoint pos) const {
  if (!keyboard_) return -1;
  for (QGraphicsItem* item : keyboard_->items(pos)) {
    if (auto* cell = dynamic_cast<KeyCellItem*>(item)) {
      if (const KeyLayoutPtr c = cell->cell()) return static_cast<int>(c->value);
    }
  }
  return -1;
}

bool GamepadConfig::eventFilter(QObject* watched, QEvent* event) {
  // The viewport is compared as the widget it is: while a replaced keyboard goes away it still
  // sends events, and the keyboard around it is no longer one.
  if (watched == keyboardViewport_) {
    // Moves the drop border to one key. Cells are notified just when their flag flips: going from
    // key 5 to key 6 redraws those two and leaves the rest. The callers pass -1 to clear the
    // border.
    auto hover = [this](int key) {
      if (!model_->keyCells()) return;
      for (const KeyCellPtr& holder : *model_->keyCells()) {
        if (!holder->value() || !*holder->value()) continue;
        for (const KeyOverlayPtr& o : (*holder->value())->overlays) {
          auto* target = dynamic_cast<GamepadKeyDropTargetOverlay*>(o.get());
          if (target && target->hovered != (target->key() == key)) {
            target->hovered = target->key() == key;
            holder->notify();
          }
        }
      }
    };
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // Valid for both cases, since Qt's enter event derives from its move event.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const KeyLayoutPtr cell = keyCellFromMime(drag->mimeData());
        const int key = keyAt(drag->position().toPoint());
        // The entry is taken for any gamepad input, also where no key lies (the border of the
        // view): an entry refused there gets no moves from an X server afterwards.
        const bool input = cell && cell->type == kGamepadCellType;
        if (input && (key >= 0 || event->type() == QEvent::DragEnter)) {
          drag->acceptProposedAction();
          hover(key);
        } else {
          drag->ignore();
          hover(-1);
        }
        return true;
      }
      case QEvent::DragLeave: hover(-1); return true;
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const KeyLayoutPtr cell = keyCellFromMime(drop->mimeData());
        const int key = keyAt(drop->position().toPoint());
        // Cleared before the checks, because a drop is not followed by a leave event and a refused
        // drop would leave the border showing.
        hover(-1);
        if (!cell || cell->type != kGamepadCellType || key < 0) return true;
        drop->acceptProposedAction();
        // The captured pointer keeps the cell alive until the timer fires, and with the model as
        // context the call is dropped if the model goes first.
        QTimer::singleShot(0, model_, [model = model_, key, cell] { model->handleGamepadKeyDrop(key, *cell); });
        return true;
      }
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Other buttons go on to the view's own handling. A right press is swallowed even between
        // keys.
        if (mouse->button() != Qt::RightButton) break;
        const int key = keyAt(mouse->position().toPoint());
        if (key >= 0) model_->removeGamepadKeyBinding(key);
        return true;
      }
      default: break;
    }
    return QWidget::eventFilter(watched, event);
  }
  auto* tile = qobject_cast<KeyboardKey*>(watched);
  if (!tile) return QWidget::eventFilter(watched, event);
  // The position in paletteCells_, set by buildPalette. It leads from the tile's display copy back
  // to the cell to be dragged.
  const auto index = tile->property("paletteIndex").toInt();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      pressAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
      pressed_ = tile;
      return true;
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A drag needs a press that began on this tile, the left button still held and enough
      // travel, counted as horizontal plus vertical distance. With a start distance of 10, moving
      // 6 across and 4 down is enough.
      if (pressed_ != tile || !(mouse->buttons() & Qt::LeftButton) ||
          (mouse->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
        return true;
      // Cleared before the drag runs, so later moves cannot start a second one from the same
      // press.
      pressed_ = nullptr;
      if (index < 0 || std::size_t(index) >= paletteCells_.size()) return true;
      // The drag carries the palette cell itself, its picture the tile on a transparent surface.
      auto* drag = new QDrag(tile);
      drag->setMimeData(keyCellMime(*paletteCells_[std::size_t(index)]));
      drag->setPixmap(tile->grab());
      // The press position is in tile coordinates and the picture is the whole tile, so it hangs
      // from the cursor at the point where it was gripped.
      drag->setHotSpot(pressAt_);
      model_->dragging().set(true);
      // exec runs an event loop in which this page may be destroyed, so members are touched
      // afterwards only if it still exists. The tile may be gone as well and is not used again.
      QPointer<GamepadConfig> alive(this);
      drag->exec(Qt::CopyAction);
      if (alive) model_->dragging().set(false);
      return true;
    }
    case QEvent::MouseButtonRelease: pressed_ = nullptr; return true;  // a tap does nothing
    default: return QWidget::eventFilter(watched, event);
  }
}

QWidget* GamepadConfig::buildPalette(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("gamepadPalette"));
  frame->setStyleSheet(QStringLiteral("#gamepadPalette { border: 1px solid palette(mid); border-radius: 8px; }"));
  auto* flow = new FlowLayout(frame, 8, 6);
  const bool classic = model_->isClassic();
  // Replaced together with the tiles, so that each tile's index fits the current list.
  paletteCells_ = KeyLayout::gamepadCfgPaletteKeys(classic);
  for (std::size_t i = 0; i < paletteCells_.size(); ++i) {
    // The theme's key style, read when the tile is drawn: a theme switch recolours it.
    auto* tile = new KeyboardKey(std::make_shared<KeyCell>(paletteDisplayKeyFor(paletteCells_[i], classic)), {}, {},
                                 std::nullopt, frame);
    tile->setProperty("paletteIndex", static_cast<int>(i));
    tile->installEventFilter(this);
    flow->addWidget(tile);
  }
  return frame;
}

// Must be called with key cells in the model: without them makeKeyboard leaves keyboard_ null and
// the lines below would dereference it. build keeps to this by its choice of branch.
QWidget* GamepadConfig::buildBindingEditor(QWidget* parent) {
  makeKeyboard();
  auto* editor = new QWidget(parent);
  // With 640 or more of width in the column, the palette and the keyboard side by side; else the
  // palette above the keyboard. The keyboard is 420 high either way.
  const bool wide = editorFitsBeside(width());
  editorWide_ = wide;
  auto* layout = new QBoxLayout(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, editor);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kEditorSpacing);
  QWidget* palette = buildPalette(editor);
  if (wide) palette->setFixedWidth(kPaletteWidth);
  // Beside the keyboard the palette keeps its own height at the top; above it, it fills the width.
  layout->addWidget(palette, 0, wide ? Qt::AlignTop : Qt::Alignment());
  keyboard_->setParent(editor);
  keyboard_->setFixedHeight(kKeyboardHeight);
  layout->addWidget(keyboard_, 1, Qt::AlignTop);
  return editor;
}

void GamepadConfig::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Empty while no editor is shown, so resizing the busy or error page rebuilds nothing. Going
  // from 690 to 700 wide takes the editor from 634 to 644 and crosses the limit.
  if (editorWide_ && *editorWide_ != editorFitsBeside(width())) {
    // Further resize events before the queued build find no value and queue no second one.
    editorWide_.reset();
    QTimer::singleShot(0, this, &GamepadConfig::build);
  }
}

void GamepadConfig::build() {
  editorWide_.reset();
  // As a child of the old content it would otherwise be retired along with it.
  if (keyboard_) keyboard_->setParent(nullptr);  // kept across rebuilds
  // A new build (after a drop or an unbind) shows the page where the user had scrolled it; a page
  // built a moment before and not yet as high as that (held at its end) keeps the place it holds.
  if (const auto* before = qobject_cast<QScrollArea*>(content_.data())) {
    const QScrollBar* bar = before->verticalScrollBar();
    // With a target of 500 and a new page that so far ends at 300, a bar standing at 300 keeps the
    // 500. A bar at 200 of 300 was moved by the user, and 200 becomes the target.
    if (!(bar->value() < scrollTarget_ && bar->value() == bar->maximum())) scrollTarget_ = bar->value();
  }
  const int scrolled = scrollTarget_;
  retireLater(content_);
  // These plain pointers lead into the retired content. They stay null in the busy and error
  // states, so callers of the accessors must expect null.
  chips_ = {};
  switches_ = {};
  reboot_ = nullptr;
  const l10n::AppL10n t = textsOf(this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 16, 16, 16);
  page->setMaximumWidth(kColumnWidth);
  scroll->setWidget(page);
  content_ = scroll;
  layout()->addWidget(scroll);
  // A new scroll area starts at 0, so that target needs no holding.
  if (scrolled > 0) holdScroll(scroll->verticalScrollBar(), [scrolled] { return scrolled; });
  // This signal comes from user actions and not from setValue, so restoring the position does not
  // overwrite the target. It is sent before the bar takes its new value, hence the read one turn
  // later.
  connect(scroll->verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this, bar = scroll->verticalScrollBar()] { QTimer::singleShot(0, bar, [this, bar] { scrollTarget_ = bar->value(); }); });

  if (model_->loading()) {
    column->addWidget(busy(page), 0, Qt::AlignCenter);
    return;
  }
  // With no record there is nothing to edit, so the error and a retry fill the page. An error
  // while a record is held appears above the controls instead, which stay usable.
  if (!model_->cfg()) {
    auto* error = new QLabel(model_->error().value_or(t.read_device_failed()), page);
    error->setObjectName(QStringLiteral("gamepadError"));
    column->addStretch();
    column->addWidget(error, 0, Qt::AlignCenter);
    column->addSpacing(12);
    auto* retry = new QPushButton(t.retry(), page);
    retry->setObjectName(QStringLiteral("retry"));
    connect(retry, &QPushButton::clicked, model_, &GamepadConfigModel::reload);
    column->addWidget(retry, 0, Qt::AlignCenter);
    column->addStretch();
    return;
  }
  column->addLayout(titleRow(t.game_pad(), t.reload(), page, [model = model_] { model->reload(); }));
  if (model_->error()) {
    auto* error = new QLabel(*model_->error(), page);
    error->setObjectName(QStringLiteral("gamepadError"));
    followErrorText(error);
    error->setWordWrap(true);
    column->addWidget(error);
  }

  auto* card = new QFrame(page);
  card->setFrameShape(QFrame::StyledPanel);
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->addWidget(heading(t.gamepad_controller_type(), card));
  auto* chips = new QHBoxLayout;
  const QString chipTexts[] = {t.gamepad_controller_off(), t.gamepad_controller_classic(), t.gamepad_controller_xbox()};
  // The index is the enum's value, so the texts must stay in the order off, classic, xbox.
  for (int i = 0; i < 3; ++i) {
    auto* chip = new QPushButton(chipTexts[i], card);
    chip->setObjectName(QStringLiteral("gamepadChip"));
    chip->setCheckable(true);
    chip->setChecked(static_cast<int>(model_->controllerType()) == i);
    if (chip->isChecked()) {
      // The chosen chip in the primary colours: told apart from the others in both themes.
      followStyleSheet(chip, [] {
        const KeyboardTheme theme = KeyboardTheme::current();
        return filledButtonSheet(theme.primary, theme.onPrimary, QStringLiteral("padding: 4px 12px;"));
      });
    }
    connect(chip, &QPushButton::clicked, this, [this, i] {
      // Queued, because a change in the model can rebuild the page and retire this chip while its
      // click is still being handled.
      QTimer::singleShot(0, model_, [model = model_, i] { model->setControllerType(GamepadControllerType(i)); });
    });
    chips->addWidget(chip);
    chips_[std::size_t(i)] = chip;
  }
  chips->addStretch();
  cardColumn->addLayout(chips);
  if (model_->needsReboot()) {
    auto* row = new QHBoxLayout;
    auto* text = new QLabel(t.reboot_to_apply(), card);
    followErrorText(text);
    row->addWidget(text);
    reboot_ = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), t.reboot_device(), card);
    followErrorFill(reboot_);
    connect(reboot_, &QPushButton::clicked, model_, &GamepadConfigModel::rebootNow);
    row->addWidget(reboot_);
    row->addStretch();
    cardColumn->addLayout(row);
  }
  auto* divider = new QFrame(card);
  divider->setFrameShape(QFrame::HLine);
  cardColumn->addWidget(divider);
  // Titles and subtitles are in bit order: the third entry stands for bit 2 in option and
  // setOption.
  const QString titles[] = {t.gamepad_enable_keyboard_keys_title(), t.gamepad_mapping_override_title(),
                            t.gamepad_snappy_joystick_title()};
  const QString subtitles[] = {t.gamepad_enable_keyboard_keys_subtitle(), t.gamepad_mapping_override_subtitle(),
                               t.gamepad_snappy_joystick_subtitle()};
  for (int bit = 0; bit < 3; ++bit) {
    auto* option = new QCheckBox(titles[bit], card);
    option->setToolTip(subtitles[bit]);
    option->setChecked(model_->option(bit));
    // clicked is not sent by setChecked, so filling in the switch above does not send the record
    // back to the device.
    connect(option, &QCheckBox::clicked, this, [this, bit](bool on) {
      QTimer::singleShot(0, model_, [model = model_, bit, on] { model->setOption(bit, on); });
    });
    cardColumn->addWidget(option);
    auto* subtitle = new QLabel(subtitles[bit], card);
    subtitle->setWordWrap(true);
    cardColumn->addWidget(subtitle);
    switches_[std::size_t(bit)] = option;
  }
  if (AppSettings::devMode) {
    auto* raw = new QPushButton(showRaw_ ? t.gamepad_hide_raw() : t.gamepad_show_raw(), card);
    raw->setFlat(true);
    connect(raw, &QPushButton::clicked, this, [this] {
      // Kept in the page, so the dump stays open or closed across rebuilds.
      showRaw_ = !showRaw_;
      QTimer::singleShot(0, this, &GamepadConfig::build);
    });
    cardColumn->addWidget(raw, 0, Qt::AlignLeft);
    if (showRaw_) {
      auto* dump = new QLabel(model_->rawDump().join('\n'), card);
      dump->setObjectName(QStringLiteral("gamepadRaw"));
      QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
      mono.setPixelSize(12);
      dump->setFont(mono);
      dump->setTextInteractionFlags(Qt::TextSelectableByMouse);
      dump->setWordWrap(true);
      cardColumn->addWidget(dump);
    }
  }
  column->addWidget(card);

  auto* bindings = new QFrame(page);
  bindings->setFrameShape(QFrame::StyledPanel);
  auto* bindingsColumn = new QVBoxLayout(bindings);
  auto* bindingsHeader = new QHBoxLayout;
  bindingsHeader->addWidget(heading(t.gamepad_bindings_title(), bindings));
  bindingsHeader->addStretch();
  auto* reloadBindings = new QToolButton(bindings);
  reloadBindings->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  reloadBindings->setToolTip(t.reload());
  connect(reloadBindings, &QToolButton::clicked, model_, &GamepadConfigModel::reloadBindingEditor);
  bindingsHeader->addWidget(reloadBindings);
  bindingsColumn->addLayout(bindingsHeader);
  auto* hint = new QLabel(t.gamepad_bindings_hint(), bindings);
  hint->setWordWrap(true);
  bindingsColumn->addWidget(hint);
  // The bindings have their own loading and error state, so a keyboard that fails to load leaves
  // the type and options above in place.
  if (model_->bindingLoading()) {
    bindingsColumn->addWidget(busy(bindings), 0, Qt::AlignCenter);
  } else if (!model_->keyCells()) {
    bindingsColumn->addWidget(new QLabel(model_->bindingError().value_or(t.gamepad_binding_editor_unavailable()), bindings));
  } else {
    // Off adds a notice; the palette and keyboard are still built below it.
    if (model_->controllerType() == GamepadControllerType::off) {
      auto* off = new QLabel(t.gamepad_off_enable_to_edit_bindings(), bindings);
      off->setObjectName(QStringLiteral("gamepadOff"));
      followErrorText(off);
      bindingsColumn->addWidget(off);
    }
    bindingsColumn->addWidget(buildBindingEditor(bindings));
  }
  column->addWidget(bindings);
  // Takes up spare height, so the cards stay at the top of a tall window.
  column->addStretch();
}

}  // namespace quvo::app
