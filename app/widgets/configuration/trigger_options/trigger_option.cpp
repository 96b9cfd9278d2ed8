#include "widgets/configuration/trigger_options/trigger_option.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>

#include "utilitys/keys/key_style.h"
#include "widgets/keyboard/texts_of.h"
#include "widgets/common/palette_follow.h"

namespace quvo::app {

namespace {
constexpr int kWidth = 200, kHeight = 60, kSwatch = 16;
}

TriggerOption::TriggerOption(AnalogKeyInfo2 keyInfo, Changed onChanged, std::function<void(bool)> onFocusChanged,
                             StateData<int>& refresh, TriggerOptionType type, QWidget* parent)
    : QWidget(parent),
      keyInfo_(std::move(keyInfo)),
      onChanged_(std::move(onChanged)),
      onFocusChanged_(std::move(onFocusChanged)),
      refresh_(refresh),
      type_(type) {
  setObjectName(QStringLiteral("TriggerOption"));
  setFixedSize(kWidth, kHeight);
  const TriggerOptionRow& row = triggerOptionRow(type_);
  NumberOptionsExtras extras;
  extras.showRange = false;
  extras.suffix = QStringLiteral("mm");
  extras.customValidator = [this](const std::optional<NumberTextValue>& now, const std::optional<NumberTextValue>& old)
      -> std::pair<NumberTextValue, std::optional<std::int64_t>> {
    if (!now || !old) {
      const int v = triggerValue(keyInfo_, type_);
      return {NumberTextValue{millimetres(v), 0, 0}, v};
    }
    return textFieldValidator(*now, *old, triggerRange(keyInfo_, type_));
  };
  if (row.warns) {
    extras.warnInput = [](std::int64_t um) { return um < 100; };
    extras.onWarn = [type](bool warning) { TriggerWarns::set(type, warning); };
  }
  input_ = new NumberOptions(
      triggerValue(keyInfo_, type_), textsOf(this).text(row.caption),
      [this](std::int64_t um) { accept(um); }, NumberRange{0, 65535}, std::move(extras), this);
  input_->setGeometry(0, 0, kWidth, kHeight);
  input_->lineEdit()->installEventFilter(this);
  // After the input's own Enter, which passes the number shown on: that number is now confirmed.
  connect(input_->lineEdit(), &QLineEdit::returnPressed, this, &TriggerOption::confirm);
  if (swatchColor(KeyboardTheme::current(), row.swatch)) {
    auto* swatch = new QLabel(this);
    swatch->setObjectName(QStringLiteral("TriggerOptionSwatch"));
    swatch->setGeometry(kWidth - 44 - kSwatch, 17, kSwatch, kSwatch);
    followStyleSheet(swatch, [kind = row.swatch] {
      const QColor colour = swatchColor(KeyboardTheme::current(), kind).value_or(QColor(Qt::transparent));
      return QStringLiteral("background: %1;").arg(colour.name(QColor::HexArgb));
    });
    swatch->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  listener_ = refresh_.listen(
      [this](const std::optional<int>&) {
        held_.reset();  // the record's value is shown again
        input_->setValue(triggerValue(keyInfo_, type_));
      },
      false);
}

TriggerOption::~TriggerOption() {
  listener_->cancel();
  // A field taken away while focused loses its focus without hearing it: its hint goes now.
  if (onFocusChanged_ && input_->lineEdit()->hasFocus()) onFocusChanged_(false);
}

void TriggerOption::accept(std::int64_t um) {
  if (movesOtherLevels(keyInfo_, type_, um)) {
    held_ = um;
    return;
  }
  held_.reset();
  write(um);
}

void TriggerOption::confirm() {
  if (!held_) return;
  const std::int64_t um = *held_;
  held_.reset();
  write(um);
}

void TriggerOption::write(std::int64_t um) {
  applyTriggerValue(keyInfo_, type_, um);
  if (onChanged_) onChanged_(listener_);
}

bool TriggerOption::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_->lineEdit() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    if (onFocusChanged_) onFocusChanged_(event->type() == QEvent::FocusIn);
    // The user leaves the field (a click elsewhere, Tab): what it shows is confirmed. Not when the
    // window or a popup takes the focus for a while, nor when the page takes it to rebuild
    // (another key is edited then).
    if (event->type() == QEvent::FocusOut) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && reason != Qt::OtherFocusReason)
        confirm();
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quvo::app
