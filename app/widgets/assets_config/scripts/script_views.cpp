/*
 * Draws the jump arrows beside the script editor, the hex table and the completion pop-up. The
 * arrow column stores no scroll position but asks the editor for it at each paint. The hex view
 * hands every change of the observed bytes to its model, which resets the whole table. The pop-up
 * keeps its prompts in a vector parallel to its list items; the row number links the two, and the
 * delegate paints from the vector, not from the item's text.
 */
#include "widgets/assets_config/scripts/script_views.h"

#include <Qsci/qsciscintilla.h>

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QScrollBar>

#include <cmath>

#include "themes_apply.h"

namespace quvo::app::scripts {

namespace {

// The completion pop-up's grey and the orange of its chosen entry.
const QColor kPopupGrey(0x9E, 0x9E, 0x9E);
const QColor kChosenOrange = QColor::fromRgba(0xFFFF8C00);

}  // namespace

QWidget* centredProgress(QWidget* parent) {
  auto* area = new QWidget(parent);
  auto* layout = new QVBoxLayout(area);
  auto* progress = new QProgressBar(area);
  // A range of 0 to 0 makes QProgressBar show a moving busy indicator instead of a percentage.
  progress->setRange(0, 0);
  progress->setMaximumWidth(200);
  layout->addWidget(progress, 0, Qt::AlignCenter);
  return area;
}

JmpArrowsView::JmpArrowsView(QsciScintilla* editor, QWidget* parent) : QWidget(parent), editor_(editor) {
  setObjectName(QStringLiteral("JmpArrowsView"));
  setFixedWidth(layout_.width);
  connect(editor_, &QsciScintilla::SCN_UPDATEUI, this, [this](int) { update(); });
  connect(editor_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
}

// Hides QWidget::setLayout: this one takes the arrows to draw, not a QLayout. The column's width
// comes with them and is set anew each time.
void JmpArrowsView::setLayout(const JmpArrowLayout& layout) {
  layout_ = layout;
  setFixedWidth(layout_.width);
  update();
}

double JmpArrowsView::lineY(int line) const {
  const int first = static_cast<int>(editor_->SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE));
  const int height = editor_->textHeight(0);
  const QPoint top = editor_->viewport()->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0));
  return top.y() + (line - first) * height + height / 2.0;
}

void JmpArrowsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setClipRect(rect());
  painter.setRenderHint(QPainter::Antialiasing);
  const double w = width();
  for (const JmpArrow& arrow : layout_.arrows) {
    const QColor colour = QColor::fromRgba(jmpArrowColour(arrow.lane));
    painter.setPen(QPen(colour, 2));
    // Lanes count leftwards from the code: lane 0 lies half a lane plus 6 px from the right edge,
    // each further lane one kJmpLaneWidth beyond. The 6 px keep even lane 0 clear of the 5 px
    // arrow head.
    const double x = w - (arrow.lane + 0.5) * kJmpLaneWidth - 6;
    const double yFrom = lineY(arrow.from);
    const double yTo = lineY(arrow.to);
    painter.drawLine(QPointF(x, yFrom), QPointF(w, yFrom));
    painter.drawLine(QPointF(x, yFrom), QPointF(x, yTo));
    painter.drawLine(QPointF(x, yTo), QPointF(w, yTo));
    QPainterPath head;
    head.moveTo(w, yTo);
    head.lineTo(w - 5, yTo - 4);
    head.lineTo(w - 5, yTo + 4);
    head.closeSubpath();
    painter.fillPath(head, colour);
  }
}

void HexTableModel::setBytes(Bytes bytes) {
  beginResetModel();
  bytes_ = std::move(bytes);
  endResetModel();
}

// Rounds up to whole rows: 0 bytes give 0 rows, 16 give 1, and 17 give (17 + 15) / 16 = 2. A valid
// parent has no rows, as a table's cells have no children.
int HexTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>((bytes_.size() + 15) / 16);
}

int HexTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 17; }

// Column 0 is the address, columns 1 to 16 are bytes. Row 2, column 4 shows byte 2 * 16 + 3 = 35,
// in the row with address 0020. Cells past the end of a partly filled last row are blank.
QVariant HexTableModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const std::size_t row = static_cast<std::size_t>(index.row());
  if (index.column() == 0) return QString::number(row * 16, 16).rightJustified(4, QLatin1Char('0'));
  const std::size_t at = row * 16 + static_cast<std::size_t>(index.column() - 1);
  if (at >= bytes_.size()) return QString();
  return QString::number(bytes_[at], 16).rightJustified(2, QLatin1Char('0'));
}

// Section 11 stands for offset 10 and reads "0A".
QVariant HexTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  if (section == 0) return QStringLiteral("Addr");
  return QString::number(section - 1, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// Only a reference to the data is kept, so the data must outlive the view. A missing value is
// shown as an empty table.
HexView::HexView(StateData<Bytes>& data, QWidget* parent)
    : QTableView(parent), data_(data), model_(new HexTableModel(this)) {
  setObjectName(QStringLiteral("HexView"));
  setModel(model_);
  verticalHeader()->hide();
  horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  listener_ = data_.listen([this](const std::optional<Bytes>& bytes) { model_->setBytes(bytes.value_or(Bytes{})); });
}

// The listener captures this, so a change after the view is gone would otherwise call into a
// destroyed object.
HexView::~HexView() { listener_->cancel(); }

QuvoAsmCodeAutocompleteListView::QuvoAsmCodeAutocompleteListView(QWidget* parent) : QListWidget(parent) {
  setObjectName(QStringLiteral("QuvoAsmCodeAutocompleteListView"));
  setItemDelegate(new PromptDelegate(this));
  // The pop-up takes no keyboard focus, so typing stays with the editor; moveSelection changes the
  // chosen entry from code.
  setFocusPolicy(Qt::NoFocus);
  setUniformItemSizes(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setStyleSheet(QStringLiteral("QListWidget { background: %1; border-radius: 6px; border: 1px solid %1; }").arg(kPopupGrey.name()));
  connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int i = row(item);
    setCurrentRow(i);
    if (i >= 0 && i < static_cast<int>(prompts_.size())) emit chosen(prompts_[static_cast<std::size_t>(i)]);
  });
}

// prompts_ is replaced before the items are rebuilt, because painting and clicks look entries up
// there by row. The first entry starts out chosen and the list at its top.
void QuvoAsmCodeAutocompleteListView::setPrompts(const QString& fragment, std::vector<CodeAsmPrompt> prompts) {
  fragment_ = fragment;
  prompts_ = std::move(prompts);
  clear();
  for (const CodeAsmPrompt& p : prompts_) addItem(p.word + QLatin1Char(' ') + p.kind);
  resize(autocompletePreferredSize(prompts_.size()));
  if (!prompts_.empty()) setCurrentRow(0);
  verticalScrollBar()->setValue(0);
}

// Stops at the ends instead of wrapping: with 5 entries, row 3 and a delta of 4, clamp(7, 0, 4)
// gives 4. An empty list returns early, since std::clamp must not get an upper bound of -1 below
// its lower bound of 0.
void QuvoAsmCodeAutocompleteListView::moveSelection(int delta) {
  if (prompts_.empty()) return;
  const int n = static_cast<int>(prompts_.size());
  setCurrentRow(std::clamp(currentRow() + delta, 0, n - 1));
  autoScroll();
}

// Works in pixels, which fits the scroll bar only because the list scrolls per pixel. No offset
// means the bar stays where it is.
void QuvoAsmCodeAutocompleteListView::autoScroll() {
  QScrollBar* bar = verticalScrollBar();
  const std::optional<int> to = autoScrollOffset(currentRow(), [](int) { return kPromptItemHeight; }, bar->value(),
                                                 viewport()->height(), bar->maximum());
  if (to) bar->setValue(*to);
}

void PromptDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const std::size_t i = static_cast<std::size_t>(index.row());
  if (i >= list_->prompts().size()) return;
  const CodeAsmPrompt& prompt = list_->prompts()[i];
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect r = option.rect;
  if (option.state & QStyle::State_Selected) {
    // Only the list's own ends are rounded: the top corners of the first entry, the bottom
    // corners of the last.
    const QRectF box(r);
    const bool first = index.row() == 0;
    const bool last = i + 1 == list_->prompts().size();
    QPainterPath path;
    // The rounded box and the square half overlap, and the default odd-even rule would leave the
    // overlap unfilled. A sole entry is both first and last and gets the rounded box alone; a
    // middle one consists of two square halves.
    path.setFillRule(Qt::WindingFill);
    if (first || last) path.addRoundedRect(box, 5, 5);
    if (!first) path.addRect(box.adjusted(0, 0, 0, -box.height() / 2));
    if (!last) path.addRect(box.adjusted(0, box.height() / 2, 0, 0));
    painter->fillPath(path, kChosenOrange);
  }
  QRect text = r.adjusted(5, 0, -5, 0);
  QFont plain = option.font;
  QFont bold = plain;
  bold.setBold(true);
  int x = text.left();
  // Draws one part and moves x past it, so the parts follow one another. Each is shortened to the
  // room that is left.
  auto draw = [&](const QString& part, const QFont& font, const QColor& colour) {
    if (part.isEmpty()) return;
    painter->setFont(font);
    painter->setPen(colour);
    const QFontMetrics fm(font);
    const QString shown = fm.elidedText(part, Qt::ElideRight, std::max(0, text.right() - x));
    painter->drawText(QRect(x, text.top(), text.right() - x, text.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    x += fm.horizontalAdvance(shown);
  };
  // The pop-up is grey in either theme, a chosen entry orange: the text, the blue of the fragment
  // and the cyan of the kind take the lightness that reads on both.
  static const QColor ink = textOn(kPopupGrey);
  // Static, as these colours depend on the two constants alone and not on the theme.
  static const QColor blue = readableVariant(QColor(Qt::blue), {kPopupGrey, kChosenOrange});
  static const QColor cyan = readableVariant(QColor(Qt::cyan), {kPopupGrey, kChosenOrange});
  // The pair is the start and length of the emphasis. With 2 and 3, the first 2 characters are
  // plain, the next 3 bold, and the rest from index 5 plain.
  if (const auto em = promptEmphasis(prompt.word, list_->fragment())) {
    draw(prompt.word.left(em->first), plain, ink);
    draw(prompt.word.mid(em->first, em->second), bold, blue);
    draw(prompt.word.mid(em->first + em->second), plain, ink);
  } else {
    draw(prompt.word, plain, ink);
  }
  draw(QLatin1Char(' ') + prompt.kind, plain, cyan);
  painter->restore();
}

// The height must stay the one autoScroll counts with, or the chosen entry could end up out of
// view.
QSize PromptDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return QSize(240, kPromptItemHeight);
}

}  // namespace quvo::app::scripts
