// The instruction panel beside the code: the instruction of the cursor line in a chooser, one
// editor per operand and the instruction's help text. A choice writes the new line text through
// the line-replacement callback; the panel is rebuilt from the line afterwards.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

#include "utilitys/scripts/instr.h"

namespace quvo::app::scripts {

// The line under the cursor.
struct CodeLine {
  int index = 0;
  QString text;
  bool operator==(const CodeLine&) const = default;
};

// (line text, whether to update the current line).
using ReplaceLine = std::function<void(const QString& text, bool updateCurrentLine)>;

// The panel's width in logical pixels.
constexpr int kInstrPanelWidth = 200;

// The labels of the program, as the last assembly found them, and the line's address: what an
// operand written as a label stands for.
struct LineLabels {
  const Labels* labels = nullptr;
  std::int64_t pc = 0;
};

// Nothing shown without a current line. Controls: "instructionChooser" (QComboBox),
// "oprand<k>" (QComboBox, QToolButton with a menu of checkable entries, or QLineEdit) and
// "instrHelp" (QLabel). An operand written as a label shows the label's value, and keeps its
// label when another operand changes.
QWidget* buildInstrInfoWidget(QWidget* parent, const std::optional<CodeLine>& line, const ReplaceLine& replaceLine,
                              LineLabels labels = {});

}  // namespace quvo::app::scripts
