#include "widgets/common/color_picker/color_picker.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

#include "utilitys/keys/key_style.h"
#include "widgets/common/color_picker/hsv_control.h"
#include "widgets/common/dialog_fit.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

namespace {

constexpr quint32 kOpaque = 0xFF000000u;
// The label's distance from the outline's left side, and the room left open around it.
constexpr int kLabelInset = 8;
constexpr int kLabelGap = 4;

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
  auto* v = new QVBoxLayout(column_);
  control_ = new HsvColorControl(qcolorOf(argb | kOpaque), kControlWidth, column_);
  v->addWidget(control_);
  scroll_->setWidget(column_);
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
  connect(control_, &HsvColorControl::colorChanged, this, [this](const QColor& c) { chosen_ = c.rgba(); });
  connect(ok_, &QPushButton::clicked, this, [this, onChosen = std::move(onChosen)] {
    const quint32 chosen = chosen_ | kOpaque;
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

// Judges each edit of the text before it is made: what the field does not keep is refused.
class ColorPicker::HexRule : public QValidator {
 public:
  explicit HexRule(ColorPicker* owner) : QValidator(owner), owner_(owner) {}
  State validate(QString& input, int& pos) const override {
    const std::optional<QString> kept = owner_->judge(input, pos);
    if (!kept) return Invalid;
    if (*kept != input) {
      input = *kept;
      pos = int(input.size());
    }
    return Acceptable;
  }

 private:
  ColorPicker* owner_;
};

std::optional<QString> ColorPicker::judge(const QString& input, int pos) const {
  static const QRegularExpression leading(QStringLiteral("^#?[0-9a-fA-F]{0,6}"));
  const QString kept = leading.match(input).captured(0);
  if (kept == input) return input;
  // What does not fit is dropped only where the edit ended the text, so that nothing but what was
  // just typed or pasted goes; an edit that leaves nothing of what it brought (a letter that is no
  // hexadecimal digit, a seventh digit, a letter typed over a selection) is refused whole: it
  // neither empties the field nor takes away the selection it was typed over.
  if (pos < input.size()) return std::nullopt;
  qsizetype same = 0;
  while (same < input.size() && same < accepted_.size() && input[same] == accepted_[same]) ++same;
  if (kept.size() <= same) return std::nullopt;
  return kept;
}

ColorPicker::ColorPicker(const QString& label, quint32 argb, bool enableBox, ColorChanged onChanged, QWidget* parent)
    : QWidget(parent), color_(argb), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("ColorPicker"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The label sits in the outline's top side, in a gap of its own, as the number fields have
  // theirs; the tick box, the text and the swatch inside the outline.
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  label_ = new QLabel(label, this);
  label_->setWordWrap(true);  // a long label of another language takes a second line
  label_->setContentsMargins(kLabelInset, 0, 0, 0);
  label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  v->addWidget(label_);
  auto* row = new QHBoxLayout();
  // The swatch 8 px from the outline.
  row->setContentsMargins(kLabelInset - (enableBox ? 4 : 0), 0, 8, 4);
  row->setSpacing(4);
  if (enableBox) {
    enable_ = new QCheckBox(this);
    enable_->setChecked((color_ >> 24) != 0);
    connect(enable_, &QCheckBox::clicked, this, [this](bool on) {
      const quint32 next = (color_ & 0x00FFFFFFu) | (on ? kOpaque : 0u);
      take(next);
    });
    row->addWidget(enable_);
  }
  text_ = new QLineEdit(textOf(color_), this);
  text_->setFrame(false);
  text_->setMinimumHeight(text_->fontMetrics().height() + 6);
  text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  text_->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 2px 0px; }"));
  accepted_ = text_->text();
  text_->setValidator(new HexRule(this));
  connect(text_, &QLineEdit::textChanged, this, [this](const QString& now) { accepted_ = now; });
  connect(text_, &QLineEdit::textEdited, this, &ColorPicker::onTextEdited);
  // The focused outline is drawn in another colour and width.
  text_->installEventFilter(this);
  row->addWidget(text_, 1);
  swatch_ = ColorPickerPlatform::buildOsColorPicker(this, color_, [this] {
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
  // Height to spare (a field made taller) goes round the text, inside the outline.
  v->addLayout(row, 1);
  observed_.set(color_);
  swatchListener_ = observed_.listen([this](const std::optional<quint32>&) { paintSwatch(); }, false);
}

bool ColorPicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == text_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

QRectF ColorPicker::outlineRect() const {
  // On the pixel grid, so that a side of one pixel is one row of pixels.
  const qreal top = std::floor(label_->y() + label_->fontMetrics().height() / 2.0);
  return QRectF(rect()).adjusted(0.5, top + 0.5, -0.5, -0.5);
}

QRect ColorPicker::labelGap() const {
  const QString words = label_->text().trimmed();
  if (words.isEmpty()) return {};
  const QRect room = label_->contentsRect().translated(label_->pos());
  const int width = std::min(label_->fontMetrics().horizontalAdvance(label_->text()), room.width());
  return QRect(room.left() - kLabelGap, room.top(), width + 2 * kLabelGap, room.height());
}

void ColorPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QRegion clip(rect());
  if (const QRect gap = labelGap(); !gap.isEmpty()) clip -= QRegion(gap);
  painter.setClipRegion(clip);
  const bool focused = text_->hasFocus();
  const QPalette palette = QApplication::palette();
  const QColor outline = focused ? palette.color(QPalette::Highlight) : KeyboardTheme::fromPalette(palette).fieldOutline();
  painter.setPen(QPen(outline, focused ? 2 : 1));
  painter.setBrush(Qt::NoBrush);
  const QRectF box = outlineRect();
  painter.drawRoundedRect(focused ? box.adjusted(0.5, 0.5, -0.5, -0.5) : box, 4, 4);
}

void ColorPicker::onTextEdited(const QString& typed) {
  QString digits = typed.toUpper();
  if (digits.startsWith(QLatin1Char('#'))) digits.remove(0, 1);
  digits = digits.leftJustified(6, QLatin1Char('0'));
  bool ok = false;
  const quint32 value = (QStringLiteral("FF") + digits).toUInt(&ok, 16);
  if (!ok) {
    qWarning().noquote() << "Cannot read the colour" << typed;
    return;
  }
  // A typed colour is opaque: the box shows it on.
  if (enable_) enable_->setChecked(true);
  // Text that means the colour shown already ("#1A" made "#1A0") hands nothing on.
  if (value == color_) return;
  color_ = value;
  if (onChanged_) onChanged_(value);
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
