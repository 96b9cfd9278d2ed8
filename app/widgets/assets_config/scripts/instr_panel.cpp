/*
 * Builds the panel for one code line as a fresh widget tree: instruction chooser, operand editors,
 * and the help text at the bottom. The line is parsed once; the model then says which kind of
 * editor an operand gets, and the code here makes it a combo box, a button with a menu or a text
 * field. A choice by the user goes out as a complete new line text through the replacement
 * callback. The operand editors share one parsed instruction, held by their callbacks, so
 * successive edits add up.
 */
#include "widgets/assets_config/scripts/instr_panel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

#include <memory>

#include "widgets/assets_config/scripts/instr_panel_model.h"
#include "widgets/common/controls.h"

namespace quvo::app::scripts {

namespace {

// Whole numbers inside a range; anything else is refused as it is typed.
class RangeValidator : public QValidator {
 public:
  RangeValidator(std::int64_t min, std::int64_t max, QObject* parent) : QValidator(parent), min_(min), max_(max) {}
  State validate(QString& input, int&) const override {
    // An empty field or a lone minus sign can still become a number, so it may stand in the field
    // but does not count as acceptable input.
    if (input.isEmpty() || (input == QLatin1String("-") && min_ < 0)) return Intermediate;
    bool ok = false;
    const qlonglong v = input.toLongLong(&ok);
    // Invalid makes the field refuse the keystroke: in a range of 0 to 255, typing 6 after 25
    // would give 256 and is not taken. A number too long for 64 bits fails in toLongLong and is
    // refused as well.
    return ok && v >= min_ && v <= max_ ? Acceptable : Invalid;
  }

 private:
  std::int64_t min_, max_;
};

// A control in the panel's margins, under its label (none for a drop-down, which draws its own).
QWidget* labelled(QWidget* parent, const QString& label, QWidget* control) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(2);
  if (!label.isEmpty()) layout->addWidget(new QLabel(label, box));
  // The controls are created without a parent; from here on the box owns them.
  control->setParent(box);
  layout->addWidget(control);
  return box;
}

// The chosen entries of a multi-choice, one a line: a list on one line does not fit the panel.
void showChosen(QToolButton* button, const QStringList& chosen) {
  button->setText(chosen.join(QLatin1Char('\n')));
  button->setToolTip(chosen.join(QStringLiteral(", ")));
}

// `onChange` is copied into the signal handlers, since the function object passed in is gone once
// the panel is built.
QWidget* buildOprandWidget(QWidget* parent, const QString& mnemonic, OprandType type, std::int64_t value, int k,
                           const std::function<void(std::int64_t)>& onChange) {
  const OprandEditorSpec spec = oprandEditorSpec(mnemonic, type);
  const QString name = QStringLiteral("oprand%1").arg(k);
  switch (spec.kind) {
    case OprandEditorKind::single: {
      auto* combo = new CaptionedComboBox(spec.label);
      combo->setObjectName(name);
      for (const auto& [v, text] : spec.entries) combo->addItem(text, QVariant::fromValue<qlonglong>(v));
      const std::optional<std::int64_t> selected = selectedChoice(spec, type, value);
      combo->setCurrentIndex(selected ? combo->findData(QVariant::fromValue<qlonglong>(*selected)) : -1);
      // activated comes only from the user's choice, not from setCurrentIndex, so building the
      // panel writes nothing back to the line.
      QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), combo, [combo, onChange](int i) {
        if (i >= 0) onChange(combo->itemData(i).toLongLong());
      });
      return labelled(parent, QString(), combo);
    }
    case OprandEditorKind::multi: {
      auto* button = new QToolButton();
      button->setObjectName(name);
      button->setPopupMode(QToolButton::InstantPopup);
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      auto* menu = new QMenu(button);
      QStringList chosen;
      for (const auto& [v, text] : spec.entries) {
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setData(QVariant::fromValue<qlonglong>(v));
        // An entry's value is a bit mask: 5 ticks the entries of 1 and 4, and ticking that of 2 as
        // well makes the handler below write 7.
        action->setChecked((value & v) != 0);
        if (action->isChecked()) chosen.push_back(text);
      }
      button->setMenu(menu);
      showChosen(button, chosen);
      // The action has already switched its tick when triggered arrives, so the handler rebuilds
      // the value from the ticks of the whole menu.
      QObject::connect(menu, &QMenu::triggered, button, [button, menu, onChange](QAction*) {
        std::int64_t bits = 0;
        QStringList texts;
        for (QAction* a : menu->actions()) {
          if (!a->isChecked()) continue;
          bits |= a->data().toLongLong();
          texts.push_back(a->text());
        }
        showChosen(button, texts);  // the panel stays as it is
        onChange(bits);
      });
      return labelled(parent, spec.label, button);
    }
    case OprandEditorKind::number: {
      auto* field = new QLineEdit(QString::number(value));
      field->setObjectName(name);
      field->setValidator(new RangeValidator(spec.min, spec.max, field));
      field->setPlaceholderText(QStringLiteral("%1 (%2, %3)").arg(spec.label).arg(spec.min).arg(spec.max));
      // textEdited leaves out changes made by code, and the check holds back unfinished input:
      // while the field is empty, the line keeps its last operand.
      QObject::connect(field, &QLineEdit::textEdited, field, [field, onChange](const QString& text) {
        if (field->hasAcceptableInput()) onChange(text.toLongLong());
      });
      return labelled(parent, QStringLiteral("%1 (%2, %3)").arg(spec.label).arg(spec.min).arg(spec.max), field);
    }
  }
  return nullptr;
}

}  // namespace

QWidget* buildInstrInfoWidget(QWidget* parent, const std::optional<CodeLine>& line, const ReplaceLine& replaceLine,
                              LineLabels labels) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("InstrInfoPanel"));
  panel->setFixedWidth(kInstrPanelWidth);
  // Without a line the panel is empty but keeps its name and fixed width, so its place in the
  // layout does not shrink.
  if (!line) return panel;
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  std::vector<QString> labelWords;
  const std::optional<Instr> instr = parsedInstr(line->text, labels.labels, labels.pc, &labelWords);

  auto* chooser = new CaptionedComboBox(QStringLiteral("Instruction"));
  chooser->setObjectName(QStringLiteral("instructionChooser"));
  for (const InstrInfo& row : Instructions::instrs()) chooser->addItem(row.name);
  chooser->setCurrentIndex(instr ? chooser->findText(instr->name()) : -1);
  QObject::connect(chooser, QOverload<int>::of(&QComboBox::activated), chooser, [chooser, replaceLine](int i) {
    // The whole line is replaced, old operands included. The flag is true here because another
    // instruction may need other operand editors; operand edits pass false.
    if (i >= 0) replaceLine(emptyInstrLine(chooser->itemText(i)), true);
  });
  column->addWidget(labelled(panel, QString(), chooser));

  if (instr) {
    // The operand editors stay while their edits are written, so each edit starts from the
    // operands written before it.
    auto parsed = std::make_shared<std::pair<Instr, std::vector<QString>>>(*instr, std::move(labelWords));
    for (std::size_t k = 0; k < instr->oprandTypes().size(); ++k) {
      // An operand the line does not have is shown as 0, the value lineWithOprand also fills in.
      const std::int64_t value = k < instr->oprands.size() ? instr->oprands[k] : 0;
      // With operands 1 and 2, setting the first to 5 and then the second to 6 writes 5, 6. If
      // each callback had its own copy of the instruction, the second edit would bring back the 1.
      column->addWidget(buildOprandWidget(panel, instr->name(), instr->oprandTypes()[k], value, static_cast<int>(k),
                                          [parsed, k, replaceLine](std::int64_t v) {
                                            replaceLine(lineWithOprand(parsed->first, parsed->second, k, v), false);
                                          }));
    }
  }
  column->addStretch(1);
  // The room around the help is its box's: a label's own margins do not outlive a restyling.
  auto* helpBox = new QWidget(panel);
  auto* around = new QVBoxLayout(helpBox);
  around->setContentsMargins(8, 0, 8, 32);
  auto* help = new QLabel(instrHelpText(instr), helpBox);
  help->setObjectName(QStringLiteral("instrHelp"));
  help->setWordWrap(true);
  around->addWidget(help);
  column->addWidget(helpBox);
  return panel;
}

}  // namespace quvo::app::scripts
