#include "widgets/configuration/trigger_options/trigger_option.h"

#include <QEvent>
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
      [this](std::int64_t um) {
        applyTriggerValue(keyInfo_, type_, um);
        if (onChanged_) onChanged_(listener_);
      },
      NumberRange{0, 65535}, std::move(extras), this);
  input_->setGeometry(0, 0, kWidth, kHeight);
  input_->lineEdit()->installEventFilter(this);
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
  listener_ = refresh_.listen([this](const std::optional<int>&) { input_->setValue(triggerValue(keyInfo_, type_)); },
                              false);
}

TriggerOption::~TriggerOption() {
  listener_->cancel();
  // A field taken away while focused loses its focus without hearing it: its hint goes now.
  if (onFocusChanged_ && input_->lineEdit()->hasFocus()) onFocusChanged_(false);
}

bool TriggerOption::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_->lineEdit() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    if (onFocusChanged_) onFocusChanged_(event->type() == QEvent::FocusIn);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quvo::app
