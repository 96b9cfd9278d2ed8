/*
 * Lets the user pick the keys of a binding and turns them into bytes. Incoming bytes become key
 * cells in parseSelected, and the field shows their labels. openDialog starts a picker that works
 * on its own copy of those cells, which it shares with the on-screen keyboard. OK hands the copy
 * to the field's accept, which sorts it, converts it with buildData and reports the bytes, whereas
 * Cancel drops it. The key-name variant is global: switching it takes effect at once, in the field
 * too, and Cancel does not undo it.
 */
#include "widgets/configuration/key/key_options/keyboard_key_options.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "assets/app_icons.h"
#include "widgets/common/controls.h"
#include "widgets/common/flow_layout.h"
#include "widgets/common/dialog_fit.h"
#include "themes_apply.h"
#include "widgets/common/palette_follow.h"
#include "utilitys/keys/key_names.h"
#include "widgets/keyboard/texts_of.h"
#include "widgets/common/retire_later.h"

namespace quvo::app {

namespace {

constexpr std::int64_t kStandardType = 1;
constexpr std::int64_t kModifierType = 2;

// The dialog takes the room of the main window, less a margin, so it never covers more than it.
QSize pickerRoom(QWidget* context) { return dialogRoom(context); }

}  // namespace

// ---- The field ------------------------------------------------------------------------------------

KeyboardKeyOptions::KeyboardKeyOptions(QString label, QString keyGroup, std::vector<int> data,
                                       KeyBytesCallback onChanged, QWidget* parent)
    : QWidget(parent),
      label_(std::move(label)),
      keyGroup_(std::move(keyGroup)),
      onChanged_(std::move(onChanged)),
      selected_(parseSelected(keyGroup_, data)),
      field_(new QLineEdit(this)) {
  setObjectName(QStringLiteral("KeyboardKeyOptions"));
  auto* column = new QVBoxLayout(this);
  // The caption floats in the outline's top side, 4 below the neighbour above.
  const int band = floatingCaptionBand(captionOutlinedField(field_, label_));
  column->setContentsMargins(0, 4 + band, 0, 4);
  column->setSpacing(0);
  field_->setReadOnly(true);
  field_->setCursor(Qt::PointingHandCursor);
  followStyleSheet(field_, [] {
    return QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 2px 4px; }")
        .arg(KeyboardTheme::current().fieldOutline().name());
  });
  QAction* icon = field_->addAction(appIcon(QStringLiteral("input-keyboard")), QLineEdit::TrailingPosition);
  icon->setText(QStringLiteral("⌨"));
  // The symbol is a button of its own inside the field: a click on it opens the picker too.
  connect(icon, &QAction::triggered, this, [this] { openDialog(); });
  // QLineEdit has no clicked signal, so eventFilter watches for the mouse release instead.
  field_->installEventFilter(this);
  column->addWidget(field_);
  // selected_ was parsed in the initializer list from the member keyGroup_, as the parameter had
  // been moved out by then; this needs keyGroup_ to be declared before selected_.
  refresh();
  // Each new field takes over the global opener. The weak pointer covers a field destroyed since,
  // and the reset is queued because clearing a std::function inside its own call would destroy the
  // lambda being run.
  QPointer<KeyboardKeyOptions> alive(this);
  openKeyPicker = [alive] {
    if (alive) {
      alive->openDialog();
    } else {
      // The field is gone: the opener is dropped once this call has returned.
      QMetaObject::invokeMethod(qApp, [] { openKeyPicker = nullptr; }, Qt::QueuedConnection);
    }
  };
}

// The dialog is a child of the window, not of this field, so it could otherwise outlive it. With
// no dialog the pointer is null, and deleting null does nothing.
KeyboardKeyOptions::~KeyboardKeyOptions() { delete dialog_; }

std::vector<KeyLayoutPtr> KeyboardKeyOptions::parseSelected(const QString& keyGroup, const std::vector<int>& data) {
  std::vector<KeyLayoutPtr> keys;
  // Letter i describes byte i, so with fewer bytes than letters nothing is decoded. Surplus bytes
  // are ignored.
  if (data.size() < static_cast<std::size_t>(keyGroup.size())) return keys;
  for (qsizetype i = 0; i < keyGroup.size(); ++i) {
    const int b = data[static_cast<std::size_t>(i)];
    if (keyGroup[i] == 'g') {
      const auto found = SelectedOsKeyLayout::getStandardKey({b});
      if (found.empty()) qDebug().noquote() << "Standard key not found: " + QString::number(b);
      keys.insert(keys.end(), found.begin(), found.end());
    } else if (keyGroup[i] == 'm') {
      const auto found = SelectedOsKeyLayout::getModifierKey(b);
      keys.insert(keys.end(), found.begin(), found.end());
    }
  }
  return keys;
}

// Ordinary keys fill the "g" places in list order, with 0 for places left over and surplus keys
// dropped; the modifier values are ORed into one byte that each "m" receives. For "mgg", modifiers
// 1 and 2 plus an ordinary key 4 give 3, 4, 0.
std::vector<int> KeyboardKeyOptions::buildData(const QString& keyGroup, const std::vector<KeyLayoutPtr>& keys) {
  std::vector<int> standard;
  int modifiers = 0;
  for (const KeyLayoutPtr& k : keys) {
    if (k->type == kStandardType) standard.push_back(static_cast<int>(k->value));
    if (k->type == kModifierType) modifiers |= static_cast<int>(k->value);
  }
  std::vector<int> out;
  std::size_t next = 0;
  for (const QChar letter : keyGroup) {
    if (letter == 'g') out.push_back(next < standard.size() ? standard[next++] : 0);
    if (letter == 'm') out.push_back(modifiers);
  }
  return out;
}

QString KeyboardKeyOptions::fieldText(const std::vector<KeyLayoutPtr>& keys) {
  QStringList labels;
  // remove edits in place, so it works on a copy and the key's own label keeps its line breaks.
  for (const KeyLayoutPtr& k : keys) labels << QString(k->label).remove('\n');
  return labels.join('+');
}

void KeyboardKeyOptions::refresh() {
  field_->setText(fieldText(selected_));
  field_->setToolTip(field_->text());
}

bool KeyboardKeyOptions::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::MouseButtonRelease) {
    openDialog();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

KeyPickerDialog* KeyboardKeyOptions::openDialog() {
  if (dialog_) return dialog_;
  dialog_ = new KeyPickerDialog(this, window());
  // finished follows both OK and Cancel. It is emitted from the dialog's own code, so the deletion
  // is deferred; after it the QPointer is null and openDialog can build a new picker.
  connect(dialog_, &QDialog::finished, this, [this] {
    field_->clearFocus();
    if (dialog_) dialog_->deleteLater();
  });
  dialog_->open();
  return dialog_;
}

void KeyboardKeyOptions::accept(std::vector<KeyLayoutPtr> keys) {
  // Puts modifiers (type 2) before ordinary keys (type 1). The sort is stable because the order of
  // choice decides which "g" byte a key goes to: A, Ctrl, B becomes Ctrl, A, B.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const KeyLayoutPtr& a, const KeyLayoutPtr& b) { return a->type > b->type; });
  selected_ = std::move(keys);
  const std::vector<int> bytes = buildData(keyGroup_, selected_);
  refresh();
  if (onChanged_) onChanged_(bytes);
}

namespace {

// The modifier cells replaced by those of the variant in force, the standard cells kept.
void convertModifiers(std::vector<KeyLayoutPtr>& keys) {
  for (KeyLayoutPtr& k : keys) {
    if (k->type != kModifierType) continue;
    // The new cell is found by value, so the label can change while the bits stay the same. A key
    // with no counterpart keeps its old cell.
    const auto now = SelectedOsKeyLayout::getModifierKey(static_cast<int>(k->value));
    auto same = std::find_if(now.begin(), now.end(), [&](const KeyLayoutPtr& c) { return c->value == k->value; });
    if (same != now.end()) k = *same;
  }
}

}  // namespace

// Does not call onChanged_: the values, and with them the bytes, are the same after the
// conversion.
void KeyboardKeyOptions::convertLayout() {
  convertModifiers(selected_);
  refresh();
}

// ---- The dialog -----------------------------------------------------------------------------------

std::map<std::int64_t, SelectionLimit> KeyPickerDialog::limitsFor(const QString& keyGroup) {
  // Ordinary keys are limited by the number of "g" letters, modifiers to four if there is an "m":
  // "mgg" gives 2 and 4, "g" gives 1 and 0, and an empty group gives 0 for both.
  return {{kStandardType, {0, static_cast<int>(keyGroup.count('g'))}},
          {kModifierType, {0, keyGroup.contains('m') ? 4 : 0}}};
}

// pending_ starts as a copy of the field's keys, so choices made here reach the field only through
// OK.
KeyPickerDialog::KeyPickerDialog(KeyboardKeyOptions* field, QWidget* parent)
    : QDialog(parent), field_(field), pending_(std::make_shared<std::vector<KeyLayoutPtr>>(field->selected_)) {
  setObjectName(QStringLiteral("KeyPickerDialog"));
  setWindowTitle(field->label_);
  setModal(true);
  auto* column = new QVBoxLayout(this);
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  column->addStretch();
  column->addWidget(buttons);
  connect(ok_, &QPushButton::clicked, this, [this] {
    // The choice is copied and the field held weakly before accept() closes the dialog, because
    // closing runs the handlers of finished. The field is told last, since its callback is outside
    // code that may affect it.
    const std::vector<KeyLayoutPtr> chosen = *pending_;
    QPointer<KeyboardKeyOptions> field = field_;
    accept();
    if (field) field->accept(chosen);
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  redraw();
  fitDialogToWindow(this, pickerRoom(parent));
}

QPushButton* KeyPickerDialog::addedKeyButton(int usage) const {
  for (const auto& [u, button] : added_) {
    if (u == usage) return button;
  }
  return nullptr;
}

void KeyPickerDialog::redraw() {
  retireLater(content_);  // it may be running the click that asked for this redraw
  added_.clear();
  const QSize room = pickerRoom(parentWidget());
  auto* content = new QWidget(this);
  content->setObjectName(QStringLiteral("KeyPickerContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);

  auto* variants = new QHBoxLayout;
  variants->addStretch();
  win_ = new QRadioButton(SelectedOsKeyLayout::variantName(OsVariant::win), content);
  win_->setFixedWidth(120);
  mac_ = new QRadioButton(SelectedOsKeyLayout::variantName(OsVariant::linuxMac), content);
  mac_->setFixedWidth(180);
  (SelectedOsKeyLayout::variant() == OsVariant::win ? win_ : mac_)->setChecked(true);
  // The chosen variant's mark in the primary colour (the style draws the mark in the text colour).
  for (QRadioButton* radio : {win_, mac_}) {
    followPalette(radio, [radio] {
      QPalette palette = radio->palette();
      palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::Highlight));
      radio->setPalette(palette);
    });
  }
  // clicked is used because setChecked does not emit it, so marking the variant during a redraw
  // cannot start another switch.
  connect(win_, &QRadioButton::clicked, this, [this] { switchVariant(OsVariant::win); });
  connect(mac_, &QRadioButton::clicked, this, [this] { switchVariant(OsVariant::linuxMac); });
  variants->addWidget(win_);
  variants->addWidget(mac_);
  variants->addStretch();
  column->addLayout(variants);

  auto* scroll = new QScrollArea(content);
  scroll->setWidgetResizable(true);
  // Leaves 200 for the rest of the dialog but does not go below 100: a room 900 high gives 700,
  // one 250 high gives 100.
  scroll->setMaximumHeight(std::max(100, room.height() - 200));
  auto* inner = new QWidget;
  auto* innerColumn = new QVBoxLayout(inner);
  KeyboardOptions options;
  options.selectionLimit = limitsFor(field_ ? field_->keyGroup_ : QString());
  options.alowOverrideSelecte = true;
  QPointer<KeyPickerDialog> alive(this);
  options.onKeySelected = [alive](const std::vector<KeyLayoutPtr>&) {
    if (alive) alive->redraw();
  };
  keyboard_ = new Keyboard(makeKeyCells(SelectedOsKeyLayout::keyLayouts()), pending_, std::move(options), nullptr, inner);
  // As wide as the scrolling area offers (the view scales its plan to fit) and as high as the
  // plan drawn at that width, at most 0.6 of the room: no empty band above or below the plate,
  // and the added keys stay in sight.
  keyboard_->setMaximumHeight(static_cast<int>(room.height() * 0.6));
  keyboard_->setMinimumWidth(0);
  innerColumn->addWidget(keyboard_);
  innerColumn->addSpacing(16);
  auto* flow = new FlowLayout(nullptr, 2, 2);
  const auto& addedKeys = SelectedOsKeyLayout::variant() == OsVariant::win ? Qwerty::winAdded() : Qwerty::macAdded();
  for (const KeyLayoutPtr& key : addedKeys) {
    auto* button = new QPushButton(shownLiterally(key->label), inner);
    // Fixed when the button is built, which is enough because a selection on the keyboard leads to
    // a redraw.
    const bool chosen = std::find(pending_->begin(), pending_->end(), key) != pending_->end();
    followStyleSheet(button, [chosen] {
      const KeyboardTheme theme = KeyboardTheme::current();
      const QColor fill = chosen ? theme.primaryContainer : theme.surface;
      const QColor text = contrastRatio(theme.onSurface, fill) >= kMinTextContrast ? theme.onSurface : textOn(fill);
      return filledButtonSheet(fill, text, QStringLiteral("padding: 2px 6px;"));
    });
    button->setProperty("chosen", chosen);
    connect(button, &QPushButton::clicked, this, [this, key] {
      // The tap is handed to the keyboard, which was given pending_ and the selection limits,
      // instead of changing the list here.
      if (keyboard_) keyboard_->tapRequest.set(key);
    });
    flow->addWidget(button);
    added_.emplace_back(static_cast<int>(key->value), button);
  }
  innerColumn->addLayout(flow);
  innerColumn->addStretch(1);
  scroll->setWidget(inner);
  column->addWidget(scroll);
  // Index 0 places the content above the stretch and the button row, which the constructor made
  // once and a redraw leaves alone.
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, content, 1);
  content_ = content;
}

void KeyPickerDialog::switchVariant(OsVariant variant) {
  // The variant is selected first, since the conversions and redraw look up the cells of the one
  // in force. The pending keys and the field are converted before selectedOsVariant is set, so
  // whoever follows it finds them up to date.
  SelectedOsKeyLayout::select(variant);
  convertModifiers(*pending_);
  if (field_) field_->convertLayout();
  selectedOsVariant.set(static_cast<int>(variant));
  redraw();
}

}  // namespace quvo::app
