// The keyboard view offscreen: selection limits and rules, clicks, drag box, layout, rotation,
// device feedback and the fn-layer tabs against the simulated keyboard, and the held-key filter.
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "support/cap_look.h"
#include "support/contrast_probe.h"
#include "support/sim_keyboard.h"
#include "themes.h"
#include "themes_apply.h"
#include "widgets/keyboard/dragbox_overlay.h"
#include "utilitys/keys/key_overlays.h"
#include "utilitys/keys/key_style.h"
#include "widgets/configuration/trigger_options/travel_display_model.h"
#include "widgets/keyboard/fn_layers.h"
#include "widgets/keyboard/held_keys.h"
#include "widgets/keyboard/keyboard.h"
#include "widgets/keyboard/texts_of.h"
#include "utilitys/advanced_keys/advanced_keys.h"

using namespace quvo::app;
using namespace std::chrono_literals;

namespace {

KeyLayoutPtr cellAt(std::int64_t value, double x, double y, double w = 10, double h = 10, std::int64_t type = 0) {
  auto c = std::make_shared<KeyLayout>();
  c->value = value;
  c->pos = QPointF(x, y);
  c->size = QPointF(w, h);
  c->type = type;
  c->label = QString::number(value);
  return c;
}

// A row of four 10 x 10 cells, 20 apart.
KeyCells row(std::int64_t type = 0) {
  std::vector<KeyLayoutPtr> cells;
  for (int i = 0; i < 4; ++i) cells.push_back(cellAt(i, 20.0 * i, 0, 10, 10, type));
  return makeKeyCells(cells);
}

struct Calls {
  int tapped = 0, doubled = 0;
  std::vector<std::vector<std::int64_t>> selected;
};

KeyboardOptions recording(Calls& calls, std::map<std::int64_t, SelectionLimit> limits, bool needCtrl,
                          bool override = true) {
  KeyboardOptions o;
  o.selectionLimit = std::move(limits);
  o.needCtrlToMultiSelect = needCtrl;
  o.alowOverrideSelecte = override;
  o.onKeyTapped = [&calls](const KeyLayoutPtr&) { ++calls.tapped; };
  o.onKeyDoubleTapped = [&calls](const KeyLayoutPtr&) { ++calls.doubled; };
  o.onKeySelected = [&calls](const std::vector<KeyLayoutPtr>& s) {
    std::vector<std::int64_t> values;
    for (const auto& c : s) values.push_back(c->value);
    calls.selected.push_back(values);
  };
  return o;
}

class KeyboardView : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureApplication();
    ctrlKeyHeld = false;
    // Clicks are far apart unless a test moves the clock.
    KeyClickRecord::setClock([this] { return now += 1000000; });
  }
  void TearDown() override { KeyClickRecord::setClock({}); }
  qint64 now = 0;
};

TEST_F(KeyboardView, RefusesABadLimit) {
  try {
    Keyboard kb(row(), nullptr, KeyboardOptions{.selectionLimit = {{0, {1, 1}}, {1, {3, 1}}}});
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid selection limit 3 1");
  }
  EXPECT_THROW(Keyboard(row(), nullptr, KeyboardOptions{.selectionLimit = {{0, {-1, 1}}}}), std::invalid_argument);
}

TEST_F(KeyboardView, SelectionRules) {
  const KeyCells cells = row();
  auto cell = [&](int i) { return *cells[i]->value(); };
  {  // (0, 0): the tap reaches the page, nothing stays selected.
    Calls calls;
    Keyboard kb(cells, nullptr, recording(calls, {{0, {0, 0}}}, false));
    kb.clickCell(cell(0));
    EXPECT_EQ(calls.tapped, 1);
    EXPECT_EQ(calls.selected, (std::vector<std::vector<std::int64_t>>{{}}));
  }
  {  // (0, 0) with Ctrl required and not held: only the tap.
    Calls calls;
    Keyboard kb(cells, nullptr, recording(calls, {{0, {0, 0}}}, true));
    kb.clickCell(cell(0));
    EXPECT_EQ(calls.tapped, 1);
    EXPECT_TRUE(calls.selected.empty());
  }
  for (const bool override : {true, false}) {  // (1, 1) with Ctrl required.
    Calls calls;
    Keyboard kb(cells, nullptr, recording(calls, {{0, {1, 1}}}, true, override));
    kb.clickCell(cell(0));
    kb.clickCell(cell(1));
    EXPECT_EQ(calls.selected.back(), (std::vector<std::int64_t>{1}));
    ctrlKeyHeld = true;
    kb.clickCell(cell(2));
    ctrlKeyHeld = false;
    EXPECT_EQ(calls.selected.back(), (std::vector<std::int64_t>{override ? 2 : 1})) << override;
  }
  {  // A type without an entry, or at its least count: selected cells stay selected, and the tap
     // is still drawn and announced.
    for (const auto& limits : {std::map<std::int64_t, SelectionLimit>{}, std::map<std::int64_t, SelectionLimit>{{0, {1, 4}}}}) {
      Calls calls;
      Keyboard kb(cells, nullptr, recording(calls, limits, false));
      kb.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&kb));
      kb.clickCell(cell(0));
      const int paints = kb.itemFor(cell(0).get())->paintCount();
      kb.clickCell(cell(0));
      EXPECT_EQ(calls.selected, (std::vector<std::vector<std::int64_t>>{{0}, {0}}));
      EXPECT_EQ(kb.selectedKeyLayouts()->size(), 1u);
      process_events_until([&] { return kb.itemFor(cell(0).get())->paintCount() > paints; }, 2s);
      EXPECT_GT(kb.itemFor(cell(0).get())->paintCount(), paints) << "redrawn";
    }
  }
  {  // Multi-select up to 2: the oldest goes.
    Calls calls;
    Keyboard kb(cells, nullptr, recording(calls, {{0, {0, 2}}}, false));
    for (int i : {0, 1, 2}) kb.clickCell(cell(i));
    EXPECT_EQ(calls.selected.back(), (std::vector<std::int64_t>{1, 2}));
    kb.clickCell(cell(1));
    EXPECT_EQ(calls.selected.back(), (std::vector<std::int64_t>{2}));
  }
}

TEST_F(KeyboardView, DoubleAndThirdClicks) {
  const KeyCells cells = row();
  Calls calls;
  Keyboard kb(cells, nullptr, recording(calls, {{0, {0, 4}}}, false));
  kb.resize(400, 200);
  kb.show();
  // Through the pointer: the view's own click record, 100 ms apart.
  KeyClickRecord::setClock([this] { return now += 100000; });
  const QPoint at = kb.mapFromScene(kb.itemFor(cells[1]->value()->get())->sceneBoundingRect().center());
  for (int i = 0; i < 3; ++i) QTest::mouseClick(kb.viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(calls.tapped, 1);
  EXPECT_EQ(calls.doubled, 2) << "a third click within 300 ms of the second is again a double click";
  now += 400000;
  QTest::mouseClick(kb.viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(calls.tapped, 2);
}

TEST_F(KeyboardView, LayoutRules) {
  const UsbMarks none;
  // The plan fills the width, and the height where that is the smaller room. Where the height is
  // unbounded, a plan no wider than 7/3 of its height takes 9/21 of the scale that fits the width,
  // unless the scale of the pass before fits already; a bounded box it fills.
  auto scaleOf = [&](double w, double h, double offeredH = 700, double stored = 2.5) {
    return Keyboard::computeLayout(QRectF(0, 0, w, h), QSizeF(700, offeredH), none, stored).scale;
  };
  EXPECT_DOUBLE_EQ(scaleOf(700, 300, -1), 1.0 * 9 / 21) << "exactly 7/3";
  EXPECT_DOUBLE_EQ(scaleOf(700.1, 300, -1), 700 / 700.1) << "a little wider";
  EXPECT_DOUBLE_EQ(scaleOf(700, 300), 1.0) << "exactly 7/3 in a bounded box";
  EXPECT_DOUBLE_EQ(scaleOf(700, 100), 1.0);
  EXPECT_DOUBLE_EQ(scaleOf(100, 350, -1), 7.0 * 9 / 21) << "turned upright";
  EXPECT_DOUBLE_EQ(scaleOf(100, 350), 2.0) << "turned upright in a bounded box";
  EXPECT_DOUBLE_EQ(scaleOf(100, 350, -1, 7.0), 7.0) << "the stored scale fits";
  EXPECT_EQ(Keyboard::getKeybdRect({}), QRectF(-0.5, -0.5, 1, 1));
  EXPECT_DOUBLE_EQ(Keyboard::computeLayout(QRectF(-0.5, -0.5, 1, 1), QSizeF(100, -1), none, 1.0).scale, 100.0 * 9 / 21);
  EXPECT_DOUBLE_EQ(Keyboard::computeLayout(QRectF(0, 0, 10, 1), QSizeF(-1, -1), none, 1.0).scale, 1.0);
  // A mark on the bottom at offset 0 pads but draws nothing; the plate sits inside the paddings.
  const auto padded = Keyboard::computeLayout(QRectF(0, 0, 100, 10), QSizeF(148, 100), {{2, 0}, {3, 50}}, 1.0);
  EXPECT_EQ(padded.bottom, 24);
  EXPECT_EQ(padded.left, 24);
  EXPECT_DOUBLE_EQ(padded.scale, 124.0 / 100);
  // A cell of width 0 widens the plan.
  const KeyCells wide = makeKeyCells({cellAt(0, 0, 0), cellAt(1, 100, 0, 0, 10)});
  EXPECT_DOUBLE_EQ(Keyboard::getKeybdRect(wide).right(), 100 + 0.3);
}

// A keyboard turned upright fills the box it is given; asked how tall it would be at a width, it
// answers 9/21 of the height that fitting the width alone would make, so that it does not grow
// far below a page.
TEST_F(KeyboardView, AnUprightPlanFillsItsBoxAndAsksNineTwentyFirstsOfTheHeight) {
  KeyCells cells = row();
  UsbMarks marks;
  rotateAllkeys(cells, marks);
  Keyboard view(cells, nullptr);
  view.resize(400, 420);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.relayout();
  const QRectF plan = Keyboard::getKeybdRect(cells);
  const KeyboardLayout& layout = view.currentLayout();
  ASSERT_LT(plan.width() / plan.height(), 7.0 / 3.0);
  const double fitted = std::min((400.0 - 2 * 8) / plan.width(), (420.0 - 4 - 9) / plan.height());
  EXPECT_NEAR(layout.scale / fitted, 1.0, 0.05);
  EXPECT_NEAR(*view.scale.value(), layout.scale, 1e-9);
  const double widthAlone = (400.0 - 2 * 8) / plan.width();
  EXPECT_NEAR(view.heightForWidth(400), plan.height() * widthAlone * 9 / 21 + 4 + 9, 2);
}

// A plan as wide as the view: the plate and its shadow (offset (2, 3), blur 5, spread 1) stay
// inside the view, and the plate keeps the plan's proportions, centred across.
TEST_F(KeyboardView, ThePlateAndItsShadowStayInsideTheView) {
  for (const QSize size : {QSize(400, 200), QSize(400, 60), QSize(1000, 1000)}) {
    SCOPED_TRACE(size.width() * 10000 + size.height());
    Keyboard view(row(), nullptr, {});
    view.resize(size);
    view.show();
    QCoreApplication::processEvents();
    const QRectF plate = view.currentLayout().plate;
    const QSizeF shown(view.viewport()->size());
    ASSERT_FALSE(plate.isEmpty());
    EXPECT_GE(plate.left() + 2 - 1 - 5, 0.0);
    EXPECT_GE(plate.top() + 3 - 1 - 5, 0.0);
    EXPECT_LE(plate.right() + 2 + 1 + 5, shown.width());
    EXPECT_LE(plate.bottom() + 3 + 1 + 5, shown.height());
    EXPECT_NEAR(plate.center().x(), shown.width() / 2, 0.5);
    const QRectF plan = view.currentLayout().plan;
    EXPECT_NEAR(plate.width() / plate.height(), plan.width() / plan.height(), 1e-9);
  }
}

// A page that draws over its own background.
class DrawingPage : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::green); }
};

void fillWith(QWidget& widget, const QColor& colour) {
  widget.setAutoFillBackground(true);
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, colour);
  widget.setPalette(palette);
}

// Counts the paint events of a widget.
class PaintCount : public QObject {
 public:
  explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
  int count = 0;
};

// A cell of no size (the picker's added keys before they are placed) draws nothing, not even its
// label: the view looks as it does without it.
TEST_F(KeyboardView, ACellOfNoSizeDrawsNothing) {
  QRect plate;  // around the two keys, a little beyond their caps
  const auto shot = [&plate](bool withEmptyCell) {
    std::vector<KeyLayoutPtr> cells{cellAt(0, 10, 10), cellAt(1, 30, 10)};
    if (withEmptyCell) {
      cells.push_back(cellAt(9, 25, 15, 0, 0));  // in the gap between the two keys
      cells.back()->label = "F13";
    }
    auto* view = new Keyboard(makeKeyCells(cells), nullptr);
    std::unique_ptr<QWidget> page(view);
    view->resize(400, 200);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
    QCoreApplication::processEvents();
    const std::vector<KeyCapReport> caps = view->capReports();
    plate = caps.at(0).cap.united(caps.at(1).cap).toAlignedRect().adjusted(-4, -4, 4, 4);
    return view->viewport()->grab().toImage();
  };
  const QImage without = shot(false), with = shot(true);
  ASSERT_EQ(with.size(), without.size());
  int marked = 0;
  for (int y = plate.top(); y <= plate.bottom(); ++y)
    for (int x = plate.left(); x <= plate.right(); ++x) marked += with.pixel(x, y) != without.pixel(x, y);
  EXPECT_EQ(marked, 0);
}

// The view has no background of its own: what lies behind it shows around the plate, and the
// plate (a cached picture) is drawn behind the keys, also after a key alone was repainted. A page
// of one colour the view paints itself, so that a key's repaint paints nothing of the page, in the
// page's colour of the moment and on the page it was moved to; a page that draws more, or a widget
// beneath the view, shows through as it is.
TEST_F(KeyboardView, ThePageShowsAroundThePlate) {
  enum Behind { plainPage, drawingPage, widgetBeneath };
  for (const Behind behind : {plainPage, drawingPage, widgetBeneath}) {
    SCOPED_TRACE(behind);
    std::unique_ptr<QWidget> page = behind == drawingPage ? std::make_unique<DrawingPage>() : std::make_unique<QWidget>();
    fillWith(*page, Qt::red);
    page->resize(400, 200);
    QWidget* under = nullptr;
    if (behind == widgetBeneath) {
      under = new QWidget(page.get());  // made first: stacked beneath the view
      fillWith(*under, Qt::blue);
      under->setGeometry(0, 0, 400, 200);
    }
    auto* view = new Keyboard(row(), nullptr, {}, nullptr, page.get());
    view->resize(400, 200);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    const KeyboardLayout& layout = view->currentLayout();
    const QRectF plate = layout.plate;
    ASSERT_LT(plate.bottom() + 12, 200.0);
    // Between the first two keys (plan x 5 to 15).
    const QPoint gap(int(plate.left() + (10 - layout.plan.left()) * layout.scale), int(plate.center().y()));
    const QRgb plateColour = KeyboardTheme::current().plate().rgb();
    QColor around = behind == plainPage ? Qt::red : behind == drawingPage ? Qt::green : Qt::blue;
    // What the window shows: its backing store, so that a look after a repaint of one key sees
    // that repaint alone.
    auto look = [&](QWidget& window) {
      QCoreApplication::processEvents();
      const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
      EXPECT_EQ(shot.pixel(395, 195), around.rgb());
      EXPECT_EQ(shot.pixel(gap), plateColour);
    };
    look(*page);
    PaintCount behindPaints(under ? under : page.get());
    KeyCellItem* first = view->itemFor(view->keyLayouts()[0]->value()->get());
    KeyCellItem* second = view->itemFor(view->keyLayouts()[1]->value()->get());
    const int firstPainted = first->paintCount();
    const int secondPainted = second->paintCount();
    second->update();
    first->update();
    // The look comes after the keys were repainted, not before.
    ASSERT_TRUE(process_events_until(
        [&] { return first->paintCount() > firstPainted && second->paintCount() > secondPainted; }, 5s));
    look(*page);
    EXPECT_EQ(behindPaints.count == 0, behind == plainPage) << behindPaints.count;
    if (behind != plainPage) continue;
    around = Qt::yellow;
    fillWith(*page, around);
    look(*page);
    QWidget other;
    around = Qt::cyan;
    fillWith(other, around);
    other.resize(400, 200);
    view->setParent(&other);
    view->show();
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    look(other);
  }
}

// A page scrolled so that the view shows in part: a new colour of the page (a theme switch) is
// painted around the plate in the part that shows, as on a page shown whole.
TEST_F(KeyboardView, APageScrolledPastTheViewsTopTakesItsNewColourAroundThePlate) {
  QScrollArea area;
  area.setFrameShape(QFrame::NoFrame);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget;
  fillWith(*page, Qt::red);
  page->resize(400, 300);
  auto* view = new Keyboard(row(), nullptr, {}, nullptr, page);
  view->setGeometry(0, 60, 400, 200);
  area.setWidget(page);
  area.resize(400, 200);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  area.verticalScrollBar()->setValue(80);  // the view's top 20 rows are out of sight
  ASSERT_LT(view->currentLayout().plate.bottom() + 12, 200.0);
  const QPoint corner(395, 60 + 195 - 80);  // the view's bottom right corner, in the window
  auto shown = [&] {
    QCoreApplication::processEvents();
    return QColor(area.screen()->grabWindow(area.winId()).toImage().pixel(corner));
  };
  EXPECT_EQ(shown(), QColor(Qt::red));
  for (const QColor& colour : {QColor(Qt::yellow), QColor(Qt::cyan)}) {
    fillWith(*page, colour);
    EXPECT_EQ(shown(), colour);
  }
}

// A mark that asks its views to repaint it and counts the views that painted it.
class PingMark : public KeyOverlay {
 public:
  void paint(QPainter& painter, const QRectF&, const KeyboardTheme&, const KeyCapColors&) const override {
    ++paints[painter.device()];
  }
  void ping() const { repaint(); }
  mutable std::map<const QPaintDevice*, int> paints;
};

// The cells' overlays are shared between views: a mark's repaint reaches every live view, also
// after the newest one closed.
TEST_F(KeyboardView, AMarksRepaintReachesEveryLiveView) {
  std::vector<KeyLayoutPtr> layouts;
  for (int i = 0; i < 4; ++i) layouts.push_back(cellAt(i, 20.0 * i, 0));
  auto mark = std::make_shared<PingMark>();
  layouts[0]->overlays.push_back(mark);
  const KeyCells cells = makeKeyCells(layouts);
  Keyboard older(cells, nullptr);
  older.resize(400, 200);
  older.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&older));
  auto newer = std::make_unique<Keyboard>(cells, nullptr);
  newer->resize(400, 200);
  newer->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(newer.get()));
  const QPaintDevice* olderView = older.viewport();
  const QPaintDevice* newerView = newer->viewport();
  ASSERT_TRUE(process_events_until([&] { return mark->paints[olderView] > 0 && mark->paints[newerView] > 0; }, 5s));
  const int olderPainted = mark->paints[olderView];
  const int newerPainted = mark->paints[newerView];
  mark->ping();
  EXPECT_TRUE(process_events_until(
      [&] { return mark->paints[olderView] > olderPainted && mark->paints[newerView] > newerPainted; }, 5s))
      << "both views repaint the mark";
  newer.reset();
  const int painted = mark->paints[olderView];
  mark->ping();
  EXPECT_TRUE(process_events_until([&] { return mark->paints[olderView] > painted; }, 5s))
      << "the older view still repaints once the newer one closed";
}

// A live travel bar repaints only the rows it changed: after every move, up or down, the view
// on screen is the picture a view drawn afresh shows. Two bars at both ends of a plan of two rows
// move on their own while two neighbours share a travel; the first key's tag lies over its bar
// and the last key's mark beneath it (marks that the view draws once and keeps). Connector marks,
// drawn before the keys in a whole drawing and not in a bar's repaint, leave the bars as they are.
TEST_F(KeyboardView, ALiveTravelBarLooksAsAFreshDrawing) {
  std::vector<KeyLayoutPtr> layouts;
  for (int i = 0; i < 8; ++i) layouts.push_back(cellAt(i, 20.0 * (i % 4), 20.0 * (i / 4), 16, 16));
  auto shared = std::make_shared<StateData<double>>(0.0);
  auto first = std::make_shared<StateData<double>>(0.0);
  auto last = std::make_shared<StateData<double>>(0.0);
  const auto pressed = std::make_shared<std::map<std::uint8_t, bool>>();
  layouts[7]->overlays.push_back(std::make_shared<AnalogkeyNotCalibratedOverlay>(QStringLiteral("Uncal")));
  const std::pair<int, std::shared_ptr<StateData<double>>> bars[] = {{1, shared}, {2, shared}, {0, first}, {7, last}};
  for (const auto& [key, travel] : bars) {
    auto bar = std::make_shared<TravelBarOverlay>(travel, 4.0, key, pressed);
    bar->follow();
    layouts[static_cast<std::size_t>(key)]->overlays.push_back(bar);
  }
  layouts[0]->overlays.push_back(std::make_shared<AdvKeyOverlay>(QStringLiteral("DKS")));
  const KeyCells cells = makeKeyCells(layouts);
  KeyboardOptions options;
  options.usbPortPositions = {{0, 50}, {2, 30}};
  Keyboard live(cells, nullptr, options);
  live.resize(400, 200);
  live.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&live));
  const auto shot = [](QWidget& w) { return w.screen()->grabWindow(w.winId()).toImage(); };
  // The shared travel, the first key's and the last key's.
  const double moves[][3] = {{2.0, 0.0, 0.0},   {3.37, 1.2, 3.9}, {0.5, 1.25, 0.1}, {4.0, 4.0, 0.1},
                             {4.6, 0.0, 2.72},  {1.013, 3.3, 0.0}, {0.0, 0.0, 0.0}, {2.5, 0.7, 1.9}};
  for (const auto& [mm, firstMm, lastMm] : moves) {
    shared->set(mm);
    first->set(firstMm);
    last->set(lastMm);
    Keyboard fresh(cells, nullptr, options);
    fresh.resize(400, 200);
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    EXPECT_TRUE(process_events_until([&] { return shot(live) == shot(fresh); }, 10s))
        << "travel " << mm << ", first " << firstMm << ", last " << lastMm;
  }
}

// Counts the events of one type that an object receives.
class EventCount : public QObject {
 public:
  EventCount(QObject* watched, QEvent::Type type) : type_(type) { watched->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++count;
    return false;
  }
  int count = 0;

 private:
  QEvent::Type type_;
};

// A press seen beside other live displays (the poll's) shows in the window's one paint pass that
// they asked for, and its cell, with the marks drawn in its new colours, looks as a fresh drawing.
TEST_F(KeyboardView, APressShowsInThePaintPassAlreadyAskedFor) {
  std::vector<KeyLayoutPtr> layouts;
  for (int i = 0; i < 4; ++i) layouts.push_back(cellAt(i, 20.0 * i, 0, 16, 16));
  const auto travel = std::make_shared<StateData<double>>(1.5);
  const auto pressed = std::make_shared<std::map<std::uint8_t, bool>>();
  auto bar = std::make_shared<TravelBarOverlay>(travel, 4.0, 1, pressed);
  bar->follow();
  layouts[1]->overlays.push_back(bar);
  layouts[1]->overlays.push_back(std::make_shared<AdvKeyOverlay>(QStringLiteral("DKS")));
  const KeyCells cells = makeKeyCells(layouts);
  const KeyboardOptions options{.enableDeviceKeyFeedback = true};
  QWidget window;
  window.resize(400, 260);
  auto* view = new Keyboard(cells, nullptr, options, nullptr, &window);
  view->setGeometry(0, 0, 400, 200);
  auto* display = new QWidget(&window);
  display->setGeometry(0, 210, 400, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Everything asked for so far delivered: the scene's hand-overs and the paint passes they ask.
  const auto settle = [] {
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  };
  settle();
  EventCount passes(&window, QEvent::UpdateRequest);
  EventCount viewPaints(view->viewport(), QEvent::Paint);
  EventCount displayPaints(display, QEvent::Paint);
  KeyLayout& key = **cells[1]->value();
  for (const bool down : {true, false}) {
    SCOPED_TRACE(down);
    passes.count = viewPaints.count = displayPaints.count = 0;
    // What one answer of the poll does: a display and the press change at once.
    display->update();
    key.pressed = down;
    cells[1]->notify();
    ASSERT_TRUE(process_events_until([&] { return displayPaints.count > 0 && viewPaints.count > 0; }, 5s));
    settle();
    EXPECT_EQ(passes.count, 1);
    EXPECT_EQ(viewPaints.count, 1);
    Keyboard fresh(cells, nullptr, options);
    fresh.resize(view->size());
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    QCoreApplication::processEvents();
    // The plate and its keys inside its rounded corners (around them each window shows what lies
    // behind its view).
    const QRect keys = view->currentLayout().plate.toAlignedRect().adjusted(4, 4, -4, -4);
    ASSERT_EQ(fresh.currentLayout().plate.toAlignedRect().adjusted(4, 4, -4, -4), keys);
    const auto shot = [&](QWidget& w) { return w.screen()->grabWindow(w.winId()).toImage().copy(keys); };
    EXPECT_EQ(shot(window), shot(fresh));
  }
}

// The overlay's buttons stand in a box of the theme's surface colour, so that their symbols,
// drawn in the theme's text colour, show in either theme.
TEST_F(KeyboardView, OverlayButtonsStandOnTheThemesSurface) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    DragboxOverlay overlay(new QWidget, [](QPointF, QPointF) {}, [] {}, [] {});
    overlay.resize(400, 300);
    overlay.show();
    QCoreApplication::processEvents();
    const QColor surface = KeyboardTheme::current().surface;
    for (const char* name : {"rotate", "flip"}) {
      SCOPED_TRACE(name);
      auto* button = overlay.findChild<QToolButton*>(name);
      ASSERT_NE(button, nullptr);
      const QImage shown = button->grab().toImage();
      const QColor box = shown.pixelColor(3, shown.height() / 2);  // inside the rounded box, beside the symbol
      EXPECT_LE(std::abs(box.red() - surface.red()) + std::abs(box.green() - surface.green()) +
                    std::abs(box.blue() - surface.blue()), 30)
          << box.name().toStdString() << " for " << surface.name().toStdString();
      bool symbol = false;
      for (int y = 0; y < shown.height() && !symbol; ++y)
        for (int x = 0; x < shown.width() && !symbol; ++x) symbol = contrastRatio(shown.pixelColor(x, y), box) >= 3;
      EXPECT_TRUE(symbol) << "the symbol shows on its box";
    }
  }
  applyTheme(Themes::lightMode());
}

// A key held on the device and the selected key never look alike: in the dark theme the selected
// fill is the primary container and the pressed one the primary; in the light theme, where both
// would be the primary, the pressed key takes a deeper shade of it. Colours read from the shown
// view, in both themes; the plate is the secondary container, a hovered key its cap at 0.8.
TEST_F(KeyboardView, APressedKeyAndTheSelectedKeyLookApart) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    const KeyboardTheme theme = KeyboardTheme::current();
    const KeyboardKeyStyle style = KeyboardKeyStyle::fromTheme(theme);
    EXPECT_EQ(style.selectedColor, dark ? theme.primaryContainer : theme.primary);
    EXPECT_EQ(style.pressedColor == theme.primary, dark);
    QColor hover = style.keyColor;
    hover.setAlphaF(0.8);
    EXPECT_EQ(style.hoverColor, hover);
    EXPECT_EQ(theme.plate(), theme.secondaryContainer);

    KeyCells cells = row();
    auto selected = std::make_shared<std::vector<KeyLayoutPtr>>();
    KeyboardOptions options;
    options.enableDeviceKeyFeedback = true;
    Keyboard view(cells, selected, options);
    view.resize(400, 160);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    selected->push_back(*cells[1]->value());
    (*cells[2]->value())->pressed = true;
    (*cells[3]->value())->hovered = true;
    for (const KeyCellPtr& c : cells) c->notify();
    view.relayout();
    QCoreApplication::processEvents();
    const QImage shot = view.grab().toImage();
    const auto fill = [&](int key) {
      const QRectF cap = view.capReports()[std::size_t(key)].cap;
      return shot.pixelColor((cap.topLeft() + QPointF(3, cap.height() / 2)).toPoint());
    };
    const QColor plain = fill(0), chosen = fill(1), pressed = fill(2), hovered = fill(3);
    const auto apart = [](const QColor& a, const QColor& b) {
      return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    EXPECT_GE(apart(chosen, pressed), 60) << chosen.name().toStdString() << " " << pressed.name().toStdString();
    EXPECT_GE(apart(chosen, plain), 60) << chosen.name().toStdString() << " " << plain.name().toStdString() << " " << pressed.name().toStdString() << " " << hovered.name().toStdString();
    EXPECT_GE(apart(pressed, plain), 60);
    EXPECT_GE(apart(hovered, plain), 10) << hovered.name().toStdString() << " " << plain.name().toStdString();
    // Between the first two caps the plate shows.
    const QRectF first = view.capReports()[0].cap, second = view.capReports()[1].cap;
    const QPoint gap(int((first.right() + second.left()) / 2), int(first.center().y()));
    EXPECT_EQ(QColor(shot.pixel(gap)).name().toStdString(), theme.secondaryContainer.name().toStdString());
  }
  applyTheme(Themes::lightMode());
}

// The sync switch of the tab row shows the sync symbol in the primary colour while on, and the
// crossed-out symbol in grey while off (nothing of the primary, nothing red); the captions are 12
// pixels high. Both themes.
TEST_F(KeyboardView, TheSyncSwitchShowsItsStateAndTheCaptionsAre12Pixels) {
  const bool before = fnSyncEnabled;
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    const QColor primary = KeyboardTheme::current().primary;
    for (const bool on : {true, false}) {
      SCOPED_TRACE(on ? "on" : "off");
      fnSyncEnabled = on;
      FnLayers row(3, [](int) {}, nullptr);
      row.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
      EXPECT_EQ(row.tabBar()->fontInfo().pixelSize(), 12);
      auto* sync = row.findChild<QToolButton*>("fnSync");
      ASSERT_NE(sync, nullptr);
      const QImage shown = sync->grab().toImage();
      int accent = 0, grey = 0, red = 0;
      for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
          const QColor c = shown.pixelColor(x, y);
          accent += std::abs(c.red() - primary.red()) + std::abs(c.green() - primary.green()) +
                        std::abs(c.blue() - primary.blue()) < 40;
          grey += c.saturation() < 20 && std::abs(c.value() - 0x9E) < 12;
          red += c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
      EXPECT_EQ(red, 0);
      if (on) EXPECT_GT(accent, 20);
      else EXPECT_GT(grey, 20);
    }
  }
  fnSyncEnabled = before;
  applyTheme(Themes::lightMode());
}

// The tab of the layer shown stands out: its caption carries an indicator as wide as the caption,
// 3:1 against the row at least; the other tabs have none. Both themes.
TEST_F(KeyboardView, TheChosenTabCarriesAnIndicator) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    FnLayers row(4, [](int) {}, nullptr);
    row.setShownLayer(2);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    QTabBar* tabs = row.tabBar();
    const QImage shown = row.grab().toImage();
    const QPoint at = tabs->mapTo(&row, QPoint(0, 0));
    const QRgb background = test::mostCommonColour(shown, QRect(at, tabs->size()));
    for (int i = 0; i < tabs->count(); ++i) {
      SCOPED_TRACE(i);
      const QRect tab = tabs->tabRect(i).translated(at);
      // The widest run of strong pixels in the tab's lowest rows.
      int widest = 0;
      for (int y = tab.bottom() - 4; y <= tab.bottom(); ++y) {
        int run = 0;
        for (int x = tab.left(); x <= tab.right(); ++x) {
          run = contrastRatio(QColor(shown.pixel(x, y)), QColor(background)) >= 3.0 ? run + 1 : 0;
          widest = std::max(widest, run);
        }
      }
      QFont bold = tabs->font();
      bold.setWeight(QFont::DemiBold);
      const int caption = QFontMetrics(bold).horizontalAdvance(tabs->tabText(i));
      if (i == 2) EXPECT_NEAR(widest, caption, 3);
      else EXPECT_EQ(widest, 0);
    }
  }
  applyTheme(Themes::lightMode());
}

TEST_F(KeyboardView, FourTurnsAreIdentity) {
  std::vector<KeyLayoutPtr> layouts;
  for (int k = 0; k < 8; ++k) {
    auto c = cellAt(k, 10.0 * k, 3.0 * k, 4 + k, 9);
    c->keyClass = k;
    layouts.push_back(c);
  }
  const KeyCells cells = makeKeyCells(layouts);
  std::vector<std::tuple<QPointF, QPointF, std::int64_t>> before;
  for (const auto& c : layouts) before.emplace_back(c->pos, c->size, c->keyClass);
  UsbMarks marks{{1, 30}, {0, 10}};
  rotateAllkeys(cells, marks);
  EXPECT_EQ(marks[0], (UsbMark{2, 70}));
  EXPECT_EQ(layouts[1]->keyClass, 3);
  EXPECT_EQ(layouts[7]->keyClass, 7);
  EXPECT_EQ(layouts[1]->pos, QPointF(-3, 10));
  for (int i = 0; i < 3; ++i) rotateAllkeys(cells, marks);
  EXPECT_EQ(marks, (UsbMarks{{1, 30}, {0, 10}}));
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    EXPECT_EQ(std::make_tuple(layouts[i]->pos, layouts[i]->size, layouts[i]->keyClass), before[i]);
  }
}

TEST_F(KeyboardView, DragBoxSelects) {
  const KeyCells cells = row();
  Calls calls;
  Keyboard kb(cells, nullptr, recording(calls, {{0, {0, 1}}}, true));
  kb.resize(400, 200);
  kb.show();
  const auto& l = kb.currentLayout();
  auto global = [&](double planX, double planY) {
    const QPointF plate = l.plate.topLeft() + QPointF((planX - l.plan.left()) * l.scale, (planY - l.plan.top()) * l.scale);
    return QPointF(kb.viewport()->mapToGlobal(kb.mapFromScene(plate)));
  };
  // Over cells 1 and 2 (right to left): both selected, though the limit's max is 1.
  kb.dragBox.set(DragBox{global(50, 15), global(10, -10)});
  EXPECT_EQ(calls.selected.back(), (std::vector<std::int64_t>{1, 2}));
  // An empty rectangle hits nothing.
  const std::size_t announced = calls.selected.size();
  kb.dragBox.set(DragBox{global(10, 0), global(10, 0)});
  EXPECT_EQ(calls.selected.size(), announced);
}

class KeyboardOnDevice : public KeyboardView {
 protected:
  void SetUp() override {
    KeyboardView::SetUp();
    sim = std::make_unique<test::SimKeyboard>("KEYS-VIEW-1");
    context = std::make_unique<DeviceContextOf>(sim->device());
    context->fnLayerCount = 4;
  }
  void TearDown() override {
    fnSyncEnabled = false;
    context.reset();
    sim.reset();
    KeyboardView::TearDown();
  }
  std::unique_ptr<test::SimKeyboard> sim;
  std::unique_ptr<DeviceContextOf> context;
};

TEST_F(KeyboardOnDevice, APressLightsOnlyThatCell) {
  const auto keys = test::await(sim->device().getKeyInfos());
  const KeyCells cells = makeKeyCells(KeyLayoutsBuilder::fromKeyInfos(keys));
  ASSERT_EQ(cells.size(), 104u);
  Keyboard kb(cells, nullptr, KeyboardOptions{.enableDeviceKeyFeedback = true}, context.get());
  kb.resize(900, 360);
  kb.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&kb));
  QCoreApplication::processEvents();
  std::vector<int> before;
  for (const auto& c : cells) before.push_back(kb.itemFor(c->value()->get())->redrawRequests());
  const int paintedBefore = kb.itemFor(cells[5]->value()->get())->paintCount();
  sim->keyboard->press(5);
  const KeyLayout& five = **cells[5]->value();
  ASSERT_TRUE(process_events_until([&] { return five.pressed; }, 5s));
  ASSERT_TRUE(process_events_until([&] { return kb.itemFor(&five)->paintCount() > paintedBefore; }, 5s));
  EXPECT_EQ(kb.itemFor(&five)->redrawRequests(), before[5] + 1);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i != 5) EXPECT_EQ(kb.itemFor(cells[i]->value()->get())->redrawRequests(), before[i]) << i;
  }
  sim->keyboard->release(5);
  EXPECT_TRUE(process_events_until([&] { return !five.pressed; }, 5s));

  // The device is read only while the view is shown; shown again, it catches up at once.
  auto* feedback = kb.findChild<QTimer*>("keyFeedback");
  ASSERT_NE(feedback, nullptr);
  EXPECT_TRUE(feedback->isActive());
  kb.hide();
  EXPECT_FALSE(feedback->isActive());
  sim->keyboard->press(5);
  kb.show();
  EXPECT_TRUE(feedback->isActive());
  EXPECT_TRUE(process_events_until([&] { return five.pressed; }, 5s));
  sim->keyboard->release(5);
}

// The states of a cap a user must tell apart (idle, hovered, held on the device, selected, not to be
// picked, advanced key, selected advanced key) differ pairwise by more than 40 in a colour channel,
// or by a mark: a ring inside the edge, hatching, a tag. In both themes, in the view's pixels; the
// advanced keys styled as the pages style them.
TEST_F(KeyboardOnDevice, EveryStateOfACapLooksApart) {
  const auto keys = test::await(sim->device().getKeyInfos());
  const auto records = test::await(sim->device().getAdvancedKeys());
  ASSERT_GE(records.size(), 2u);
  // A S D F G of the home row, then J (the device's mod-tap key) and K.
  const int q = 59, w = 60, e = 61, r = 62, t = 63, j = quvo::hidsim::KeyboardModel::kModTapKey, k = j + 1;
  const char* names[] = {"idle", "hovered", "pressed", "selected", "not to be picked", "advanced", "selected advanced"};
  const int key[] = {q, w, e, r, t, j, k};
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    const KeyCells cells = makeKeyCells(KeyLayoutsBuilder::fromKeyInfos(keys));
    const std::vector<AdvancedKeyInfoPtr> advanced{std::make_shared<ModTap>(records[0], 0, j, 0),
                                                   std::make_shared<ModTap>(records[1], 1, k, 0)};
    KeyboardUtility::setKeyStyles(std::nullopt, advanced, 0, cells, textsOf(nullptr), {}, KeyboardTheme::current());
    auto cell = [&](int i) { return *cells[std::size_t(i)]->value(); };
    cell(t)->selectable = false;
    Keyboard view(cells, nullptr,
                  KeyboardOptions{.enableDeviceKeyFeedback = true, .selectionLimit = {{0, {0, 104}}}}, context.get());
    view.resize(1000, 360);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.clickCell(cell(r));
    view.clickCell(cell(k));
    sim->keyboard->press(e);
    ASSERT_TRUE(process_events_until([&] { return cell(e)->pressed; }, 5s));
    const auto caps = view.capReports();
    const QPoint over = caps[std::size_t(w)].cap.center().toPoint();
    QMouseEvent move(QEvent::MouseMove, QPointF(over), QPointF(view.viewport()->mapToGlobal(over)), Qt::NoButton,
                     Qt::NoButton, {});
    QApplication::sendEvent(view.viewport(), &move);
    ASSERT_TRUE(process_events_until([&] { return cell(w)->hovered; }, 5s));
    QCoreApplication::processEvents();
    const QImage shot = view.grab().toImage();
    std::vector<test::CapLook> looks;
    for (int i : key) looks.push_back(test::capLook(shot, view.capReports()[std::size_t(i)]));
    for (std::size_t a = 0; a < looks.size(); ++a) {
      for (std::size_t b = a + 1; b < looks.size(); ++b) {
        const test::CapLook &x = looks[a], &y = looks[b];
        EXPECT_TRUE(test::farApart(x.fill, y.fill) || test::farApart(x.rim, y.rim) || x.hatched != y.hatched || x.marked != y.marked)
            << names[a] << " " << x.fill.name().toStdString() << "/" << x.rim.name().toStdString() << " and " << names[b]
            << " " << y.fill.name().toStdString() << "/" << y.rim.name().toStdString();
      }
    }
    sim->keyboard->release(e);
  }
  applyTheme(Themes::lightMode());
}

TEST_F(KeyboardOnDevice, FnTabsFollowTheDeviceAndSetIt) {
  std::vector<int> changes;
  fnSyncEnabled = true;
  FnLayers tabs(4, [&](int layer) { changes.push_back(layer); }, context.get());
  EXPECT_TRUE(tabs.following());
  EXPECT_EQ(tabs.tabBar()->count(), 4);
  EXPECT_EQ(tabs.tabBar()->tabText(3), "Fn 3");
  EXPECT_EQ(tabs.tabBar()->focusPolicy(), Qt::NoFocus);
  sim->fw->broadcast({0x03, 2});
  ASSERT_TRUE(process_events_until([&] { return tabs.currentLayer() == 2; }, 5s));
  EXPECT_EQ(changes, std::vector<int>{2});
  EXPECT_EQ(tabs.tabBar()->currentIndex(), 2);

  // A tab click with sync on writes the layer into DeviceInfo byte 9; the device's announcement
  // then moves the row.
  tabs.onFnLayerChanged(1);
  EXPECT_EQ(changes, (std::vector<int>{2, 1}));
  ASSERT_TRUE(process_events_until([&] {
    const auto info = sim->fw->record(0x00, 0);
    return info && info->size() > 9 && (*info)[9] == 1;
  }, 5s));
  ASSERT_TRUE(process_events_until([&] { return tabs.currentLayer() == 1; }, 5s));
  EXPECT_EQ(changes, (std::vector<int>{2, 1, 1}));
  // Clicking the active layer's tab calls back once.
  tabs.onFnLayerChanged(1);
  QTest::qWait(250);  // two follow ticks: neither may call back again
  EXPECT_EQ(changes, (std::vector<int>{2, 1, 1, 1}));

  tabs.setFnSync(false);
  EXPECT_FALSE(tabs.following());
  tabs.onFnLayerChanged(3);
  EXPECT_EQ(tabs.currentLayer(), 3);
  FnLayers single(1, {}, context.get());
  EXPECT_EQ(single.tabBar()->count(), 1);
  EXPECT_EQ(single.tabBar()->tabText(0), "Fn 0");
}

TEST(HeldKeys, FlagsAndTypingBesideAView) {
  test::ensureApplication();
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* edit = new QLineEdit(&window);
  auto* button = new QPushButton("b", &window);
  layout->addWidget(edit);
  layout->addWidget(button);
  layout->addWidget(new Keyboard(row(), nullptr, {}, nullptr, &window));
  window.show();
  ASSERT_TRUE(HeldKeyFilter::installed());
  window.activateWindow();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Space);
  QTest::keyClick(edit, Qt::Key_Shift);
  QTest::keyClicks(edit, "A");
  EXPECT_EQ(edit->text(), " A");

  const struct {
    QEvent::Type type;
    int key;
    quint32 scan;
    bool autoRepeat;
    bool* flag;
    bool expected;
  } events[] = {
      {QEvent::KeyPress, Qt::Key_Control, 0, false, &ctrlKeyHeld, true},     // no scan code: the left key
      {QEvent::KeyPress, Qt::Key_Control, 37, true, &ctrlKeyHeld, true},     // a repeat changes nothing
      {QEvent::KeyRelease, Qt::Key_Control, 105, false, &ctrlKeyHeld, true}, // right Ctrl (X) is not tracked
      {QEvent::KeyRelease, Qt::Key_Control, 29, false, &ctrlKeyHeld, false}, // left Ctrl (evdev)
      {QEvent::KeyPress, Qt::Key_Shift, 54, false, &shiftKeyHeld, false},    // right Shift (evdev)
      {QEvent::KeyPress, Qt::Key_Alt, 64, false, &altKeyHeld, true},         // left Alt (X)
      {QEvent::KeyPress, Qt::Key_Space, 65, false, &spaceKeyHeld, true},
  };
  for (const auto& e : events) {
    QKeyEvent event(e.type, e.key, Qt::NoModifier, e.scan, 0, 0, QString(), e.autoRepeat);
    HeldKeyFilter::handle(event);
    EXPECT_EQ(*e.flag, e.expected) << e.key << " " << e.scan;
  }
  // Without a text field in focus the view's keys go no further.
  QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, 65, 0, 0);
  EXPECT_TRUE(HeldKeyFilter::handle(space, button));
  EXPECT_FALSE(HeldKeyFilter::handle(space, edit));
  altKeyHeld = false;
}

}  // namespace
