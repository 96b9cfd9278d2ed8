/*
 * Builds the editor of the selected draw item as a column: a row of Fn buttons, the type list and
 * one control for each argument that the item's type names. A control writes its value into the
 * item and calls onChanged_ with a rebuild flag. The screen page turns true into a notice that
 * reaches this editor's listener too, and false into one that leaves it out, so controls that take
 * typing pass false and keep their field. The listener does not rebuild at once but queues a
 * single rebuild for the next turn of the event loop. A rebuild replaces all controls, so whatever
 * must outlive them (the drag in progress, the caret to be placed, the key cells and the number of
 * Fn layers) is held by the editor itself.
 */
#include "widgets/configuration/screen_options/lcd_data_configuration.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

#include "assets/app_icons.h"
#include "base/console.h"
#include "utilitys/img_codec/color_converter.h"
#include "utilitys/keys/keyboard_geometry.h"
#include "utilitys/keys/keyboard_globals.h"
#include "utilitys/screen/lcd_draw_data_types.h"
#include "widgets/assets_config/images/image_list.h"
#include "widgets/common/color_picker/color_picker.h"
#include "widgets/common/controls.h"
#include "widgets/common/number_options.h"
#include "widgets/common/retire_later.h"
#include "widgets/keyboard/keyboard.h"
#include "widgets/keyboard/texts_of.h"
#include "widgets/common/palette_follow.h"

namespace quvo::app {

namespace {

// The label of a draggable number: a press starts the drag, which the editor then follows (the
// label itself is replaced by the first rebuild).
class DragLabel : public QLabel {
 public:
  DragLabel(const QString& text, std::function<void(double globalX)> onPress, QWidget* parent)
      : QLabel(text, parent), onPress_(std::move(onPress)) {
    setCursor(Qt::SizeHorCursor);
    setMargin(8);
  }

 protected:
  // The position is handed over in global coordinates because the editor, not this label, compares
  // it with the later moves.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) onPress_(e->globalPosition().x());
  }

 private:
  std::function<void(double)> onPress_;
};

// A read-only key field; a tap opens the key picker.
class KeyField : public QLineEdit {
 public:
  KeyField(std::function<void()> onTap, QWidget* parent) : QLineEdit(parent), onTap_(std::move(onTap)) {
    setReadOnly(true);
    setCursor(Qt::PointingHandCursor);
    QAction* icon = addAction(appIcon(QStringLiteral("input-keyboard")), QLineEdit::TrailingPosition);
    icon->setObjectName(QStringLiteral("keyboardIcon"));
    // The symbol is a button of its own inside the field: a click on it opens the picker too.
    connect(icon, &QAction::triggered, this, [this] { onTap_(); });
  }

 protected:
  void mouseReleaseEvent(QMouseEvent*) override { onTap_(); }

 private:
  std::function<void()> onTap_;
};

}  // namespace

// The text field of a text item: every change is stored in the item; the item is sent once the
// edit ends: when the field loses the focus, and at a press anywhere outside it (a tab, a tile, the
// empty page), before that press does anything else.
class ItemTextField : public QPlainTextEdit {
 public:
  ItemTextField(std::function<void()> onDone, QWidget* parent) : QPlainTextEdit(parent), onDone_(std::move(onDone)) {}
  // Takes the application-wide filter off while this object is still an ItemTextField.
  ~ItemTextField() override { watchPresses(false); }

  // The user changed the text since it was last sent.
  void markEdited() { edited_ = true; }
  // The text the item holds; an edit the item refuses (more than its area takes) is undone, the
  // caret back where the edit began, so the field never shows what the device would not get.
  const QString& kept() const { return kept_; }
  // Whoever puts text into the field by program calls this first: the textChanged handler ignores
  // text equal to kept_, which is how setPlainText in refuseEdit is not taken for a new edit.
  void keep(const QString& text) { kept_ = text; }
  void refuseEdit() {
    const QString now = toPlainText();
    // The refused edit ended at the caret, so the surplus length is taken off its position. With 4
    // characters kept and 3 pasted at position 2, the caret is at 5 of 7 and goes back to 5 - 3 =
    // 2. The clamp covers edits for which this falls outside the kept text.
    const int caret = std::clamp(int(textCursor().position() - (now.size() - kept_.size())), 0, int(kept_.size()));
    setPlainText(kept_);
    QTextCursor at = textCursor();
    at.setPosition(caret);
    setTextCursor(at);
  }
  // Sends the item when the text was edited since it was last sent.
  void finish() {
    if (!edited_) return;
    // Cleared before the call, so a finish() that comes in while the item is being sent, or the
    // loss of focus that follows an outside press, does not send it again.
    edited_ = false;
    onDone_();
  }

 protected:
  void focusInEvent(QFocusEvent* e) override {
    QPlainTextEdit::focusInEvent(e);
    watchPresses(true);
  }
  void focusOutEvent(QFocusEvent* e) override {
    QPlainTextEdit::focusOutEvent(e);
    watchPresses(false);
    finish();
  }
  // Sees every event of the application while the field has the focus. The widget test comes
  // before the cast, since events of windows and other plain objects pass here too. Presses on the
  // field or its children, such as its viewport and scroll bars, do not end the edit. The event
  // itself is passed on, so the press still does its work.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
        !isAncestorOf(static_cast<QWidget*>(watched)) && watched != this) {
      finish();
    }
    return QPlainTextEdit::eventFilter(watched, event);
  }

 private:
  // Installs or removes the filter only on a change of state, so calls need not be paired. A field
  // that is destroyed after the application object finds no instance and leaves at once.
  void watchPresses(bool on) {
    if (on == watching_ || QCoreApplication::instance() == nullptr) return;
    watching_ = on;
    if (on) {
      QCoreApplication::instance()->installEventFilter(this);
    } else {
      QCoreApplication::instance()->removeEventFilter(this);
    }
  }

  std::function<void()> onDone_;
  QString kept_;
  bool edited_ = false;
  bool watching_ = false;
};

namespace {

// The control may come without a parent: adding it to the layout makes it a child of the box,
// which then owns it.
QWidget* withLabel(const QString& label, QWidget* control, QWidget* parent) {
  auto* box = new QWidget(parent);
  // As high as the caption and its field: room the column has to spare stays below the editors.
  box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(new QLabel(label, box));
  v->addWidget(control);
  return box;
}

// Sets the top byte to 0xFF, so the pickers get an opaque colour whatever the conversion leaves
// there.
quint32 argbOf565(std::uint16_t value) { return ColorConverter::fromRGB565(value) | 0xFF000000u; }

}  // namespace

// The state is held by reference and must outlive this editor. The first build is done here
// directly; later ones come through the listener.
LcdDataConfiguration::LcdDataConfiguration(StateData<LcdDrawData>& selectedData, OnChanged onChanged,
                                           std::optional<QuvoDevice> device, QWidget* parent)
    : QWidget(parent), selectedData_(selectedData), onChanged_(std::move(onChanged)), device_(device) {
  setObjectName("LcdDataConfiguration");
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  // A change may come from a control of this editor, in its own signal: the controls are made
  // anew once that has returned.
  listener_ = selectedData_.listen([this](const auto&) {
    // Several changes before the timer fires end in one rebuild, which reads the item as it is by
    // then. The timer has this editor as its context, so it does not fire for an editor already
    // deleted.
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
      rebuildPending_ = false;
      rebuild();
    });
  }, false);
  rebuild();
  loadKeyboard();
}

// The state lives on after the editor (the page deletes the editor before its model), so a
// listener left in place would call into a destroyed object.
LcdDataConfiguration::~LcdDataConfiguration() { listener_->cancel(); }

// Reads the keys once per editor. Until the answer is in, and for good without a device or after a
// failed or empty read, the Fn row has no buttons and the key picker has no cells.
void LcdDataConfiguration::loadKeyboard() {
  if (!device_) return;
  device_->getKeyInfos().then(this, [this](const Future<std::vector<KeyInfo>>& read) {
    if (read.hasError() || read.result().empty()) return;
    const auto& keys = read.result();
    // The first key stands for the whole keyboard: the length of its function list is taken as the
    // number of layers.
    const int layers = static_cast<int>(keys[0].keyFn().value_or(std::vector<KeyData>{}).size());
    // Stored before the comparison of layer counts, so the picker gets its cells even when the row
    // needs no change.
    keyCells_ = makeKeyCells(KeyLayoutsBuilder::fromKeyInfos(keys));
    if (fnLayerCount == layers) return;
    fnLayerCount = layers;
    // Only the fn-layer row depends on the keyboard: it is replaced in place, so a field being
    // typed in stays.
    const auto& item = selectedData_.value();
    // Without a row or an item nothing is replaced; the next rebuild reads the new fnLayerCount.
    if (!fnRow_ || !item) return;
    QWidget* column = fnRow_->parentWidget();
    QWidget* fresh = buildFnLayers(*item, column);
    // replaceWidget hands back the layout item of the old row, which belongs to the caller and is
    // deleted here. The old row itself is only taken out of the layout, hence the hide and
    // deleteLater below.
    delete column->layout()->replaceWidget(fnRow_, fresh);
    fnRow_->hide();
    fnRow_->deleteLater();
    fnRow_ = fresh;
  });
}

void LcdDataConfiguration::finishEditing() {
  if (textField_) textField_->finish();
}

std::optional<int> LcdDataConfiguration::textCaret() const {
  // The window's focus, kept while another window (a menu, a dialog) is active.
  if (!textField_ || textField_->window()->focusWidget() != textField_) return std::nullopt;
  return textField_->textCursor().position();
}

// The caret is remembered, not just applied: if the text field does not exist yet, the rebuild
// that makes one places it.
void LcdDataConfiguration::focusText(int caret) {
  pendingCaret_ = caret;
  placeCaret();
}

void LcdDataConfiguration::placeCaret() {
  if (!pendingCaret_ || !textField_) return;
  QTextCursor caret = textField_->textCursor();
  // The text may be shorter than when the caret was noted, and a QTextCursor does not take a
  // position beyond the end.
  caret.setPosition(std::clamp(*pendingCaret_, 0, int(textField_->toPlainText().size())));
  textField_->setTextCursor(caret);
  textField_->setFocus();
  // Used up once placed, so later rebuilds do not pull the focus into the text field.
  pendingCaret_.reset();
}

// Throws the old controls away and makes new ones from the current item; with no item selected the
// editor stays empty. The pointers into the old controls are cleared first, and textField_ stays
// null unless the new type has a "str" argument.
void LcdDataConfiguration::rebuild() {
  retireLater(content_);
  textField_ = nullptr;
  content_ = nullptr;
  draggedValue_.reset();
  // The running value of the label being dragged is saved before dragging_ is cleared, for
  // buildDraggableNumber to take up again.
  if (const auto dragged = dragLabel_ ? dragging_.find(*dragLabel_) : dragging_.end(); dragged != dragging_.end())
    draggedValue_ = dragged->second.first;
  dragging_.clear();
  const auto& item = selectedData_.value();
  if (!item) return;
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // As wide as the editors and the bar that scrolls them: nothing is cut at the side.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QWidget* column = buildConfig(*item);
  scroll->setWidget(column);
  scroll->setMinimumWidth(column->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
  content_ = scroll;
  layout_->addWidget(scroll);
  updateGeometry();
  placeCaret();
}

// A scroll area limits its own size hint, however tall its content is. The height is therefore
// taken from the column inside, so the layout gives the editor its full height while there is room
// and it scrolls only when there is not.
QSize LcdDataConfiguration::sizeHint() const {
  const auto* scroll = qobject_cast<const QScrollArea*>(content_);
  if (scroll == nullptr || scroll->widget() == nullptr) return QWidget::sizeHint();
  const QMargins margins = layout_->contentsMargins();
  return QSize(QWidget::sizeHint().width(), scroll->widget()->sizeHint().height() + 2 * scroll->frameWidth() +
                                                margins.top() + margins.bottom());
}

QWidget* LcdDataConfiguration::buildConfig(const LcdDrawData& item) {
  auto* column = new QWidget();
  auto* v = new QVBoxLayout(column);
  v->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  v->addSpacing(16);
  fnRow_ = buildFnLayers(item, column);
  v->addWidget(fnRow_);
  v->addWidget(buildTypeList(item, column));
  for (const QString& arg : LcdDrawDataTypes::args(item.type_().value_or(0))) {
    // Each editor keeps its own width (a colour field its 200 px), with 8 px of room around it.
    auto* place = new QWidget(column);
    // The name tells which argument the place is for, and the property is what argumentEditors()
    // searches by.
    place->setObjectName(arg);
    place->setProperty("argumentEditor", true);
    auto* room = new QVBoxLayout(place);
    room->setContentsMargins(8, 8, 8, 8);
    QWidget* editor = buildOptionByArg(arg, item, place);
    // A control given a fixed width has a maximum below QWIDGETSIZE_MAX and is put at the left;
    // one without such a limit fills the width.
    const bool ownWidth = editor->maximumWidth() < QWIDGETSIZE_MAX;
    room->addWidget(editor, 0, ownWidth ? Qt::AlignLeft : Qt::Alignment());
    v->addWidget(place);
  }
  v->addStretch(1);
  return column;
}

QList<QWidget*> LcdDataConfiguration::argumentEditors() const {
  QList<QWidget*> out;
  if (!content_) return out;
  for (QWidget* w : content_->findChildren<QWidget*>()) {
    if (w->property("argumentEditor").toBool()) out.push_back(w);
  }
  return out;
}

// The mask is inverted: a clear bit means the layer is on. With four layers and mask 5 (binary
// 0101), Fn 1 and Fn 3 are highlighted; a click on Fn 0 gives 5 ^ 1 = 4, which turns Fn 0 on as
// well. An item without a mask counts as 0, every layer on.
QWidget* LcdDataConfiguration::buildFnLayers(const LcdDrawData& item, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  const std::uint8_t mask = item.fnMask().value_or(0);
  for (int i = 0; i < fnLayerCount.value_or(0); ++i) {
    auto* button = new QPushButton("Fn " + QString::number(i), row);
    button->setObjectName("fnLayer");
    const bool on = ((mask >> i) & 1) == 0;
    if (on) {
      followStyleSheet(button, [] {
        const QPalette theme = QApplication::palette();
        // The canvas colour on the primary, flat (shaded, the primary's top is too light for it).
        return filledButtonSheet(theme.color(QPalette::Highlight), theme.color(QPalette::Base));
      });
    }
    connect(button, &QPushButton::clicked, this, [this, item, i] {
      item.fnMask(static_cast<std::uint8_t>(item.fnMask().value_or(0) ^ (1u << i)));
      // The highlight is set only while the row is built, so the click asks for a rebuild to show
      // it.
      onChanged_(item, true);
    });
    h->addWidget(button);
  }
  h->addStretch(1);
  return row;
}

QWidget* LcdDataConfiguration::buildTypeList(const LcdDrawData& item, QWidget* parent) {
  const auto t = textsOf(this);
  DropDownSingleSelection<int>::Items items;
  for (const auto& e : LcdDrawDataTypes::entries()) items.emplace_back(e.type, LcdDrawDataTypes::nameOrNumber(t, e.type));
  auto* drop = new DropDownSingleSelection<int>(
      t.type(), std::optional<int>(item.type_().value_or(0)),
      [this, item](const int& v) {
        item.type_(static_cast<std::uint8_t>(v));
        // Choosing type 3 also sets the font's digit count to 8, whatever it was before; the
        // "digit" editor can change it afterwards.
        if (v == 3) {
          if (auto font = item.info() ? item.info()->lcdFont() : std::nullopt) font->dig(8);
        }
        // Another type has other arguments, so the controls below the list must be made anew.
        onChanged_(item, true);
      },
      items, parent);
  drop->setObjectName("typeList");
  drop->setFixedWidth(200);
  return drop;
}

// Makes a number that can be typed or dragged by its label. The callback gets the new value and
// whether to rebuild: false for typing, true for dragging. The label is also the key into
// dragging_, so two numbers shown together need different labels.
QWidget* LcdDataConfiguration::buildDraggableNumber(const QString& label, int value, std::function<void(int, bool)> callback,
                                                    QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setAlignment(Qt::AlignBottom);
  // The running value starts at the item's value; while this label is dragged it keeps the
  // fraction that the item's whole number dropped, so slow drags move the item too.
  const bool keep = dragLabel_ == label && draggedValue_ && int(std::trunc(*draggedValue_)) == value;
  dragging_[label] = {keep ? *draggedValue_ : double(value), callback};
  h->addWidget(new DragLabel(label, [this, label](double x) { beginDrag(label, x); }, row));
  NumberOptionsExtras extras;
  extras.showRange = false;
  extras.showLabel = false;
  extras.border = QColor(Qt::transparent);  // no border: the number stands beside its label
  // A typed value does not rebuild the editor: the running value of a later drag starts from it.
  auto* number = new NumberOptions(value, label, [this, label, callback](std::int64_t v) {
    if (auto it = dragging_.find(label); it != dragging_.end()) it->second.first = double(v);
    callback(int(v), false);
  }, NumberRange{-32768, 32767}, extras, row);
  number->setObjectName("number" + label);
  number->setFixedWidth(64);
  h->addWidget(number);
  return row;
}

void LcdDataConfiguration::beginDrag(const QString& label, double globalX) {
  dragLabel_ = label;
  dragX_ = globalX;
  // With the mouse grabbed, moves and the release come to this editor even after the rebuild has
  // replaced the pressed label.
  grabMouse(Qt::SizeHorCursor);
}

void LcdDataConfiguration::endDrag() {
  if (!dragLabel_) return;
  dragLabel_.reset();
  releaseMouse();
}

void LcdDataConfiguration::mouseMoveEvent(QMouseEvent* event) {
  if (!dragLabel_) return QWidget::mouseMoveEvent(event);
  // The button is already up, so its release was missed: the drag ends here instead of following a
  // free pointer with the mouse still grabbed.
  if (!(event->buttons() & Qt::LeftButton)) return endDrag();
  const double x = event->globalPosition().x();
  const double dx = x - dragX_;
  dragX_ = x;
  dragNumber(*dragLabel_, dx);
}

void LcdDataConfiguration::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragLabel_) return QWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) endDrag();
}

// Two pixels change the value by one. The fraction stays in the running value and only its whole
// part goes to the item.
void LcdDataConfiguration::dragNumber(const QString& label, double dx) {
  auto it = dragging_.find(label);
  if (it == dragging_.end()) return;
  it->second.first += dx / 2;
  // A copy, because the call may lead to dragging_ being cleared, which would destroy the function
  // while it runs.
  const auto callback = it->second.second;
  callback(static_cast<int>(std::trunc(it->second.first)), true);
}

// The field shows and changes keyNum. The "event" and "digit" arguments both use it, so they edit
// the same key number.
QWidget* LcdDataConfiguration::buildKeyField(const QString& label, const LcdDrawData& item, QWidget* parent) {
  auto* field = new KeyField([this] { openKeyPicker(); }, nullptr);
  field->setObjectName("keyField");
  field->setText(QString::number(item.keyNum().value_or(0)));
  field->setFixedWidth(200);
  return withLabel(label, field, parent);
}

// Runs the picker as a modal dialog, on an event loop of its own, until a key is picked or the
// dialog is closed. Without key cells or an item it shows only a busy bar.
void LcdDataConfiguration::openKeyPicker() {
  QDialog dialog(this);
  dialog.setWindowTitle(textsOf(this).selecte_key());
  auto* v = new QVBoxLayout(&dialog);
  v->setContentsMargins(10, 10, 10, 10);
  const auto& item = selectedData_.value();
  if (keyCells_.empty() || !item) {
    auto* busy = new QProgressBar(&dialog);
    busy->setRange(0, 0);
    v->addWidget(busy);
  } else {
    // The key the item holds now is passed to the keyboard as its selection.
    auto selected = std::make_shared<std::vector<KeyLayoutPtr>>();
    for (const auto& cell : keyCells_) {
      if (cell->value() && (*cell->value())->value == item->keyNum().value_or(0)) selected->push_back(*cell->value());
    }
    KeyboardOptions options;
    options.enableDeviceKeyFeedback = true;
    options.needCtrlToMultiSelect = true;
    options.selectionLimit = {{0, SelectionLimit{1, 1}}};
    // Holding the dialog by reference is fine here because the keyboard is its child and does not
    // outlive it.
    options.onKeySelected = [this, &dialog](const std::vector<KeyLayoutPtr>& keys) {
      if (keys.empty()) return;
      pickKey(static_cast<int>(keys.front()->value));
      dialog.accept();
    };
    keyboard_ = new Keyboard(keyCells_, selected, options, nullptr, &dialog);
    keyboard_->setMinimumSize(800, 300);
    v->addWidget(keyboard_);
  }
  dialog.exec();
  // The keyboard is destroyed with the dialog at the end of this method, so the pointer must not
  // keep it.
  keyboard_ = nullptr;
  if (QWidget* focus = focusWidget()) focus->clearFocus();
}

// Takes the item selected at this moment, not one noted when the picker opened; with none selected
// the pick is dropped.
void LcdDataConfiguration::pickKey(int keyIndex) {
  const auto& item = selectedData_.value();
  if (!item) return;
  item->keyNum(static_cast<std::uint8_t>(keyIndex));
  onChanged_(*item, true);
}

QWidget* LcdDataConfiguration::buildBackgroundSwitch(const LcdDrawData& item, bool widget, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  const auto info = item.info();
  // One accessor for both kinds of item: called without a value it reads the mixed mode, with one
  // it writes it. Mode 0 means a background is drawn, 1 means none; an item lacking the info,
  // widget or font part reads as 1, so the box is unchecked.
  auto mixed = [info, widget](std::optional<std::uint8_t> value = std::nullopt) -> std::uint8_t {
    if (!info) return 1;
    if (widget) {
      const auto w = info->lcdWidget();
      return w ? w->mixedMode(value).value_or(1) : 1;
    }
    const auto font = info->lcdFont();
    return font ? font->mixedMode(value).value_or(1) : 1;
  };
  auto* check = new QCheckBox(textsOf(this).background(), box);
  check->setObjectName("backgroundSwitch");
  // Set before the signal is connected, so building the box does not write to the item.
  check->setChecked(mixed() == 0);
  connect(check, &QCheckBox::toggled, this, [this, item, mixed](bool on) {
    if (on) {
      mixed(0);
      const QRgb text = ColorConverter::fromRGB565(item.color().value_or(0));
      // Switching on replaces the background colour by the inverse of the item's colour, so the
      // two differ from the start. Black (0) gives 255 in all three channels, a white background.
      item.bgColor(ColorConverter::toRGB565(qRgb(255 - qRed(text), 255 - qGreen(text), 255 - qBlue(text))));
    } else {
      mixed(1);
    }
    // The colour picker below exists only while the background is on, so the switch needs a
    // rebuild.
    onChanged_(item, true);
  });
  v->addWidget(check);
  if (mixed() == 0) {
    auto* picker = new ColorPicker(textsOf(this).color(), argbOf565(item.bgColor().value_or(0)), false,
                                   [this, item](quint32 argb) {
                                     // The field shows what it was given; rebuilding it would take
                                     // the text being typed away.
                                     item.bgColor(ColorConverter::toRGB565(argb));
                                     onChanged_(item, false);
                                   },
                                   box);
    picker->setFixedWidth(200);
    v->addWidget(picker);
  }
  return box;
}

// Returns a widget for any name, a plain label for an unknown one, so buildConfig can use the
// result unchecked. The handlers write into the item they captured and then report it through
// onChanged_.
QWidget* LcdDataConfiguration::buildOptionByArg(const QString& arg, const LcdDrawData& item, QWidget* parent) {
  const auto t = textsOf(this);
  const auto info = item.info();
  if (arg == "xy") {
    auto* box = new QWidget(parent);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(t.position(), box));
    h->addWidget(buildDraggableNumber("X", item.siteX().value_or(0), [this, item](int v, bool rebuild) {
      // A drag can run past the range of the 16-bit field. Without the clamp 32768 would turn into
      // -32768, and the item would jump to the other side.
      item.siteX(static_cast<std::int16_t>(std::clamp(v, -32768, 32767)));
      onChanged_(item, rebuild);
    }, box));
    h->addWidget(buildDraggableNumber("Y", item.siteY().value_or(0), [this, item](int v, bool rebuild) {
      item.siteY(static_cast<std::int16_t>(std::clamp(v, -32768, 32767)));
      onChanged_(item, rebuild);
    }, box));
    h->addStretch(1);
    return box;
  }
  if (arg == "event") {
    auto* box = new QWidget(parent);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    auto* drop = new DropDownSingleSelection<int>(
        t.event_type(), std::optional<int>(item.keyEvent().value_or(0)),
        [this, item](const int& v) {
          item.keyEvent(static_cast<std::uint8_t>(v));
          onChanged_(item, true);
        },
        {{0, t.none()}, {1, t.when_press()}, {2, t.when_release()}}, box);
    drop->setFixedWidth(200);
    h->addWidget(drop);
    // The key matters only for an event other than none. Its field appears and goes with the
    // choice, which is why the list asks for a rebuild.
    if (item.keyEvent().value_or(0) != 0) {
      h->addSpacing(8);
      h->addWidget(buildKeyField(t.event_key_id(), item, box));
    }
    h->addStretch(1);
    return box;
  }
  if (arg == "color" || arg == "text_color") {
    auto* picker = new ColorPicker(arg == "color" ? t.color() : t.text_color(), argbOf565(item.color().value_or(0)), false,
                                   [this, item](quint32 argb) {
                                     item.color(ColorConverter::toRGB565(argb));
                                     onChanged_(item, false);
                                   },
                                   parent);
    picker->setFixedWidth(200);
    return picker;
  }
  if (arg == "width" || arg == "height") {
    const bool width = arg == "width";
    const auto fill = info ? info->lcdFill() : std::nullopt;
    const std::uint16_t value = fill ? (width ? fill->width() : fill->height()).value_or(0) : 0;
    // The fill part is looked up again at each edit; when the item has none, nothing is written or
    // sent.
    auto* number = new NumberOptions(value, width ? t.width() : t.height(), [this, item, width](std::int64_t v) {
      const auto f = item.info() ? item.info()->lcdFill() : std::nullopt;
      if (!f) return;
      if (width) {
        f->width(static_cast<std::uint16_t>(v));
      } else {
        f->height(static_cast<std::uint16_t>(v));
      }
      onChanged_(item, false);
    }, NumberRange{0, 65535}, {}, parent);
    number->setFixedWidth(200);
    return number;
  }
  if (arg == "widget_index") {
    const auto w = info ? info->lcdWidget() : std::nullopt;
    auto* drop = new DropDownSingleSelection<int>(
        t.type(), std::optional<int>(w ? w->num().value_or(0) : 0),
        [this, item](const int& v) {
          // The widget's num is shared: here it picks the kind of widget, while "asset_index"
          // writes the number of an image into it.
          if (auto wd = item.info() ? item.info()->lcdWidget() : std::nullopt) wd->num(static_cast<std::uint8_t>(v));
          onChanged_(item, true);
        },
        {{0, t.none()}, {1, t.key_state_v()}, {2, t.key_state_h()}, {3, t.cpu_usage()}, {4, t.bongo_cat()},
         {5, t.key_state()}, {6, t.api_0x02()}},
        parent);
    drop->setFixedWidth(200);
    return drop;
  }
  if (arg == "w_mixmod" || arg == "f_mixmod") return buildBackgroundSwitch(item, arg == "w_mixmod", parent);
  if (arg == "digit") {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(buildKeyField(t.key(), item, box));
    v->addSpacing(16);
    const auto font = info ? info->lcdFont() : std::nullopt;
    auto* digits = new NumberOptions(font ? font->dig().value_or(0) : 0, t.digits(), [this, item](std::int64_t d) {
      if (auto f = item.info() ? item.info()->lcdFont() : std::nullopt) f->dig(static_cast<std::uint8_t>(d));
      onChanged_(item, false);
    }, NumberRange{0, 255}, {}, box);
    digits->setFixedWidth(200);
    v->addWidget(digits);
    return box;
  }
  if (arg == "asset_index") {
    const int type = item.type_().value_or(0);
    consolePrint("asset_index " + QString::number(type));
    // Only types 6 (built-in images) and 7 (the user's) have an image list; any other gets an
    // empty widget as its place.
    if (type != 6 && type != 7) return new QWidget(parent);
    const auto w = info ? info->lcdWidget() : std::nullopt;
    auto* list = new ImageList(type == 6 ? ImageListStorageIndex::builtin : ImageListStorageIndex::user, nullptr, false, {},
                               [this, item](int n, const RasterImage&, const QByteArray&) {
                                 if (auto wd = item.info() ? item.info()->lcdWidget() : std::nullopt) {
                                   wd->num(static_cast<std::uint8_t>(n));
                                 }
                                 onChanged_(item, true);
                               },
                               w ? w->num().value_or(0) : -1, device_, parent);
    list->setMinimumSize(list->columnWidth(), 240);
    return list;
  }
  if (arg == "str") {
    // Typing only changes the item; this callback, run by finish(), reports it. The two handlers
    // capture the item separately, so the typed text reaches the report only as long as copies of
    // LcdDrawData share their data.
    auto* field = new ItemTextField([this, item] { onChanged_(item, false); }, nullptr);
    field->keep(item.str().value_or(QString()));
    // Filled before textChanged is connected, so the first text does not count as an edit.
    field->setPlainText(field->kept());
    field->setFixedSize(200, field->fontMetrics().lineSpacing() * 5 + 12);
    connect(field, &QPlainTextEdit::textChanged, field, [item, field] {
      const QString text = field->toPlainText();
      if (text == field->kept()) return;
      // No value back from the setter means the text was refused. An empty text is let through
      // whatever comes back, so the field can be cleared.
      if (!item.str(text).has_value() && !text.isEmpty()) return field->refuseEdit();
      field->keep(text);
      field->markEdited();
    });
    textField_ = field;
    return withLabel(t.texts(), field, parent);
  }
  return new QLabel("Unknown arg " + arg, parent);
}

}  // namespace quvo::app
