/*
 * Builds the page's widgets from the model's records and passes each edit back to the model.
 * build() runs in the constructor, when no records are there yet, and again after a load or a
 * change of mode or sub-mode, each time replacing the whole content. The controls capture a
 * record's index and edit through the model, so the values survive a rebuild. Slider and range
 * moves only change the record until the handle is released, which sends it.
 */
#include "widgets/configuration/ambient/ambient_light_config_page.h"

#include <QApplication>
#include <QFrame>
#include <QPainter>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include "widgets/common/color_picker/color_picker.h"
#include "widgets/common/palette_follow.h"
#include "widgets/common/range_slider/range_slider.h"
#include "widgets/configuration/light_options/option_rows.h"

namespace quvo::app {

AmbientLightConfig::AmbientLightConfig(QuvoDevice device, KeyPageHost& host, QWidget* parent)
    : QWidget(parent), model_(new AmbientLightModel(device, this)), host_(host) {
  setObjectName(QStringLiteral("AmbientLightConfig"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  connect(model_, &AmbientLightModel::loadedChanged, this, &AmbientLightConfig::build);
  connect(model_, &AmbientLightModel::tileChanged, this, &AmbientLightConfig::rebuildLater);
  build();
  // Started last, with the signals already connected, so the answer finds build() listening
  // however soon it comes.
  model_->load();
}

// The model is a child and is deleted only after this body, so it is told first to ignore answers
// still on their way to a page being torn down.
AmbientLightConfig::~AmbientLightConfig() { model_->dispose(); }

void AmbientLightConfig::rebuildLater() {
  if (pending_) return;
  pending_ = true;
  // The signal comes from inside a drop-down's own callback, which returns before the page is
  // rebuilt. Several signals in one turn of the event loop share one rebuild through pending_, and
  // the timer's context object drops the call when the page is gone.
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    build();
  });
}

namespace {

// Only a slider the user went to takes the wheel: elsewhere the wheel scrolls the page and sends
// nothing.
class SharedSlider : public QSlider {
 public:
  SharedSlider() : QSlider(Qt::Horizontal) {}

 protected:
  void wheelEvent(QWheelEvent* event) override {
    if (!hasFocus()) {
      // An ignored wheel event is passed on to the parent widget, which is how it reaches the
      // scroll area.
      event->ignore();
      return;
    }
    QSlider::wheelEvent(event);
  }
};

// A tile's panel: a rounded grey over the page, drawn in one opaque colour that is also its
// palette's window colour, so that the drop-downs' captions stand on the panel's colour and cut
// their outlines cleanly.
class AmbientTilePanel : public QFrame {
 public:
  AmbientTilePanel() {
    setObjectName(QStringLiteral("AmbientTile"));
    // Paints its own background: what lies on it takes its window colour.
    setAttribute(Qt::WA_StyledBackground, true);
    followPalette(this, [this] {
      QPalette own = palette();
      own.setColor(QPalette::Window, panelColour());
      setPalette(own);
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }

 private:
  // A grey of 40/255 over the page's background.
  QColor panelColour() const {
    // The base is the parent's colour, not the panel's own: that one already holds the mixture,
    // and each palette change would mix the grey in once more. The panel is created without a
    // parent, so its first colour comes from the application's palette.
    const QColor page = parentWidget() ? parentWidget()->palette().color(QPalette::Window)
                                       : QApplication::palette().color(QPalette::Window);
    const double a = 40.0 / 255.0;
    // Mixes 40 parts of mid-grey 128 into 215 parts of the page: a white channel of 255 becomes
    // 215 + 20.08, rounded to 235, and a black one becomes 20.
    const auto mix = [a](int channel) { return int(std::lround(channel * (1 - a) + 128 * a)); };
    return QColor(mix(page.red()), mix(page.green()), mix(page.blue()));
  }
};

}  // namespace

QSlider* AmbientLightConfig::buildSlider(AmbientLightModel::Shared field) {
  auto* slider = new SharedSlider();
  slider->setRange(0, 1000);
  // Set before valueChanged is connected, as building the page would otherwise send the value it
  // has just read. A stored 57 stands at 570.
  slider->setValue(model_->shared(field) * 10);
  slider->setMinimumWidth(160);
  connect(slider, &QSlider::valueChanged, this, [this, slider, field](int tenths) {
    // A step of the keyboard, the wheel or a click beside the handle is a whole change: taken
    // and sent as a drag's release is.
    if (slider->isSliderDown()) model_->dragShared(field, tenths / 10.0);
    else model_->releaseShared(field, tenths / 10.0);
  });
  // Ends a drag. The moves before it only changed record 0, so without this the dragged value
  // would not be sent.
  connect(slider, &QSlider::sliderReleased, this,
          [this, slider, field] { model_->releaseShared(field, slider->value() / 10.0); });
  return slider;
}

// The record is read only while the tile is built; the callbacks keep its index. Tiles are
// appended in record order, so tiles_[i] belongs to record i.
QWidget* AmbientLightConfig::buildAmbLightTile(int index, const AmbientLed& record) {
  Tile tile;
  auto* frame = new AmbientTilePanel();
  frame->setFixedHeight(200);
  tile.frame = frame;
  auto* row = new QHBoxLayout(frame);

  auto* left = new QVBoxLayout();
  // A missing mode stays missing for the drop-down and becomes -1 for subModes(), which then
  // offers no second drop-down.
  const std::optional<int> mode = record.mode() ? std::optional<int>(*record.mode()) : std::nullopt;
  tile.mode = new LedDropDown(QStringLiteral("Mode"), mode, [this, index](int m) { model_->setMode(index, m); },
                              AmbientLightModel::modes());
  tile.mode->setFixedWidth(200);
  left->addWidget(tile.mode);
  // Whether this drop-down exists, and what it lists, depends on the mode. That is why a new mode
  // needs the tile built again and not just updated.
  if (const auto items = AmbientLightModel::subModes(mode.value_or(-1), host_.profileCount())) {
    tile.subMode = new LedDropDown(mode == 4 ? QStringLiteral("Indicator") : QStringLiteral("Brightness Mode"),
                                   int(record.subMode().value_or(0)),
                                   [this, index](int s) { model_->setSubMode(index, s); }, *items);
    tile.subMode->setFixedWidth(200);
    left->addWidget(tile.subMode);
  }
  left->addStretch(1);
  row->addLayout(left);

  auto* middle = new QVBoxLayout();
  static const char* const names[] = {"Color", "Color 1", "Color 2"};
  for (int which = 0; which < 3; ++which) {
    auto* field = new ColorPicker(QString::fromLatin1(names[which]),
                                  AmbientLightModel::colorOf(record, which) | 0xFF000000u, false,
                                  [this, index, which](quint32 argb) { model_->setColor(index, which, argb); });
    field->setFixedSize(150, 55);
    tile.colors[which] = field;
    middle->addWidget(field);
  }
  row->addLayout(middle);

  auto* right = new QVBoxLayout();
  const int count = AmbientLightModel::shownLedCount(record.ledCount());
  std::vector<bool> flags = record.ledMap().value_or(std::vector<bool>{});
  // Cut or filled up to the LEDs the slider covers, so that the handles stay in its range: with 10
  // LEDs and flags 2 to 20 set, the range shown is 2 - 9. A missing map counts as no flag set and
  // gives 0 - 0.
  flags.resize(std::size_t(count), false);
  const auto [start, end] = AmbientLightModel::getRange(flags);
  tile.range = new RangeSlider(0, count - 1, start, end);
  auto* text = new QLabel(QStringLiteral("LED Range: %1 - %2").arg(start).arg(end));
  tile.rangeText = text;
  // The connections below belong to the page, which outlives the tile, so the label is held by a
  // pointer that turns null when it is deleted.
  QPointer<QLabel> label = text;
  connect(tile.range, &RangeSlider::rangeChanged, this, [this, index, label](int lo, int hi) {
    model_->dragRange(index, lo, hi);
    if (label) label->setText(QStringLiteral("LED Range: %1 - %2").arg(lo).arg(hi));
  });
  connect(tile.range, &RangeSlider::rangeReleased, this, [this, index, label](int lo, int hi) {
    model_->releaseRange(index, lo, hi);
    if (label) label->setText(QStringLiteral("LED Range: %1 - %2").arg(lo).arg(hi));
  });
  right->addWidget(tile.range);
  right->addWidget(text);
  right->addStretch(1);
  row->addLayout(right, 1);
  tiles_.push_back(tile);
  return frame;
}

void AmbientLightConfig::build() {
  // The old content is left to the event loop to delete, and the list of its tiles is dropped at
  // once so that tiles() describes only the new content.
  if (content_) content_->deleteLater();
  tiles_.clear();
  progress_ = nullptr;
  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  auto* inner = new QWidget();
  auto* v = new QVBoxLayout(inner);
  auto* title = new QLabel(QStringLiteral("Ambient Light Configuration"));
  QFont bold = title->font();
  bold.setPixelSize(24);
  bold.setBold(true);
  title->setFont(bold);
  v->addWidget(title);
  auto* sliders = new QHBoxLayout();
  sliders->addStretch(1);
  sliders->addWidget(new QLabel(QStringLiteral("Brightness:")));
  brightness_ = buildSlider(AmbientLightModel::Shared::Brightness);
  sliders->addWidget(brightness_);
  sliders->addSpacing(16);
  sliders->addWidget(new QLabel(QStringLiteral("Speed:")));
  speed_ = buildSlider(AmbientLightModel::Shared::Speed);
  sliders->addWidget(speed_);
  sliders->addStretch(1);
  v->addLayout(sliders);
  // Asks for the records themselves, not loaded(), so the bar also stays when the read failed or
  // brought no record.
  if (model_->records().empty()) {
    auto* bar = new QProgressBar();
    // A range of 0 to 0 makes QProgressBar show activity without a percentage.
    bar->setRange(0, 0);
    progress_ = bar;
    v->addWidget(bar);
  } else {
    for (std::size_t i = 0; i < model_->records().size(); ++i)
      v->addWidget(buildAmbLightTile(int(i), model_->records()[i]));
  }
  v->addStretch(1);
  scroll->setWidget(inner);
  content_ = scroll;
  layout()->addWidget(scroll);
}

}  // namespace quvo::app
