// ColorPicker: the application's one colour field. An outlined text field with its label in the
// outline's top side, showing "#RRGGBB" and taking typed hexadecimal colours, a 10 x 10 swatch that
// opens the colour dialog, and on request a tick box in front that switches the colour on (alpha
// 0xFF) or off (alpha 0). A keystroke that would not leave a colour is refused: the text and the
// caret stay, nothing is handed on.
//
//   auto* field = new ColorPicker("Color", 0xFF123456, false, [](quint32 argb) { send(argb); });
//
// The field keeps the colour it was made with until the user edits it; a caller that wants to show
// another value makes a new field.
#pragma once

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QValidator>
#include <QWidget>

#include <functional>
#include <optional>

#include "base/state_data.h"

namespace quvo::app {

using ColorChanged = std::function<void(quint32)>;

struct ColorExtension {
  // AARRGGBB, eight upper-case hexadecimal digits.
  static QString toHexString(quint32 argb);
};

class HsvColorControl;

// The dialog of a colour field: the saturation-value area with its hue slider and value lines,
// 300 px wide, then "OK" and "Cancel".
class ColorPickerDialog : public QDialog {
  Q_OBJECT

 public:
  ColorPickerDialog(const QString& title, quint32 argb, ColorChanged onChosen, QWidget* parent = nullptr);

  static constexpr int kControlWidth = 300;

  HsvColorControl* control() const { return control_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  quint32 chosen() const { return chosen_; }
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // As large as the polished column and the buttons below it, within the main window.
  void fitToContent();

  HsvColorControl* control_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QScrollArea* scroll_;
  QWidget* column_;
  QBoxLayout* buttons_;
  quint32 chosen_;
  bool fitted_ = false;
};

struct ColorPickerPlatform {
  // A 10 x 10 button filled with the colour; pressing it calls `onPressed`.
  static QToolButton* buildOsColorPicker(QWidget* context, quint32 argb, std::function<void()> onPressed);
  // Opens the dialog (not blocking); "OK" closes it and then hands the chosen colour over.
  static ColorPickerDialog* colorPickerDialog(QWidget* context, const QString& title, quint32 argb,
                                              ColorChanged onChosen);
};

class ColorPicker : public QWidget {
  Q_OBJECT

 public:
  ColorPicker(const QString& label, quint32 argb, bool enableBox, ColorChanged onChanged, QWidget* parent = nullptr);

  quint32 color() const { return color_; }
  QLineEdit* textField() const { return text_; }
  QCheckBox* enableBox() const { return enable_; }
  QToolButton* swatch() const { return swatch_; }
  QLabel* label() const { return label_; }
  // The dialog the swatch opened last, while it is open.
  ColorPickerDialog* dialog() const { return dialog_; }
  // The observable copy of the colour that the swatch follows.
  StateData<quint32>& observed() { return observed_; }

  // What the field shows for a colour.
  static QString textOf(quint32 argb);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class HexRule;
  // The text the field keeps for an edit that made `input`: none refuses the edit.
  std::optional<QString> judge(const QString& input, int pos) const;
  void onTextEdited(const QString& typed);
  void take(quint32 argb);
  void paintSwatch();
  // The outline, its top side through the middle of the label's first line, and the part of it
  // left open for the label.
  QRectF outlineRect() const;
  QRect labelGap() const;

  quint32 color_;
  QString accepted_;  // the text as last accepted, to judge the next edit against
  ColorChanged onChanged_;
  StateData<quint32> observed_{0xFF000000u};
  StateListenerPtr<quint32> swatchListener_;
  QLabel* label_;
  QCheckBox* enable_ = nullptr;
  QLineEdit* text_;
  QToolButton* swatch_;
  QPointer<ColorPickerDialog> dialog_;
};

}  // namespace quvo::app
