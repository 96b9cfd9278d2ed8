// ColorPicker: the application's one colour field. A text field showing "#RRGGBB" that takes typed
// hexadecimal colours, a 10 x 10 swatch that opens the colour dialog, and on request a tick box in
// front that switches the colour on (alpha 0xFF) or off (alpha 0).
//
//   auto* field = new ColorPicker("Color", 0xFF123456, false, [](quint32 argb) { send(argb); });
//
// The field keeps the colour it was made with until the user edits it; a caller that wants to show
// another value makes a new field.
#pragma once

#include <QBoxLayout>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

#include <functional>

#include "base/state_data.h"

namespace quvo::app {

using ColorChanged = std::function<void(quint32)>;

struct ColorExtension {
  // AARRGGBB, eight upper-case hexadecimal digits.
  static QString toHexString(quint32 argb);
};

// The dialog of a colour field: a colour control with its value lines, "OK" and "Cancel".
class ColorPickerDialog : public QDialog {
  Q_OBJECT

 public:
  ColorPickerDialog(const QString& title, quint32 argb, ColorChanged onChosen, QWidget* parent = nullptr);

  QColorDialog* control() const { return control_; }
  QLabel* hslLine() const { return hsl_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  quint32 chosen() const { return chosen_; }
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showHsl(const QColor& color);
  // As large as the polished column and the buttons below it, within the main window.
  void fitToContent();

  QColorDialog* control_;
  QLabel* hsl_;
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

 private:
  void onTextEdited(const QString& typed);
  void take(quint32 argb);
  void paintSwatch();

  quint32 color_;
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
