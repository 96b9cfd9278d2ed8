#include "widgets/keyboard/fn_layers.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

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

  tabs_ = new QTabBar(row);
  tabs_->setFocusPolicy(Qt::NoFocus);
  tabs_->setDrawBase(false);
  tabs_->setExpanding(true);
  QFont f = tabs_->font();
  f.setPointSize(12);
  tabs_->setFont(f);
  for (int i = 0; i < layerCount_; ++i) tabs_->addTab(QStringLiteral("Fn ") + QString::number(i));
  tabs_->setFixedSize(300, 30);
  connect(tabs_, &QTabBar::tabBarClicked, this, [this](int index) {
    if (index >= 0) onFnLayerChanged(index);
  });
  layout->addWidget(tabs_);
  layout->addStretch(1);
  scroll_->setWidget(row);
  scroll_->setFixedHeight(row->sizeHint().height() + scroll_->horizontalScrollBar()->sizeHint().height());
  scroll_->viewport()->installEventFilter(this);
  row->installEventFilter(this);

  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &FnLayers::followTick);
  setFnSync(fnSyncEnabled);
}

FnLayers::~FnLayers() { timer_.stop(); }

int FnLayers::getFnLayer(const KeyboardDeviceContext& device) { return activeFnLayer(device); }

void FnLayers::showSyncState() {
  const l10n::AppL10n t = textsOf(this);
  sync_->setIcon(style()->standardIcon(fnSyncEnabled ? QStyle::SP_BrowserReload : QStyle::SP_BrowserStop));
  sync_->setToolTip(fnSyncEnabled ? t.fn_sync_enabled() : t.fn_sync_disabled());
  sync_->setStyleSheet(fnSyncEnabled ? QStringLiteral("color: palette(highlight)") : QStringLiteral("color: grey"));
}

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

void FnLayers::followTick() {
  if (device_ == nullptr) return;
  int layer = 0;
  try {
    layer = getFnLayer(*device_);
  } catch (const std::exception&) {
    return;
  }
  if (layer == currentLayer_) return;
  currentLayer_ = layer;
  if (layer < tabs_->count()) tabs_->setCurrentIndex(layer);
  if (onChanged_) onChanged_(layer);
}

void FnLayers::onFnLayerChanged(int index) {
  if (!fnSyncEnabled) currentLayer_ = index;
  QPointer<FnLayers> alive(this);
  if (onChanged_) onChanged_(index);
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
    const int amount = wheel->pixelDelta().isNull() ? -wheel->angleDelta().y() : -wheel->pixelDelta().y();
    QScrollBar* bar = scroll_->horizontalScrollBar();
    const bool atStart = bar->value() <= bar->minimum(), atEnd = bar->value() >= bar->maximum();
    if (!((atStart && amount < 0) || (atEnd && amount > 0))) bar->setValue(bar->value() + amount);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quvo::app
