// The advanced-key page against the simulated keyboard: new bindings of each kind land on the device
// as the link, then the slot; Done writes the slot once, Delete gives the key its binding back;
// slot choice skips linked slots and reuses freed ones last; a tab click keeps its layer.
#include <functional>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QGraphicsItem>
#include <QTest>
#include <QPointer>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include "widgets/keyboard/fn_layers.h"

#include "advanced_input_model.h"
#include "keyboard_model.h"
#include "support/cap_look.h"
#include "support/sim_device.h"
#include "themes_apply.h"
#include "widgets/configuration/advanced_key/advanced_key_page.h"
#include "widgets/configuration/advanced_key/advanced_key_panels.h"
#include "widgets/configuration/advanced_key/dks_editor.h"
#include "widgets/configuration/advanced_key/socd_editor.h"
#include "widgets/configuration/advanced_key/tap_key_editor.h"
#include "widgets/common/key_options.h"
#include "widgets/keyboard/key_label_fit.h"
#include "widgets/keyboard/keyboard_key.h"
#include "widgets/keyboard/texts_of.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

constexpr int kA = 59;  // the A key of the generated plan
constexpr std::size_t kLayerAt = 16;

struct Writes {
  std::vector<std::pair<int, int>> items;  // (command, index) of every write
};

class AdvancedKeyPage : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureLibrary(); }

  void plug(hidsim::AdvancedInputOptions options) {
    sim = std::make_unique<test::SimDevice>("ADV-" + std::to_string(++serial), [options](hidsim::FirmwareModel& fw) {
      hidsim::KeyboardModel(fw, {});
      hidsim::AdvancedInputModel(fw, options);
    });
  }
  std::unique_ptr<advanced_key::AdvancedKey> open(int width = 1200) {
    host = std::make_unique<SingleDeviceHost>(sim->device());
    host->profiles = 3;
    host->apiList = apiList;
    auto page = std::make_unique<advanced_key::AdvancedKey>(profile, sim->device(), *host);
    page->model().log = [this](const QString& line) { lines << line; };
    page->resize(width, 900);
    page->show();
    EXPECT_TRUE(process_events_until([&] { return page->model().loadsFinished() >= 1 && !page->model().loading(); }, 10s));
    sim->fw->clear_requests();
    return page;
  }
  std::vector<std::pair<int, int>> writes() const {
    std::vector<std::pair<int, int>> out;
    for (const auto& rq : sim->fw->requests()) {
      if ((rq.cmd == 0x10 || rq.cmd == 0x1D) && !rq.payload.empty()) out.emplace_back(rq.cmd, rq.index);
    }
    return out;
  }
  bool settle(advanced_key::AdvancedKey& page) {
    return process_events_until([&] { return !page.model().writing(); }, 10s);
  }
  hidsim::Bytes keyLayer(int key, int layer) const {
    const auto item = sim->fw->list(0x10)[std::size_t(key)];
    return hidsim::Bytes(item.begin() + long(kLayerAt + 8 * layer), item.begin() + long(kLayerAt + 8 * layer + 8));
  }
  hidsim::Bytes slot(int index) const { return sim->fw->list(0x1D)[std::size_t(index)]; }
  // Chooses a kind and picks the keys; the editor opens.
  void make(advanced_key::AdvancedKey& page, AdvancedKeyMenuKind kind, std::vector<int> keys) {
    ASSERT_TRUE(page.model().onMenuModeSelected(int(kind)));
    QCoreApplication::processEvents();
    for (int k : keys) page.clickKey(k);
    QCoreApplication::processEvents();
    ASSERT_EQ(page.model().mainPanel(), AdvancedKeyModel::Main::editor);
  }

  // The palette of a mod-tap editor opened on A, once it shows and `ready` holds, laid out.
  KeyOptionsWithButton* editorPalette(advanced_key::AdvancedKey& page,
                                      const std::function<bool(KeyOptionsWithButton&)>& ready = {}) {
    make(page, AdvancedKeyMenuKind::mt, {kA});
    KeyOptionsWithButton* palette = nullptr;
    const bool shown = process_events_until([&] {
      palette = page.findChild<KeyOptionsWithButton*>();
      return palette && palette->isVisible() && (!ready || ready(*palette));
    }, 5s);
    process_events_until([] { return false; }, 100ms);
    return shown ? palette : nullptr;
  }

  static inline int serial = 0;
  std::unique_ptr<test::SimDevice> sim;
  std::unique_ptr<SingleDeviceHost> host;
  std::optional<std::vector<std::uint8_t>> apiList;
  StateData<int> profile{0};
  QStringList lines;
};

TEST_F(AdvancedKeyPage, ModTapWritesTheLinkThenTheSlot) {
  plug({.socd_pair = false});
  // A reserved byte of A's binding, which the link must keep.
  auto keys = sim->fw->list(0x10);
  keys[kA][kLayerAt + 1] = 0x5A;
  sim->fw->set_list(0x10, keys);
  auto page = open();
  const hidsim::Bytes before = keyLayer(kA, 0);
  make(*page, AdvancedKeyMenuKind::mt, {kA});
  ASSERT_TRUE(settle(*page));
  ASSERT_EQ(writes(), (std::vector<std::pair<int, int>>{{0x10, kA}, {0x1D, 1}}));
  EXPECT_EQ(keyLayer(kA, 0), (hidsim::Bytes{31, 0x5A, 0, 0, 1, 0, 0, 0}));
  const hidsim::Bytes s = slot(1);
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(hidsim::Bytes(s.begin() + 4, s.begin() + 12), before);
  EXPECT_EQ(s[36], 23);
  EXPECT_GE(host->changes, 1);
  auto* editor = page->findChild<TapKeyEditor*>("AdvancedKeyMT");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->targets()[0]->text(), "A");
  EXPECT_EQ(editor->targets()[1]->text(), "");
  EXPECT_EQ(editor->delayField()->lineEdit()->text(), "23");
  // The delay field is 100 wide under the targets, its caption on as many lines as it takes.
  EXPECT_EQ(editor->delayField()->width(), 100);
  EXPECT_GT(editor->delayField()->y(), editor->targets()[0]->geometry().bottom());
  EXPECT_LE(editor->delayField()->geometry().bottom(), editor->delayField()->parentWidget()->height());
}

TEST_F(AdvancedKeyPage, DksStoresItsDepthsAndDoneWritesTheSlotOnce) {
  plug({.socd_pair = false});
  auto page = open();
  make(*page, AdvancedKeyMenuKind::dks, {kA});
  ASSERT_TRUE(settle(*page));
  EXPECT_EQ(slot(1)[0], 1);
  EXPECT_EQ(slot(1)[36], 26);
  EXPECT_EQ(slot(1)[37], 74);
  auto* editor = page->findChild<AdvancedKeyDKS*>("AdvancedKeyDKS");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->depthLabels()[0]->text(), "1.3mm");
  EXPECT_EQ(editor->depthLabels()[2]->text(), "3.7mm");
  // A 20 px drag of the first depth is one millimetre; the grid's dot at column 2 of row 0.
  editor->labelDown(0, 100);
  editor->labelMove(0, 120);
  editor->labelUp();
  EXPECT_EQ(editor->depthLabels()[3]->text(), "2.3mm");
  editor->grid()->pointerDown(DksGridNode::grid2pos({0, 2}));
  editor->grid()->pointerUp(DksGridNode::grid2pos({0, 2}));
  sim->fw->clear_requests();
  editor->palette()->doneButton()->click();
  QCoreApplication::processEvents();
  ASSERT_TRUE(settle(*page));
  EXPECT_EQ(writes(), (std::vector<std::pair<int, int>>{{0x1D, 1}}));
  EXPECT_EQ(slot(1)[36], 46);
  EXPECT_EQ(slot(1)[38], 0x10);
  EXPECT_EQ(page->model().mainPanel(), AdvancedKeyModel::Main::menu);
}

// On the behaviour grid a mark goes with a tap on it: a press alone, or a press dragged away
// before the release, leaves it. The release half of the graph is in the tertiary container.
TEST_F(AdvancedKeyPage, ADksMarkGoesOnATap) {
  plug({.socd_pair = false});
  auto page = open();
  make(*page, AdvancedKeyMenuKind::dks, {kA});
  ASSERT_TRUE(settle(*page));
  auto* editor = page->findChild<AdvancedKeyDKS*>("AdvancedKeyDKS");
  ASSERT_NE(editor, nullptr);
  DksGridController* grid = editor->grid();
  const auto row0 = [&] { return std::static_pointer_cast<DynamicKeystroke>(page->model().editing())->behaviorInfo()[0]; };
  const QPoint dot = DksGridNode::grid2pos({0, 2}).toPoint();
  QTest::mouseClick(grid, Qt::LeftButton, {}, dot);
  ASSERT_EQ(row0(), 0x10);
  QTest::mousePress(grid, Qt::LeftButton, {}, dot);
  EXPECT_EQ(row0(), 0x10) << "gone at the press";
  QTest::mouseMove(grid, dot + QPoint(0, 60));
  QTest::mouseRelease(grid, Qt::LeftButton, {}, dot + QPoint(0, 60));
  EXPECT_EQ(row0(), 0x10) << "gone after a press dragged away";
  QTest::mouseClick(grid, Qt::LeftButton, {}, dot);
  EXPECT_EQ(row0(), 0);

  QWidget* release = nullptr;
  for (QWidget* w : editor->findChildren<QWidget*>())
    if (w->geometry() == QRect(110, 0, 100, 326)) release = w;
  ASSERT_NE(release, nullptr);
  const QImage half = release->grab().toImage();
  EXPECT_EQ(half.pixelColor(50, 300).rgb(), KeyboardTheme::current().tertiaryContainer().rgb());
}

TEST_F(AdvancedKeyPage, DeleteRestoresTheKeyAndLeavesTheRecord) {
  plug({.socd_pair = false});
  auto page = open();
  const hidsim::Bytes before = keyLayer(kA, 0);
  make(*page, AdvancedKeyMenuKind::tk, {kA});
  ASSERT_TRUE(settle(*page));
  const hidsim::Bytes record = slot(1);
  sim->fw->clear_requests();
  page->findChild<TapKeyEditor*>("AdvancedKeyTK")->palette()->deleteButton()->click();
  QCoreApplication::processEvents();
  ASSERT_TRUE(settle(*page));
  EXPECT_EQ(writes(), (std::vector<std::pair<int, int>>{{0x10, kA}}));
  EXPECT_EQ(keyLayer(kA, 0), before);
  EXPECT_EQ(slot(1), record);
  // The freed slot comes after every slot that was free at load time.
  EXPECT_EQ(page->model().emptyBindings().slotNumbers().back(), 1);
  EXPECT_EQ(page->model().freeSlot(), 2);
}

TEST_F(AdvancedKeyPage, SocdTakesTheLowerKeyAsSourceAndWritesThePairFirst) {
  plug({.socd_pair = false});
  auto page = open();
  make(*page, AdvancedKeyMenuKind::socd, {12, 7});
  ASSERT_TRUE(settle(*page));
  EXPECT_EQ(writes(), (std::vector<std::pair<int, int>>{{0x10, 12}, {0x10, 7}, {0x1D, 1}}));
  EXPECT_EQ(slot(1)[0], 3);
  EXPECT_EQ(slot(1)[1], 11);
  EXPECT_EQ(slot(1)[36], 3);
  auto* editor = page->findChild<AdvancedKeySOCD*>("AdvancedKeySOCD");
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->choice(3)->isChecked());
  EXPECT_FALSE(editor->bottomSwitch()->isChecked());
  sim->fw->clear_requests();
  editor->deleteButton()->click();
  QCoreApplication::processEvents();
  ASSERT_TRUE(settle(*page));
  EXPECT_EQ(writes(), (std::vector<std::pair<int, int>>{{0x10, 12}, {0x10, 7}}));
}

TEST_F(AdvancedKeyPage, LinkedSlotsAreNeverTakenAndAFullTableChangesNothing) {
  plug({.socd_pair = true, .unknown_mode = true, .full_table = true});
  auto page = open();
  // The SOCD pair is found; the unknown slot stays among the unclaimed ones but is linked.
  EXPECT_TRUE(page->model().emptyBindings().contains(hidsim::AdvancedInputModel::kUnknownSlot));
  EXPECT_FALSE(page->model().freeSlot());
  EXPECT_FALSE(page->model().onMenuModeSelected(int(AdvancedKeyMenuKind::mt)));
  EXPECT_TRUE(lines.contains("no empty adv key binding"));
  EXPECT_EQ(page->model().sidePanel(), AdvancedKeyModel::Side::list);
  QCoreApplication::processEvents();
  EXPECT_TRUE(writes().empty());
}

// While keys are assigned, the hovered key shows its add mark in the view, and the mark goes
// when the pointer moves on.
TEST_F(AdvancedKeyPage, AHoveredKeyShowsItsMarkInTheView) {
  plug({});
  auto page = open();
  ASSERT_TRUE(page->model().onMenuModeSelected(int(AdvancedKeyMenuKind::mt)));
  QCoreApplication::processEvents();
  Keyboard* view = page->keyboard();
  ASSERT_NE(view, nullptr);
  auto cellOf = [&](int key) { return *view->keyLayouts()[std::size_t(key)]->value(); };
  auto marksShown = [&](int key) { return view->itemFor(cellOf(key).get())->marksShown().size(); };
  const auto before = marksShown(20);
  const auto beforeNext = marksShown(21);
  page->model().onKeyHovering(cellOf(20));
  EXPECT_EQ(marksShown(20), before + 1);
  page->model().onKeyHovering(cellOf(21));
  EXPECT_EQ(marksShown(20), before);
  EXPECT_EQ(marksShown(21), beforeNext + 1);
}

TEST_F(AdvancedKeyPage, ClickingALinkedKeyDuringAssignmentOpensItsEditorAndCreatesNothing) {
  plug({});  // A and D are an SOCD pair
  auto page = open();
  ASSERT_TRUE(page->model().onMenuModeSelected(int(AdvancedKeyMenuKind::mt)));
  QCoreApplication::processEvents();
  page->clickKey(hidsim::AdvancedInputModel::kSocdFirst);
  QCoreApplication::processEvents();
  EXPECT_EQ(page->model().mainPanel(), AdvancedKeyModel::Main::editor);
  EXPECT_EQ(page->model().editing()->kind(), AdvancedKeyKind::socd);
  ASSERT_TRUE(settle(*page));
  EXPECT_TRUE(writes().empty());
}

// A key that links to a slot of no known kind cannot be picked: it leaves the selection, and the
// next key clicked completes the entry.
TEST_F(AdvancedKeyPage, AKeyLinkedToAnUnknownSlotLeavesRoomForTheNextKey) {
  plug({.socd_pair = false, .unknown_mode = true});
  auto page = open();
  ASSERT_TRUE(page->model().onMenuModeSelected(int(AdvancedKeyMenuKind::mt)));
  QCoreApplication::processEvents();
  page->clickKey(hidsim::AdvancedInputModel::kUnknownKey);
  QCoreApplication::processEvents();
  EXPECT_EQ(page->model().sidePanel(), AdvancedKeyModel::Side::entry);
  EXPECT_TRUE(page->keyboard()->selectedKeyLayouts()->empty());
  page->clickKey(kA);
  QCoreApplication::processEvents();
  ASSERT_EQ(page->model().mainPanel(), AdvancedKeyModel::Main::editor);
  EXPECT_EQ(page->model().editing()->srcKeyId, kA);
  ASSERT_TRUE(settle(*page));
  EXPECT_EQ(keyLayer(hidsim::AdvancedInputModel::kUnknownKey, 0)[0], 31) << "the unknown link stays";
}

// With the layers not followed, a tile tap shows the binding's layer under its editor at once.
TEST_F(AdvancedKeyPage, ATileTapShowsTheBindingsLayer) {
  plug({.socd_pair = true});
  auto page = open();
  const auto labelOf = [&](int key) { return (*page->model().keyCells())[std::size_t(key)]->value()->get()->label; };
  const QString onLayer0 = labelOf(kA + 2);
  ASSERT_NE(page->fnLayers(), nullptr);
  page->fnLayers()->onFnLayerChanged(2);
  QCoreApplication::processEvents();
  ASSERT_EQ(page->model().fnLayer(), 2);
  QPushButton* tile = nullptr;
  ASSERT_TRUE(process_events_until([&] {
    for (QPushButton* t : page->findChildren<QPushButton*>("AdvancedKeyTile"))
      for (QLabel* l : t->findChildren<QLabel*>())
        if (t->isVisible() && l->text() == "SOCD") tile = t;
    return tile != nullptr;
  }, 5s));
  QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(80, 80));
  ASSERT_TRUE(process_events_until([&] { return page->findChild<AdvancedKeySOCD*>("AdvancedKeySOCD") != nullptr; }, 5s));
  EXPECT_EQ(page->model().fnLayer(), 0);
  ASSERT_NE(page->fnLayers(), nullptr);
  EXPECT_EQ(page->fnLayers()->tabBar()->currentIndex(), 0);
  EXPECT_EQ(labelOf(kA + 2), onLayer0);
}

// The menu and the list stand side by side when their row is at least 700 wide, else stacked.
TEST_F(AdvancedKeyPage, ThePanelsStackBelowSevenHundredOfTheirRow) {
  plug({});
  for (const int width : {1200, 740, 716, 710, 700, 660}) {
    SCOPED_TRACE(width);
    auto page = open(width);
    QWidget* side = page->sidePanel();
    ASSERT_NE(side, nullptr);
    process_events_until([] { return false; }, 50ms);
    const int row = side->parentWidget()->width();
    const bool beside = side->y() == page->mainPanel()->y();
    EXPECT_EQ(beside, row >= 700) << "row " << row;
  }
}

// A key that cannot be picked (no analog record) takes the theme's on-inverse-surface colour, as
// near as the plate lets it (in the dark theme that colour itself), and stands apart from a key
// that can be picked by its hatching, in both themes.
TEST_F(AdvancedKeyPage, KeysThatCannotBePickedLookApartInBothThemes) {
  plug({.analog_keys = 100, .socd_pair = false});
  const auto light = qScopeGuard([] { applyTheme(Themes::lightMode()); });
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // As at a theme switch, the page is made anew in the theme.
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    auto page = open();
    Keyboard* view = page->keyboard();
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(view->keyLayouts()[101]->value()->get()->selectable);
    const QImage shot = view->viewport()->grab().toImage();
    const auto caps = view->capReports();
    const test::CapLook off = test::capLook(shot, caps[101]), on = test::capLook(shot, caps[kA]);
    EXPECT_TRUE(off.hatched);
    EXPECT_FALSE(on.hatched);
    const QColor wanted = KeyboardTheme::current().onInverseSurface();
    if (dark) {
      EXPECT_LE(std::max({std::abs(off.fill.red() - wanted.red()), std::abs(off.fill.green() - wanted.green()),
                          std::abs(off.fill.blue() - wanted.blue())}), 8)
          << off.fill.name().toStdString() << " for " << wanted.name().toStdString();
    }
  }
}

// Choosing a kind leaves the page where it was: the keys to pick stay in sight.
TEST_F(AdvancedKeyPage, ChoosingAKindKeepsThePageWhereItWas) {
  plug({});
  auto page = open(1200 - 220);
  page->resize(1200 - 220, 800 - 70);
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  auto* scroll = page->findChild<QScrollArea*>("AdvancedKeyScroll");
  ASSERT_NE(scroll, nullptr);
  QPushButton* mt = nullptr;
  ASSERT_TRUE(process_events_until([&] {
    mt = page->findChild<QPushButton*>("kindMT");
    return mt && mt->isVisible() && scroll->verticalScrollBar()->maximum() > 0;
  }, 5s));
  ASSERT_EQ(scroll->verticalScrollBar()->value(), 0);
  QTest::mouseClick(mt, Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return page->model().sidePanel() == AdvancedKeyModel::Side::entry; }, 5s));
  process_events_until([] { return false; }, 100ms);
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
}

TEST_F(AdvancedKeyPage, ATabClickKeepsItsLayer) {
  plug({});
  auto page = open();
  ASSERT_NE(page->fnLayers(), nullptr);
  page->fnLayers()->onFnLayerChanged(2);
  QCoreApplication::processEvents();
  page->model().goMainMenu();  // any later redraw
  QCoreApplication::processEvents();
  EXPECT_EQ(page->model().fnLayer(), 2);
}

// In a narrow window the tabs show whole; the menu boxes each
// kind's icon with its short name, and a tile of the list shows its kind's icon.
TEST_F(AdvancedKeyPage, TabsMenuAndTilesShowWhole) {
  plug({});  // A and D are an SOCD pair
  auto page = open(660);
  // Once laid out, no tab hides behind a scroll bar.
  const auto tabsWhole = [&] {
    if (page->fnLayers() == nullptr) return false;
    const QList<QScrollBar*> bars = page->fnLayers()->findChildren<QScrollBar*>();
    return std::none_of(bars.begin(), bars.end(), [](QScrollBar* bar) { return bar->isVisible(); });
  };
  ASSERT_TRUE(process_events_until(tabsWhole, 10s));
  auto* menu = page->findChild<AdvancedKeyMenu*>();
  ASSERT_NE(menu, nullptr);
  for (const char* kind : {"kindDKS", "kindMT", "kindSOCD", "kindTK"}) {
    auto* button = menu->findChild<QPushButton*>(kind);
    ASSERT_NE(button, nullptr) << kind;
    auto* badge = button->findChild<QFrame*>("kindBadge");
    ASSERT_NE(badge, nullptr) << kind;
    EXPECT_FALSE(badge->styleSheet().isEmpty()) << "the short name is boxed";
    auto* icon = badge->findChild<QLabel*>("kindIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
  }
  const QList<QPushButton*> tiles = page->findChildren<QPushButton*>("AdvancedKeyTile");
  ASSERT_FALSE(tiles.empty());
  for (QPushButton* tile : tiles) {
    auto* icon = tile->findChild<QLabel*>("kindIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
  }
}

TEST_F(AdvancedKeyPage, BindingsReappearAfterAReload) {
  plug({.socd_pair = false});
  auto page = open();
  make(*page, AdvancedKeyMenuKind::mt, {kA});
  ASSERT_TRUE(settle(*page));
  const int before = page->model().loadsFinished();
  profile.set(0);
  ASSERT_TRUE(process_events_until([&] { return page->model().loadsFinished() > before && !page->model().loading(); }, 10s));
  const auto& infos = page->model().advKeyInfos();
  EXPECT_TRUE(std::any_of(infos.begin(), infos.end(), [](const AdvancedKeyInfoPtr& i) {
    return i->srcKeyId == kA && i->kind() == AdvancedKeyKind::modTap;
  }));
}

// A turned keyboard keeps its turn across a profile switch, and the SOCD pair's marks come back
// in their cells' place and colours: the window as drawn right after the reload (cells kept as
// pictures, only the new marks drawn) is the window that a full new layout and drawing shows.
TEST_F(AdvancedKeyPage, MarksKeepTheTurnedCellsLookAfterAProfileSwitch) {
  plug({});  // A and D are an SOCD pair
  auto page = open();
  auto* rotate = page->findChild<QToolButton*>("rotate");
  ASSERT_NE(rotate, nullptr);
  Keyboard* before = page->keyboard();
  QTest::mouseClick(rotate, Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return page->keyboard() != nullptr && page->keyboard() != before; }, 10s));
  QCoreApplication::processEvents();
  const auto places = [&] {
    std::vector<std::pair<QPointF, QPointF>> out;
    for (const auto& cell : page->keyboard()->keyLayouts()) out.emplace_back((*cell->value())->pos, (*cell->value())->size);
    return out;
  };
  const auto turned = places();
  const int loads = page->model().loadsFinished();
  profile.set(1);
  ASSERT_TRUE(process_events_until([&] { return page->model().loadsFinished() > loads && !page->model().loading(); }, 10s));
  QCoreApplication::processEvents();
  Keyboard* view = page->keyboard();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(places(), turned);
  const KeyLayoutPtr a = *view->keyLayouts()[std::size_t(hidsim::AdvancedInputModel::kSocdFirst)]->value();
  ASSERT_FALSE(a->overlays.empty()) << "the SOCD mark";
  // What the window holds (kept pictures of cells included), not a fresh rendering of the view.
  const auto onScreen = [&] {
    QCoreApplication::processEvents();
    QWidget* window = page->window();
    const QImage all = window->screen()->grabWindow(window->winId()).toImage();
    return all.copy(QRect(view->viewport()->mapTo(window, QPoint(0, 0)), view->viewport()->size()));
  };
  const QImage shown = onScreen();
  view->relayout();
  for (QGraphicsItem* item : view->scene()->items()) item->update();
  EXPECT_EQ(shown, onScreen());
}

// With the sync switch on and the device on layer 2 the page follows it once; an open editor
// then stays as the user left it, tick after tick. The device switches layer as its user would
// make it: device information and broadcast agree.
// Opening a binding from its tile sends nothing while the device is on the binding's layer already;
// from another layer the device is moved to it, once.
TEST_F(AdvancedKeyPage, OpeningABindingOnItsLayerSendsNothing) {
  plug({.socd_pair = true});
  auto page = open();
  const auto openTile = [&] {
    // The SOCD's tile: the one that names the kind.
    QPushButton* tile = nullptr;
    process_events_until([&] {
      for (QPushButton* t : page->findChildren<QPushButton*>("AdvancedKeyTile")) {
        if (!t->isVisible()) continue;
        for (QLabel* l : t->findChildren<QLabel*>())
          if (l->text() == "SOCD") tile = t;
      }
      return tile != nullptr;
    }, 5s);
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(80, 80));
    ASSERT_TRUE(process_events_until([&] { return page->findChild<AdvancedKeySOCD*>("AdvancedKeySOCD") != nullptr; }, 5s));
    test::await(sim->device().getDeviceInfo());  // a round trip after the click
    QCoreApplication::processEvents();
  };
  const auto infoWrites = [&] {
    int n = 0;
    for (const auto& rq : sim->fw->requests()) n += rq.cmd == 0x00 && !rq.payload.empty();
    return n;
  };
  openTile();
  EXPECT_EQ(infoWrites(), 0);
  EXPECT_TRUE(writes().empty());

  page->findChild<AdvancedKeySOCD*>("AdvancedKeySOCD")->doneButton()->click();
  ASSERT_TRUE(settle(*page));
  hidsim::KeyboardModel::switch_layer(*sim->fw, 2);
  sim->fw->clear_requests();
  openTile();
  ASSERT_TRUE(process_events_until([&] { return infoWrites() == 1; }, 5s));
  for (const auto& rq : sim->fw->requests())
    if (rq.cmd == 0x00 && !rq.payload.empty()) EXPECT_EQ(rq.payload.at(9), 0) << "the binding's layer";
}

// A key that runs a script is labelled with the script's name as the device names it (script 1:
// "Turbo"), as on the key page.
TEST_F(AdvancedKeyPage, AScriptKeyIsNamedAsTheDeviceNamesIt) {
  plug({.socd_pair = false});
  auto list = sim->fw->list(0x10);
  list[std::size_t(kA)][kLayerAt] = 65;  // script 1
  sim->fw->set_list(0x10, list);
  apiList = hidsim::KeyboardModel::api_list();
  apiList->push_back(25);
  auto page = open();
  const QString label = (*page->model().keyCells())[std::size_t(kA)]->value()->get()->label;
  EXPECT_TRUE(label.contains("Turbo")) << label.toStdString();
}

// In an editor's palette the Done and Delete buttons leave the "Basic Key" heading whole, at the
// page widths of a 1200 and a 1024 wide window.
TEST_F(AdvancedKeyPage, ThePalettesButtonsLeaveItsHeadingWhole) {
  plug({.socd_pair = false});
  for (const int width : {1200 - 220, 1024 - 220}) {
    SCOPED_TRACE(width);
    auto page = open(width);
    KeyOptionsWithButton* palette = editorPalette(*page);
    ASSERT_NE(palette, nullptr);
    const QString basic = textsOf(page.get()).basic_key();
    QPushButton* heading = nullptr;
    for (QPushButton* b : palette->findChildren<QPushButton*>())
      if (b->text() == basic && b->isVisible()) heading = b;
    ASSERT_NE(heading, nullptr);
    const QRect text(heading->mapTo(palette, QPoint(0, 0)), heading->size());
    for (QPushButton* button : {palette->doneButton(), palette->deleteButton()})
      EXPECT_FALSE(button->geometry().intersects(text)) << button->text().toStdString();
  }
}

// An editor's palette is one scrolling list in its 410-high frame, the Done and Delete buttons over
// its top right corner: every cell of every group scrolls wholly into view inside the frame, clear
// of the buttons, and a script's name of fifteen characters reads whole on its cell. At the page
// widths of a 1200 and a 1024 wide window.
TEST_F(AdvancedKeyPage, EveryPaletteCellScrollsWhollyIntoView) {
  plug({.socd_pair = false});
  sim->fw->set_text_list(hidsim::FirmwareModel::kScriptNamesCmd, {hidsim::KeyboardModel::text_item("Turbo"),
                                                                 hidsim::KeyboardModel::text_item("Fifteen chars!!")});
  for (const int width : {1200 - 220, 1024 - 220}) {
    SCOPED_TRACE(width);
    auto page = open(width);
    KeyOptionsWithButton* frame = editorPalette(*page, [](KeyOptionsWithButton& shown) {
      return shown.palette()->groups()[3].size() == 2 && shown.findChildren<KeyboardKey*>().size() > 150;
    });
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->height(), 410);
    EXPECT_EQ(frame->palette()->geometry(), frame->rect());
    const QRect done = frame->doneButton()->geometry(), remove = frame->deleteButton()->geometry();
    EXPECT_EQ(done, QRect(frame->width() - 23 - 90, 10, 90, 32));
    EXPECT_EQ(remove, QRect(frame->width() - 125 - 90, 10, 90, 32));
    auto* scroll = frame->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    int cells = 0;
    for (KeyboardKey* key : frame->findChildren<KeyboardKey*>()) {
      if (!key->isVisibleTo(frame)) continue;
      ++cells;
      const QString label = (*key->cell()->value())->label;
      scroll->ensureWidgetVisible(key, 0, done.bottom() + 6);
      const QRect shown(scroll->viewport()->mapTo(frame, QPoint(0, 0)), scroll->viewport()->size());
      const QRect at(key->mapTo(frame, QPoint(0, 0)), key->size());
      EXPECT_TRUE(frame->rect().contains(at) && shown.contains(at)) << label.toStdString() << " at " << at.y();
      EXPECT_FALSE(at.intersects(done) || at.intersects(remove)) << label.toStdString();
      if (label == "Fifteen chars!!") EXPECT_FALSE(fitKeyLabel(label, key->size(), false).elided);
    }
    std::size_t offered = 0;
    for (const auto& group : frame->palette()->groups()) offered += group.size();
    EXPECT_EQ(std::size_t(cells), offered);
  }
}

TEST_F(AdvancedKeyPage, FollowingTheDevicesLayerKeepsAnOpenEditor) {
  plug({.socd_pair = false});
  fnSyncEnabled = true;
  hidsim::KeyboardModel::switch_layer(*sim->fw, 2);
  auto page = open();
  ASSERT_TRUE(process_events_until([&] { return page->model().fnLayer() == 2; }, 5s));
  make(*page, AdvancedKeyMenuKind::mt, {kA});
  QPointer<QWidget> editor = page->mainPanel();
  ASSERT_TRUE(editor);
  QPointer<FnLayers> tabs = page->fnLayers();
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->currentLayer(), 2);
  EXPECT_EQ(tabs->tabBar()->currentIndex(), 2);
  process_events_until([] { return false; }, 600ms);  // six follow ticks
  EXPECT_TRUE(editor) << "the editor was rebuilt";
  EXPECT_TRUE(tabs) << "the tab row was rebuilt";
  EXPECT_EQ(page->model().fnLayer(), 2);
  // The device moves to layer 1: the tabs and labels follow, the editor stays.
  hidsim::KeyboardModel::switch_layer(*sim->fw, 1);
  ASSERT_TRUE(process_events_until([&] { return page->model().fnLayer() == 1; }, 5s));
  EXPECT_TRUE(editor);
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->tabBar()->currentIndex(), 1);
  fnSyncEnabled = false;
}

}  // namespace

// An open editor takes the height its row needs: side by side under the keyboard it leaves the
// keyboard its own height; beside a keyboard turned upright, its palette under its panel, it is
// as tall as the two.
TEST_F(AdvancedKeyPage, AnOpenEditorTakesTheHeightItsRowNeeds) {
  plug({.socd_pair = false});
  auto page = open(1024 - 220);
  page->resize(1024 - 220, 700 - 70);
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  make(*page, AdvancedKeyMenuKind::mt, {kA});
  ASSERT_TRUE(settle(*page));
  TapKeyEditor* editor = nullptr;
  ASSERT_TRUE(process_events_until([&] { return (editor = page->findChild<TapKeyEditor*>("AdvancedKeyMT")) != nullptr; }, 5s));
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned" : "as built");
    if (turned) {
      QToolButton* rotate = nullptr;
      for (QToolButton* b : page->findChildren<QToolButton*>("rotate"))
        if (b->isVisible()) rotate = b;
      ASSERT_NE(rotate, nullptr);
      QTest::mouseClick(rotate, Qt::LeftButton);
      ASSERT_TRUE(process_events_until([&] { return page->panelsBesideKeyboard(); }, 10s));
      ASSERT_TRUE(process_events_until([&] { return (editor = page->findChild<TapKeyEditor*>("AdvancedKeyMT")) != nullptr; }, 5s));
    }
    Keyboard* keyboard = page->findChild<Keyboard*>();
    ASSERT_NE(keyboard, nullptr);
    QLayout* row = editor->layout();
    ASSERT_TRUE(process_events_until([&] {
      return keyboard->height() == keyboard->heightForWidth(keyboard->width()) &&
             editor->height() == row->heightForWidth(editor->width());
    }, 5s)) << "the keyboard " << keyboard->height() << " high for " << keyboard->heightForWidth(keyboard->width())
            << ", the editor " << editor->height() << " for " << row->heightForWidth(editor->width());
    ASSERT_EQ(row->count(), 2);
    const QRect panel = row->itemAt(0)->geometry(), palette = row->itemAt(1)->geometry();
    EXPECT_FALSE(panel.intersects(palette));
    EXPECT_LE(palette.bottom(), editor->height());
    if (turned) EXPECT_GT(palette.top(), panel.bottom());
    else EXPECT_GT(palette.left(), panel.right());
  }
}
