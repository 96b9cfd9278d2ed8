#include "widgets/configuration/light_options/option_rows.h"

#include <QVBoxLayout>

namespace quvo::app {

DropDownRow::DropDownRow(const QString& label, std::optional<int> selected, std::function<void(int)> onSelected,
                         const ChoiceItems& items, QWidget* parent)
    : QWidget(parent), onSelected_(std::move(onSelected)) {
  setObjectName(QStringLiteral("DropDownSingleSelection"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  label_ = new QLabel(label, this);
  combo_ = new QComboBox(this);
  combo_->setMaxVisibleItems(20);  // about 500 px of menu
  QStringList shown;
  int current = -1;
  for (const auto& [value, text] : items) {
    QString t = text;
    while (shown.contains(t)) t += QLatin1Char(' ');
    shown << t;
    combo_->addItem(t, value);
    if (selected && *selected == value && current < 0) current = combo_->count() - 1;
  }
  combo_->setCurrentIndex(current);
  v->addWidget(label_);
  v->addWidget(combo_);
  connect(combo_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && onSelected_) onSelected_(combo_->itemData(index).toInt());
  });
}

std::optional<int> DropDownRow::selected() const {
  if (combo_->currentIndex() < 0) return std::nullopt;
  return combo_->currentData().toInt();
}

void DropDownRow::choose(int value) {
  const int index = combo_->findData(value);
  if (index < 0) return;
  combo_->setCurrentIndex(index);
  emit combo_->activated(index);
}

QStringList DropDownRow::texts() const {
  QStringList out;
  for (int i = 0; i < combo_->count(); ++i) out << combo_->itemText(i);
  return out;
}

NumberRow::NumberRow(int value, const QString& label, std::function<void(int)> onChanged, int minimum, int maximum,
                     QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("NumberOptions"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  label_ = new QLabel(QStringLiteral("%1 (%2, %3)").arg(label).arg(minimum).arg(maximum), this);
  spin_ = new QSpinBox(this);
  spin_->setRange(minimum, maximum);
  spin_->setValue(value);
  v->addWidget(label_);
  v->addWidget(spin_);
  connect(spin_, &QSpinBox::valueChanged, this, [onChanged = std::move(onChanged)](int v) {
    if (onChanged) onChanged(v);
  });
}

QScrollArea* addOptionScroll(QWidget* panel) {
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(panel);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  v->addWidget(scroll);
  return scroll;
}

QWidget* addPadding(QWidget* row) {
  auto* box = new QWidget();
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(24, 8, 24, 0);
  l->addWidget(row);
  return box;
}

}  // namespace quvo::app
