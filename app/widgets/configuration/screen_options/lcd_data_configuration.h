// LcdDataConfiguration: the editor of the selected draw item: its fn layers, its type and one
// editor per argument of the type's table entry. Every editor writes into the item's bytes and
// hands the item on with onChanged (rebuild false keeps this editor as it is, for typing).
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/keys/key_layout.h"
#include "base/state_data.h"

class QVBoxLayout;

namespace quvo::app {

class ItemTextField;
class Keyboard;

class LcdDataConfiguration : public QWidget {
  Q_OBJECT

 public:
  using OnChanged = std::function<void(const LcdDrawData& item, bool rebuild)>;

  LcdDataConfiguration(StateData<LcdDrawData>& selectedData, OnChanged onChanged, std::optional<QuvoDevice> device,
                       QWidget* parent = nullptr);
  ~LcdDataConfiguration() override;

  // This editor's own subscription to the selected item (skipped when it asks not to rebuild).
  const StateListenerPtr<LcdDrawData>& listener() const { return listener_; }
  // The argument editors in order, each named after its argument.
  QList<QWidget*> argumentEditors() const;
  QWidget* content() const { return content_; }
  Keyboard* keyboard() const { return keyboard_; }
  // The key-picked action of the key picker.
  void pickKey(int keyIndex);
  // Horizontal drag of a draggable number's label by dx logical pixels.
  void dragNumber(const QString& label, double dx);
  // Sends the item when its text was edited and not sent yet: before another item or layer is
  // chosen, and before the page goes.
  void finishEditing();
  // Where the caret of the text item's field is while that field has its window's focus.
  std::optional<int> textCaret() const;
  // The text item's field takes the focus, with the caret at `caret`, once it is shown.
  void focusText(int caret);
  // As high as the item's editors (the column scrolls them only when the page has less room).
  QSize sizeHint() const override;

 protected:
  // While a number label is dragged the editor holds the pointer: the label that took the press
  // is replaced at the first step, the drag goes on until the button is released.
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void beginDrag(const QString& label, double globalX);
  void endDrag();
  void rebuild();
  void placeCaret();
  QWidget* buildConfig(const LcdDrawData& item);
  QWidget* buildFnLayers(const LcdDrawData& item, QWidget* parent);
  QWidget* buildTypeList(const LcdDrawData& item, QWidget* parent);
  QWidget* buildOptionByArg(const QString& arg, const LcdDrawData& item, QWidget* parent);
  QWidget* buildDraggableNumber(const QString& label, int value, std::function<void(int, bool)> callback, QWidget* parent);
  QWidget* buildKeyField(const QString& label, const LcdDrawData& item, QWidget* parent);
  QWidget* buildBackgroundSwitch(const LcdDrawData& item, bool widget, QWidget* parent);
  void loadKeyboard();
  void openKeyPicker();

  StateData<LcdDrawData>& selectedData_;
  OnChanged onChanged_;
  std::optional<QuvoDevice> device_;
  StateListenerPtr<LcdDrawData> listener_;
  QVBoxLayout* layout_ = nullptr;
  QWidget* content_ = nullptr;
  QPointer<QWidget> fnRow_;  // the fn-layer buttons of the content
  QPointer<ItemTextField> textField_;  // the text item's field of the content
  std::optional<int> pendingCaret_;     // focusText's, until a text field is shown
  Keyboard* keyboard_ = nullptr;
  bool rebuildPending_ = false;
  std::optional<QString> dragLabel_;  // the number label being dragged
  double dragX_ = 0;                   // the pointer's last global x during that drag
  std::optional<double> draggedValue_;  // its running value, carried across a rebuild
  KeyCells keyCells_;
  std::map<QString, std::pair<double, std::function<void(int, bool)>>> dragging_;
};

}  // namespace quvo::app
