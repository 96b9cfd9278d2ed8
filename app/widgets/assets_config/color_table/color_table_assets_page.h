// ColorTableAssets: every colour table of the device as a row of swatches, their labels in one
// of four notations, a picker on tap, and "Copy"/"Paste" (menu, or Ctrl+C / Ctrl+V over a
// swatch) through the clipboard as "#RRGGBB".
#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>
#include <vector>

#include "bridge/quvo_device.h"
#include "widgets/assets_config/color_table/color_table_assets_model.h"

class QDialog;
class QRadioButton;
class QVBoxLayout;

namespace quvo::app {

class ColorTableAssets : public QWidget {
  Q_OBJECT

 public:
  ColorTableAssets(QuvoDevice device, std::function<void()> configChanged, QWidget* parent = nullptr);
  ~ColorTableAssets() override;

  ColorTableAssetsModel& model() { return model_; }
  // The swatch label of table t, colour i (null before the tables are in).
  QLabel* swatchLabel(int table, int index) const;
  QWidget* swatch(int table, int index) const;
  const std::vector<QRadioButton*>& formatRadios() const { return radios_; }
  bool loading() const { return loading_ != nullptr; }
  // The hardware key handler: Ctrl+C and Ctrl+V over the hovered swatch; true when handled.
  bool handleRawKey(const QKeyEvent& event);
  void pasteFromClipboard(int table, int index);
  void copyToClipboard(int table, int index);
  void showMenu(int table, int index, const QPoint& globalPos);
  // The picker of a swatch: the title, the colour field showing `argb`, then "OK" (hands the
  // colour last chosen in the field to `onChanged`) and "Cancel". Opened, not blocking.
  QDialog* colorPickerDialog(const QString& title, quint32 argb, std::function<void(quint32)> onChanged);
  quint32 pickerColor() const { return pickerColor_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  QWidget* buildColorCard(int table, int index, QWidget* parent);
  void pick(int table, int index);

  ColorTableAssetsModel model_;
  QVBoxLayout* column_ = nullptr;
  QWidget* content_ = nullptr;
  QLabel* loading_ = nullptr;
  std::vector<QRadioButton*> radios_;
  std::vector<std::vector<QWidget*>> swatches_;
  quint32 pickerColor_ = 0xFF000000u;  // the colour last chosen in the picker dialog
};

}  // namespace quvo::app
