// The argument editors of a key binding that are choices: mouse buttons, media key, joystick axis,
// device text and password, function layer, the argument's own choice list and indicator LED.
// Each shows the current value and reports the user's choice through its callback; it writes
// nothing itself. A stored value that matches no entry shows nothing chosen.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "widgets/common/controls.h"

namespace quvo::app {

using ChoiceItems = std::vector<std::pair<int, QString>>;
using IntsCallback = std::function<void(const std::vector<int>&)>;
using IntCallback = std::function<void(int)>;

// A single-choice editor: the common drop-down with its caption.
class ChoiceEditor : public QWidget {
  Q_OBJECT

 public:
  ChoiceEditor(const QString& objectName, QString label, ChoiceItems items, int value, IntCallback onChanged,
               QWidget* parent = nullptr);
  DropDownSingleSelection<int>* dropdown() const { return dropdown_; }
  // "<label>: <chosen entry>", "Unknown" when none.
  QString toString() const { return dropdown_->toString(); }

 private:
  DropDownSingleSelection<int>* dropdown_;
};

// Mouse buttons: each button is a bit of the byte; reports [the OR of the chosen buttons].
class MouseKeyOptions : public QWidget {
  Q_OBJECT

 public:
  MouseKeyOptions(QString label, int value, IntsCallback onChanged, QWidget* parent = nullptr);
  DropdownMultiSelection* dropdown() const { return dropdown_; }

 private:
  DropdownMultiSelection* dropdown_;
};

class MediaOptions : public ChoiceEditor {
  Q_OBJECT

 public:
  MediaOptions(QString label, int value, IntCallback onChanged, QWidget* parent = nullptr);
};

class JoystickAxisOptions : public ChoiceEditor {
  Q_OBJECT

 public:
  JoystickAxisOptions(int value, QString label, IntCallback onChanged, QWidget* parent = nullptr);
};

class IndicatorLedOptions : public ChoiceEditor {
  Q_OBJECT

 public:
  IndicatorLedOptions(int value, QString label, IntCallback onChanged, QWidget* parent = nullptr);
};

// One entry per function layer of the current device, "fn 0" ...
class FnLayersDropdown : public ChoiceEditor {
  Q_OBJECT

 public:
  FnLayersDropdown(QString label, IntCallback onChanged, int value, int layerCount, QWidget* parent = nullptr);
};

// The argument's own choices: single (reports [value]) or multi (reports the chosen values).
class CustomOptions : public QWidget {
  Q_OBJECT

 public:
  CustomOptions(QString label, ChoiceItems items, std::vector<int> selected, bool isSingle, IntsCallback onChanged,
                QWidget* parent = nullptr);
  // The texts of the chosen entries joined by "+".
  QString toString() const;
  QWidget* control() const { return control_; }

 private:
  ChoiceItems items_;
  std::vector<int> selected_;
  QWidget* control_;
};

// The texts or passwords stored in one device, read once. The cache belongs to the device it was
// read from: asking for another device empties it. One read runs at a time; every editor waiting
// for it is told when it ends.
class DeviceTextCache {
 public:
  using Reader = std::function<Future<std::vector<StringContent>>(const QuvoDevice&)>;
  explicit DeviceTextCache(Reader reader) : reader_(std::move(reader)) {}

  // The texts of `device` (empty while none were read or the device stores none).
  const QStringList& textsOf(const QuvoDevice& device);
  // Starts a read unless one runs; `done` is called when it ends (not when it fails).
  void read(const QuvoDevice& device, std::function<void()> done);
  bool reading() const { return reading_; }
  // Empties the cache (the text and password asset pages do when they open).
  void clear();

 private:
  Reader reader_;
  std::optional<u128> owner_;
  QStringList texts_;
  bool reading_ = false;
  int generation_ = 0;
  std::vector<std::function<void()>> waiters_;
};

// A device list editor: the drop-down from the cache, or "Loading..." while it is read.
class DeviceListOptions : public QWidget {
  Q_OBJECT

 public:
  bool loading() const { return loading_ != nullptr; }
  ChoiceEditor* editor() const { return editor_; }

 protected:
  DeviceListOptions(const QString& objectName, DeviceTextCache& cache, std::optional<QuvoDevice> device,
                    QString label, int value, std::function<QString(int, const QString&)> entryText,
                    IntCallback onChanged, QWidget* parent);

 private:
  void draw();

  DeviceTextCache& cache_;
  std::optional<QuvoDevice> device_;
  QString label_;
  int value_;
  std::function<QString(int, const QString&)> entryText_;
  IntCallback onChanged_;
  QPointer<QLabel> loading_;
  QPointer<ChoiceEditor> editor_;
};

// "1: <text>" per device text; reports [index].
class TextsOptions : public DeviceListOptions {
  Q_OBJECT

 public:
  TextsOptions(QString label, int value, IntsCallback onChanged, std::optional<QuvoDevice> device,
               QWidget* parent = nullptr);
  static DeviceTextCache& cache();
};

// "1: ********" per device password (never its characters); reports the index.
class PasswordOptions : public DeviceListOptions {
  Q_OBJECT

 public:
  PasswordOptions(QString label, int value, IntCallback onChanged, std::optional<QuvoDevice> device,
                  QWidget* parent = nullptr);
  static DeviceTextCache& cache();
};

}  // namespace quvo::app
