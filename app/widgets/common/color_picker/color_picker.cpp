#include "widgets/common/color_picker/color_picker.h"

#include <QApplication>
#include <QShowEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "widgets/common/dialog_fit.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

namespace {

constexpr quint32 kOpaque = 0xFF000000u;

QColor qcolorOf(quint32 argb) { return QColor::fromRgba(argb); }

void fill(QToolButton* button, quint32 argb) {
  button->setStyleSheet(QStringLiteral("QToolButton { background-color: #%1; border: 1px solid #808080; }")
                            .arg(ColorExtension::toHexString(argb | kOpaque).mid(2)));
}

}  // namespace

QString ColorExtension::toHexString(quint32 argb) {
  return QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper();
}

ColorPickerDialog::ColorPickerDialog(const QString& title, quint32 argb, ColorChanged onChosen, QWidget* parent)
    : QDialog(parent), chosen_(argb) {
  setObjectName(QStringLiteral("ColorPickerDialog"));
  setWindowTitle(title);
  setAttribute(Qt::WA_DeleteOnClose);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  column_ = new QWidget();
  QWidget* column = column_;
  auto* v = new QVBoxLayout(column);
  control_ = new QColorDialog(qcolorOf(argb | kOpaque), column);
  control_->setWindowFlags(Qt::Widget);
  control_->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
  control_->setMinimumWidth(300);
  v->addWidget(control_);
  hsl_ = new QLabel(column);
  hsl_->setObjectName(QStringLiteral("HslLine"));
  v->addWidget(hsl_);
  showHsl(qcolorOf(argb));
  scroll_->setWidget(column);
  // OK and Cancel stay in view below the control, which scrolls only in a window too small for it.
  auto* buttons = new QHBoxLayout();
  buttons_ = buttons;
  buttons->setContentsMargins(9, 0, 9, 9);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  for (QPushButton* button : {ok_, cancel_}) button->setMinimumWidth(button->sizeHint().width());
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(scroll_, 1);
  root->addLayout(buttons);
  fitToContent();
  connect(control_, &QColorDialog::currentColorChanged, this, [this](const QColor& c) {
    chosen_ = c.rgba();
    showHsl(c);
  });
  connect(ok_, &QPushButton::clicked, this, [this, onChosen = std::move(onChosen)] {
    const quint32 chosen = chosen_;
    accept();
    if (onChosen) onChosen(chosen);
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void ColorPickerDialog::fitToContent() {
  ensurePolished();
  const QSize content = column_->sizeHint();
  const int scrollBar = scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int spacing = std::max(0, layout()->spacing());
  fitDialogToWindow(this, QSize(content.width() + scrollBar, content.height() + spacing + buttons_->sizeHint().height()));
}

void ColorPickerDialog::showEvent(QShowEvent* event) {
  // The style and the theme's fonts are known once the dialog is shown: measure again then.
  if (!fitted_) {
    fitted_ = true;
    fitToContent();
  }
  QDialog::showEvent(event);
}

void ColorPickerDialog::showHsl(const QColor& color) {
  const QColor hsl = color.toHsl();
  hsl_->setText(QStringLiteral("HSL: %1, %2%, %3%")
                    .arg(std::max(0, hsl.hslHue()))
                    .arg(qRound(hsl.hslSaturationF() * 100))
                    .arg(qRound(hsl.lightnessF() * 100)));
}

QToolButton* ColorPickerPlatform::buildOsColorPicker(QWidget* context, quint32 argb, std::function<void()> onPressed) {
  auto* button = new QToolButton(context);
  button->setObjectName(QStringLiteral("ColorSwatch"));
  button->setFixedSize(10, 10);
  button->setFocusPolicy(Qt::NoFocus);
  fill(button, argb);
  QObject::connect(button, &QToolButton::clicked, button, [onPressed = std::move(onPressed)] {
    if (onPressed) onPressed();
  });
  return button;
}

ColorPickerDialog* ColorPickerPlatform::colorPickerDialog(QWidget* context, const QString& title, quint32 argb,
                                                          ColorChanged onChosen) {
  auto* dialog = new ColorPickerDialog(title, argb, std::move(onChosen), context ? context->window() : nullptr);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
  return dialog;
}

QString ColorPicker::textOf(quint32 argb) { return QStringLiteral("#") + ColorExtension::toHexString(argb).right(6); }

ColorPicker::ColorPicker(const QString& label, quint32 argb, bool enableBox, ColorChanged onChanged, QWidget* parent)
    : QWidget(parent), color_(argb), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("ColorPicker"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  label_ = new QLabel(label, this);
  v->addWidget(label_);
  auto* frame = new QWidget(this);
  frame->setObjectName(QStringLiteral("ColorPickerFrame"));
  frame->setStyleSheet(QStringLiteral("#ColorPickerFrame { border: 1px solid #808080; border-radius: 4px; }"));
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(4, 2, 8, 2);
  if (enableBox) {
    enable_ = new QCheckBox(frame);
    enable_->setChecked((color_ >> 24) != 0);
    connect(enable_, &QCheckBox::clicked, this, [this](bool on) {
      const quint32 next = (color_ & 0x00FFFFFFu) | (on ? kOpaque : 0u);
      take(next);
    });
    row->addWidget(enable_);
  }
  text_ = new QLineEdit(textOf(color_), frame);
  text_->setFrame(false);
  connect(text_, &QLineEdit::textEdited, this, &ColorPicker::onTextEdited);
  row->addWidget(text_, 1);
  swatch_ = ColorPickerPlatform::buildOsColorPicker(frame, color_, [this] {
    QPointer<ColorPicker> alive(this);
    dialog_ = ColorPickerPlatform::colorPickerDialog(this, textsOf(this).color(), color_ | kOpaque,
                                                     [alive](quint32 chosen) {
                                                       if (alive) alive->take(chosen | kOpaque);
                                                     });
    connect(dialog_, &QDialog::finished, this, [alive] {
      // No text field keeps the focus once the dialog is gone.
      if (!alive) return;
      if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
      alive->text_->clearFocus();
    });
  });
  row->addWidget(swatch_);
  v->addWidget(frame);
  observed_.set(color_);
  swatchListener_ = observed_.listen([this](const std::optional<quint32>&) { paintSwatch(); }, false);
}

void ColorPicker::onTextEdited(const QString& typed) {
  static const QRegularExpression accepted(QStringLiteral("^#?[0-9a-fA-F]{0,6}"));
  const QString kept = accepted.match(typed).captured(0);
  if (kept != typed) {
    const int cursor = std::min(text_->cursorPosition(), int(kept.size()));
    text_->setText(kept);
    text_->setCursorPosition(cursor);
  }
  QString digits = kept.toUpper();
  if (digits.startsWith(QLatin1Char('#'))) digits.remove(0, 1);
  digits = digits.leftJustified(6, QLatin1Char('0'));
  bool ok = false;
  const quint32 value = (QStringLiteral("FF") + digits).toUInt(&ok, 16);
  if (!ok) {
    qWarning().noquote() << "Cannot read the colour" << kept;
    return;
  }
  color_ = value;
  if (onChanged_) onChanged_(value);
  // A typed colour is opaque: the box shows it on.
  if (enable_) enable_->setChecked(true);
  observed_.set(value);
}

void ColorPicker::take(quint32 argb) {
  color_ = argb;
  if (onChanged_) onChanged_(argb);
  if (enable_) enable_->setChecked((argb >> 24) != 0);
  text_->setText(textOf(argb));
  observed_.set(argb);
}

void ColorPicker::paintSwatch() {
  if (observed_.value()) fill(swatch_, *observed_.value());
}

}  // namespace quvo::app
