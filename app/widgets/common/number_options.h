// NumberOptions: the one integer input of the application. A captioned single-line input that
// takes only numbers inside an inclusive range and hands every accepted number to its owner at
// once; a custom validator judges each edit and answers the text (and caret) shown in place of
// the typed one and the number passed on, and gives the form the owner's value is shown in;
// `warnInput` may hold a doubtful number back, in the error colour, until Enter.
//
//   auto* speed = new NumberOptions(value, "Speed", [](std::int64_t v) { write(v); }, {0, 255});
//   // caption "Speed (0, 255)"; typing 300 is refused, 42 calls the callback with 42
//
// The owner sets a new value (setValue) whenever it redraws; typed text lasts until then.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QValidator>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace quvo::app {

// The inclusive range of a field, shown as "(min, max)".
struct NumberRange {
  std::int64_t min = 0;
  std::int64_t max = 0;
  QString text() const;
};

// Text and cursor of the input (selection base and extent; equal without a selection).
struct NumberTextValue {
  QString text;
  int selectionBase = 0;
  int selectionExtent = 0;
  bool operator==(const NumberTextValue&) const = default;
};

// Called without values: the text for the owner's current value. Called with both: judges an
// edit and answers the text value shown in place of the typed one with the number the edit means
// (none: no number yet); answering the old text refuses the edit.
using NumberValidator = std::function<std::pair<NumberTextValue, std::optional<std::int64_t>>(
    const std::optional<NumberTextValue>& newValue, const std::optional<NumberTextValue>& oldValue)>;

struct NumberOptionsExtras {
  NumberValidator customValidator;
  std::function<bool(std::int64_t)> warnInput;  // true: doubtful, held back while typing
  std::function<void(bool)> onWarn;             // told the warning state at each drawing
  bool showRange = true;
  bool showLabel = true;
  QString suffix;                               // shown behind the input ("mm")
  std::optional<QColor> border;                 // outline while no warning is shown
};

// An optional sign, then decimal digits or 0x and hexadecimal digits, blanks around; none when the
// text does not read or the number does not fit 64 bits.
std::optional<std::int64_t> parseInteger(const QString& text);

class NumberOptions : public QWidget {
  Q_OBJECT

 public:
  NumberOptions(std::int64_t value, QString label, std::function<void(std::int64_t)> onChanged, NumberRange range,
                NumberOptionsExtras extras = {}, QWidget* parent = nullptr);

  // The owner's new value: the text and the warning are taken from it again.
  void setValue(std::int64_t value);
  std::int64_t value() const { return value_; }
  // The number the text reads as now.
  std::optional<std::int64_t> getVal() const;
  bool warning() const { return warning_; }
  QString caption() const;
  // "<label> <value>".
  QString toString() const;
  QLineEdit* lineEdit() const { return edit_; }
  QLabel* captionLabel() const { return caption_; }
  const NumberRange& range() const { return range_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The outline's colour now: the warning's, the focus's, `border`, or the theme's default.
  QColor outlineColor() const;
  // The outline, its top side through the middle of the caption's first line.
  QRectF outlineRect() const;
  // The part of the outline's top side left open for the caption.
  QRect captionGap() const;
  class EditRule;
  friend class EditRule;
  // The edit rule for a change of the text; Invalid refuses it.
  QValidator::State judge(QString& input, int& pos);
  QValidator::State judgeOrRefuse(QString& input, int& pos);
  void setWarning(bool warning);
  void submit();
  void draw();
  // The outline and text colours of the field and its caption: the warning's or the theme's.
  void paintWarning();
  NumberTextValue textValue() const;

  QString label_;
  std::function<void(std::int64_t)> onChanged_;
  NumberRange range_;
  NumberOptionsExtras extras_;
  std::int64_t value_;
  bool warning_ = false;
  bool building_ = false;
  QLabel* caption_;
  QLineEdit* edit_;
  EditRule* rule_;
  // The last text judged, so Qt's repeated checks of one text call nothing twice.
  std::optional<QString> judged_;
  QValidator::State judgedState_ = QValidator::Acceptable;
  NumberTextValue previous_;
  // The number the text reads as (none for a lone "-"): an edit that leaves it as it is passes
  // nothing on.
  std::optional<std::int64_t> number_;
};

}  // namespace quvo::app
