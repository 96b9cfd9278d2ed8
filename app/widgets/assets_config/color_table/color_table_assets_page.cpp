/*
 * Shows the device's colour tables as rows of swatches and lets the user edit them by picker,
 * context menu or Ctrl+C and Ctrl+V over a swatch. The model holds the colours; the widgets are a
 * snapshot of it, so each change or new notation ends in rebuild(), which makes all the swatches
 * again. Hovering stores the table and index in the model, and an application-wide event filter
 * applies the keys to them. Nothing is built until the model has loaded its tables.
 */
#include "widgets/assets_config/color_table/color_table_assets_page.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "widgets/common/color_picker/color_picker.h"
#include "widgets/common/controls.h"
#include "widgets/common/flow_layout.h"
#include "widgets/common/retire_later.h"
#include "widgets/keyboard/texts_of.h"
#include "themes_apply.h"

namespace quvo::app {

namespace {

// One 80 x 110 swatch: a tap opens the picker, the secondary button the Copy/Paste menu.
class ColorCard : public QLabel {
 public:
  ColorCard(std::function<void()> onTap, std::function<void(QPoint)> onMenu, QWidget* parent)
      : QLabel(parent), onTap_(std::move(onTap)), onMenu_(std::move(onMenu)) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release outside the card is not a tap, so the user can still back out by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
  }
  void contextMenuEvent(QContextMenuEvent* event) override { onMenu_(event->globalPos()); }

 private:
  std::function<void()> onTap_;
  std::function<void(QPoint)> onMenu_;
};

}  // namespace

// Builds the notation bar and a loading label, then starts the load; its callback swaps the label
// for the swatches. The filter is set on the application because a hovered swatch need not have
// the keyboard focus, and the destructor takes it off again.
ColorTableAssets::ColorTableAssets(QuvoDevice device, std::function<void()> configChanged, QWidget* parent)
    : QWidget(parent), model_(device, std::move(configChanged)) {
  setObjectName("ColorTableAssets");
  column_ = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout();
  bar->addStretch(1);
  bar->addWidget(new QLabel(textsOf(this).color_format(), this));
  // In the order of ColorFormat, since the loop index is cast to it.
  const char* names[] = {"HEX", "RGB", "HSV", "HSL"};
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(names[i], this);
    // Checked before the signal is connected, so that the initial choice does not trigger a
    // rebuild.
    radio->setChecked(i == 0);
    connect(radio, &QRadioButton::toggled, this, [this, i](bool on) {
      // Changing the choice toggles two buttons, one off and one on; only the one switched on
      // acts.
      if (!on) return;
      model_.format = static_cast<ColorFormat>(i);
      rebuild();
    });
    radios_.push_back(radio);
    bar->addWidget(radio);
  }
  column_->addLayout(bar);
  loading_ = new QLabel(textsOf(this).loading(), this);
  loading_->setAlignment(Qt::AlignCenter);
  column_->addWidget(loading_, 1);
  qApp->installEventFilter(this);
  model_.load(this, [this] {
    delete loading_;
    loading_ = nullptr;
    rebuild();
  });
}

ColorTableAssets::~ColorTableAssets() { qApp->removeEventFilter(this); }

void ColorTableAssets::rebuild() {
  // A notation chosen while the tables are loading is kept in the model and used by the first
  // build.
  if (!model_.tables()) return;
  retireLater(content_);  // a rebuild may start from a menu of one of its swatches
  // Cleared along with the old content, so that swatch() does not hand out cards that are being
  // retired.
  swatches_.clear();
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  auto* inner = new QWidget(scroll);
  auto* v = new QVBoxLayout(inner);
  for (int t = 0; t < static_cast<int>(model_.tables()->size()); ++t) {
    auto* title = new QLabel("#" + QString::number(t), inner);
    QFont f = title->font();
    f.setPointSize(f.pointSize() + 8);
    title->setFont(f);
    v->addWidget(title);
    auto* cards = new QWidget(inner);
    auto* flow = new FlowLayout(cards, 8, 8);
    // The row must exist before its cards are built, because buildColorCard() appends to the last
    // row.
    swatches_.emplace_back();
    for (int i = 0; i < static_cast<int>(model_.colorCount(t)); ++i) flow->addWidget(buildColorCard(t, i, cards));
    v->addWidget(cards);
  }
  v->addStretch(1);
  scroll->setWidget(inner);
  content_ = scroll;
  column_->addWidget(scroll, 1);
}

// Must be called in index order for the table whose row is last in swatches_. It returns the hover
// wrapper for the layout, while swatches_ keeps the label inside it. The callbacks hold the
// indexes and not the colour, so they read the current value when they run.
QWidget* ColorTableAssets::buildColorCard(int table, int index, QWidget* parent) {
  const Rgb8 c = model_.color(table, index);
  auto* card = new ColorCard([this, table, index] { pick(table, index); },
                             [this, table, index](QPoint at) { showMenu(table, index, at); }, nullptr);
  card->setFixedSize(80, 110);
  card->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  card->setMargin(6);
  const QColor color(c.r, c.g, c.b);
  const QColor ink = textOn(color);
  const QString label = ColorNotation::label(c, model_.format);
  // The label's widest line fits the card: the padded HSV and HSL values are set smaller.
  QFont mono(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPointSizeF(card->font().pointSizeF());
  double widest = 0;
  for (const QString& line : label.split('\n')) widest = std::max(widest, QFontMetricsF(mono).horizontalAdvance(line));
  const double room = card->width() - 2 * card->margin() - 2;
  if (widest > room) mono.setPointSizeF(std::floor(mono.pointSizeF() * room / widest * 10) / 10);
  // The font above serves only for measuring; its size reaches the card through this style sheet.
  card->setStyleSheet(QString("QLabel { background: %1; color: %2; font-family: monospace; font-size: %3pt; }")
                          .arg(color.name(), ink.name())
                          .arg(mono.pointSizeF()));
  card->setText(label);
  swatches_.back().push_back(card);
  // Entering and leaving the card set and clear the target of the keyboard copy and paste.
  return new HoverReact(
      card,
      [this, table, index] {
        model_.hoveredTable = table;
        model_.hoveredColor = index;
      },
      [this] {
        model_.hoveredTable.reset();
        model_.hoveredColor.reset();
      },
      parent);
}

// Gives null for an index out of range or before the swatches are built.
QWidget* ColorTableAssets::swatch(int table, int index) const {
  if (table < 0 || std::size_t(table) >= swatches_.size()) return nullptr;
  const auto& row = swatches_[std::size_t(table)];
  return index >= 0 && std::size_t(index) < row.size() ? row[std::size_t(index)] : nullptr;
}

QLabel* ColorTableAssets::swatchLabel(int table, int index) const { return qobject_cast<QLabel*>(swatch(table, index)); }

void ColorTableAssets::pick(int table, int index) {
  const Rgb8 c = model_.color(table, index);
  // Packs the colour as opaque ARGB: 18, 52, 86 becomes 0xFF123456. The casts in the callback take
  // the channels out again and drop the alpha.
  const quint32 argb = 0xFF000000u | (quint32(c.r) << 16) | (quint32(c.g) << 8) | c.b;
  // The dialog is a child of the window, not of this page, so the page can go first; the guarded
  // pointer lets the callbacks notice that.
  QPointer<ColorTableAssets> self(this);
  QDialog* dialog = colorPickerDialog(textsOf(this).pick_a_color(), argb, [self, table, index](quint32 chosen) {
    if (!self) return;
    self->model_.setColor(table, index, Rgb8{std::uint8_t(chosen >> 16), std::uint8_t(chosen >> 8), std::uint8_t(chosen)});
    self->rebuild();
  });
  // Whichever button closes it, no text field keeps the focus.
  connect(dialog, &QDialog::finished, this, [self] {
    if (self && QApplication::focusWidget()) QApplication::focusWidget()->clearFocus();
  });
}

// Opens the dialog and returns at once; the choice arrives later through onChanged, and only on
// OK. The field keeps pickerColor_ up to date, and it starts at the given colour, so OK without an
// edit reports that colour.
QDialog* ColorTableAssets::colorPickerDialog(const QString& title, quint32 argb, std::function<void(quint32)> onChanged) {
  pickerColor_ = argb;
  auto* dialog = new QDialog(window());
  dialog->setObjectName("ColorTablePickerDialog");
  dialog->setWindowTitle(title);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* v = new QVBoxLayout(dialog);
  auto* heading = new QLabel(title, dialog);
  heading->setObjectName("dialogTitle");
  QFont large = heading->font();
  large.setPointSizeF(large.pointSizeF() * 1.4);
  heading->setFont(large);
  v->addWidget(heading);
  // The colour field of the whole application: typed "#RRGGBB", or its swatch's picker.
  const QPointer<ColorTableAssets> self(this);
  auto* field = new ColorPicker(QString(), argb, false, [self](quint32 chosen) {
    if (self) self->pickerColor_ = chosen;
  }, dialog);
  field->setMinimumWidth(240);
  v->addWidget(field);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  v->addLayout(buttons);
  connect(ok, &QPushButton::clicked, dialog, [dialog, self, onChanged = std::move(onChanged)] {
    // The dialog closes before the callback rebuilds the page. It deletes itself on close, but
    // only through the event loop, so this handler can still finish.
    dialog->accept();
    if (self && onChanged) onChanged(self->pickerColor_);
  });
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
  return dialog;
}

void ColorTableAssets::copyToClipboard(int table, int index) {
  // Copies "#RRGGBB" whatever notation is shown, as this is the form that paste reads.
  QApplication::clipboard()->setText(ColorNotation::hex(model_.color(table, index)));
}

void ColorTableAssets::pasteFromClipboard(int table, int index) {
  // Text of another form changes nothing, so the swatches stay as they are.
  if (model_.paste(table, index, QApplication::clipboard()->text())) rebuild();
}

void ColorTableAssets::showMenu(int table, int index, const QPoint& globalPos) {
  QMenu menu(this);
  QAction* copy = menu.addAction("Copy");
  QAction* paste = menu.addAction("Paste");
  // Blocks until the menu closes; dismissing it gives null, which matches neither action.
  QAction* chosen = menu.exec(globalPos);
  if (chosen == copy) copyToClipboard(table, index);
  if (chosen == paste) pasteFromClipboard(table, index);
}

// True tells eventFilter() to stop the event. Ctrl is tested as a bit, so further modifiers held
// with it do not matter.
bool ColorTableAssets::handleRawKey(const QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress || !(event.modifiers() & Qt::ControlModifier)) return false;
  if (event.key() == Qt::Key_C) {
    // Without a hovered swatch there is no text, and the clipboard keeps its content.
    if (const auto text = model_.copyHovered()) QApplication::clipboard()->setText(*text);
    return true;
  }
  if (event.key() == Qt::Key_V) {
    if (model_.pasteHovered(QApplication::clipboard()->text())) rebuild();
    return true;
  }
  return false;
}

bool ColorTableAssets::eventFilter(QObject* watched, QEvent* event) {
  // Qt hands a key to the window object before the widgets, so the receiver must be a widget
  // before the cast. Comparing windows leaves keys typed in a dialog, such as the colour picker,
  // to that dialog.
  if (event->type() == QEvent::KeyPress && isVisible() && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == window()) {
    // Taken at its first widget receiver; a handled key goes no further.
    if (handleRawKey(*static_cast<QKeyEvent*>(event))) return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quvo::app
