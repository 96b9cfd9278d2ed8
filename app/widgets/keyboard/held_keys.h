// The held-key flags of the application (Space, left Ctrl, left Shift, left Alt) and the event
// filter that keeps them while a keyboard view lives. Left and right keys are told apart by the
// native scan code (evdev 29/97, 42/54, 56/100; X keycodes are evdev + 8); an event without one
// counts as the left key. Repeats are ignored. The filter swallows these keys only while the focus
// widget takes no text, so a blank or a capital can still be typed beside a keyboard view.
#pragma once

#include <QObject>

class QKeyEvent;

namespace quvo::app {

inline bool spaceKeyHeld = false;
inline bool ctrlKeyHeld = false;
inline bool shiftKeyHeld = false;
inline bool altKeyHeld = false;

class HeldKeyFilter : public QObject {
  Q_OBJECT

 public:
  // Each live view holds the filter once; it is installed on the application while any holds it.
  static void acquire();
  static void release();
  static bool installed();

  // Updates the flags; answers whether the event is to be swallowed. `receiver` (else the focus
  // widget) decides whether the key is text.
  static bool handle(const QKeyEvent& event, QObject* receiver = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace quvo::app
