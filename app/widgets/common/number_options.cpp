#include "widgets/common/number_options.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "themes_apply.h"
#include "utilitys/keys/key_style.h"
#include "widgets/common/palette_follow.h"

namespace quvo::app {

namespace {
// The caption's distance from the outline's left side, and the room left open around it.
constexpr int kCaptionInset = 8;
constexpr int kCaptionGap = 4;

// The colour of a warning: the theme's error colour, where it stands apart from the field's own
// text. A dark theme's error pink, lightened to read on all its backgrounds, is almost the text's
// white; there the error red of a middle tone shows the warning instead.
QColor warningInk(const QPalette& palette) {
  const QColor error = errorColor(palette);
  if (contrastRatio(error, palette.color(QPalette::Text)) >= 1.5) return error;
  return QColor(0xE4, 0x69, 0x62);
}
}  // namespace

QString NumberRange::text() const { return QStringLiteral("(%1, %2)").arg(min).arg(max); }

std::optional<std::int64_t> parseInteger(const QString& raw) {
  const QString text = raw.trimmed();
  qsizetype at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  int base = 10;
  if (text.size() - at > 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    base = 16;
    at += 2;
  }
  if (at >= text.size()) return std::nullopt;
  // Accumulated as a negative number, which reaches the 64-bit minimum as well.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t sum = 0;
  for (; at < text.size(); ++at) {
    const int digit = QChar(text[at]).isDigit() ? text[at].digitValue()
                      : base == 16 && QStringLiteral("abcdefABCDEF").contains(text[at])
                          ? text[at].toLower().unicode() - 'a' + 10
                          : -1;
    if (digit < 0 || digit >= base || text[at].unicode() > 0x7F) return std::nullopt;
    if (sum < (kMin + digit) / base) return std::nullopt;
    sum = sum * base - digit;
  }
  if (negative) return sum;
  if (sum == kMin) return std::nullopt;
  return -sum;
}

class NumberOptions::EditRule : public QValidator {
 public:
  EditRule(NumberOptions* owner) : QValidator(owner), owner_(owner) {}
  State validate(QString& input, int& pos) const override { return owner_->judgeOrRefuse(input, pos); }

 private:
  NumberOptions* owner_;
};

NumberOptions::NumberOptions(std::int64_t value, QString label, std::function<void(std::int64_t)> onChanged,
                             NumberRange range, NumberOptionsExtras extras, QWidget* parent)
    : QWidget(parent),
      label_(std::move(label)),
      onChanged_(std::move(onChanged)),
      range_(range),
      extras_(std::move(extras)),
      value_(value),
      caption_(new QLabel(this)),
      edit_(new QLineEdit(this)),
      rule_(new EditRule(this)) {
  setObjectName(QStringLiteral("NumberOptions"));
  // The caption sits in the outline's top side, in a gap of its own; the input and its suffix
  // inside the outline.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  caption_->setWordWrap(true);  // a long caption of another language takes a second line
  // All the width right of the inset: a caption as wide as the field still takes one line.
  caption_->setContentsMargins(kCaptionInset, 0, 0, 0);
  column->addWidget(caption_);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(kCaptionInset, 0, kCaptionInset, 4);
  row->addWidget(edit_, 1);
  if (!extras_.suffix.isEmpty()) row->addWidget(new QLabel(extras_.suffix, this));
  column->addLayout(row);
  edit_->setFrame(false);
  // A line of the font and its padding, whatever the row around it offers.
  edit_->setMinimumHeight(edit_->fontMetrics().height() + 6);
  edit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  edit_->installEventFilter(this);
  followPalette(edit_, [this] { paintWarning(); });
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  edit_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  edit_->setValidator(rule_);
  connect(edit_, &QLineEdit::returnPressed, this, &NumberOptions::submit);
  // A custom validator judges an edit against the caret the user placed before it.
  const auto follow = [this] {
    if (edit_->text() == previous_.text) previous_ = textValue();
  };
  connect(edit_, &QLineEdit::cursorPositionChanged, this, follow);
  connect(edit_, &QLineEdit::selectionChanged, this, follow);
  setValue(value);
}

bool NumberOptions::eventFilter(QObject* watched, QEvent* event) {
  // The focused outline is drawn in another colour and width.
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

QColor NumberOptions::outlineColor() const {
  const QPalette palette = QApplication::palette();
  if (warning_) return warningInk(palette);
  if (edit_->hasFocus()) return palette.color(QPalette::Highlight);
  if (extras_.border) return *extras_.border;
  return KeyboardTheme::fromPalette(palette).fieldOutline();
}

QRectF NumberOptions::outlineRect() const {
  // On the pixel grid, so that a side of one pixel is one row of pixels.
  const qreal top = std::floor(caption_->y() + caption_->fontMetrics().height() / 2.0);
  return QRectF(rect()).adjusted(0.5, top + 0.5, -0.5, -0.5);
}

QRect NumberOptions::captionGap() const {
  const QString shown = caption_->text();
  const QString words = shown.trimmed();
  if (words.isEmpty()) return {};
  const QRect room = caption_->contentsRect().translated(caption_->pos());
  // Blanks the caption begins with are drawn as room before its words: the gap runs from the
  // caption's start to the end of its words.
  const QFontMetrics metrics = caption_->fontMetrics();
  const int end = metrics.horizontalAdvance(shown.left(shown.indexOf(words))) + metrics.horizontalAdvance(words);
  const int width = std::min(end, room.width());
  return QRect(room.left() - kCaptionGap, room.top(), width + 2 * kCaptionGap, room.height());
}

void NumberOptions::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QRegion clip(rect());
  if (const QRect gap = captionGap(); !gap.isEmpty()) clip -= QRegion(gap);
  painter.setClipRegion(clip);
  const bool focused = edit_->hasFocus();
  painter.setPen(QPen(outlineColor(), focused ? 2 : 1));
  painter.setBrush(Qt::NoBrush);
  const QRectF box = outlineRect();
  painter.drawRoundedRect(focused ? box.adjusted(0.5, 0.5, -0.5, -0.5) : box, 4, 4);
}

QString NumberOptions::caption() const {
  return (extras_.showLabel ? label_ : QString()) + ' ' + (extras_.showRange ? range_.text() : QString());
}

QString NumberOptions::toString() const { return label_ + ' ' + QString::number(value_); }

NumberTextValue NumberOptions::textValue() const {
  const int start = edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
  const int end = edit_->hasSelectedText() ? edit_->selectionEnd() : edit_->cursorPosition();
  return NumberTextValue{edit_->text(), start, end};
}

void NumberOptions::setValue(std::int64_t value) {
  value_ = value;
  building_ = true;
  const QString text = extras_.customValidator ? extras_.customValidator(std::nullopt, std::nullopt).first.text
                                               : QString::number(value);
  edit_->setText(text);
  building_ = false;
  judged_ = text;
  judgedState_ = QValidator::Acceptable;
  previous_ = textValue();
  number_ = getVal();
  if (extras_.warnInput) {
    warning_ = number_ == value ? false : extras_.warnInput(value);
  }
  draw();
}

std::optional<std::int64_t> NumberOptions::getVal() const {
  if (!extras_.customValidator) return parseInteger(edit_->text());
  const NumberTextValue now = textValue();
  return extras_.customValidator(now, now).second;
}

QValidator::State NumberOptions::judgeOrRefuse(QString& input, int& pos) {
  if (building_) return QValidator::Acceptable;
  if (judged_ && *judged_ == input) return judgedState_;
  QValidator::State state;
  const std::optional<std::int64_t> before = number_;
  try {
    state = judge(input, pos);
  } catch (...) {
    // A validator or callback that fails refuses the change.
    state = QValidator::Invalid;
  }
  if (state == QValidator::Invalid) number_ = before;
  if (state != QValidator::Invalid) {
    judged_ = input;
    judgedState_ = state;
    previous_ = NumberTextValue{input, pos, pos};
  }
  return state;
}

QValidator::State NumberOptions::judge(QString& input, int& pos) {
  if (input == QStringLiteral("-")) {
    number_.reset();
    return QValidator::Intermediate;
  }
  std::optional<std::int64_t> number;
  if (extras_.customValidator) {
    // The validator judges the edit and answers the text value to show in its place, and the
    // number the edit means.
    auto [shown, meant] = extras_.customValidator(NumberTextValue{input, pos, pos}, previous_);
    if (shown.text == previous_.text) {
      // Nothing changed but perhaps the caret: an edit refused, or one that means what the text
      // meant already. Nothing is passed on again.
      if (shown.selectionExtent == previous_.selectionExtent) return QValidator::Invalid;
      input = shown.text;
      pos = shown.selectionExtent;
      return QValidator::Acceptable;
    }
    input = shown.text;
    pos = std::clamp<int>(shown.selectionExtent, 0, int(input.size()));
    number = meant;
  } else {
    number = parseInteger(input);
    if (!number || *number < range_.min || *number > range_.max) return QValidator::Invalid;
  }
  if (!number) {
    number_.reset();
    return QValidator::Intermediate;
  }
  // "0102" over "102", "+7" over "7": the same number, nothing to pass on.
  const bool unchanged = number_ == number;
  number_ = number;
  if (unchanged) return QValidator::Acceptable;
  if (extras_.warnInput) {
    setWarning(*number == value_ ? false : extras_.warnInput(*number));
    if (warning_) return QValidator::Acceptable;
  }
  if (onChanged_) onChanged_(*number);
  return QValidator::Acceptable;
}

void NumberOptions::submit() {
  const std::optional<std::int64_t> number = getVal();
  if (!number) return;
  if (onChanged_) onChanged_(*number);
  setWarning(false);
}

void NumberOptions::setWarning(bool warning) {
  if (warning_ == warning) return;
  warning_ = warning;
  draw();
}

void NumberOptions::draw() {
  if (extras_.onWarn) extras_.onWarn(warning_);
  caption_->setText(caption());
  paintWarning();
}

void NumberOptions::paintWarning() {
  const QColor error = warningInk(QApplication::palette());
  const QString text = warning_ ? QStringLiteral("color: %1;").arg(error.name()) : QString();
  edit_->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 2px 0px; %1 }").arg(text));
  caption_->setStyleSheet(text);
  update();
}

}  // namespace quvo::app
