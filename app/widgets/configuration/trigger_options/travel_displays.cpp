#include "widgets/configuration/trigger_options/travel_displays.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include "utilitys/keys/key_style.h"
#include "widgets/keyboard/texts_of.h"
#include "widgets/common/palette_follow.h"

namespace quvo::app {

namespace {

// The record's switch, a box without text. It lies over the plot, which is redrawn with every
// sample, and so is drawn again with it each time: it keeps the picture of its look, and the style
// draws it anew only when that look changed (checked, hovered, pressed, focused, enabled, its
// size or palette). Most of the switch is clear: only the part of the picture that covers anything
// is drawn over the plot.
class RecordSwitch : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!text().isEmpty() || !icon().isNull()) return QCheckBox::paintEvent(event);
    QStyleOptionButton option;
    initStyleOption(&option);
    const qreal ratio = devicePixelRatioF();
    const Look look{option.state, option.rect, option.direction, option.palette.cacheKey(), ratio, style()};
    if (look != drawn_ || picture_.isNull()) {
      picture_ = QPixmap((QSizeF(option.rect.size()) * ratio).toSize());
      picture_.setDevicePixelRatio(ratio);
      picture_.fill(Qt::transparent);
      {
        QPainter p(&picture_);
        // As the widget's own painter starts.
        p.setPen(QPen(palette().brush(foregroundRole()), 1));
        p.setBackground(palette().brush(backgroundRole()));
        p.setFont(font());
        style()->drawControl(QStyle::CE_CheckBox, &option, &p, this);
      }
      trim(ratio);
      drawn_ = look;
    }
    QPainter p(this);
    p.drawPixmap(at_, covering_);
  }

 private:
  // Keeps in `covering_` the part of the picture that is not clear, drawn at `at_` (at other
  // ratios than 1 the whole picture: a part could start between two logical pixels).
  void trim(qreal ratio) {
    covering_ = picture_;
    at_ = QPoint(0, 0);
    if (ratio != 1) return;
    const QImage image = picture_.toImage();
    if (!image.hasAlphaChannel()) return;
    QRect drawn;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) != 0) drawn |= QRect(x, y, 1, 1);
      }
    }
    if (drawn == image.rect()) return;
    covering_ = picture_.copy(drawn);
    at_ = drawn.topLeft();
  }

 private:
  struct Look {
    QStyle::State state;
    QRect rect;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    qint64 palette = 0;
    qreal ratio = 0;
    const QStyle* style = nullptr;
    bool operator==(const Look&) const = default;
  };
  Look drawn_;
  QPixmap picture_;
  QPixmap covering_;
  QPoint at_;
};

}  // namespace

bool AnalogKeyRecord::recordEnabled = true;

namespace {
// Where the record's switch lies, in the record: its indicator is centred in its height.
constexpr QRect kSwitchRect(62, 2, 100, 30);
}  // namespace

AnalogKeyIndicator::AnalogKeyIndicator(std::shared_ptr<StateData<double>> travel, double maxTravelMm, int keyIndex,
                                       double thickness, std::optional<double> maxHeight,
                                       std::map<std::uint8_t, bool> keyStatus, QWidget* parent)
    : QWidget(parent),
      travel_(std::move(travel)),
      maxTravel_(maxTravelMm),
      keyIndex_(keyIndex),
      thickness_(thickness),
      maxHeight_(maxHeight),
      keyStatus_(std::move(keyStatus)) {
  setObjectName(QStringLiteral("AnalogKeyIndicator"));
  // The bar is drawn 60 times a second: it paints its own background, so what lies beneath it
  // (its frame and the boxes around) is not painted again with it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (maxHeight_) setMaximumHeight(static_cast<int>(*maxHeight_));
  setMinimumWidth(static_cast<int>(std::min(thickness_, 2000.0)));
  if (travel_) {
    // Only a present value that differs from the one drawn asks for a repaint.
    listener_ = travel_->listen(
        [this](const std::optional<double>& v) {
          if (v && *v != lastTravel_) update();
        },
        false);
  }
}

AnalogKeyIndicator::~AnalogKeyIndicator() {
  if (travel_) travel_->cancel(listener_);
}

void AnalogKeyIndicator::setMaxTravel(double maxTravelMm) {
  if (maxTravelMm == maxTravel_) return;
  maxTravel_ = maxTravelMm;
  update();
}

QSize AnalogKeyIndicator::sizeHint() const {
  return QSize(static_cast<int>(std::min(thickness_, 2000.0)), static_cast<int>(maxHeight_.value_or(160)));
}

void AnalogKeyIndicator::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter p(this);
  p.fillRect(rect(), palette().brush(backgroundRole()));
  lastTravel_ = travel_ && travel_->value() ? *travel_->value() : 0.0;
  const auto found = keyStatus_.find(static_cast<std::uint8_t>(keyIndex_));
  const bool pressed = found != keyStatus_.end() && found->second;
  const TravelTones tones = TravelTones::of(KeyboardTheme::current());
  const double w = std::min<double>(thickness_, width());
  const double h = maxHeight_ ? std::min<double>(*maxHeight_, height()) : height();
  paintTravelBar(p, QRectF((width() - w) / 2, 0, w, h), maxTravel_ > 0 ? lastTravel_ / maxTravel_ : 0,
                 pressed ? tones.pressed : tones.released);
}

TravelRecordPlot::TravelRecordPlot(double maxTravelMm, StateData<TravelSamples>& samples,
                                   std::shared_ptr<std::size_t> ringStart, QWidget* parent)
    : QWidget(parent), maxTravel_(maxTravelMm), samples_(samples), ringStart_(std::move(ringStart)) {
  setObjectName(QStringLiteral("TravelRecordPlot"));
  // Redrawn with every new sample: it paints its own background, so its frame and the boxes
  // around are not painted again with it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  listener_ = samples_.listen(
      [this](const std::optional<TravelSamples>& list) {
        if (list && *list != drawn_) update();
      },
      false);
}

TravelRecordPlot::~TravelRecordPlot() { listener_->cancel(); }

void TravelRecordPlot::setMaxTravel(double maxTravelMm) {
  if (maxTravelMm == maxTravel_) return;
  maxTravel_ = maxTravelMm;
  update();
}

void TravelRecordPlot::paintEvent(QPaintEvent*) {
  ++paints_;
  drawn_ = samples_.value().value_or(nullptr);
  QPainter p(this);
  if (!AnalogKeyRecord::recordEnabled || !drawn_ || drawn_->empty() || maxTravel_ <= 0) {
    p.fillRect(rect(), palette().brush(backgroundRole()));
    return;
  }
  // Kept from the last paint: a new sample list moves it and draws the new samples only.
  picture_.show(*drawn_, ringStart_ ? *ringStart_ : 0,
                {size(), devicePixelRatioF(), maxTravel_, RecordColors::of(KeyboardTheme::current()),
                 palette().brush(backgroundRole()), true});
  picture_.draw(p, QPointF(0, 0));
}

AnalogKeyRecord::AnalogKeyRecord(double maxTravelMm, StateData<TravelSamples>& samples,
                                 std::shared_ptr<std::size_t> ringStart, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("AnalogKeyRecord"));
  setFixedHeight(160);
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::Box);
  followStyleSheet(frame, [] { return QStringLiteral("QFrame { border: 1px solid %1; }").arg(KeyboardTheme::current().onSurface.name()); });
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(60, 0, 60, 0);
  grid_->addWidget(frame, 0, 0);
  auto* inner = new QVBoxLayout(frame);
  inner->setContentsMargins(1, 1, 1, 1);
  plot_ = new TravelRecordPlot(maxTravelMm, samples, std::move(ringStart), frame);
  inner->addWidget(plot_);
  // The switch sits over the plot's top-left corner as a child of the plot: the plot's repaint
  // with every sample draws it over the new samples, and Qt paints the opaque plot alone, instead
  // of going through the whole window to compose a sibling lying over it.
  toggle_ = new RecordSwitch(plot_);
  toggle_->setObjectName(QStringLiteral("TravelRecordSwitch"));
  toggle_->setChecked(recordEnabled);
  toggle_->setToolTip(textsOf(this).trigger_record());
  plot_->installEventFilter(this);
  connect(toggle_, &QCheckBox::toggled, this, [](bool on) { recordEnabled = on; });
}

bool AnalogKeyRecord::eventFilter(QObject* watched, QEvent* event) {
  // The switch keeps its place in the record, wherever the layout puts the plot.
  if (watched == plot_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    toggle_->setGeometry(QRect(plot_->mapFrom(this, kSwitchRect.topLeft()), kSwitchRect.size()));
  }
  return QWidget::eventFilter(watched, event);
}

void AnalogKeyRecord::setOverlay(QWidget* widget) {
  widget->setAttribute(Qt::WA_TransparentForMouseEvents);
  grid_->addWidget(widget, 0, 0, Qt::AlignCenter);
}

}  // namespace quvo::app
