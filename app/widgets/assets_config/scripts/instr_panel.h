// The instruction panel beside the code: the instruction of the cursor line in a chooser, one
// editor per operand and the instruction's help text. A choice writes the new line text through
// the line-replacement callback; the panel is rebuilt from the line afterwards.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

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

// Nothing shown without a current line. Controls: "instructionChooser" (QComboBox),
// "oprand<k>" (QComboBox, QToolButton with a menu of checkable entries, or QLineEdit) and
// "instrHelp" (QLabel).
QWidget* buildInstrInfoWidget(QWidget* parent, const std::optional<CodeLine>& line, const ReplaceLine& replaceLine);

}  // namespace quvo::app::scripts
