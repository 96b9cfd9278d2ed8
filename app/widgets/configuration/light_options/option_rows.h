// The rows of the lighting panels: a labelled single-choice drop-down and a labelled bounded number
// field, each made anew at every build with the value of that moment, and the panels' spacing.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>
#include <QWidget>

#include <functional>
#include <optional>

#include "utilitys/led/led_tables.h"

namespace quvo::app {

// A drop-down over (value, text) items. A value that matches no item shows nothing chosen; an
// item whose text repeats an earlier one gets a blank appended. Only the user's choices call back.
class DropDownRow : public QWidget {
  Q_OBJECT

 public:
  DropDownRow(const QString& label, std::optional<int> selected, std::function<void(int)> onSelected,
              const ChoiceItems& items, QWidget* parent = nullptr);

  QComboBox* combo() const { return combo_; }
  QString labelText() const { return label_->text(); }
  // The chosen value, none when nothing is chosen.
  std::optional<int> selected() const;
  // Chooses the item of `value` as the user would.
  void choose(int value);
  QStringList texts() const;

 private:
  QLabel* label_;
  QComboBox* combo_;
  std::function<void(int)> onSelected_;
};

// A bounded integer field: the label reads the label, a blank and the range; each accepted value
// while typing calls back.
class NumberRow : public QWidget {
  Q_OBJECT

 public:
  NumberRow(int value, const QString& label, std::function<void(int)> onChanged, int minimum, int maximum,
            QWidget* parent = nullptr);

  QSpinBox* spin() const { return spin_; }
  QString labelText() const { return label_->text(); }

 private:
  QLabel* label_;
  QSpinBox* spin_;
};

// The scrolling, frameless area that fills a panel (its only child).
QScrollArea* addOptionScroll(QWidget* panel);

// Puts a row into the panels' spacing: 24 px left and right, 8 px above.
QWidget* addPadding(QWidget* row);

}  // namespace quvo::app
