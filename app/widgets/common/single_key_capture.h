// SingleKeyCapture: a read-only field naming one physical key of the computer's keyboard by its
// full USB usage (page x 65536 + id, e.g. 0x70004 for A). A click opens the capture box
// (showTransparentKeyCapturer): an overlay in the window that takes the key-downs of the keyboard
// page and answers the last one on OK, or none on Cancel, a click or a wheel turn outside the box.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;

namespace quvo::app {

// The English name of a usage ("Key A", "Digit 1", "Shift Left"), empty when it has none.
QString usageName(int usage);
// The usage of a key from its evdev code (30 -> 0x70004), none when unknown.
std::optional<int> usageOfEvdev(quint32 evdev);
// The evdev code of a key event's native scan code (X and Wayland key codes are evdev + 8).
quint32 evdevOfScanCode(quint32 scanCode);

class KeyCapturer;

// Opens the capture box over `window`; `done` receives the chosen usage or none, once.
KeyCapturer* showTransparentKeyCapturer(QWidget* window, int usage, std::function<void(std::optional<int>)> done);

class KeyCapturer : public QWidget {
  Q_OBJECT

 public:
  KeyCapturer(QWidget* window, int usage, std::function<void(std::optional<int>)> done);
  ~KeyCapturer() override;

  int captured() const { return captured_; }
  bool closed() const { return closed_; }
  QWidget* box() const { return box_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  QString shownName() const;
  // Ends the capture (only the first call counts).
  void close(std::optional<int> result);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showCaptured();

  QPointer<QWidget> window_;
  int captured_;
  std::function<void(std::optional<int>)> done_;
  bool closed_ = false;
  bool pressSeen_ = false;
  bool pressOutside_ = false;  // the last press in the window fell outside the box
  QWidget* box_;
  QLabel* name_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

class SingleKeyCapture : public QWidget {
  Q_OBJECT

 public:
  SingleKeyCapture(int value, QString label, std::function<void(int)> onChanged, QWidget* parent = nullptr);
  QLineEdit* field() const { return field_; }
  int value() const { return value_; }
  // The owner's new value: shown, and the start of the next capture.
  void setValue(int value);
  KeyCapturer* capturer() const { return capturer_; }
  // Opens the capture box as a click does.
  KeyCapturer* open();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int value_;
  std::function<void(int)> onChanged_;
  QLineEdit* field_;
  QPointer<KeyCapturer> capturer_;
};

}  // namespace quvo::app
