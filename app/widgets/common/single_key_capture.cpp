/*
 * Turns evdev codes into USB usages and usages into English names, and runs the capture box built
 * on both. A click on the field makes a KeyCapturer, which filters the whole application's events:
 * a key press goes through evdevOfScanCode and usageOfEvdev, and a usage of the keyboard page is
 * kept and shown by name. OK, Cancel and a click or wheel turn outside the box all end in close,
 * which hands over the result once. The field passes a chosen usage to its owner and shows it only
 * when setValue is called. keyCapturesOpen is shared with other code and counts the boxes now
 * open.
 */
#include "widgets/common/single_key_capture.h"

#include "utilitys/keys/keyboard_globals.h"

#include <QAction>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <map>

#include "assets/app_icons.h"
#include "utilitys/keys/key_style.h"
#include "widgets/common/controls.h"
#include "widgets/keyboard/texts_of.h"
#include "widgets/common/palette_follow.h"

namespace quvo::app {

namespace {

// Both bounds are inclusive. usageName and the capture box's filter test against the same two, so
// a captured key is one of this page.
constexpr int kKeyboardPage = 0x70000;
constexpr int kKeyboardPageEnd = 0x700FF;

// Names of the keyboard page from 0x70036 on, by id.
const std::map<int, const char*>& keyboardNames() {
  // Keyed by the id alone, without the page: usageName subtracts kKeyboardPage before it looks
  // here. Ids that follow a pattern (letters, digits, F keys, numpad 1 to 9) are worked out there
  // instead.
  static const std::map<int, const char*> names{
      {0x36, "Comma"}, {0x37, "Period"}, {0x38, "Slash"}, {0x39, "Caps Lock"}, {0x46, "Print Screen"},
      {0x47, "Scroll Lock"}, {0x48, "Pause"}, {0x49, "Insert"}, {0x4A, "Home"}, {0x4B, "Page Up"},
      {0x4C, "Delete"}, {0x4D, "End"}, {0x4E, "Page Down"}, {0x4F, "Arrow Right"}, {0x50, "Arrow Left"},
      {0x51, "Arrow Down"}, {0x52, "Arrow Up"}, {0x53, "Num Lock"}, {0x54, "Numpad Divide"},
      {0x55, "Numpad Multiply"}, {0x56, "Numpad Subtract"}, {0x57, "Numpad Add"}, {0x58, "Numpad Enter"},
      {0x62, "Numpad 0"}, {0x63, "Numpad Decimal"}, {0x64, "Intl Backslash"}, {0x65, "Context Menu"},
      {0x66, "Power"}, {0x67, "Numpad Equal"}, {0x74, "Open"}, {0x75, "Help"}, {0x77, "Select"}, {0x79, "Again"},
      {0x7A, "Undo"}, {0x7B, "Cut"}, {0x7C, "Copy"}, {0x7D, "Paste"}, {0x7E, "Find"}, {0x7F, "Audio Volume Mute"},
      {0x80, "Audio Volume Up"}, {0x81, "Audio Volume Down"}, {0x85, "Numpad Comma"}, {0x87, "Intl Ro"},
      {0x88, "Kana Mode"}, {0x89, "Intl Yen"}, {0x8A, "Convert"}, {0x8B, "Non Convert"}, {0x90, "Lang 1"},
      {0x91, "Lang 2"}, {0x92, "Lang 3"}, {0x93, "Lang 4"}, {0x94, "Lang 5"}, {0xB6, "Numpad Paren Left"},
      {0xB7, "Numpad Paren Right"}, {0xBB, "Numpad Backspace"}, {0xD0, "Numpad Memory Store"},
      {0xD1, "Numpad Memory Recall"}, {0xD2, "Numpad Memory Clear"}, {0xD3, "Numpad Memory Add"},
      {0xD4, "Numpad Memory Subtract"}, {0xD7, "Numpad Sign Change"}, {0xD8, "Numpad Clear"},
      {0xD9, "Numpad Clear Entry"}, {0xE0, "Control Left"}, {0xE1, "Shift Left"}, {0xE2, "Alt Left"},
      {0xE3, "Meta Left"}, {0xE4, "Control Right"}, {0xE5, "Shift Right"}, {0xE6, "Alt Right"},
      {0xE7, "Meta Right"}};
  return names;
}

// Codes beyond the keyboard page: shown, never captured.
const std::map<int, const char*>& otherNames() {
  // Keyed by the full usage, unlike keyboardNames, since these entries come from more than one
  // page.
  static const std::map<int, const char*> names{
      {0x10, "Hyper"}, {0x11, "Super"}, {0x12, "Fn"}, {0x13, "Fn Lock"}, {0x14, "Suspend"}, {0x15, "Resume"},
      {0x16, "Turbo"}, {0x17, "Privacy Screen Toggle"}, {0x18, "Microphone Mute Toggle"}, {0x10082, "Sleep"},
      {0x10083, "Wake Up"}, {0x100B5, "Display Toggle Int Ext"}};
  return names;
}

// Indexed by id - 0x28, so the order and the null entry matter. The null stands at id 0x32, which
// has no name here; removing it would shift Semicolon, Quote and Backquote down by one id.
const char* const kPunctuation[] = {"Enter", "Escape", "Backspace", "Tab", "Space", "Minus", "Equal",
                                    "Bracket Left", "Bracket Right", "Backslash", nullptr, "Semicolon", "Quote",
                                    "Backquote"};

// The usage of each key of the keyboard page, by its evdev code (the kernel's HID keyboard
// table turned round; the first usage of a code wins).
const std::map<quint32, int>& evdevUsages() {
  // Built at the first call and kept for the life of the program. The array is indexed by usage id
  // and holds evdev codes, with 0 for an id that has none; the map made from it goes the other
  // way.
  static const std::map<quint32, int> table = [] {
    static const unsigned char hidToEvdev[0xE8] = {
        0,   0,   0,   0,   30,  48,  46,  32,  18,  33,  34,  35,  23,  36,  37,  38,  50,  49,  24,  25,
        16,  19,  31,  20,  22,  47,  17,  45,  21,  44,  2,   3,   4,   5,   6,   7,   8,   9,   10,  11,
        28,  1,   14,  15,  57,  12,  13,  26,  27,  43,  43,  39,  40,  41,  51,  52,  53,  58,  59,  60,
        61,  62,  63,  64,  65,  66,  67,  68,  87,  88,  99,  70,  119, 110, 102, 104, 111, 107, 109, 106,
        105, 108, 103, 69,  98,  55,  74,  78,  96,  79,  80,  81,  75,  76,  77,  71,  72,  73,  82,  83,
        86,  127, 116, 117, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 134, 138, 130, 132,
        128, 129, 131, 137, 133, 135, 136, 113, 115, 114, 0,   0,   0,   121, 0,   89,  93,  124, 92,  94,
        95,  0,   0,   0,   122, 123, 90,  91,  85,  0,   0,   0,   0,   0,   0,   0,   111, 0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   179, 180, 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,   29,  42,  56,  125, 97,  54,  100, 126};
    std::map<quint32, int> out;
    // Volume and media keys belong to the consumer page, sleep and wake-up to the desktop page.
    out[113] = 0xC00E2;
    out[114] = 0xC00EA;
    out[115] = 0xC00E9;
    out[163] = 0xC00B5;
    out[164] = 0xC00CD;
    out[165] = 0xC00B6;
    out[166] = 0xC00B7;
    out[142] = 0x10082;
    out[143] = 0x10083;
    // The codes set above come first because the loop skips a code already present: 113 also
    // stands in the array, yet keeps 0xC00E2. The same test settles duplicates inside the array:
    // 43 stands at ids 0x31 and 0x32, and the lower id wins, giving 0x70031.
    for (int id = 0; id < 0xE8; ++id) {
      const quint32 code = hidToEvdev[id];
      if (code != 0 && !out.count(code)) out[code] = kKeyboardPage + id;
    }
    return out;
  }();
  return table;
}

}  // namespace

// Tries the keyboard page first, then the game buttons, then the few other codes. Within the page
// the ranges are tested before the map, and an id found in neither gives an empty string, which
// callers show as it is or replace with a prompt.
QString usageName(int usage) {
  if (usage >= kKeyboardPage && usage <= kKeyboardPageEnd) {
    const int id = usage - kKeyboardPage;
    if (id == 0) return QStringLiteral("Usb Reserved");
    if (id == 1) return QStringLiteral("Usb Error Roll Over");
    if (id == 2) return QStringLiteral("Usb Post Fail");
    if (id == 3) return QStringLiteral("Usb Error Undefined");
    // Ids 0x04 to 0x1D are the 26 letters in order: 0x1D gives 'A' + 25, which is Z.
    if (id >= 0x04 && id <= 0x1D) return QStringLiteral("Key ") + QChar('A' + (id - 0x04));
    // The digits run 1 to 9 and then 0, so 0x1E is "Digit 1", 0x26 is "Digit 9" and 0x27 needs its
    // own case.
    if (id >= 0x1E && id <= 0x26) return QStringLiteral("Digit %1").arg(id - 0x1E + 1);
    if (id == 0x27) return QStringLiteral("Digit 0");
    if (id >= 0x28 && id <= 0x35) {
      const char* name = kPunctuation[id - 0x28];
      return name ? QString::fromLatin1(name) : QString();
    }
    // The F keys lie in two separate runs: 0x3A to 0x45 are F1 to F12, and 0x68 to 0x73 are F13 to
    // F24.
    if (id >= 0x3A && id <= 0x45) return QStringLiteral("F%1").arg(id - 0x3A + 1);
    if (id >= 0x68 && id <= 0x73) return QStringLiteral("F%1").arg(id - 0x68 + 13);
    if (id >= 0x59 && id <= 0x61) return QStringLiteral("Numpad %1").arg(id - 0x59 + 1);
    auto found = keyboardNames().find(id);
    return found != keyboardNames().end() ? QString::fromLatin1(found->second) : QString();
  }
  if (usage >= 0x5FF01 && usage <= 0x5FF1F) {
    // Sixteen numbered buttons, then the lettered and named ones.
    static const char* const named[] = {"A",     "B",       "C",          "Left 1",      "Right 1",
                                        "Left 2", "Right 2", "Select",     "Start",       "Thumb Left",
                                        "Thumb Right", "Mode", "X", "Y", "Z"};
    // n runs from 1 to 31. Up to 16 it is the button's number; from 17 it picks from the 15 names,
    // so 0x5FF11 is "Game Button A" (index 0) and 0x5FF1F is "Game Button Z" (index 14). Widening
    // the range needs more names.
    const int n = usage - 0x5FF00;
    return QStringLiteral("Game Button ") + (n <= 16 ? QString::number(n) : QString::fromLatin1(named[n - 17]));
  }
  auto found = otherNames().find(usage);
  return found != otherNames().end() ? QString::fromLatin1(found->second) : QString();
}

std::optional<int> usageOfEvdev(quint32 evdev) {
  auto found = evdevUsages().find(evdev);
  if (found == evdevUsages().end()) return std::nullopt;
  return found->second;
}

quint32 evdevOfScanCode(quint32 scanCode) {
  const QString platform = QGuiApplication::platformName();
  // The offset of 8 applies on X and Wayland only; other platforms' scan codes are passed on as
  // they are. Scan code 38 becomes 30 there, the A key. Codes below 8 are left alone, as the
  // unsigned subtraction would wrap round to a huge number.
  const bool xkb = platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
  return xkb && scanCode >= 8 ? scanCode - 8 : scanCode;
}

// ---- The capture box ----------------------------------------------------------------------------

KeyCapturer* showTransparentKeyCapturer(QWidget* window, int usage, std::function<void(std::optional<int>)> done) {
  // The window is the parent and so the owner. The capturer deletes itself after close, so a
  // caller that keeps the pointer needs a QPointer, as SingleKeyCapture does.
  return new KeyCapturer(window, usage, std::move(done));
}

KeyCapturer::KeyCapturer(QWidget* window, int usage, std::function<void(std::optional<int>)> done)
    : QWidget(window), window_(window), captured_(usage), done_(std::move(done)) {
  setObjectName(QStringLiteral("KeyCapturerOverlay"));
  // The layer over the window lets the pointer through to the controls below.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(window->rect());
  // The box is a child of the window, not of this overlay: a child would share the overlay's
  // transparency to the mouse and its buttons could not be clicked. This is also why close and the
  // destructor have to remove the box themselves.
  box_ = new QWidget(window);
  box_->setObjectName(QStringLiteral("KeyCapturer"));
  box_->setAttribute(Qt::WA_StyledBackground);
  // The style is given as a function that reads the current theme on each call, so the colours are
  // not fixed at construction.
  followStyleSheet(box_, [] {
    const KeyboardTheme theme = KeyboardTheme::current();
    // On the dark surface a shadow hardly shows: a faint outline sets the box off from the page.
    const QColor line = theme.onSurface;
    const QString outline =
        theme.dark ? QStringLiteral("border: 1px solid rgba(%1, %2, %3, 90);").arg(line.red()).arg(line.green()).arg(line.blue())
                   : QString();
    return QStringLiteral("#KeyCapturer { background: %1; border-radius: 10px; %2 }").arg(theme.surface.name(), outline);
  });
  auto* shadow = new QGraphicsDropShadowEffect(box_);
  shadow->setBlurRadius(16);
  shadow->setOffset(0, 2);
  box_->setGraphicsEffect(shadow);
  // Centred by taking off half of the 360 by 160 size: in a window of 1000 by 600 the box stands
  // at 320, 220.
  box_->setGeometry(window->width() / 2 - 180, window->height() / 2 - 80, 360, 160);
  auto* column = new QVBoxLayout(box_);
  auto* title = new QLabel(QStringLiteral("按下按键"), box_);
  title->setAlignment(Qt::AlignCenter);
  name_ = new QLabel(box_);
  name_->setAlignment(Qt::AlignCenter);
  auto* row = new QHBoxLayout;
  ok_ = new QPushButton(QStringLiteral("OK"), box_);
  cancel_ = new QPushButton(textsOf(window).cancel(), box_);
  // Without a focus policy the buttons leave the keyboard focus where it was when they are
  // clicked.
  ok_->setFocusPolicy(Qt::NoFocus);
  cancel_->setFocusPolicy(Qt::NoFocus);
  row->addStretch();
  row->addWidget(ok_);
  row->addWidget(cancel_);
  column->addWidget(title);
  column->addWidget(name_);
  column->addLayout(row);
  connect(ok_, &QPushButton::clicked, this, [this] { close(captured_); });
  connect(cancel_, &QPushButton::clicked, this, [this] { close(std::nullopt); });
  // The box opens with the usage it was given, so OK before any key press answers that same usage.
  showCaptured();
  show();
  box_->show();
  box_->raise();
  // Key presses go to whichever control has the focus, not to this overlay, so the filter sits on
  // the application to see them first. It also sees the clicks and wheel turns made outside the
  // box.
  qApp->installEventFilter(this);
  // Each opening is counted once here and taken back once, in close or, if the window goes before
  // the capture ends, in the destructor.
  ++keyCapturesOpen;
}

KeyCapturer::~KeyCapturer() {
  // After close the count has already been lowered, the filter removed and box_ set to null, so
  // the lines below do nothing more. If the capture was never closed, `done` is not called.
  if (!closed_) --keyCapturesOpen;
  qApp->removeEventFilter(this);
  delete box_;
}

QString KeyCapturer::shownName() const { return name_->text(); }

void KeyCapturer::showCaptured() {
  const QString name = usageName(captured_);
  name_->setText(name.isEmpty() ? QStringLiteral("Press a key") : name);
}

// Ends the capture in a fixed order: it is marked closed, the count and the filter are taken back,
// both widgets are hidden, and `done` is called last. Whatever `done` does therefore runs with the
// capture over, and a second call, such as a close still waiting in the event queue, returns at
// the top.
void KeyCapturer::close(std::optional<int> result) {
  if (closed_) return;
  closed_ = true;
  --keyCapturesOpen;
  qApp->removeEventFilter(this);
  box_->hide();
  hide();
  // Deletion waits for the event loop because close may be running inside the clicked signal of a
  // button that belongs to this box. Hiding above takes both widgets off the screen meanwhile.
  box_->deleteLater();
  box_ = nullptr;
  deleteLater();
  if (done_) done_(result);
}

// Takes the key presses of the keyboard page for itself and only watches the mouse and the wheel,
// whose events go on to their control. Those decide whether the user has turned away from the box,
// which counts as Cancel.
bool KeyCapturer::eventFilter(QObject* watched, QEvent* event) {
  if (closed_) return false;
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // A held key is captured by its first press; the repeats change nothing here.
      if (key->isAutoRepeat()) return false;
      const std::optional<int> usage = usageOfEvdev(evdevOfScanCode(key->nativeScanCode()));
      // Unknown codes and keys of other pages go on to their control: evdev code 113 gives
      // 0xC00E2, which is above the page's end.
      if (!usage || *usage < kKeyboardPage || *usage > kKeyboardPageEnd) return false;
      captured_ = *usage;
      showCaptured();
      return true;  // no focused control receives it
    }
    case QEvent::MouseButtonPress: {
      pressSeen_ = true;
      auto* widget = qobject_cast<QWidget*>(watched);
      // Qt also sends mouse events to the native window object, which is no QWidget; the cast
      // leaves those out. A press in another window leaves pressOutside_ as it was.
      if (widget && box_ && widget->window() == window()) {
        const QRect box(box_->mapToGlobal(QPoint(0, 0)), box_->size());
        pressOutside_ = !box.contains(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
      }
      return false;
    }
    case QEvent::MouseButtonRelease: {
      // The release of the click that opened the box does not close it.
      if (!pressSeen_) return false;
      // A control that opens a popup on the press (a drop-down list) has the popup take the
      // release: the click began outside the box all the same.
      auto* widget = qobject_cast<QWidget*>(watched);
      if (pressOutside_ && widget && widget->window() != window()) {
        // Queued, so that the event being filtered is fully delivered before the box goes. Several
        // closes may be queued; the first one counts.
        QMetaObject::invokeMethod(this, [this] { close(std::nullopt); }, Qt::QueuedConnection);
        return false;
      }
    }
      // A release in the box's own window is judged like a wheel turn, by where the pointer is
      // now: a press inside the box that is let go outside it closes the box too.
      [[fallthrough]];
    case QEvent::Wheel: {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (!widget || !box_ || widget->window() != window()) return false;
      const QPointF global = event->type() == QEvent::Wheel ? static_cast<QWheelEvent*>(event)->globalPosition()
                                                            : static_cast<QMouseEvent*>(event)->globalPosition();
      // The box is compared in global coordinates because the event may belong to any widget of
      // the window, each with its own local ones.
      const QRect box(box_->mapToGlobal(QPoint(0, 0)), box_->size());
      if (!box.contains(global.toPoint())) {
        // The event still reaches the control under the pointer.
        QMetaObject::invokeMethod(this, [this] { close(std::nullopt); }, Qt::QueuedConnection);
      }
      return false;
    }
    default:
      return false;
  }
}

// ---- The field ----------------------------------------------------------------------------------

SingleKeyCapture::SingleKeyCapture(int value, QString label, std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged)), field_(new QLineEdit(this)) {
  setObjectName(QStringLiteral("SingleKeyCapture"));
  auto* column = new QVBoxLayout(this);
  // The caption floats in the outline's top side.
  const int band = floatingCaptionBand(captionOutlinedField(field_, label));
  column->setContentsMargins(0, band, 0, 0);
  field_->setReadOnly(true);
  field_->setFixedWidth(160);
  field_->setToolTip(textsOf(parent).click_to_set_key());
  field_->setText(usageName(value_));
  field_->setCursor(Qt::PointingHandCursor);
  QAction* icon = field_->addAction(appIcon(QStringLiteral("input-keyboard")), QLineEdit::TrailingPosition);
  icon->setText(QStringLiteral("⌨"));
  // The symbol is a button of its own inside the field: a click on it opens the capture box too.
  connect(icon, &QAction::triggered, this, [this] { open(); });
  // The press lands on the line edit, a child, and would not reach this widget's own handlers, so
  // it is caught by a filter.
  field_->installEventFilter(this);
  column->addWidget(field_);
}

// Does not call onChanged_, so the owner can call it from that callback without a loop. A capture
// already open keeps the usage it has.
void SingleKeyCapture::setValue(int value) {
  value_ = value;
  field_->setText(usageName(value_));
}

KeyCapturer* SingleKeyCapture::open() {
  // A second call while a capturer exists returns that one, so a field never has two boxes. The
  // QPointer turns null once the capturer is deleted, and the next call makes a new one.
  if (capturer_) return capturer_;
  // The capturer belongs to the window and may outlive this field when a page is rebuilt, hence
  // the guarded pointer instead of `this`.
  QPointer<SingleKeyCapture> alive(this);
  capturer_ = showTransparentKeyCapturer(window(), value_, [alive](std::optional<int> usage) {
    // No usage means the capture was cancelled, and the owner hears nothing. value_ is not touched
    // here: the owner decides and calls setValue.
    if (alive && usage && alive->onChanged_) alive->onChanged_(*usage);
  });
  return capturer_;
}

bool SingleKeyCapture::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::MouseButtonPress) {
    open();
    // The press is taken from the line edit, which would otherwise handle it as a click into its
    // text.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quvo::app
