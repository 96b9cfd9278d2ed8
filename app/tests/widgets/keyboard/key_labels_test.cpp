// The key caps of the demo keyboard as the user sees them: the real window at 1200 x 800 and
// 1024 x 700 in both themes, the keyboard connected from its card, and the key, light,
// advanced-key and gamepad pages opened from the side menu. In the window's grabbed pixels every
// cap's label is whole and reads 3:1 on its cap, every cap reads 3:1 on the plate, and no mark lies
// over a label. Also the rules the painter places labels and marks by, and a theme switch of a
// view already drawn.
#include <QFontMetricsF>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "app_settings.h"
#include "hidsim_control.h"
#include "shell/root_window.h"
#include "support/contrast_probe.h"
#include "support/demo_app.h"
#include "themes_apply.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/keys/key_overlays.h"
#include "widgets/configuration/advanced_key/advanced_key_model.h"
#include "widgets/configuration/advanced_key/advanced_key_page.h"
#include "widgets/configuration/key/key_config_page.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/side_menu.h"
#include "widgets/keyboard/key_label_fit.h"
#include "widgets/keyboard/keyboard.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/welcome_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

using quvo::app::test::inkContrast;
using quvo::app::test::mostCommonColour;

class DemoKeyLabels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    settings_ = new QTemporaryDir();
    ASSERT_NO_FATAL_FAILURE(quvo::app::testing::startDemoApplication(settings_->filePath("settings.ini"), ids_));
  }
  static void TearDownTestSuite() {
    DeviceConfiguration::currentDevice.reset();
    for (auto id : ids_) hidsim::unplug(id);
    process_events_until([] { return DeviceList::devices().value()->empty(); }, 10s);
    for (auto id : ids_) hidsim::remove_device(id);
    delete settings_;
  }

  static DeviceCard* keyboardCard(QWidget& window) {
    for (DeviceCard* card : window.findChildren<DeviceCard*>()) {
      if (!card->isLoading() && card->device().getProductName() == QStringLiteral("Quvo K75 Keyboard")) return card;
    }
    return nullptr;
  }

  // Shows `window` at `size`, opens the keyboard's device pages and waits for their side menu.
  static void openKeyboard(QuvoDriverApp& window, QSize size, DeviceConfiguration*& host) {
    window.resize(size);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    DeviceCard* card = nullptr;
    ASSERT_TRUE(process_events_until([&] { return (card = keyboardCard(window)) != nullptr; }, 20s));
    QTest::mouseClick(card->findChild<QPushButton*>("mainButton"), Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] {
      host = window.findChild<DeviceConfiguration*>();
      return host != nullptr && host->loaded() && host->sideMenu() != nullptr;
    }, 20s));
  }

  // The keyboard view of `page` once every cell is placed for the view's size, and drawn as the
  // same caps twice in a row (the page has stopped building).
  static Keyboard* settledKeyboard(QWidget* page) {
    Keyboard* found = nullptr;
    QString before;
    const bool ready = process_events_until([&] {
      found = page ? page->findChild<Keyboard*>() : nullptr;
      if (found == nullptr || !found->isVisible() || found->currentLayout().plate.isEmpty()) return false;
      if (found->currentLayout().plate != found->layoutFor(QSizeF(found->viewport()->size())).plate) {
        return false;
      }
      QString now;
      for (const KeyCapReport& r : found->capReports()) {
        now += QString("%1,%2,%3;").arg(r.cap.x()).arg(r.cap.width()).arg(r.lines.join('|'));
      }
      const bool same = now == before;
      before = now;
      if (!same) QTest::qWait(50);
      return same;
    }, 15s);
    return ready ? found : nullptr;
  }

  static inline QTemporaryDir* settings_ = nullptr;
  static inline std::vector<std::uint64_t> ids_;
};

// ---- Pixels ------------------------------------------------------------------------------------------



// The plate's own colour: what its margin around the cells shows most.
QRgb plateColour(const QImage& image, const QRect& plate) {
  std::map<QRgb, int> count;
  for (int inset = 2; inset <= 4; ++inset) {
    const QRect band = plate.adjusted(inset, inset, -inset, -inset);
    for (int x = band.left(); x <= band.right(); ++x) {
      ++count[image.pixel(x, band.top()) | 0xFF000000u];
      ++count[image.pixel(x, band.bottom()) | 0xFF000000u];
    }
  }
  return std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

QString withoutBlanks(QString s) { return s.remove(QRegularExpression("\\s")); }


struct PageCase {
  ConfigPage page;
  const char* name;
};

// Scrolls the page until the upper half of the keyboard's plate is in view, as far as it goes.
// False when the page has replaced its view meanwhile: a page builds its keyboard anew when a late
// answer of the device arrives (its key layout, a profile switch), and the old view is deleted.
bool scrolledIntoView(const QPointer<Keyboard>& keyboard) {
  process_events_until([&] {
    if (!keyboard) return true;
    // (ensureWidgetVisible goes by the view's input cursor, which a keyboard view has not.)
    for (QWidget* w = keyboard->parentWidget(); w != nullptr; w = w->parentWidget()) {
      auto* scroll = qobject_cast<QScrollArea*>(w);
      if (scroll && scroll->widget()) scroll->verticalScrollBar()->setValue(keyboard->mapTo(scroll->widget(), QPoint()).y());
    }
    QCoreApplication::processEvents();
    if (!keyboard) return true;
    return keyboard->viewport()->visibleRegion().boundingRect().contains(
        keyboard->currentLayout().plate.adjusted(0, 0, 0, -keyboard->currentLayout().plate.height() / 2).toRect());
  }, 5s);
  return !keyboard.isNull();
}

// Every cap of the view in the window's pixels: label whole (where it can be at all), label 3:1
// on the cap, cap 3:1 on the plate, no mark over the label. Answers the number of labelled caps
// and of labels that no cap of that size could hold whole. Processes no events: the view stays.
std::pair<int, int> checkCaps(QWidget& window, Keyboard& keyboard, const std::string& where) {
  const QImage image = window.grab().toImage();
  const auto toWindow = [&](const QRectF& r) {
    return QRect(keyboard.viewport()->mapTo(&window, r.topLeft().toPoint()), r.size().toSize());
  };
  const QRect shown(keyboard.viewport()->mapTo(&window, keyboard.viewport()->visibleRegion().boundingRect().topLeft()),
                    keyboard.viewport()->visibleRegion().boundingRect().size());
  const QRect plateRect = toWindow(keyboard.currentLayout().plate);
  EXPECT_TRUE(shown.contains(plateRect.adjusted(0, 0, 0, -plateRect.height() / 2)))
      << where << ": the plate is out of view " << plateRect.y() << "+" << plateRect.height() << " shown " << shown.y() << "+"
      << shown.height();
  const QRgb plate = plateColour(image, plateRect.intersected(shown));
  int labelled = 0, tooLong = 0;
  for (const KeyCapReport& r : keyboard.capReports()) {
    const QString what = QString::fromStdString(where) + " key " + QString::number(r.cell->value) + " \"" +
                         r.cell->label + "\" drawn \"" + r.lines.join('|') + "\"";
    const QRect cap = toWindow(r.cap);
    if (cap.width() < 6 || cap.height() < 6 || !shown.contains(cap)) continue;
    const QRgb background = mostCommonColour(image, cap.adjusted(2, 2, -2, -2));
    EXPECT_GE(contrastRatio(QColor(background), QColor(plate)), 3.0)
        << what.toStdString() << ": cap " << QColor(background).name().toStdString() << " on plate "
        << QColor(plate).name().toStdString();
    for (const QRectF& mark : r.marks) {
      EXPECT_FALSE(mark.intersects(r.label)) << what.toStdString() << ": a mark lies over the label";
      EXPECT_TRUE(r.cap.adjusted(-0.5, -0.5, 0.5, 0.5).contains(mark)) << what.toStdString() << ": a mark leaves the cap";
    }
    // A mark shows its whole text: "Uncalibrated" narrows on a one-unit cap rather than lose its end.
    for (const KeyOverlayPtr& o : r.cell->overlays) {
      const auto* mark = dynamic_cast<const TextMark*>(o.get());
      if (mark && mark->place() != MarkPlace::cover) {
        EXPECT_TRUE(r.markTexts.contains(mark->text()))
            << what.toStdString() << ": a mark reads \"" << r.markTexts.join('|').toStdString() << "\"";
      }
    }
    if (withoutBlanks(r.cell->label).isEmpty()) continue;
    ++labelled;
    const bool whole = !r.elided && !r.dropped && withoutBlanks(r.lines.join("")) == withoutBlanks(r.cell->label);
    if (!whole && !quvo::app::test::keyLabelCouldBeWhole(r.cell->label, keyLabelArea(r.cap.size()).size())) {
      ++tooLong;
    } else {
      EXPECT_TRUE(whole) << what.toStdString() << " in " << r.cap.width() << " x " << r.cap.height();
    }
    const double ink = inkContrast(image, toWindow(r.label), background);
    EXPECT_GE(ink, 3.0) << what.toStdString() << ": label on cap " << QColor(background).name().toStdString();
  }
  return {labelled, tooLong};
}

TEST_F(DemoKeyLabels, EveryCapReadsWholeOnItsCapAndPlateAndNoMarkHidesALabel) {
  const PageCase pages[] = {{ConfigPage::keyConfig, "key page"},
                            {ConfigPage::lightConfig, "light page"},
                            {ConfigPage::advancedKey, "advanced-key page"},
                            {ConfigPage::gamepadConfig, "gamepad page"},
                            {ConfigPage::analogkeyConfig, "analog key page"},
                            {ConfigPage::deviceTesting, "testing page"}};
  struct Case {
    QSize size;
    bool dark;
  };
  for (const Case c : {Case{QSize(1200, 800), false}, Case{QSize(1024, 700), true}, Case{QSize(1200, 800), true},
                       Case{QSize(1024, 700), false}}) {
    const std::string where = std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) +
                              (c.dark ? " dark" : " light");
    AppSettings::darkMode = c.dark ? 2 : 1;
    QuvoDriverApp window(makeRootPage);
    DeviceConfiguration* host = nullptr;
    ASSERT_NO_FATAL_FAILURE(openKeyboard(window, c.size, host)) << where;
    for (const PageCase& p : pages) {
      const std::string at = where + " " + p.name;
      QToolButton* entry = host->sideMenu()->entry(p.page);
      ASSERT_NE(entry, nullptr) << at;
      QTest::mouseClick(entry, Qt::LeftButton);
      ASSERT_TRUE(process_events_until([&] { return host->pageWidget() && host->selectedPage() == p.page; }, 10s));
      // The view checked is the one shown once the page has settled and the keyboard is scrolled
      // into view; the page may replace it until then.
      QPointer<Keyboard> keyboard;
      ASSERT_TRUE(process_events_until([&] {
        keyboard = settledKeyboard(host->pageWidget());
        return keyboard && scrolledIntoView(keyboard);
      }, 40s)) << at;
      const auto [labelled, tooLong] = checkCaps(window, *keyboard, at);
      // Every key of the keyboard names its binding; the gamepad page names the bound keys only.
      EXPECT_GE(labelled, p.page == ConfigPage::gamepadConfig ? 3 : 100) << at;
      // Only the lighting modes' long names, and on the testing page's smallest caps the advanced
      // keys' "Advanced Key", can be wider than a one-unit cap at the floor size.
      if (p.page != ConfigPage::lightConfig && (p.page != ConfigPage::deviceTesting || c.size.width() > 1024))
        EXPECT_EQ(tooLong, 0) << at;
      EXPECT_LE(tooLong, labelled / 2) << at;
    }
    EXPECT_EQ(window.size(), c.size);
  }
  AppSettings::darkMode = 1;
}

bool upright(const Keyboard& keyboard) {
  const QRectF plan = Keyboard::getKeybdRect(keyboard.keyLayouts());
  return plan.height() > plan.width();
}

// After a quarter turn the key and advanced-key pages draw the upright keyboard with every label
// whole, as tall as the page shows at least (the page scrolls the rest), and their panels stand in
// sight, beside it: at 1200 x 800 and 1024 x 700, the rotate button clicked in the window.
TEST_F(DemoKeyLabels, ATurnedKeyboardReadsWholeWithItsPanelsInSight) {
  const PageCase pages[] = {{ConfigPage::keyConfig, "key page"}, {ConfigPage::advancedKey, "advanced-key page"}};
  for (const QSize size : {QSize(1200, 800), QSize(1024, 700)}) {
    QuvoDriverApp window(makeRootPage);
    DeviceConfiguration* host = nullptr;
    ASSERT_NO_FATAL_FAILURE(openKeyboard(window, size, host));
    for (const PageCase& p : pages) {
      const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height()) + " " + p.name;
      QTest::mouseClick(host->sideMenu()->entry(p.page), Qt::LeftButton);
      ASSERT_TRUE(process_events_until([&] { return host->pageWidget() && host->selectedPage() == p.page; }, 10s));
      QPointer<Keyboard> before;
      ASSERT_TRUE(process_events_until([&] { return (before = settledKeyboard(host->pageWidget())) != nullptr; }, 40s));
      // Upright after the turn (the first page turned it for the second).
      if (!upright(*before)) {
        QToolButton* rotate = nullptr;
        for (QToolButton* b : host->pageWidget()->findChildren<QToolButton*>("rotate"))
          if (b->isVisible()) rotate = b;
        ASSERT_NE(rotate, nullptr) << at;
        QTest::mouseClick(rotate, Qt::LeftButton);
      }
      QPointer<Keyboard> keyboard;
      ASSERT_TRUE(process_events_until([&] {
        keyboard = settledKeyboard(host->pageWidget());
        return keyboard && upright(*keyboard);
      }, 40s)) << at;
      for (const KeyCapReport& r : keyboard->capReports()) {
        if (withoutBlanks(r.cell->label).isEmpty()) continue;
        const bool whole = !r.elided && !r.dropped && withoutBlanks(r.lines.join("")) == withoutBlanks(r.cell->label);
        EXPECT_TRUE(whole || !quvo::app::test::keyLabelCouldBeWhole(r.cell->label, keyLabelArea(r.cap.size()).size()))
            << at << " key " << r.cell->value << " \"" << r.cell->label.toStdString() << "\" drawn \""
            << r.lines.join('|').toStdString() << "\" in " << r.cap.width() << " x " << r.cap.height();
      }
      // The page's scrolling area: the keyboard reaches its bottom (no empty room below a small
      // plan), and the panels begin in it.
      QAbstractScrollArea* page = nullptr;
      for (QWidget* w = keyboard->parentWidget(); w != nullptr && page == nullptr; w = w->parentWidget())
        page = qobject_cast<QAbstractScrollArea*>(w);
      ASSERT_NE(page, nullptr) << at;
      QWidget* port = page->viewport();
      const QRect plate(keyboard->viewport()->mapTo(port, keyboard->currentLayout().plate.topLeft().toPoint()),
                        keyboard->currentLayout().plate.size().toSize());
      EXPECT_GE(plate.bottom(), port->height() - 24) << at << ": the plate ends at " << plate.bottom() << " of "
                                                     << port->height();
      std::vector<QWidget*> panels;
      if (auto* keys = qobject_cast<KeyConfig*>(host->pageWidget())) panels = {keys->findChild<QWidget*>("KeyArgumentPanel")};
      if (auto* adv = qobject_cast<advanced_key::AdvancedKey*>(host->pageWidget())) panels = {adv->mainPanel(), adv->sidePanel()};
      for (QWidget* panel : panels) {
        ASSERT_NE(panel, nullptr) << at;
        const QRect shown(panel->mapTo(port, QPoint(0, 0)), panel->size());
        EXPECT_LT(shown.top() + 40, port->height()) << at << ": " << panel->objectName().toStdString() << " at "
                                                    << shown.top() << " of " << port->height();
        EXPECT_GE(shown.left(), plate.right()) << at << ": " << panel->objectName().toStdString() << " beside it";
      }
    }
  }
}

// ---- Fitting and placing -------------------------------------------------------------------------------

struct FitCase {
  const char* label;
  QSizeF cell;
  QStringList lines;  // as drawn; empty: only "fits and is not empty"
  bool elided;
};

TEST_F(DemoKeyLabels, LabelsShrinkThenBreakThenElideButNeverVanish) {
  const std::vector<FitCase> cases{
      {"CapsLock", {120, 40}, {"CapsLock"}, false},
      {"CapsLock", {34, 40}, {"Caps", "Lock"}, false},       // two lines keep a larger font than one
      {"Right Alt", {30, 40}, {"Right", "Alt"}, false},
      {"Static\nColor Table 1\n", {200, 60}, {"Static", "Color Table 1"}, false},  // no blank third line
      {"Static\nStatic Color", {36, 36}, {"Static", "Static", "Color"}, false},  // a line of its own breaks too
      {"Backspace", {21, 21}, {}, true},
      {"A\nB\nC\nD\nE", {40, 20}, {}, true},               // lines without room are left out
      {"\U0001F600x", {6, 12}, {}, true},                   // a cut keeps a whole character
  };
  for (const FitCase& c : cases) {
    const QString label = QString::fromUtf8(c.label);
    const KeyLabelFit fit = fitKeyLabel(label, c.cell, false);
    const QSizeF extent = keyLabelExtent(fit);
    const QRectF area = keyLabelArea(c.cell);
    EXPECT_EQ(fit.elided, c.elided) << c.label;
    if (!c.lines.isEmpty()) EXPECT_EQ(fit.lines, c.lines) << c.label;
    ASSERT_FALSE(fit.lines.isEmpty()) << c.label;
    for (const QString& line : fit.lines) EXPECT_FALSE(line.isEmpty()) << c.label;
    EXPECT_FALSE(fit.lines.front().front().isLowSurrogate()) << c.label;
    if (QString(fit.lines.front()).size() == 1) EXPECT_FALSE(fit.lines.front().front().isHighSurrogate()) << c.label;
    if (c.cell.width() >= 20) {  // a cell too small for one glyph still shows that glyph
      EXPECT_LE(extent.width(), area.width() + 1e-6) << c.label;
      EXPECT_LE(extent.height(), area.height() + 1e-6) << c.label;
    }
    EXPECT_GE(fit.font.pixelSize(), kKeyLabelFloorPixels) << c.label;
    EXPECT_LE(fit.font.pixelSize(), kKeyLabelPixels) << c.label;
  }
}

// Marks take room of their own: the label goes beside or below them, whole, and inside the cell.
TEST_F(DemoKeyLabels, MarksAndLabelsShareACellWithoutCovering) {
  const auto tag = std::make_shared<AdvKeyOverlay>("SOCD");
  const auto uncalibrated = std::make_shared<AnalogkeyNotCalibratedOverlay>("Uncalibrated");
  const auto hovered = std::make_shared<SelectMarkOverlay>(false);
  struct Case {
    const char* label;
    std::vector<KeyOverlayPtr> marks;
    QSizeF cell;
  };
  const std::vector<Case> cases{
      {"A", {tag}, {33, 33}},
      {"!\n1", {tag}, {33, 33}},
      {"F9", {uncalibrated}, {33, 33}},
      {"J", {tag, uncalibrated}, {40, 40}},
      {"!\n1", {hovered}, {33, 33}},
      {"Right\nControl", {hovered}, {42, 33}},
      {"", {hovered}, {33, 33}},
  };
  for (const Case& c : cases) {
    const KeyCapLayout placed = layoutKeyCap(c.label, c.marks, c.cell, false);
    const std::string what = std::string(c.label) + " with " + std::to_string(c.marks.size()) + " marks";
    const QRectF cell(QPointF(0, 0), c.cell);
    ASSERT_EQ(placed.marks.size(), c.marks.size()) << what;
    EXPECT_FALSE(placed.fit.elided) << what << " drawn " << placed.fit.lines.join('|').toStdString();
    EXPECT_EQ(withoutBlanks(placed.fit.lines.join("")), withoutBlanks(c.label)) << what;
    if (*c.label) EXPECT_TRUE(cell.contains(placed.labelRect)) << what;
    for (const QRectF& mark : placed.marks) {
      EXPECT_FALSE(mark.isEmpty()) << what;
      EXPECT_TRUE(cell.contains(mark)) << what;
      if (*c.label) EXPECT_FALSE(mark.intersects(placed.labelRect)) << what;
    }
  }
}

// ---- A theme switch -------------------------------------------------------------------------------------

// A plan of plain, selected, greyed and advanced caps with their marks, styled from the theme in
// force as the pages style them.
KeyCells themedPlan(std::shared_ptr<std::vector<KeyLayoutPtr>>& selected) {
  std::vector<KeyLayoutPtr> cells;
  const KeyboardTheme theme = KeyboardTheme::current();
  const KeyboardKeyStyle advanced = KeyboardKeyStyle::themed(theme, [](const KeyboardTheme& t) {
    return KeyboardKeyStyle::fromTheme(t).copyWith(std::nullopt, t.secondary, QColor::fromHsvF(0.6, 1.0, 0.8));
  });
  for (int i = 0; i < 6; ++i) {
    auto c = std::make_shared<KeyLayout>();
    c->value = i;
    c->pos = QPointF(200.0 * i, 0);
    c->size = QPointF(180, 180);
    c->angle = 24;
    c->label = QStringList{"!\n1", "A", "F9", "Down", "J", "Space"}[i];
    c->style = KeyboardKeyStyle::fromTheme(theme);
    cells.push_back(c);
  }
  cells[2]->overlays.push_back(std::make_shared<AnalogkeyNotCalibratedOverlay>("Uncalibrated"));
  cells[3]->selectable = false;
  cells[4]->style = advanced;
  cells[4]->overlays.push_back(std::make_shared<AdvKeyOverlay>("MT"));
  selected = std::make_shared<std::vector<KeyLayoutPtr>>(std::vector<KeyLayoutPtr>{cells[1]});
  return makeKeyCells(cells);
}

// What the view draws: the plate and what stands on it, short of the plate's rounded, smoothed
// edge (there and around it the page shows through, in whatever colours the page has).
QImage drawn(Keyboard& view) {
  return view.grab().toImage().copy(view.currentLayout().plate.toAlignedRect().adjusted(4, 4, -4, -4));
}

// The plan of themedPlan, styled from the theme in force when it is made, in a view of its own.
struct ThemedView {
  std::shared_ptr<std::vector<KeyLayoutPtr>> chosen;
  KeyCells cells = themedPlan(chosen);
  Keyboard view{cells, chosen, KeyboardOptions{.selectionLimit = {{0, {0, 6}}}}};
  ThemedView() {
    view.resize(620, 140);
    view.show();
  }
};

TEST_F(DemoKeyLabels, AViewSwitchedToTheDarkThemeDrawsAsOneBuiltInIt) {
  QuvoDriverApp::setThemeMode(1);
  ThemedView built;
  Keyboard& switched = built.view;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&switched));
  const QImage light = drawn(switched);
  QuvoDriverApp::setThemeMode(2);
  ThemedView builtDark;
  Keyboard& fresh = builtDark.view;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
  EXPECT_NE(drawn(fresh), light);
  EXPECT_TRUE(process_events_until([&] { return drawn(switched) == drawn(fresh); }, 5s))
      << "the plate and the caps keep the light theme's colours";
  QuvoDriverApp::setThemeMode(1);
  EXPECT_TRUE(process_events_until([&] { return drawn(switched) == light; }, 5s));
}

}  // namespace
