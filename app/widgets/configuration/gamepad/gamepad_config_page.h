// GamepadConfig: the gamepad page. The controller type (OFF, CLASSIC, XBOX) and three options are
// sent at once; a type change offers a reboot. Gamepad inputs are dragged from a palette onto keys
// of the device's keyboard to bind them, and a right click on a key unbinds it.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <array>

#include "base/state_data.h"
#include "widgets/configuration/gamepad/gamepad_config_model.h"
#include "widgets/keyboard/keyboard.h"

namespace quvo::app {

class GamepadConfig : public QWidget {
  Q_OBJECT

 public:
  GamepadConfig(QuvoDevice device, StateData<int>& selectedProfile, KeyPageHost& host, QWidget* parent = nullptr);
  ~GamepadConfig() override;

  GamepadConfigModel& model() { return *model_; }
  Keyboard* keyboard() const { return keyboard_; }
  QPushButton* chip(GamepadControllerType type) const { return chips_[std::size_t(type)]; }
  QCheckBox* optionSwitch(int bit) const { return switches_[std::size_t(bit)]; }
  QPushButton* rebootButton() const { return reboot_; }
  // The palette's tiles as shown (display copies) and the cells they carry.
  const std::vector<KeyLayoutPtr>& paletteCells() const { return paletteCells_; }
  // The display copy of a palette cell: an icon overlay in place of the label where one exists.
  static KeyLayoutPtr paletteDisplayKeyFor(const KeyLayoutPtr& cell, bool classic);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A width that puts the palette beside the keyboard, or above it, builds the editor anew.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  QWidget* buildBindingEditor(QWidget* parent);
  QWidget* buildPalette(QWidget* parent);
  void makeKeyboard();
  int keyAt(QPoint viewportPos) const;

  GamepadConfigModel* model_;
  StateData<int>& selectedProfile_;
  StateListenerPtr<int> profileListener_;
  SelectedKeys selected_ = std::make_shared<std::vector<KeyLayoutPtr>>();
  QPointer<QWidget> content_;
  int scrollTarget_ = 0;  // where the user scrolled the page to
  std::optional<bool> editorWide_;  // how the shown editor stands
  QPointer<Keyboard> keyboard_;
  QPointer<QWidget> keyboardViewport_;
  std::array<QPushButton*, 3> chips_{};
  std::array<QCheckBox*, 3> switches_{};
  QPushButton* reboot_ = nullptr;
  bool showRaw_ = false;
  std::vector<KeyLayoutPtr> paletteCells_;
  QPoint pressAt_;
  QPointer<QWidget> pressed_;
};

}  // namespace quvo::app
