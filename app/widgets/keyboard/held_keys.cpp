#include "widgets/keyboard/held_keys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace quvo::app {

namespace {

struct Filter {
  HeldKeyFilter* object = nullptr;
  int holders = 0;
};
Filter& filter() {
  static Filter f;
  return f;
}

struct Modifier {
  int qtKey;
  quint32 rightEvdev;
  bool* flag;
};

// A right-hand modifier: its evdev code or that code as an X keycode.
bool isRight(quint32 scanCode, quint32 rightEvdev) { return scanCode == rightEvdev || scanCode == rightEvdev + 8; }

bool takesText(QObject* receiver) {
  QWidget* w = qobject_cast<QWidget*>(receiver);
  if (w == nullptr) w = QApplication::focusWidget();
  if (w == nullptr) return false;
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->isEditable();
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
         qobject_cast<QAbstractSpinBox*>(w);
}

}  // namespace

void HeldKeyFilter::acquire() {
  Filter& f = filter();
  if (f.holders++ == 0 && QCoreApplication::instance() != nullptr) {
    f.object = new HeldKeyFilter();
    QCoreApplication::instance()->installEventFilter(f.object);
  }
}

void HeldKeyFilter::release() {
  Filter& f = filter();
  if (f.holders == 0) return;
  if (--f.holders == 0 && f.object != nullptr) {
    delete f.object;  // removes itself from the application's filters
    f.object = nullptr;
  }
}

bool HeldKeyFilter::installed() { return filter().object != nullptr; }

bool HeldKeyFilter::handle(const QKeyEvent& event, QObject* receiver) {
  const bool down = event.type() == QEvent::KeyPress;
  if (!down && event.type() != QEvent::KeyRelease) return false;
  if (event.isAutoRepeat()) return false;
  bool* flag = nullptr;
  if (event.key() == Qt::Key_Space) {
    flag = &spaceKeyHeld;
  } else {
    static const Modifier kModifiers[] = {
        {Qt::Key_Control, 97, &ctrlKeyHeld}, {Qt::Key_Shift, 54, &shiftKeyHeld}, {Qt::Key_Alt, 100, &altKeyHeld}};
    for (const Modifier& m : kModifiers) {
      if (event.key() == m.qtKey && !isRight(event.nativeScanCode(), m.rightEvdev)) flag = m.flag;
    }
  }
  if (flag == nullptr) return false;
  *flag = down;
  return !takesText(receiver);
}

bool HeldKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  // Every key event passes the application once per receiver on its way up; only the first
  // delivery (to the focus widget or the window) counts, which the widget check ensures.
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWidgetType()) {
    return handle(static_cast<const QKeyEvent&>(*event), watched);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quvo::app
