/*
 * Builds a scrolling palette of key cells in four groups and turns mouse gestures on them into
 * taps or drags. Each drawing makes the cells anew and installs the list as event filter on them,
 * so a press, a move and a release reach the list instead of the key. A drag travels as JSON in
 * the mime data; a slot decodes it again and passes the cell to its callback. The frame with the
 * two buttons links both ends through a shared dragging flag, set before the drag blocks and reset
 * after it, from which the slots recolour their outline.
 */
#include "widgets/common/key_options.h"

#include <algorithm>

#include <QApplication>
#include <QDebug>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "utilitys/keys/key_style.h"
#include "utilitys/keys/keyboard_globals.h"
#include "widgets/common/flow_layout.h"
#include "widgets/common/palette_follow.h"
#include "widgets/keyboard/keyboard_key.h"
#include "widgets/keyboard/texts_of.h"
#include "widgets/common/retire_later.h"

namespace quvo::app {

namespace {

// These modes go into a tile's type, while the fn layer goes into its value. Scripts do it the
// other way round: the index is part of the type and the value stays 0.
constexpr int kFnToggleMode = 128;
constexpr int kFnSwitchMode = 129;
constexpr int kFirstScriptMode = 64;
// The room the buttons over a palette's top right corner take (32 high, 10 from the top) and 6
// below them: the list begins below it, so the buttons hide none of its first heading.
constexpr int kButtonBand = 10 + 32 + 6;
constexpr int kScriptModes = 64;  // modes 64..127; above them lie other key modes
constexpr int kPaletteHeight = 410;
// The narrowest a palette gets: its cells flow into more rows below that of the width offered.
constexpr int kPaletteMinWidth = 320;

}  // namespace

// The caller owns the returned object until it hands it on; startDrag gives it to the QDrag. The
// casts to qint64 pick one integer type that QJsonValue can be built from.
QMimeData* keyCellMime(const KeyLayout& cell) {
  auto* mime = new QMimeData;
  const QJsonObject json{{"type", static_cast<qint64>(cell.type)},
                         {"value", static_cast<qint64>(cell.value)},
                         {"label", cell.label}};
  mime->setData(kKeyCellMime, QJsonDocument(json).toJson(QJsonDocument::Compact));
  return mime;
}

// Returns null for a missing format, for data that is no JSON object, and when type or value is
// not a number. The label is optional: without one the tile gets an empty text.
KeyLayoutPtr keyCellFromMime(const QMimeData* mime) {
  if (!mime || !mime->hasFormat(kKeyCellMime)) return nullptr;
  const QJsonDocument doc = QJsonDocument::fromJson(mime->data(kKeyCellMime));
  if (!doc.isObject()) return nullptr;
  const QJsonObject json = doc.object();
  if (!json.value("type").isDouble() || !json.value("value").isDouble()) return nullptr;
  return KeyLayout::tile(json.value("label").toString(), json.value("value").toInteger(),
                         json.value("type").toInteger());
}

// ---- KeyDraggableList ---------------------------------------------------------------------------

KeyDraggableList::KeyDraggableList(std::optional<QuvoDevice> device, double width, std::function<void()> onDragStarted,
                                   std::function<void()> onDragEnd, CellCallback onTap, QWidget* parent)
    : QWidget(parent),
      device_(std::move(device)),
      onDragStarted_(std::move(onDragStarted)),
      onDragEnd_(std::move(onDragEnd)),
      onTap_(std::move(onTap)),
      column_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("KeyDraggableList"));
  // The width offered when it is made is only a wish: a scroll bar that shows later beside it
  // narrows its row, and a fixed width would then scroll the page sideways.
  preferredWidth_ = static_cast<int>(width);
  setFixedHeight(kPaletteHeight);
  // An offer of 780 gives a minimum of 320, an offer of 200 a minimum of 200, so the minimum never
  // exceeds the preferred width.
  setMinimumWidth(std::min(preferredWidth_, kPaletteMinWidth));
  resize(preferredWidth_, kPaletteHeight);
  setStyleSheet(QStringLiteral("#KeyDraggableList { background: palette(alternate-base); }"));
  column_->setContentsMargins(0, 0, 0, 0);
  // Draws the groups at once with no scripts in them; the answer with the script names draws them
  // a second time.
  redraw();
  if (!device_) return;
  // The answer may come after the list is deleted, so the callback holds a guarded pointer and not
  // `this`.
  QPointer<KeyDraggableList> alive(this);
  device_->getScriptNames().then([alive](const Future<std::vector<StringContent>>& answer) {
    if (!alive) return;
    try {
      const auto& names = answer.result();
      alive->scriptKeys_.clear();
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::optional<QString> name = names[i].str();
        // The index is kept with the name because unnamed scripts are left out: names "a", "", "b"
        // give (0, a) and (2, b), which become modes 64 and 66.
        if (name && !name->isEmpty()) alive->scriptKeys_.emplace_back(static_cast<int>(i), *name);
      }
    } catch (const std::exception&) {
      return;  // the script group stays empty
    }
    alive->redraw();
  });
}

QSize KeyDraggableList::sizeHint() const { return {preferredWidth_, kPaletteHeight}; }

// A changed value rebuilds the whole list, since the room is part of the inner column's margins.
void KeyDraggableList::setHeadroom(int pixels) {
  if (pixels == headroom_) return;
  headroom_ = pixels;
  redraw();
}

// Toggle cells come first, then switch cells: 2 layers give TgFn0, TgFn1, SwFn0, SwFn1, with the
// values 0, 1, 0, 1. Zero layers give no cells.
std::vector<KeyLayoutPtr> KeyDraggableList::layerCells(int layers) {
  std::vector<KeyLayoutPtr> cells;
  for (int i = 0; i < layers; ++i) cells.push_back(KeyLayout::tile("TgFn" + QString::number(i), i, kFnToggleMode));
  for (int i = 0; i < layers; ++i) cells.push_back(KeyLayout::tile("SwFn" + QString::number(i), i, kFnSwitchMode));
  return cells;
}

std::vector<KeyLayoutPtr> KeyDraggableList::scriptCells(const std::vector<std::pair<int, QString>>& scripts) {
  std::vector<KeyLayoutPtr> cells;
  for (const auto& [index, name] : scripts) {
    // Index 63 gives mode 127, the last one for scripts; index 64 would give 128, which is the fn
    // toggle mode.
    if (index >= kScriptModes) continue;
    cells.push_back(KeyLayout::tile(name, 0, kFirstScriptMode + index));
  }
  return cells;
}

// Replaces the whole scroll area, so each call also unfolds the groups the user had folded and
// scrolls back to the top.
void KeyDraggableList::redraw() {
  retireLater(content_);
  const l10n::AppL10n t = textsOf(this);
  std::vector<KeyLayoutPtr> extension = KeyLayout::extension();
  for (const KeyLayoutPtr& c : layerCells(fnLayerCount.value_or(0))) extension.push_back(c);
  groups_ = {KeyLayout::basic(), KeyLayout::system(), extension, scriptCells(scriptKeys_)};
  // Matched to groups_ by index in the loop below, so a group added or moved there needs the same
  // change here.
  const QString titles[] = {t.basic_key(), t.system_key(), t.extension_key(), t.script_key()};

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("KeyPaletteScroll"));
  scroll->setWidgetResizable(true);
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  QMargins margins = column->contentsMargins();
  // The headroom replaces the layout's own top margin rather than adding to it: with a margin of 9
  // and a headroom of 48 the top becomes 48.
  margins.setTop(std::max(margins.top(), headroom_));
  column->setContentsMargins(margins);
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    auto* title = new QPushButton(titles[g], inner);
    title->setFlat(true);
    title->setCheckable(true);
    title->setChecked(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setStyleSheet(QStringLiteral("text-align: left;"));
    auto* cells = new QWidget(inner);
    auto* flow = new FlowLayout(cells, 4, 5);
    for (const KeyLayoutPtr& cell : groups_[g]) {
      auto* key = new KeyboardKey(std::make_shared<KeyCell>(cell), {}, {}, std::nullopt, cells);
      // Without the filter the key would get the mouse events itself, and neither tap nor drag
      // would start.
      key->installEventFilter(this);
      flow->addWidget(key);
    }
    // The heading folds its group: unchecking it hides the cells below.
    connect(title, &QPushButton::toggled, cells, &QWidget::setVisible);
    column->addWidget(title);
    column->addWidget(cells);
  }
  column->addStretch();
  scroll->setWidget(inner);
  column_->addWidget(scroll);
  content_ = scroll;
}

// A press is remembered, and what follows decides its meaning: enough movement with the left
// button down starts a drag, a release on the same key is a tap. These three events are consumed;
// others, such as hover and paint, go on to the key.
bool KeyDraggableList::eventFilter(QObject* watched, QEvent* event) {
  auto* key = qobject_cast<KeyboardKey*>(watched);
  if (!key) return QWidget::eventFilter(watched, event);
  const KeyLayoutPtr cell = key->cell()->value() ? *key->cell()->value() : nullptr;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      pressAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
      pressed_ = key;
      return true;
    case QEvent::MouseMove:
      if (pressed_ == key && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) &&
          (static_cast<QMouseEvent*>(event)->position().toPoint() - pressAt_).manhattanLength() >=
              QApplication::startDragDistance()) {
        // Cleared before the drag, which blocks: a release that arrives during or after it must
        // not count as a tap too.
        pressed_ = nullptr;
        startDrag(cell, key, pressAt_);
      }
      return true;
    case QEvent::MouseButtonRelease:
      if (pressed_ == key && cell && onTap_) onTap_(cell);
      pressed_ = nullptr;
      return true;
    default:
      return QWidget::eventFilter(watched, event);
  }
}

// A null cell returns before either callback, so the started and ended calls stay paired.
void KeyDraggableList::startDrag(const KeyLayoutPtr& cell, QWidget* source, QPoint hotSpot) {
  if (!cell) return;
  cell->hovered = false;
  auto* drag = new QDrag(source);
  drag->setMimeData(keyCellMime(*cell));
  drag->setPixmap(source->grab());
  drag->setHotSpot(hotSpot);
  if (onDragStarted_) onDragStarted_();
  // The drag runs its own event loop, in which this list may be deleted; the end callback is a
  // member and is reached only if the list still exists.
  QPointer<KeyDraggableList> alive(this);
  drag->exec(Qt::CopyAction);
  if (alive && onDragEnd_) onDragEnd_();
}

// ---- KeyOptionsWithButton -----------------------------------------------------------------------

KeyOptionsWithButton::KeyOptionsWithButton(StateData<bool>& dragging, std::function<void()> onDone,
                                           std::function<void()> onDelete, CellCallback onTap,
                                           std::optional<QuvoDevice> device, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("KeyOptionsWithButton"));
  const l10n::AppL10n t = textsOf(parent);
  // The parent's width is taken when it has one. Otherwise a window 1000 wide gives 980, and with
  // no window width to go by the result is 800 - 20 = 780.
  int width = parent && parent->width() > 0 ? parent->width() : 0;
  if (width <= 0) {
    // Unbounded: the window width minus 20.
    QWidget* window = parent ? parent->window() : nullptr;
    width = (window && window->width() > 0 ? window->width() : 800) - 20;
  }
  qDebug().noquote() << "constraints.maxWidth: " + QString::number(width);
  // The two lambdas hold `dragging` by reference, so the state must outlive the drags of this
  // palette.
  palette_ = new KeyDraggableList(
      std::move(device), width, [&dragging] { dragging.set(true); }, [&dragging] { dragging.set(false); },
      std::move(onTap), this);
  palette_->setHeadroom(kButtonBand);
  setFixedHeight(palette_->height());
  setMinimumWidth(palette_->minimumWidth());
  resize(palette_->size());
  done_ = new QPushButton(t.done(), this);
  done_->setFixedSize(90, 32);
  done_->setStyleSheet(filledButtonSheet(QColor(0x2e, 0x7d, 0x32), Qt::white));
  connect(done_, &QPushButton::clicked, this, [onDone = std::move(onDone)] {
    if (onDone) onDone();
  });
  delete_ = new QPushButton(t.delete_(), this);
  delete_->setFixedSize(90, 32);
  followErrorFill(delete_);
  connect(delete_, &QPushButton::clicked, this, [onDelete = std::move(onDelete)] {
    if (onDelete) onDelete();
  });
}

QSize KeyOptionsWithButton::sizeHint() const { return palette_->sizeHint(); }

void KeyOptionsWithButton::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The buttons stand over the palette's top right corner, the palette as high as this control:
  // all of its list scrolls into view.
  palette_->setGeometry(0, 0, width(), height());
  // At a width of 780 Done spans 667 to 757 and Delete 565 to 655, 12 pixels apart. At the minimum
  // of 320 Delete still begins at 105.
  done_->move(width() - 23 - done_->width(), 10);
  delete_->move(width() - 125 - delete_->width(), 10);
  // The palette is a sibling covering the same area, so the buttons must be above it to be seen
  // and clicked.
  done_->raise();
  delete_->raise();
}

// ---- KeyDragTarget ------------------------------------------------------------------------------

KeyDragTarget::KeyDragTarget(StateData<bool>& dragging, KeyLayoutPtr cell, CellCallback onAccept, QWidget* parent)
    : QLabel(parent), onAccept_(std::move(onAccept)) {
  setObjectName(QStringLiteral("KeyDragTarget"));
  setAcceptDrops(true);
  setAlignment(Qt::AlignCenter);
  setText(cell ? cell->label : QString());
  setToolTip(text());
  listener_ = dragging.listen([this](const std::optional<bool>& on) { draw(on.value_or(false)); });
  if (!dragging.value()) draw(false);
  // The outline colour is written into the style sheet as a fixed value, so a new palette needs a
  // new drawing, with the highlight as it was.
  followPalette(this, [this] { draw(highlighted_); });
}

// The drag state usually belongs to the editor that holds this slot, and an editor's members are
// gone before its child widgets are deleted: the subscription is cancelled through itself, which
// does nothing once the state is gone.
KeyDragTarget::~KeyDragTarget() { listener_->cancel(); }

void KeyDragTarget::draw(bool dragging) {
  highlighted_ = dragging;
  // The slot's outline: on-primary-container, the primary colour while a cell is dragged.
  const KeyboardTheme theme = KeyboardTheme::current();
  setStyleSheet(QStringLiteral("QLabel { background: transparent; border: 1px solid %1; border-radius: 6px; }")
                    .arg((dragging ? theme.primary : theme.onPrimaryContainer()).name()));
}

// Checks just the format; the content is decoded at the drop. Qt sends no drop to a widget that
// did not accept the drag.
void KeyDragTarget::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(kKeyCellMime)) event->acceptProposedAction();
}

// Data that does not decode leaves the drop unaccepted. The slot keeps its own text: showing the
// new cell is up to the callback.
void KeyDragTarget::dropEvent(QDropEvent* event) {
  const KeyLayoutPtr cell = keyCellFromMime(event->mimeData());
  if (!cell) return;
  event->acceptProposedAction();
  if (onAccept_) onAccept_(cell);
}

}  // namespace quvo::app
