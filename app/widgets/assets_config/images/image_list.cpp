/*
 * Shows the pictures of one storage as cards in a wrapping layout and keeps them in step with the
 * data object shared for that storage. A new picture list or a changed remove-enabled state
 * rebuilds the cards, a changed loading entry replaces only the loading card, and write progress
 * touches only the overlay of its own card. Taps and remove clicks leave through the constructor's
 * callbacks with the card's index. The listeners capture the widget, so they are registered once
 * the layout stands and cancelled in the destructor.
 */
#include "widgets/assets_config/images/image_list.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "assets/app_icons.h"
#include "themes_apply.h"
#include "widgets/common/palette_follow.h"
#include "widgets/common/flow_layout.h"
#include "widgets/common/retire_later.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

namespace {

class Card : public QFrame {
 public:
  explicit Card(std::function<void()> onTap, QWidget* parent) : QFrame(parent), onTap_(std::move(onTap)) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Qt sends the release to the widget that took the press, so the position can lie outside:
    // dragging off the card before letting go cancels the tap.
    if (onTap_ && rect().contains(e->position().toPoint())) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

QString percent(double value) { return QString::number(value, 'f', 2) + "%"; }

// The storage bar: its percentage written at its right end, in the text colour over the empty
// part and the highlighted-text colour over the filled part.
class StorageBar : public QProgressBar {
 public:
  explicit StorageBar(QWidget* parent) : QProgressBar(parent) { setTextVisible(false); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QProgressBar::paintEvent(event);
    // At least 1, against a division by zero, and a double to keep the fraction. In a bar 170 wide
    // with range 0 to 10000, value 2500 gives 0.25 * 170 = 42.5, cut to 42 filled pixels. Before
    // the first setValue the value is -1, which cuts to 0.
    const double span = std::max(1, maximum() - minimum());
    const int filled = int((value() - minimum()) / span * width());
    const QRect text = rect().adjusted(0, 0, -6, 0);
    QPainter painter(this);
    // The same text is drawn twice in the same place, each time clipped to one side of the fill's
    // edge, so a digit lying across the edge changes colour in the middle.
    painter.setClipRect(QRect(filled, 0, width() - filled, height()));
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter, format());
    painter.setClipRect(QRect(0, 0, filled, height()));
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter, format());
  }
};

// The card's write progress over its picture: the percentage above a bar 10 high, shown only
// while a write is under way (neither 0 nor 1).
class ProgressOverlay : public QWidget {
 public:
  ProgressOverlay(QWidget* picture, QWidget* card) : QWidget(card), picture_(picture) {
    // rebuildItems finds the overlay under this name as a plain QWidget and casts it to this
    // class, so no other child of a card may carry the name.
    setObjectName("progressOverlay");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(6, 0, 6, 0);
    v->setSpacing(2);
    v->addStretch(1);
    percent_ = new QLabel(this);
    percent_->setObjectName("progressText");
    percent_->setAlignment(Qt::AlignCenter);
    percent_->setAutoFillBackground(true);
    v->addWidget(percent_, 0, Qt::AlignHCenter);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("progress");
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(10);
    v->addWidget(bar_);
    v->addStretch(1);
    // The overlay is a child of the card, not of the picture, so it must watch the picture to
    // follow it when the layout moves or resizes it.
    picture->installEventFilter(this);
    place();
  }
  // Takes a fraction from 0 to 1. The bar cuts and the text rounds: 0.456 sets the bar to 45 and
  // the text to "46%".
  void show(double progress) {
    bar_->setValue(int(progress * 100));
    percent_->setText(QString::number(progress * 100, 'f', 0) + "%");
    setVisible(progress != 0 && progress != 1);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == picture_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) place();
    return QWidget::eventFilter(watched, event);
  }

 private:
  // Centred on the picture, across the card's width and at least as high as the text and the bar,
  // so that a small picture still shows them whole.
  void place() {
    const QRect over = picture_->geometry();
    const QRect card = parentWidget()->rect();
    // Take a picture 10 high at y 40 in a card 54 high, with 26 needed for text and bar: h is 26,
    // and the top, 44 - 13 = 31, is clamped to 28 so that the overlay ends with the card.
    const int h = std::min(card.height(), std::max(over.height(), sizeHint().height()));
    const int top = std::clamp(over.center().y() - h / 2, 0, std::max(0, card.height() - h));
    setGeometry(QRect(card.left() + 4, top, card.width() - 8, h));
    raise();
  }

  QWidget* picture_;
  QLabel* percent_;
  QProgressBar* bar_;
};

}  // namespace

// For 320 x 240 in a column of 180, the box is 160 wide and 240 * 160 / 320 = 120 high, and the
// card 180 x 164. A picture of 80 x 160 keeps its size in a card of 125 x 204, since 80 + 30 is
// below the least width. The 44 added to the height holds the header and the bottom margin.
ImageCardGeometry ImageCardGeometry::of(int w, int h, int available) {
  ImageCardGeometry g;
  g.cardWidth = std::max(125, std::min(w + 30, available));
  g.boxWidth = std::min(w, available - 20);
  g.boxHeight = (w >= available - 20 && w > 0) ? h * (available - 20) / w : h;
  g.cardHeight = g.boxHeight + 44;
  return g;
}

ImageList::ImageList(ImageListStorageIndex storage, StateData<bool>* removeEnabled, bool showStorageInfo,
                     OnRemove onRemove, OnSelect onSelect, int selectedIndex, std::optional<QuvoDevice> device,
                     QWidget* parent)
    : QWidget(parent), storage_(storage), removeEnabled_(removeEnabled), showStorageInfo_(showStorageInfo),
      onRemove_(std::move(onRemove)), onSelect_(std::move(onSelect)), selectedIndex_(selectedIndex), device_(device) {
  setObjectName("ImageList");
  if (!removeEnabled_) {
    ownRemoveEnabled_ = std::make_unique<StateData<bool>>(false);
    removeEnabled_ = ownRemoveEnabled_.get();
  }
  if (device_) imageData().init(*device_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  // The cards have the whole column: no frame around it, its scroll bar beside it.
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* column = new QWidget(scroll);
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  if (showStorageInfo_) {
    bar_ = new QWidget(column);
    auto* b = new QVBoxLayout(bar_);
    // The column is only as wide as the bar: no margin beside it.
    b->setContentsMargins(0, 4, 0, 4);
    auto* top = new QHBoxLayout();
    auto* reload = new QToolButton(bar_);
    reload->setIcon(appIcon("drive-harddisk"));
    reload->setToolTip(textsOf(this).reload());
    connect(reload, &QToolButton::clicked, this, [this] {
      // A press during a running load or without a device does nothing; otherwise the old data is
      // cleared before init starts again.
      if (imageData().status() == ImageListStatus::initing || !device_) return;
      imageData().clear();
      imageData().init(*device_);
    });
    top->addWidget(reload);
    storageText_ = new QLabel(bar_);
    storageText_->setObjectName("storageText");
    top->addWidget(storageText_, 1);
    b->addLayout(top);
    auto* usage = new StorageBar(bar_);
    usage->setObjectName("storageUsage");
    // 170 wide, less only where the column's scroll bar takes its room.
    usage->setFixedHeight(20);
    usage->setMaximumWidth(170);
    usage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Hundredths of a percent, so the fill is as fine as the two decimals of the text.
    usage->setRange(0, 10000);
    b->addWidget(usage);
    // A load the device cut short lists only part of the storage: said here, next to Reload.
    warning_ = new QLabel(textsOf(this).need_to_reload(), bar_);
    warning_->setObjectName("storageWarning");
    warning_->setWordWrap(true);
    followStyleSheet(warning_, [] { return QString("color: %1;").arg(errorColor(QApplication::palette()).name()); });
    warning_->hide();
    b->addWidget(warning_);
    v->addWidget(bar_);
  }
  items_ = new QWidget(column);
  flow_ = new FlowLayout(items_, 4, 4);
  v->addWidget(items_);
  v->addStretch(1);
  scroll->setWidget(column);
  outer->addWidget(scroll);
  imagesListener_ = imageData().images().listen([this](const auto&) { rebuildItems(); });
  loadingListener_ = imageData().loading().listen([this](const auto&) { rebuildLoading(); });
  removeListener_ = removeEnabled_->listen([this](const auto&) { rebuildItems(); }, false);
}

ImageList::~ImageList() {
  imagesListener_->cancel();
  loadingListener_->cancel();
  removeListener_->cancel();
  for (auto& l : progressListeners_) l->cancel();
}

int ImageList::columnWidth() const {
  return availableWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

void ImageList::clear() {
  ImageListData::clearAll();
}

QList<QWidget*> ImageList::cards() const {
  QList<QWidget*> out;
  for (int i = 0; i < flow_->count(); ++i) {
    if (QWidget* w = flow_->itemAt(i)->widget()) out.push_back(w);
  }
  return out;
}

// The index is checked against the list as it is now, which may have changed since the card was
// built. Without a list, a valid index or a callback, nothing happens.
void ImageList::tapCard(int index) {
  const auto& images = imageData().images().value();
  if (!images || index < 0 || std::size_t(index) >= images->size() || !onSelect_) return;
  const ImagePackPtr& pack = (*images)[std::size_t(index)];
  onSelect_(index, pack->image, pack->preview);
}

void ImageList::rebuildItems() {
  // The old listeners go first: a picture may stay in the new list, and its progress would
  // otherwise still be reported to a card removed here.
  for (auto& l : progressListeners_) l->cancel();
  progressListeners_.clear();
  // takeAt hands the layout item to the caller, and deleting the item does not delete its widget,
  // so the two are disposed of separately.
  while (QLayoutItem* item = flow_->takeAt(0)) {
    retireLater(item->widget());  // a card's remove button may still be sending the click that led here
    delete item;
  }
  // The loading card was in the flow and has been retired with the others; a pointer left here
  // would make rebuildLoading retire it a second time.
  loadingCard_ = nullptr;
  const auto images = imageData().images().value().value_or(std::vector<ImagePackPtr>{});
  if (storageText_) {
    // The divisor is at least 1 even while the capacity is 0. With 1024 of 4096 used, the bar is
    // set to 2500 and reads "25.00%".
    const std::uint64_t used = imageData().usedLen(), capacity = std::max<std::uint64_t>(1, imageData().capacity());
    storageText_->setText(QString("%1/%2").arg(used).arg(imageData().capacity()));
    if (auto* usage = bar_->findChild<QProgressBar*>("storageUsage")) {
      usage->setValue(int(double(used) / double(capacity) * 10000));
      usage->setFormat(percent(double(used) / double(capacity) * 100));
    }
    warning_->setVisible(imageData().status() == ImageListStatus::done && !imageData().whole());
  }
  for (int i = 0; i < static_cast<int>(images.size()); ++i) {
    const ImagePackPtr& pack = images[std::size_t(i)];
    QImage picture;
    // Data that does not decode leaves the picture null. Its card is still built, so the card
    // numbers keep matching the indexes in the list.
    picture.loadFromData(pack->preview);
    QWidget* card = buildItem(i, pack->data.len(), picture, pack->progress->value().value_or(0),
                              removeEnabled_->value().value_or(false), true, items_);
    flow_->addWidget(card);
    // The write progress updates its card's overlay only.
    const QPointer<ProgressOverlay> overlay = static_cast<ProgressOverlay*>(card->findChild<QWidget*>("progressOverlay"));
    progressListeners_.push_back(pack->progress->listen([overlay](const std::optional<double>& progress) {
      if (overlay) overlay->show(progress.value_or(0));
    }, false));
  }
  rebuildLoading();
}

void ImageList::rebuildLoading() {
  retireLater(loadingCard_);
  loadingCard_ = nullptr;
  const auto& loading = imageData().loading().value();
  if (!loading) return;
  // The loading entry takes the number after the stored pictures: with three stored, #0 to #2, it
  // shows #3.
  const int index = static_cast<int>(imageData().images().value().value_or(std::vector<ImagePackPtr>{}).size());
  loadingCard_ = buildItem(index, loading->length, loading->picture, loading->fraction, false, false, items_, loading->size);
  flow_->addWidget(loadingCard_);
}

// Builds one card: header, picture, progress overlay. `stored` tells listed pictures from the
// loading one, which gets neither a tap nor a remove button. A `whole` left out is an invalid
// QSize, and the picture's own size is used.
QWidget* ImageList::buildItem(int index, std::uint64_t length, const QImage& picture, double progress, bool removable,
                              bool stored, QWidget* parent, QSize whole) {
  // A frame still streaming in has its card at the frame's size; the rows that arrived fill it
  // from the top.
  if (!whole.isValid()) whole = picture.size();
  const auto g = ImageCardGeometry::of(whole.width(), whole.height(), availableWidth());
  auto* card = new Card(stored ? std::function<void()>([this, index] { tapCard(index); }) : std::function<void()>(), parent);
  card->setObjectName(stored ? "imageCard" : "loadingCard");
  card->setFrameShape(QFrame::StyledPanel);
  // A QLabel is a QFrame too, so the object name in the selector keeps the border off the card's
  // labels, and also off a loading card whose number equals selectedIndex_.
  if (index == selectedIndex_) card->setStyleSheet("QFrame#imageCard { border: 2px solid palette(highlight); }");
  card->setFixedSize(g.cardWidth, g.cardHeight);
  card->setToolTip(QString::number(length) + " bytes");
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(4, 0, 4, 4);
  v->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->addWidget(new QLabel(" #" + QString::number(index) + " ", card));
  const double capacity = double(std::max<std::uint64_t>(1, imageData().capacity()));
  header->addWidget(new QLabel(percent(double(length) / capacity * 100), card), 1);
  if (onRemove_ && stored) {
    auto* remove = new QToolButton(card);
    remove->setObjectName("removeImage");
    remove->setIcon(appIcon("edit-delete"));
    remove->setEnabled(removable);
    connect(remove, &QToolButton::clicked, this, [this, index] { onRemove_(index); });
    header->addWidget(remove);
  }
  v->addLayout(header);
  auto* box = new QLabel(card);
  box->setFixedSize(std::max(g.boxWidth, 1), std::max(g.boxHeight, 1));
  box->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  if (!picture.isNull() && whole.height() > 0) {
    // If 60 of 240 rows have arrived and the box is 120 high, 60 * 120 / 240 = 30 rows are drawn
    // and the rest of the box stays empty. Adding 0.5 rounds to the nearest row, and at least one
    // is shown.
    const int shownRows = std::max(1, int(double(picture.height()) * box->height() / whole.height() + 0.5));
    box->setPixmap(QPixmap::fromImage(picture).scaled(box->width(), std::min(shownRows, box->height())));
  }
  v->addWidget(box, 0, Qt::AlignHCenter);
  (new ProgressOverlay(box, card))->show(progress);
  return card;
}

}  // namespace quvo::app
