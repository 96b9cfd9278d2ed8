/*
 * Shows one tab per function layer and keeps the chosen tab, the page and the device in step. A
 * click goes to the page's callback and, while sync is on, on to the device; in the other
 * direction a timer polls the device's status and passes a changed layer to the tab and the
 * callback. `fnSyncEnabled` is shared by all rows, so a new row starts by applying its present
 * value. `currentLayer_` is the layer last followed or shown, against which each poll is compared.
 */
#include "widgets/keyboard/fn_layers.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include "utilitys/keys/key_style.h"
#include "widgets/common/palette_follow.h"
#include "widgets/common/retire_later.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

namespace {

// The tabs as captions on the row's own background: the chosen one in the primary colour over an
// indicator as wide as its caption, the others in the text colour.
class FnTabBar : public QTabBar {
 public:
  using QTabBar::QTabBar;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const KeyboardTheme theme = KeyboardTheme::current();
    const QColor chosen = theme.primary, other = palette().color(QPalette::WindowText);
    for (int i = 0; i < count(); ++i) {
      const QRect tab = tabRect(i);
      const bool current = i == currentIndex();
      QFont f = font();
      f.setWeight(current ? QFont::DemiBold : QFont::Normal);
      p.setFont(f);
      p.setPen(current ? chosen : other);
      p.drawText(tab, Qt::AlignCenter, tabText(i));
      if (!current) continue;
      // Measured with the same font the caption was drawn in, since the heavier weight is wider.
      const qreal width = QFontMetricsF(f).horizontalAdvance(tabText(i));
      // center() and bottom() are whole pixels inside the tab, hence + 0.5 and + 1. For a tab at
      // 0, 75 wide and 30 high, with a caption of 25, the middle is 37.5, so the bar starts at x
      // 25 and covers y 27 to 30.
      const QRectF indicator(tab.center().x() + 0.5 - width / 2, tab.bottom() + 1 - kIndicator, width, kIndicator);
      p.setPen(Qt::NoPen);
      p.setBrush(chosen);
      p.drawRoundedRect(indicator, 1.5, 1.5);
    }
  }

 private:
  static constexpr qreal kIndicator = 3;
};

}  // namespace

FnLayers::FnLayers(int layerCount, std::function<void(int)> onChanged, KeyboardDeviceContext* device,
                   QWidget* parent)
    : QWidget(parent), layerCount_(layerCount), onChanged_(std::move(onChanged)), device_(device) {
  setObjectName(QStringLiteral("FnLayers"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setFocusPolicy(Qt::NoFocus);
  outer->addWidget(scroll_);

  auto* row = new QWidget(scroll_);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  sync_ = new QToolButton(row);
  sync_->setObjectName(QStringLiteral("fnSync"));
  sync_->setAutoRaise(true);
  sync_->setFocusPolicy(Qt::NoFocus);
  connect(sync_, &QToolButton::clicked, this, [this] { setFnSync(!fnSyncEnabled); });
  layout->addWidget(sync_);

  tabs_ = new FnTabBar(row);
  tabs_->setFocusPolicy(Qt::NoFocus);
  tabs_->setDrawBase(false);
  tabs_->setExpanding(true);
  // Captions 12 pixels high, as the page's other sizes are pixels.
  QFont f = tabs_->font();
  f.setPixelSize(12);
  tabs_->setFont(f);
  for (int i = 0; i < layerCount_; ++i) tabs_->addTab(QStringLiteral("Fn ") + QString::number(i));
  tabs_->setFixedSize(300, 30);
  // tabBarClicked comes only from the pointer, so the setCurrentIndex calls of the follow timer do
  // not return here as clicks. It gives -1 for a click beside the tabs.
  connect(tabs_, &QTabBar::tabBarClicked, this, [this](int index) {
    if (index >= 0) onFnLayerChanged(index);
  });
  layout->addWidget(tabs_);
  layout->addStretch(1);
  scroll_->setWidget(row);
  // Room for the scroll bar is reserved below the row, so the tabs are not cut when it appears.
  scroll_->setFixedHeight(row->sizeHint().height() + scroll_->horizontalScrollBar()->sizeHint().height());
  scroll_->viewport()->installEventFilter(this);
  row->installEventFilter(this);

  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &FnLayers::followTick);
  // Starts the timer if sync is already on and gives the button its first symbol.
  setFnSync(fnSyncEnabled);
  followPalette(this, [this] { showSyncState(); });
}

FnLayers::~FnLayers() { timer_.stop(); }

int FnLayers::getFnLayer(const KeyboardDeviceContext& device) { return activeFnLayer(device); }

namespace {

// The sync symbol, two arrows around a circle, in `color`; crossed out when `off`.
QIcon syncSymbol(const QColor& color, bool off, qreal ratio) {
  constexpr int kSide = 24;
  // Sized in device pixels but drawn in 24 units: at ratio 2 the pixmap is 48 by 48, and the
  // coordinates below stay the same.
  QPixmap picture(QSize(kSide, kSide) * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  const QRectF ring(5, 5, 14, 14);
  // Two arcs, each ending in an arrowhead: the upper one turning right, the lower one left.
  p.drawArc(ring, 30 * 16, 150 * 16);
  // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: the arcs run from
  // 30 to 180 and from 210 to 360, and the arrowheads sit at their starts, in the gaps.
  p.drawArc(ring, 210 * 16, 150 * 16);
  p.setBrush(color);
  p.drawPolygon(QPolygonF({QPointF(18.1, 8.5), QPointF(21.5, 11.5), QPointF(16.5, 12.8)}));
  p.drawPolygon(QPolygonF({QPointF(5.9, 15.5), QPointF(2.5, 12.5), QPointF(7.5, 11.2)}));
  if (off) p.drawLine(QPointF(4, 4), QPointF(20, 20));
  // Painting must end before the pixmap is handed to the icon.
  p.end();
  return QIcon(picture);
}

}  // namespace

// The colour is fixed in the pixmap, so this runs again after each change of the switch or the
// palette.
void FnLayers::showSyncState() {
  const l10n::AppL10n t = textsOf(this);
  // On: the sync symbol in the primary colour; off: crossed out, in grey.
  const QColor color = fnSyncEnabled ? KeyboardTheme::current().primary : QColor(0x9E, 0x9E, 0x9E);
  sync_->setIcon(syncSymbol(color, !fnSyncEnabled, devicePixelRatioF()));
  sync_->setIconSize(QSize(24, 24));
  sync_->setToolTip(fnSyncEnabled ? t.fn_sync_enabled() : t.fn_sync_disabled());
}

// Recording the layer here keeps the next poll from reporting it as a change when the device is
// already on it.
void FnLayers::setShownLayer(int layer) {
  currentLayer_ = layer;
  if (layer >= 0 && layer < tabs_->count()) tabs_->setCurrentIndex(layer);
}

void FnLayers::setFnSync(bool on) {
  fnSyncEnabled = on;
  if (on) {
    timer_.start();
  } else {
    timer_.stop();
  }
  showSyncState();
  update();
}

void FnLayers::retire() {
  timer_.stop();
  device_ = nullptr;
  onChanged_ = nullptr;
  retireLater(this);
}

void FnLayers::followTick() {
  if (device_ == nullptr) return;
  int layer = 0;
  try {
    layer = getFnLayer(*device_);
  } catch (const std::exception&) {
    // An unreadable status keeps the last layer; the next tick tries again.
    return;
  }
  if (layer == currentLayer_) return;
  currentLayer_ = layer;
  // A layer beyond the tabs leaves the tab as it is, yet is still recorded and reported.
  if (layer < tabs_->count()) tabs_->setCurrentIndex(layer);
  if (onChanged_) onChanged_(layer);
}

void FnLayers::onFnLayerChanged(int index) {
  // With sync on the value is left to followTick. From layer 0, a click on 2 calls onChanged_(2)
  // here, and once the status reads 2 the poll finds 2 against 0 and calls it again, so the
  // callback must bear repeats.
  if (!fnSyncEnabled) currentLayer_ = index;
  QPointer<FnLayers> alive(this);
  if (onChanged_) onChanged_(index);
  // The callback may have deleted the row, so `alive` is tested before any member is read.
  if (!alive || !fnSyncEnabled || device_ == nullptr) return;
  try {
    device_->setDeviceFnLayer(index);
  } catch (const std::exception&) {
    // Rejected layers and a missing device show nothing here.
  }
}

bool FnLayers::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    // Turns the vertical wheel into sideways movement: one notch down, -120, becomes +120 and
    // moves the row towards its end. Pixel deltas are preferred where the device gives them.
    const int amount = wheel->pixelDelta().isNull() ? -wheel->angleDelta().y() : -wheel->pixelDelta().y();
    QScrollBar* bar = scroll_->horizontalScrollBar();
    const bool atStart = bar->value() <= bar->minimum(), atEnd = bar->value() >= bar->maximum();
    if (!((atStart && amount < 0) || (atEnd && amount > 0))) bar->setValue(bar->value() + amount);
    // Consumed even at either end, so the scroll area does not handle the same wheel event as
    // well.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quvo::app
