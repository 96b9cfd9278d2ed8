// Key names in the small squares of the advanced-key editors and list tiles, fitted as a keyboard
// cell fits its label: the font shrinks and the name breaks into lines to stay inside the square.
// The whole name stays in the tooltip.
#pragma once

#include <QLabel>
#include <QString>

namespace quvo::app {

// Shows `name` in `label`, fitted to the label's room as it is now.
void showFittedKeyName(QLabel* label, const QString& name);

// A label whose key name is fitted again whenever its size changes.
class FittedKeyName : public QLabel {
  Q_OBJECT

 public:
  FittedKeyName(const QString& name, QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString name_;
};

}  // namespace quvo::app
