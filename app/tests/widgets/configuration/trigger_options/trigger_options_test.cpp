// The trigger page's controls on records of their own: the millimetre field's edit rule as one
// table of edits (text, caret, typed -> shown, caret, written), the level pairs it keeps ordered, the drag rule of the
// level graphics, and the travel record painted into a picture.
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "analog_trigger_model.h"
#include "support/sim_device.h"
#include "utilitys/keys/key_style.h"
#include "themes_apply.h"
#include "themes.h"
#include "widgets/configuration/trigger_options/draggable_levels.h"
#include "widgets/configuration/trigger_options/travel_display_model.h"
#include "widgets/configuration/trigger_options/travel_displays.h"
#include "widgets/configuration/trigger_options/trigger_option.h"

using namespace quvo::app;
namespace hidsim = quvo::hidsim;

namespace {

// A record as the simulated keyboard makes it (stroke 80, trigger 1200, release 1000, RT zone
// 200..3600, RT 300/400), with another stroke.
AnalogKeyInfo2 makeRecord(int stroke = 80) {
  hidsim::Bytes bytes = hidsim::AnalogTriggerModel::record(0);
  bytes[8] = static_cast<std::uint8_t>(stroke);
  return AnalogKeyInfo2::fromBytes(RwBytes::create(std::vector<int>(bytes.begin(), bytes.end())));
}

// Keys as a user types them: '\b' is Backspace, '\x7f' Delete, any other character itself.
void typeKeys(QLineEdit* edit, const char* keys) {
  for (const char* k = keys; *k; ++k) {
    if (*k == '\b') QTest::keyClick(edit, Qt::Key_Backspace);
    else if (*k == '\x7f') QTest::keyClick(edit, Qt::Key_Delete);
    else QTest::keyClicks(edit, QString(QChar(*k)));
  }
}

struct FieldCase {
  const char* what;
  TriggerOptionType type;
  int stroke;
  int caret;         // -1: the whole text selected, -2: the integer digit and the point
  bool paste;        // the text put in as one edit, else key by key
  const char* typed;
  const char* shown;
  int caretAfter;
  int stored;        // the field's value in the record afterwards (the stroke field: µm)
  int writes;        // the numbers passed on to the record
};

TEST(TriggerOption, EditRuleKeyByKey) {
  test::ensureLibrary();
  using T = TriggerOptionType;
  // The record shows 1.200 in the trigger field and 4.000 (stroke 80) in the stroke field.
  const FieldCase cases[] = {
      {"a digit in front of the integer digit replaces it", T::triggerLevel, 120, 0, false, "5", "5.200", 1, 5200, 1},
      {"a digit behind it becomes the first decimal", T::triggerLevel, 80, 1, false, "5", "1.520", 3, 1520, 1},
      {"a fourth decimal is dropped", T::triggerLevel, 80, 5, false, "5", "1.200", 5, 1200, 0},
      {"a point directly before the point is absorbed", T::triggerLevel, 80, 1, false, ".", "1.200", 2, 1200, 0},
      {"a point directly behind the point is refused", T::triggerLevel, 80, 2, false, ".", "1.200", 2, 1200, 0},
      {"a point among the decimals is refused", T::triggerLevel, 80, 4, false, ".", "1.200", 4, 1200, 0},
      {"deleting all text is refused", T::triggerLevel, 80, -1, false, "\x7f", "1.200", 5, 1200, 0},
      {"a deleted decimal comes back as 0", T::triggerLevel, 80, 5, false, "\b", "1.200", 4, 1200, 0},
      {"Backspace over the point is refused", T::triggerLevel, 80, 2, false, "\b", "1.200", 2, 1200, 0},
      {"Delete over the point is refused", T::triggerLevel, 80, 1, false, "\x7f", "1.200", 1, 1200, 0},
      {"a digit typed over the integer and the point is refused", T::triggerLevel, 80, -2, false, "5", "1.200", 2, 1200, 0},
      {"a digit typed over all of the text stands alone", T::triggerLevel, 80, -1, false, "3", "3.000", 1, 3000, 1},
      {"a letter is refused", T::triggerLevel, 80, 3, false, "e", "1.200", 3, 1200, 0},
      {"4.5 mm on a stroke of 4 mm is its bound", T::triggerLevel, 80, -1, true, "4.5", "4.000", 3, 4000, 1},
      {"the same typed key by key", T::triggerLevel, 80, -1, false, "4.5", "4.000", 3, 4000, 1},
      {"the caret stays within five places", T::triggerLevel, 80, -1, true, "0.2905", "0.290", 5, 290, 1},
      {"a lone minus waits for digits", T::triggerLevel, 80, -1, false, "-", "-", 1, 1200, 0},
      {"a stroke below 2 mm is 2 mm", T::stroke, 80, -1, true, "1.5", "2.000", 3, 2000, 1},
      {"a stroke of 3.525 mm is 70 steps", T::stroke, 80, -1, true, "3.525", "3.525", 5, 3500, 1},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    const AnalogKeyInfo2 record = makeRecord(c.stroke);
    StateData<int> refresh(0);
    int changes = 0;
    TriggerOption field(record, [&](const StateListenerPtr<int>&) { ++changes; }, {}, refresh, c.type);
    QLineEdit* edit = field.input()->lineEdit();
    if (c.caret == -1) edit->selectAll();
    else if (c.caret == -2) edit->setSelection(0, 2);
    else edit->setCursorPosition(c.caret);
    if (c.paste) edit->insert(QString::fromUtf8(c.typed));
    else typeKeys(edit, c.typed);
    EXPECT_EQ(edit->text(), QString::fromUtf8(c.shown));
    EXPECT_EQ(edit->cursorPosition(), c.caretAfter);
    EXPECT_EQ(triggerValue(record, c.type), c.stored);
    EXPECT_EQ(changes, c.writes);
  }
  // The stroke write lowers every level past the new stroke to it.
  const AnalogKeyInfo2 record = makeRecord();
  StateData<int> refresh(0);
  TriggerOption stroke(record, {}, {}, refresh, TriggerOptionType::stroke);
  stroke.input()->lineEdit()->selectAll();
  stroke.input()->lineEdit()->insert("3.525");
  EXPECT_EQ(record.stroke(), 70);
  EXPECT_EQ(record.rapidTriggerArea(), 3525);
  EXPECT_EQ(record.triggerLevel(), 1200);
}

TEST(TriggerOption, LowTravelWaitsForEnter) {
  test::ensureLibrary();
  TriggerOption::clearWarns();
  const AnalogKeyInfo2 record = makeRecord();
  StateData<int> refresh(0);
  int changes = 0;
  TriggerOption field(record, [&](const StateListenerPtr<int>&) { ++changes; }, {}, refresh,
                      TriggerOptionType::triggerLevel);
  field.input()->lineEdit()->selectAll();
  field.input()->lineEdit()->insert("0.050");
  EXPECT_EQ(record.triggerLevel(), 1200) << "held back";
  EXPECT_TRUE(field.input()->warning());
  EXPECT_EQ(TriggerOption::onWarn().value(), true);
  QTest::keyClick(field.input()->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(record.triggerLevel(), 50);
  EXPECT_EQ(record.releaseLevel(), 50) << "pushed along";
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(TriggerOption::onWarn().value(), false);
  // A refresh shows the record's value again.
  record.triggerLevel(2000);
  refresh.notify();
  EXPECT_EQ(field.input()->lineEdit()->text(), "2.000");
}

TEST(TriggerOption, PartnerLevelsArePushed) {
  test::ensureLibrary();
  using T = TriggerOptionType;
  const struct {
    T type;
    int value;
    T partner;
    int partnerAfter;
  } cases[] = {
      {T::releaseLevel, 1500, T::triggerLevel, 1500},       {T::triggerLevel, 800, T::releaseLevel, 800},
      {T::triggerLevel, 1100, T::releaseLevel, 1000},       {T::rapidTriggerTop, 3700, T::rapidTriggerArea, 3700},
      {T::rapidTriggerArea, 100, T::rapidTriggerTop, 100},  {T::rapidTriggerLevel, 500, T::rapidReleaseLevel, 500},
      {T::rapidReleaseLevel, 200, T::rapidTriggerLevel, 200},
  };
  for (const auto& c : cases) {
    const AnalogKeyInfo2 record = makeRecord();
    applyTriggerValue(record, c.type, c.value);
    EXPECT_EQ(triggerValue(record, c.type), c.value);
    EXPECT_EQ(triggerValue(record, c.partner), c.partnerAfter) << static_cast<int>(c.type);
  }
}

TEST(LevelGraphics, DragRule) {
  using D = DragStep;
  // Whole 100 µm within 0..max; past the other thumb nothing is reported.
  D step = dragStep(Thumb::end, 1200, 37, 200, 4000, {1000, 1200});
  EXPECT_TRUE(step.report);
  EXPECT_EQ(step.shown, (LevelPair{1000, 2000}));
  EXPECT_EQ(dragStep(Thumb::end, 1200, 900, 200, 4000, {1000, 1200}).shown.second, 4000);
  step = dragStep(Thumb::start, 1000, -900, 200, 4000, {1000, 1200});
  EXPECT_EQ(step.shown, (LevelPair{0, 1200}));
  step = dragStep(Thumb::start, 1000, 100, 200, 4000, {1000, 1200});
  EXPECT_FALSE(step.report);
  EXPECT_EQ(step.shown, (LevelPair{1200, 1200}));
  step = dragStep(Thumb::end, 1200, -60, 200, 4000, {1000, 1200});
  EXPECT_FALSE(step.report);

  test::ensureLibrary();
  const AnalogKeyInfo2 record = makeRecord();
  writeLevels(record, DraggableLevelsType::rapidTriggerPressRelease, {0, 400});
  EXPECT_EQ(record.rapidTriggerLevel(), 100);
  record.releaseLevel(1500);
  EXPECT_EQ(levelsPair(record, DraggableLevelsType::pressRelease), (LevelPair{1200, 1200}));
  EXPECT_EQ(levelsMax(AnalogKeyInfo2::fromBytes(RwBytes::create({0, 0}))), 10000);
}

// The track of the trigger and release levels, as the shown graphic draws it: the part above the
// release level in the dim tone of the text on the fixed tertiary tones, the part below the trigger
// level in the dim fixed tertiary tone, the same in both themes, the upper part the darker one.
TEST(LevelGraphics, TheTrackTakesTheFixedTertiaryTones) {
  test::ensureLibrary();
  std::vector<std::pair<QRgb, QRgb>> ends;
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    const AnalogKeyInfo2 record = makeRecord();  // release 1000, trigger 1200 of 4000
    DraggableLevels levels(record, DraggableLevelsType::pressRelease, {}, {});
    levels.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&levels));
    AdvancedRangeSlider* slider = levels.slider();
    const QImage shown = slider->grab().toImage();
    const QRectF start = slider->thumbRect(Thumb::start);
    // In the track's column, a little inside its top and its bottom.
    const int x = 7;
    const QColor top = shown.pixelColor(x, int(start.top()) - 12), bottom = shown.pixelColor(x, shown.height() - 20);
    const KeyboardTheme theme = KeyboardTheme::current();
    EXPECT_EQ(top.name().toStdString(), theme.onTertiaryFixedVariant().name().toStdString());
    EXPECT_EQ(bottom.name().toStdString(), theme.tertiaryFixedDim().name().toStdString());
    EXPECT_LT(top.lightness(), bottom.lightness());
    ends.emplace_back(top.rgb(), bottom.rgb());
  }
  EXPECT_EQ(ends[0], ends[1]) << "the ends do not swap between the themes";
  applyTheme(Themes::lightMode());
}

TEST(LevelGraphics, DragWritesTheRecordAndEndsOnce) {
  test::ensureLibrary();
  const AnalogKeyInfo2 record = makeRecord();
  int steps = 0, ends = 0;
  DraggableLevels levels(record, DraggableLevelsType::pressRelease, [&] { ++steps; }, [&] { ++ends; });
  levels.show();
  AdvancedRangeSlider* slider = levels.slider();
  const QPoint grip = slider->thumbRect(Thumb::end).center().toPoint();
  QTest::mousePress(slider, Qt::LeftButton, {}, grip);
  for (int dy : {10, 25, 40}) {
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(0, dy)), slider->mapToGlobal(QPointF(grip + QPoint(0, dy))),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(slider, &move);
  }
  QTest::mouseRelease(slider, Qt::LeftButton, {}, grip + QPoint(0, 40));
  EXPECT_EQ(ends, 1);
  EXPECT_GE(steps, 1);
  EXPECT_EQ(*record.triggerLevel() % 100, 0);
  EXPECT_GT(*record.triggerLevel(), 1200);
  EXPECT_EQ(slider->values().second, *record.triggerLevel()) << "the record's pair is shown";
}

// One plain colour per key state and a half-grey shading, easy to find in a picture.
RecordColors testColors() {
  RecordColors colors;
  colors.states[0] = Qt::red;
  colors.states[1] = Qt::green;
  colors.states[2] = Qt::blue;
  colors.states[3] = Qt::black;
  colors.shading = QColor(128, 128, 128, 128);
  return colors;
}

TEST(TravelRecord, PaintsTheRingFromItsStart) {
  const RecordColors colors = testColors();
  constexpr std::uint16_t kPressed = 1 << 14, kState2 = 2 << 14, kState3 = 3 << 14, kMark = 1 << 13;
  // Ring start 6: the samples 6, 7, 0, 1, ... are drawn at x = 0, 10, 20, 30, ...
  std::vector<std::uint16_t> ring(8, 2000 | kState3);
  ring[6] = 0;
  ring[7] = 1000 | kPressed;
  ring[0] = 2000 | kPressed;
  ring[1] = 2000 | kState2 | kMark;
  QImage image(80, 100, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    paintTravelRecord(p, image.size(), ring, 6, 4.0, colors);
  }
  const auto columnHas = [&](int x, int y0, int y1, QColor c) {
    for (int y = y0; y <= y1; ++y)
      if (image.pixelColor(x, y) == c) return true;
    return false;
  };
  EXPECT_TRUE(columnHas(5, 8, 18, Qt::green)) << "0 -> 1 mm, pressed";
  EXPECT_TRUE(columnHas(15, 32, 43, Qt::green)) << "the wrap to the list's start";
  EXPECT_TRUE(columnHas(45, 48, 52, Qt::black));
  EXPECT_NE(image.pixelColor(25, 90), QColor(Qt::white)) << "the marked slot is shaded";
  EXPECT_EQ(image.pixelColor(45, 90), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(5, 90), QColor(Qt::white));
}

// The record is drawn in runs of one pen: the picture is the one a call per segment gives.
TEST(TravelRecord, RunsOfOnePenDrawTheSamePictureAsOneLineAtATime) {
  const RecordColors colors = testColors();
  std::vector<std::uint16_t> ring(1000);
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const std::uint16_t level = std::uint16_t((i * 37) % 4000);
    const std::uint16_t state = std::uint16_t(((i / 7) % 4) << 14);
    const std::uint16_t mark = (i % 53 == 0) ? std::uint16_t(1 << 13) : 0;
    ring[i] = level | state | mark;
  }
  const QSize size(333, 160);
  QImage batched(size, QImage::Format_ARGB32);
  batched.fill(Qt::white);
  {
    QPainter p(&batched);
    paintTravelRecord(p, size, ring, 321, 4.0, colors);
  }
  QImage single(size, QImage::Format_ARGB32);
  single.fill(Qt::white);
  {
    QPainter p(&single);
    const std::size_t n = ring.size();
    QPointF previous;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t v = ring[(321 + i) % n];
      const QPointF point(double(i) * size.width() / double(n),
                          ((v & 0x0FFF) / 1000.0 / 4.0) * 0.98 * size.height() + 0.01 * size.height());
      if (i > 0) {
        QPen pen(colors.states[(v >> 14) & 3], 1);
        pen.setCapStyle(Qt::SquareCap);
        p.setPen(pen);
        p.drawLine(previous, point);
        if (v & (1u << 13)) p.fillRect(QRectF(previous.x(), 0, point.x() - previous.x(), size.height()), colors.shading);
      }
      previous = point;
    }
  }
  EXPECT_EQ(batched, single);
}

// The device's travel ring: `n` samples, each write puts a batch (16 samples, as the device
// sends them) at the next write position, which is the ring's start (the oldest sample)
// afterwards. Sample `a` (counted from the first ever written) has a travel, a state and sometimes
// a mark of its own; some travels lie beyond a stroke of 4 mm.
struct TravelRing {
  explicit TravelRing(std::size_t n) : samples(n) {
    for (std::size_t a = 0; a < n; ++a) samples[a] = sample(a);
    written = n;
  }
  static std::uint16_t sample(std::size_t a) {
    const std::uint16_t level = std::uint16_t((a * 613 + (a * a) % 97 * 29) % 4200);
    const std::uint16_t state = std::uint16_t(((a / 5) % 4) << 14);
    const std::uint16_t mark = (a % 17 == 0) ? std::uint16_t(1 << 13) : 0;
    return level | state | mark;
  }
  void write(std::size_t count = 16) {
    for (std::size_t j = 0; j < count; ++j, ++written) samples[written % samples.size()] = sample(written);
  }
  std::size_t start() const { return written % samples.size(); }
  std::vector<std::uint16_t> samples;
  std::size_t written = 0;
};

// A drawing of the samples on a picture of its own, `size` logical pixels at `ratio` device pixels
// each.
QImage freshRecord(const std::vector<std::uint16_t>& samples, std::size_t start, QSize size, const RecordColors& colors,
                   double xOffset = 0, double maxTravelMm = 4.0, double ratio = 1) {
  QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  QPainter p(&image);
  paintTravelRecord(p, size, samples, start, maxTravelMm, colors, xOffset);
  return image;
}

// The kept picture moves with the ring and draws the new samples only. It shows exactly what a
// fresh drawing of the same samples shows, moved right by the picture's phase, which stays under
// half a pixel: also where the segments meet the picture's edges, with travels beyond the stroke
// below the bottom, across the ring's end, at a ring start on the list's last sample, and at
// fractional device pixel ratios. Another change than a ring advance draws it whole again, at
// phase 0.
TEST(TravelRecord, AKeptPictureShowsWhatAFreshDrawingShows) {
  const RecordColors colors = testColors();
  struct Case {
    std::size_t n;
    QSize size;
    double ratio, maxTravelMm;
  } const cases[] = {
      {200, {613, 120}, 1, 4.0},     // three pixels a sample
      {1600, {1078, 158}, 1, 4.0},   // the device's ring on the page's plot
      {1600, {876, 156}, 2, 4.0},    // on a screen of two device pixels a pixel
      {999, {700, 150}, 1.5, 2.0},   // a short stroke: much of the travel below the bottom
      {1600, {500, 158}, 1.25, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " samples on " << c.size.width() << " at " << c.ratio);
    const auto fresh = [&](const TravelRing& ring, double phase) {
      return freshRecord(ring.samples, ring.start(), c.size, colors, phase, c.maxTravelMm, c.ratio);
    };
    TravelRing ring(c.n);
    TravelRecordPicture picture;
    const TravelRecordPicture::Look look{c.size, c.ratio, c.maxTravelMm, colors, QBrush(Qt::white), true};
    picture.show(ring.samples, ring.start(), look);
    EXPECT_EQ(picture.image(), fresh(ring, 0)) << "drawn whole at first";
    int wholes = 1;
    for (int step = 0; step < 60; ++step) {  // around the ring more than once
      const std::size_t before = ring.written;
      ring.write();
      if (step % 9 == 4) ring.write();      // two batches between paints
      if (step % 13 == 6) ring.write(45);   // or an odd number of samples
      if (step == 20) ring.write(c.n - 1 - ring.start());  // the ring starts at the list's last sample
      picture.show(ring.samples, ring.start(), look);
      if (2 * (ring.written - before) > c.n) ++wholes;  // more than half of the ring is new
      if (step == 20) {
        ASSERT_EQ(ring.start(), c.n - 1);
      }
      ASSERT_LE(std::abs(picture.phase()), c.n / 2.0) << step;
      ASSERT_EQ(picture.image(), fresh(ring, picture.phase())) << step;
    }
    EXPECT_EQ(picture.wholeDrawings(), wholes) << "the rest drew the new samples";

    // A sample that changed where the ring did not move: a whole, fresh drawing.
    ring.samples[(ring.start() + 3) % c.n] ^= 0x0100;
    picture.show(ring.samples, ring.start(), look);
    EXPECT_EQ(picture.wholeDrawings(), wholes + 1);
    EXPECT_EQ(picture.phase(), 0);
    EXPECT_EQ(picture.image(), fresh(ring, 0));
    // So does another stroke, with the ring moved too.
    TravelRecordPicture::Look longer = look;
    longer.maxTravelMm = 3.5;
    ring.write();
    picture.show(ring.samples, ring.start(), longer);
    EXPECT_EQ(picture.wholeDrawings(), wholes + 2);
    EXPECT_EQ(picture.image(), freshRecord(ring.samples, ring.start(), c.size, colors, 0, 3.5, c.ratio));
  }
}

// The device's ring as the page hands it to a plot: the sample list and the ring's start.
struct PublishedRing {
  TravelRing ring{1600};
  StateData<TravelSamples> samples{std::make_shared<const std::vector<std::uint16_t>>(ring.samples)};
  std::shared_ptr<std::size_t> start = std::make_shared<std::size_t>(ring.start());
  // A new batch of the device, handed over.
  void next() {
    ring.write();
    *start = ring.start();
    samples.set(std::make_shared<const std::vector<std::uint16_t>>(ring.samples));
  }
};

// The plot on the page paints its kept picture: the first paint is the fresh drawing, later
// sample lists move it.
TEST(TravelRecord, ThePlotPaintsItsKeptPicture) {
  PublishedRing published;
  TravelRing& ring = published.ring;
  TravelRecordPlot plot(4.0, published.samples, published.start);
  plot.resize(900, 158);
  plot.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
  const auto shown = [&] { return plot.grab().toImage().convertToFormat(QImage::Format_RGB32); };
  QImage fresh(plot.size(), QImage::Format_RGB32);
  fresh.fill(plot.palette().color(plot.backgroundRole()));
  {
    QPainter p(&fresh);
    paintTravelRecord(p, plot.size(), ring.samples, ring.start(), 4.0, RecordColors::of(KeyboardTheme::current()));
  }
  EXPECT_EQ(shown(), fresh);
  for (int step = 0; step < 3; ++step) {
    published.next();
    QTRY_COMPARE(plot.paintCount(), step + 2);
  }
  EXPECT_EQ(plot.picture().wholeDrawings(), 1);
  EXPECT_EQ(shown(), plot.picture().image());
}

// Each new sample list repaints the plot with the switch over its corner: the window shows what
// a whole drawing of the record shows, after every batch.
TEST(TravelRecord, TheWindowShowsTheSwitchOverEveryNewPlot) {
  PublishedRing published;
  AnalogKeyRecord record(4.0, published.samples, published.start);
  record.resize(600, 160);
  record.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&record));
  const QPoint corner = record.toggle()->mapTo(&record, QPoint(0, 0));
  EXPECT_EQ(corner, QPoint(62, 2)) << "the switch stays where it lay";
  const auto onScreen = [&] {
    return record.screen()->grabWindow(record.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  };
  const auto fresh = [&] { return record.grab().toImage().convertToFormat(QImage::Format_RGB32); };
  for (int step = 0; step < 4; ++step) {
    const int paints = record.plot()->paintCount();
    published.next();
    QTRY_VERIFY(record.plot()->paintCount() > paints);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(onScreen(), fresh()) << "after batch " << step;
  }
}

// The record's switch keeps the picture of its look: a click shows the new state, as the style
// draws a check box in that state.
TEST(TravelRecord, TheSwitchShowsItsState) {
  StateData<TravelSamples> samples(std::make_shared<const std::vector<std::uint16_t>>(1600, 0));
  AnalogKeyRecord record(4.0, samples, std::make_shared<std::size_t>(0));
  record.resize(600, 160);
  record.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&record));
  QCheckBox* toggle = record.toggle();
  QCheckBox plain;
  plain.resize(toggle->size());
  const auto looksAsPlain = [&] {
    plain.setChecked(toggle->isChecked());
    const auto shot = [](QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    return shot(*toggle) == shot(plain);
  };
  QStyleOptionButton option;
  option.initFrom(toggle);
  const QPoint box = toggle->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, toggle).center();
  const bool before = toggle->isChecked();
  EXPECT_TRUE(looksAsPlain());
  for (const bool expected : {!before, before}) {
    QTest::mouseClick(toggle, Qt::LeftButton, {}, box);
    EXPECT_EQ(toggle->isChecked(), expected);
    EXPECT_EQ(AnalogKeyRecord::recordEnabled, expected) << "plotting follows the switch";
    EXPECT_TRUE(looksAsPlain()) << "checked " << expected;
  }
}

}  // namespace
