// The gamepad page's state and its device work: loading the gamepad record and the keyboard,
// saving the controller type and options (bits 0 to 2; 3 to 7 written 0), binding and unbinding
// keys to gamepad inputs, rebooting after a save, and the developer's raw dump. Loads run one at a
// time, and so do saves of type and options.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

#include "bridge/core_lib.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/keys/keyboard_geometry.h"
#include "base/state_data.h"
#include "widgets/configuration/key/key_page_host.h"

namespace quvo::app {

enum class GamepadControllerType { off = 0, classic = 1, xbox = 2 };

// The drop target of one key: its border shows while an acceptable input hovers over it.
class GamepadKeyDropTargetOverlay : public KeyOverlay {
 public:
  GamepadKeyDropTargetOverlay(int key, const StateData<bool>& dragging) : key_(key), dragging_(dragging) {}
  int key() const { return key_; }
  bool hovered = false;
  void paint(QPainter& painter, const QRectF& cell, const KeyboardTheme& theme, const KeyCapColors& cap) const override;

 private:
  int key_;
  const StateData<bool>& dragging_;
};

class GamepadConfigModel : public QObject {
  Q_OBJECT

 public:
  GamepadConfigModel(QuvoDevice device, KeyPageHost& host, QObject* parent = nullptr);
  ~GamepadConfigModel() override;
  void dispose();

  void reload();
  void reloadBindingEditor();
  // Type (a chip) or options (a switch) changed: the record is sent with them.
  void setControllerType(GamepadControllerType type);
  void setOption(int bit, bool on);
  void applyImmediate(bool rebootAfter);
  void rebootNow();
  // A palette cell dropped on a key, and a right click on a key.
  void handleGamepadKeyDrop(int key, const KeyLayout& cell);
  void removeGamepadKeyBinding(int key);

  // The raw dump of the record (developer mode).
  QStringList rawDump() const;
  // The option byte of the switches.
  std::uint8_t optionByte() const;

  bool loading() const { return loading_; }
  int loadsFinished() const { return loadsFinished_; }
  int savesFinished() const { return savesFinished_; }
  int bindingWrites() const { return bindingWrites_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<GamePadCfg>& cfg() const { return cfg_; }
  bool needsReboot() const { return needsReboot_; }
  bool bindingLoading() const { return bindingLoading_; }
  const std::optional<QString>& bindingError() const { return bindingError_; }
  const std::optional<KeyCells>& keyCells() const { return keyCells_; }
  const UsbMarks& usbMarks() const { return usbMarks_; }
  GamepadControllerType controllerType() const { return controllerType_; }
  bool option(int bit) const { return options_[std::size_t(bit)]; }
  StateData<bool>& dragging() { return dragging_; }
  const QuvoDevice& device() const { return device_; }
  KeyPageHost& host() const { return host_; }
  // The layout of the palette and labels: the record's type.
  bool isClassic() const;

  // Snack bar texts (the page shows them).
  std::function<void(const QString&)> showMessage;

 signals:
  void changed();
  // The cells were rebuilt: the page makes a new keyboard view.
  void cellsChanged();

 private:
  void finishLoad();
  void finishSave();
  void updateBindingLabelsAndTargets();
  void sendBinding(const GamePadCfg& copy, bool unbinding);
  QString l10nOr(const QString& fallback, const std::function<QString(const l10n::AppL10n&)>& text) const;
  void message(const QString& text);

  QuvoDevice device_;
  KeyPageHost& host_;
  bool disposed_ = false;
  bool loading_ = true;
  bool loadRunning_ = false;
  int loadsQueued_ = 0;
  int loadsFinished_ = 0;
  bool saveRunning_ = false;
  std::vector<bool> savesQueued_;
  int savesFinished_ = 0;
  int bindingWrites_ = 0;
  std::optional<QString> error_;
  std::optional<GamePadCfg> cfg_;
  bool needsReboot_ = false;
  bool bindingLoading_ = true;
  std::optional<QString> bindingError_;
  std::optional<KeyCells> keyCells_;
  UsbMarks usbMarks_{UsbMark{}, UsbMark{}};
  StateData<bool> dragging_{false};
  GamepadControllerType controllerType_ = GamepadControllerType::xbox;
  std::array<bool, 3> options_{true, true, true};
};

}  // namespace quvo::app
