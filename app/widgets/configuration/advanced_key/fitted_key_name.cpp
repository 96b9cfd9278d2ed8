/*
 * Picks a font and line breaks that keep a key's name inside a label, and does so again at each
 * resize.
 */
#include "widgets/configuration/advanced_key/fitted_key_name.h"

#include "widgets/keyboard/key_label_fit.h"

namespace quvo::app {

namespace {
// Kept clear of the square's outline and rounded corners on each side.
constexpr int kInset = 3;
}  // namespace

void showFittedKeyName(QLabel* label, const QString& name) {
  // The inset counts on both sides: a 38 px square without margins leaves 32.
  const QSize room = label->contentsRect().size() - QSize(2 * kInset, 2 * kInset);
  // With no room yet, the plain text is set and the font and tooltip stay untouched.
  if (name.isEmpty() || room.width() <= 0 || room.height() <= 0) {
    label->setText(name);
    return;
  }
  const KeyLabelFit fit = fitKeyLabelIn(name, QSizeF(room), false);
  label->setFont(fit.font);
  label->setText(fit.lines.join(QLatin1Char('\n')));
  label->setToolTip(name);
}

FittedKeyName::FittedKeyName(const QString& name, QWidget* parent) : QLabel(parent), name_(name) {
  setAlignment(Qt::AlignCenter);
  setText(name);
}

// The constructor sets only the raw name; the fitting happens here, once a size is known.
void FittedKeyName::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  showFittedKeyName(this, name_);
}

}  // namespace quvo::app
