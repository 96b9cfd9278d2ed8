// The layer lists and the item editor of the screen page: reordering writes the slots between
// the two positions, fn-layer dots, the type table, type changes and the background switch.
#include <QCheckBox>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QMouseEvent>
#include <QTabBar>
#include <QPlainTextEdit>
#include <QWindow>
#include <QAction>
#include <gtest/gtest.h>

#include "../screen/screen_support.h"
#include "l10n/app_l10n.h"
#include "utilitys/keys/keyboard_globals.h"
#include "utilitys/scripts/qstring_print.h"
#include "utilitys/screen/lcd_draw_data_types.h"
#include "widgets/common/color_picker/color_picker.h"
#include "widgets/common/controls.h"
#include "widgets/common/reorder_list.h"
#include "widgets/common/number_options.h"
#include "widgets/configuration/screen/screen_config_page.h"
#include "widgets/configuration/screen_options/lcd_data_configuration.h"
#include "widgets/configuration/screen_options/screen_options.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

TEST(LcdDrawDataTypesTable, EntriesNamesAndArguments) {
  const l10n::AppL10n texts(l10n::makeAppLocalizations(l10n::Language::en));
  struct Row {
    int type;
    const char* name;
    QStringList args;
  };
  const std::vector<Row> rows{
      {0, "None", {}},
      {1, "Pure Color", {"xy", "event", "color", "width", "height"}},
      {2, "Widget", {"xy", "event", "widget_index", "w_mixmod", "text_color"}},
      {3, "Press Counter", {"xy", "digit", "f_mixmod", "text_color"}},
      {4, "ASCII Texts", {"xy", "event", "f_mixmod", "text_color", "str"}},
      {6, "Build in images", {"xy", "event", "asset_index"}},
      {7, "Custom Images", {"xy", "event", "asset_index"}},
      {255, "Clear", {}},
  };
  ASSERT_EQ(LcdDrawDataTypes::entries().size(), rows.size());
  for (const Row& r : rows) {
    EXPECT_EQ(LcdDrawDataTypes::getName(texts, r.type), QString(r.name)) << r.type;
    EXPECT_EQ(LcdDrawDataTypes::args(r.type), r.args) << r.type;
  }
  for (int missing : {5, 8, 254}) {
    EXPECT_FALSE(LcdDrawDataTypes::get(missing).has_value());
    EXPECT_EQ(LcdDrawDataTypes::nameOrNumber(texts, missing), QString::number(missing));
    EXPECT_TRUE(LcdDrawDataTypes::args(missing).isEmpty());
  }
}

class ScreenLists : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureLibrary();
    fnLayerCount = 4;
  }
  static std::vector<LcdDrawData> items(const test::SimDevice& sim, ScreenLayer layer) {
    return test::await(sim.device().getLcdDrawDatas(layer));
  }
  // The screen page of `sim`, 1100 x 700 and active, once its main layer's list has arrived; none
  // when it does not come.
  static std::unique_ptr<ScreenConfig> shownPage(test::SimDevice& sim) {
    auto page = std::make_unique<ScreenConfig>(sim.device(), [] {}, nullptr, std::make_unique<test::FakeTimer>(),
                                               [] { return std::int64_t(0); });
    page->resize(1100, 700);
    page->show();
    page->activateWindow();
    if (!QTest::qWaitForWindowActive(page.get()) ||
        !process_events_until([&] { return page->options()->layers(ScreenLayer::main) != nullptr; }, 10s)) {
      return nullptr;
    }
    return page;
  }
  // An editor shown in `window` that, as the page does, hands an item changed with a rebuild back
  // to every view of the selection.
  static LcdDataConfiguration* shownEditor(QWidget& window, StateData<LcdDrawData>& selected,
                                           std::function<void()> written = {}) {
    auto* editor = new LcdDataConfiguration(selected, [&selected, written](const LcdDrawData&, bool rebuild) {
      if (written) written();
      if (rebuild) selected.notify();
    }, std::nullopt, &window);
    window.resize(600, 700);
    editor->resize(600, 700);
    window.show();
    return editor;
  }
};

TEST_F(ScreenLists, ReorderingReportsEveryPositionBetweenTheTwo) {
  test::SimDevice sim("LAYERS-MOVE", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  struct Case {
    int from, to;
    std::vector<int> written;
    std::vector<int> typesAfter;
  };
  const std::vector<Case> cases{
      {0, 5, {0, 1, 2, 3, 4}, {3, 4, 2, 6, 1}},
      {3, 1, {1, 2, 3}, {1, 2, 3, 4, 6}},
  };
  for (const Case& c : cases) {
    StateData<LcdDrawData> selected;
    std::vector<std::pair<int, int>> reported;  // (position, type)
    auto list = std::make_unique<AssetLayers>(
        std::make_shared<std::vector<LcdDrawData>>(items(sim, ScreenLayer::main)), selected, LcdItemCallback{},
        [&](int index, const LcdDrawData& item) { reported.emplace_back(index, item.type_().value_or(0)); });
    list->reorder(c.from, c.to);
    std::vector<int> positions, types;
    for (const auto& [p, t] : reported) positions.push_back(p);
    for (const LcdDrawData& item : *list->items()) types.push_back(item.type_().value_or(0));
    EXPECT_EQ(positions, c.written) << c.from << " -> " << c.to;
    EXPECT_EQ(types, c.typesAfter) << c.from << " -> " << c.to;
  }
}

TEST_F(ScreenLists, AFnDotFlipsItsBitAndAnUnknownTypeShowsItsNumber) {
  test::SimDevice sim("LAYERS-DOTS", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  StateData<LcdDrawData> selected;
  std::vector<int> masks;
  AssetLayers list(std::make_shared<std::vector<LcdDrawData>>(items(sim, ScreenLayer::sleep)), selected, {},
                   [&](int, const LcdDrawData& item) { masks.push_back(item.fnMask().value_or(0)); });
  list.toggleFn(0, 2);
  EXPECT_EQ(masks, std::vector<int>{4});
  fnLayerCount.reset();
  AssetLayers blind(std::make_shared<std::vector<LcdDrawData>>(items(sim, ScreenLayer::sleep)), selected, {}, {});
  auto* text = qobject_cast<QLabel*>(blind.tile(0));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "Failed to read fn layer lenth");
}

TEST_F(ScreenLists, AnEmptyLayerShowsAnEmptyList) {
  test::SimDevice sim("LAYERS-EMPTY", [](hidsim::FirmwareModel& fw) {
    test::prepareScreen(fw);
    fw.set_list(0x21, {});
  });
  StateData<LcdDrawData> selected;
  std::vector<int> selections;
  ScreenOptions options(sim.device(), ScreenLayer::main, selected,
                        [&](int index, std::optional<LcdDrawData>) { selections.push_back(index); }, {}, {});
  ASSERT_TRUE(process_events_until([&] { return options.layers(ScreenLayer::bootup) && options.layers(ScreenLayer::sleep); }, 10s));
  EXPECT_EQ(options.layers(ScreenLayer::bootup)->list()->count(), 0);
  EXPECT_EQ(options.layers(ScreenLayer::sleep)->list()->count(), 5);
  options.tapTab(0);
  ASSERT_EQ(selections.size(), 1u);
  EXPECT_FALSE(selected.value().has_value()) << "an empty selection";
}

TEST_F(ScreenLists, AKeyOrAClickOnTheTabsSwitchesTheLayerOnce) {
  test::SimDevice sim("LAYERS-TABS", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  StateData<LcdDrawData> selected;
  std::vector<ScreenLayer> switched;
  int selections = 0;
  ScreenOptions options(sim.device(), ScreenLayer::main, selected,
                        [&](int, std::optional<LcdDrawData>) { ++selections; }, {},
                        [&](ScreenLayer layer) { switched.push_back(layer); });
  options.show();
  QTabBar* tabs = options.tabs();
  QTest::keyClick(tabs, Qt::Key_Right);  // Main -> Sleep without a click
  EXPECT_EQ(tabs->currentIndex(), 2);
  EXPECT_EQ(switched, std::vector<ScreenLayer>{ScreenLayer::sleep});
  EXPECT_EQ(selections, 1);

  QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());  // Bootup
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(switched, (std::vector<ScreenLayer>{ScreenLayer::sleep, ScreenLayer::bootup})) << "a click is handled once";
  EXPECT_EQ(selections, 2);
}

TEST_F(ScreenLists, TheEditorFollowsTheTypeTable) {
  test::SimDevice sim("LAYERS-EDIT", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  auto main = items(sim, ScreenLayer::main);
  StateData<LcdDrawData> selected(main[0]);  // Pure Color
  std::vector<bool> rebuilds;
  LcdDataConfiguration editor(selected, [&](const LcdDrawData&, bool rebuild) {
    rebuilds.push_back(rebuild);
    selected.notify();
  }, std::nullopt);
  auto names = [&] {
    QStringList out;
    for (QWidget* w : editor.argumentEditors()) out << w->objectName();
    return out;
  };
  EXPECT_EQ(names(), (QStringList{"xy", "event", "color", "width", "height"}));

  // Pure Color -> Press Counter through the type list: dig 8, the press counter's editors over
  // the same bytes.
  const LcdDrawData& item = *selected.value();
  ASSERT_NE(item.info()->lcdFont()->dig(), 8);
  auto* drop = static_cast<DropDownSingleSelection<int>*>(editor.content()->findChild<QComboBox*>("typeList"));
  ASSERT_NE(drop, nullptr);
  const auto& entries = drop->items();
  const auto counter = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.first == 3; });
  ASSERT_NE(counter, entries.end());
  drop->setCurrentIndex(int(counter - entries.begin()));
  emit drop->activated(int(counter - entries.begin()));
  ASSERT_TRUE(process_events_until([&] { return names() == QStringList{"xy", "digit", "f_mixmod", "text_color"}; }, 5s));
  EXPECT_EQ(item.type_(), 3);
  EXPECT_EQ(item.info()->lcdFont()->dig(), 8);
  EXPECT_EQ(rebuilds, std::vector<bool>{true});

  // Background on a white text: bg_color black, mixed_mode 0.
  item.color(0xFFFF);
  item.info()->lcdFont()->mixedMode(1);
  selected.notify();
  QCoreApplication::processEvents();
  auto* background = editor.content()->findChild<QCheckBox*>("backgroundSwitch");
  ASSERT_NE(background, nullptr);
  EXPECT_FALSE(background->isChecked());
  item.bgColor(0x1234);
  background->setChecked(true);
  QCoreApplication::processEvents();
  EXPECT_EQ(item.bgColor(), 0x0000);
  EXPECT_EQ(item.info()->lcdFont()->mixedMode(), 0);
  EXPECT_EQ(rebuilds.back(), true);

  // A drag of "X" by 10 pixels adds 5.
  const std::int16_t x = item.siteX().value_or(0);
  editor.dragNumber("X", 10);
  EXPECT_EQ(item.siteX(), x + 5);

  // A picked key writes its index.
  editor.pickKey(12);
  EXPECT_EQ(item.keyNum(), 12);

  // A type without table entry: no argument editors.
  item.type_(9);
  selected.notify();
  QCoreApplication::processEvents();
  EXPECT_TRUE(names().isEmpty());
}

// The pointer drags "X" through the window, as a user does: every step rebuilds the editor (the
// page hands the moved item back), and the drag still follows the pointer until the release.
TEST_F(ScreenLists, DraggingXFollowsThePointerAcrossRebuilds) {
  test::SimDevice sim("LAYERS-DRAG", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  struct Case {
    int step;   // pointer movement of each update, in pixels
    int steps;
    int moved;  // site_x afterwards, less before: half the way
  };
  for (const Case& c : {Case{2, 10, 10}, Case{-6, 3, -9}, Case{1, 20, 10}}) {
    SCOPED_TRACE(c.step);
    auto main = items(sim, ScreenLayer::main);
    StateData<LcdDrawData> selected(main[0]);
    int writes = 0, rebuilt = 0;
    QWidget window;
    LcdDataConfiguration* editor = shownEditor(window, selected, [&] { ++writes; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto xLabel = [&]() -> QLabel* {
      for (QLabel* l : editor->content()->findChildren<QLabel*>())
        if (l->text() == "X" && l->cursor().shape() == Qt::SizeHorCursor) return l;
      return nullptr;
    };
    ASSERT_NE(xLabel(), nullptr);
    const std::int16_t from = main[0].siteX().value_or(0);
    QPoint at = xLabel()->mapTo(&window, xLabel()->rect().center());
    QWindow* handle = window.windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
    for (int i = 0; i < c.steps; ++i) {
      const QWidget* shown = editor->content();
      at.rx() += c.step;
      QTest::mouseMove(handle, at);
      // The label under the pointer is replaced before the next step.
      process_events_until([&] { return editor->content() != shown; }, 2s);
      if (editor->content() != shown) ++rebuilt;
    }
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(main[0].siteX(), from + c.moved);
    EXPECT_GT(rebuilt, 1) << "the editor was rebuilt during the drag";
    // After the release the pointer moves nothing.
    const int before = writes;
    QTest::mouseMove(handle, at + QPoint(30, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(writes, before);
    EXPECT_EQ(main[0].siteX(), from + c.moved);
  }
}

// A drag of "X" after a typed value starts from the typed value: "12" typed, then a drag of 10
// pixels to the right, writes 17 (the value shown), not the value the editor was built with plus 5.
TEST_F(ScreenLists, ADragAfterATypedValueStartsFromIt) {
  test::SimDevice sim("LAYERS-TYPE-DRAG", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  const std::unique_ptr<ScreenConfig> shown = shownPage(sim);
  ASSERT_NE(shown, nullptr);
  ScreenConfig& page = *shown;
  page.options()->layers(ScreenLayer::main)->select(0);  // Pure Color at (0, 0)
  NumberOptions* x = nullptr;
  QLabel* label = nullptr;
  ASSERT_TRUE(process_events_until([&] {
    x = nullptr, label = nullptr;
    for (QWidget* w : page.editor()->argumentEditors()) {
      if (w->objectName() != "xy" || !w->isVisible()) continue;
      x = w->findChild<NumberOptions*>("numberX");
      for (QLabel* l : w->findChildren<QLabel*>())
        if (l->text() == "X" && l->cursor().shape() == Qt::SizeHorCursor) label = l;
    }
    return x != nullptr && label != nullptr;
  }, 5s));
  QTest::mouseClick(x->lineEdit(), Qt::LeftButton);
  QTest::keyClick(x->lineEdit(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(x->lineEdit(), "12");
  ASSERT_TRUE(process_events_until([&] { return sim.fw->list_item(0x22, 0)->at(8) == 12; }, 5s));

  QPoint at = label->mapTo(&page, label->rect().center());
  QWindow* handle = page.windowHandle();
  QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
  at.rx() += 10;
  QTest::mouseMove(handle, at);
  QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_TRUE(process_events_until([&] { return sim.fw->list_item(0x22, 0)->at(8) != 12; }, 5s));
  EXPECT_EQ(sim.fw->list_item(0x22, 0)->at(8), 17);
  EXPECT_EQ(page.model().selectedData().value()->siteX(), 17);
}

// The key field of an item with a key opens the key picker from its keyboard symbol too, and the
// "Texts" caption stands right above its field.
TEST_F(ScreenLists, TheKeyFieldHasItsSymbolAndTheTextsCaptionItsField) {
  test::SimDevice sim("LAYERS-KEYFIELD", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  auto main = items(sim, ScreenLayer::main);
  StateData<LcdDrawData> selected(main[1]);  // Press Counter: a key field
  QWidget window;
  LcdDataConfiguration* editor = shownEditor(window, selected);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* key = editor->content()->findChild<QLineEdit*>("keyField");
  ASSERT_NE(key, nullptr);
  const auto actions = key->actions();
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions[0]->objectName(), "keyboardIcon");
  EXPECT_FALSE(actions[0]->icon().isNull());

  main[1].type_(4);  // ASCII Texts
  selected.notify();
  QWidget* texts = nullptr;
  ASSERT_TRUE(process_events_until([&] {
    for (QWidget* w : editor->argumentEditors())
      if (w->objectName() == "str" && w->isVisible()) texts = w;
    return texts != nullptr;
  }, 5s));
  QLabel* caption = nullptr;
  for (QLabel* l : texts->findChildren<QLabel*>())
    if (l->text() == "Texts") caption = l;
  auto* field = texts->findChild<QPlainTextEdit*>();
  ASSERT_NE(caption, nullptr);
  ASSERT_NE(field, nullptr);
  const int textBottom = caption->mapTo(texts, caption->contentsRect().center()).y() +
                         caption->fontMetrics().height() / 2;
  const int gap = field->mapTo(texts, QPoint(0, 0)).y() - textBottom;
  EXPECT_GE(gap, 0);
  EXPECT_LE(gap, 12) << "the caption stands " << gap << " px above its field";
}

TEST_F(ScreenLists, TheTypeDropDownSetsDigitsOfAPressCounter) {
  test::SimDevice sim("LAYERS-TYPE", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  auto main = items(sim, ScreenLayer::main);
  StateData<LcdDrawData> selected(main[0]);
  int sent = 0;
  LcdDataConfiguration editor(selected, [&](const LcdDrawData&, bool) { ++sent; }, std::nullopt);
  auto* drop = static_cast<DropDownSingleSelection<int>*>(editor.content()->findChild<QComboBox*>("typeList"));
  ASSERT_NE(drop, nullptr);
  const auto& entries = drop->items();
  const auto at = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.first == 3; });
  ASSERT_NE(at, entries.end());
  drop->setCurrentIndex(int(at - entries.begin()));
  emit drop->activated(int(at - entries.begin()));
  EXPECT_EQ(main[0].type_(), 3);
  EXPECT_EQ(main[0].info()->lcdFont()->dig(), 8);
  EXPECT_EQ(sent, 1);
}

TEST_F(ScreenLists, TypedWidthsOutsideTheFieldsRangeAreRefused) {
  test::SimDevice sim("LAYERS-WIDTH", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  auto main = items(sim, ScreenLayer::main);
  StateData<LcdDrawData> selected(main[0]);
  std::vector<bool> rebuilds;
  LcdDataConfiguration editor(selected, [&](const LcdDrawData&, bool rebuild) { rebuilds.push_back(rebuild); }, std::nullopt);
  NumberOptions* width = nullptr;
  for (QWidget* w : editor.argumentEditors()) {
    if (w->objectName() == "width") width = w->findChild<NumberOptions*>();
  }
  ASSERT_NE(width, nullptr);
  auto* field = width->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  field->selectAll();
  QTest::keyClicks(field, "70000");
  EXPECT_EQ(main[0].info()->lcdFill()->width(), 7000) << "the fifth digit is refused";
  EXPECT_EQ(field->text(), "7000");
  field->selectAll();
  QTest::keyClicks(field, "65535");
  EXPECT_EQ(main[0].info()->lcdFill()->width(), 65535);
  ASSERT_FALSE(rebuilds.empty());
  EXPECT_FALSE(rebuilds.back()) << "typing keeps the editor";
}

// Each colour field of the item editor takes a whole colour typed key by key: the field and its
// focus stay, and the device gets the colour (RGB565) in the item's record.
TEST_F(ScreenLists, TypingAColourKeyByKeyKeepsTheFieldAndSendsIt) {
  test::SimDevice sim("LAYERS-COLOUR", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  const std::unique_ptr<ScreenConfig> shown = shownPage(sim);
  ASSERT_NE(shown, nullptr);
  ScreenConfig& page = *shown;
  struct Case {
    int item;           // on the main layer: 0 Pure Color, 1 Press Counter (its text on a background)
    const char* editor; // the argument editor that holds the field
    std::size_t offset; // of the colour in the record
  };
  for (const Case& c : {Case{0, "color", 12}, Case{1, "text_color", 12}, Case{1, "f_mixmod", 14}}) {
    SCOPED_TRACE(c.editor);
    // A selection makes the editor anew, also for the item already shown: its fields are those
    // of the new content.
    const QWidget* before = page.editor()->content();
    page.options()->layers(ScreenLayer::main)->select(c.item);
    QLineEdit* found = nullptr;
    ASSERT_TRUE(process_events_until([&] {
      if (page.editor()->content() == before) return false;
      for (QWidget* w : page.editor()->argumentEditors()) {
        if (w->objectName() == c.editor) found = w->findChild<QLineEdit*>();
      }
      return found != nullptr && found->isVisible();
    }, 5s));
    QPointer<QLineEdit> field = found;
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    for (char ch : std::string("#00FF00")) {
      QTest::keyClick(QApplication::focusWidget(), ch);
      process_events_until([] { return false; }, 20ms);  // a deferred rebuild would run here
      ASSERT_TRUE(field) << "the field was rebuilt after '" << ch << "'";
      ASSERT_EQ(QApplication::focusWidget(), field.data());
    }
    EXPECT_EQ(field->text(), "#00FF00");
    ASSERT_TRUE(process_events_until([&] {
      const auto writes = test::writesOf(sim, 0x22);
      if (writes.empty() || writes.back().index != c.item) return false;
      const auto& p = writes.back().payload;
      return p.size() > c.offset + 1 && (p[c.offset] | p[c.offset + 1] << 8) == 0x07E0;
    }, 5s));
  }
}

}  // namespace

namespace {

// A click on another tile while the item's text is being typed ends the edit, which sends the
// text, and selects the tile clicked: one click, as for any other tap on a tile.
TEST_F(ScreenLists, AClickOnATileWhileTypingATextSendsTheTextAndSelectsTheTile) {
  test::SimDevice sim("LAYERS-TEXT-TAP", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  const std::unique_ptr<ScreenConfig> shown = shownPage(sim);
  ASSERT_NE(shown, nullptr);
  ScreenConfig& page = *shown;
  AssetLayers* main = page.options()->layers(ScreenLayer::main);
  main->select(2);  // the ASCII texts of the main layer
  QPlainTextEdit* field = nullptr;
  ASSERT_TRUE(process_events_until([&] {
    for (QWidget* w : page.editor()->argumentEditors()) {
      if (auto* f = w->findChild<QPlainTextEdit*>()) field = f;
    }
    return field != nullptr && field->isVisible();
  }, 5s));
  QTest::mouseClick(field->viewport(), Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), field);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(QApplication::focusWidget(), 'Z');

  QWidget* tile = main->tile(3);
  ASSERT_NE(tile, nullptr);
  // A user's click: the press, what the window does meanwhile, then the release where the press was.
  const QPoint at = tile->mapTo(&page, QPoint(tile->width() / 2, tile->height() - 10));
  QTest::mousePress(page.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
  process_events_until([] { return false; }, 100ms);
  QTest::mouseRelease(page.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_TRUE(process_events_until([&] { return page.model().selectedIndex() == 3; }, 5s))
      << "selected: " << page.model().selectedIndex();
  ASSERT_TRUE(process_events_until([&] {
    const auto writes = test::writesOf(sim, 0x22);
    return !writes.empty() && writes.back().index == 2;
  }, 5s));
}

}  // namespace

namespace {

// A drag of the list that moves the selected item takes the selection with it: the next edit
// writes the item at its new position, not over the item that took its old one.
TEST_F(ScreenLists, AfterAReorderAnEditWritesTheSelectedItemWhereItNowIs) {
  test::SimDevice sim("LAYERS-MOVE-EDIT", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  const std::unique_ptr<ScreenConfig> shown = shownPage(sim);
  ASSERT_NE(shown, nullptr);
  ScreenConfig& page = *shown;
  AssetLayers* main = page.options()->layers(ScreenLayer::main);
  // A click on #4, the built-in image, once its tile is laid out where the click lands.
  QPoint at;
  ASSERT_TRUE(process_events_until([&] {
    QWidget* tile = main->tile(4);
    if (tile == nullptr || !tile->isVisible()) return false;
    at = tile->mapTo(&page, tile->rect().center());
    QWidget* under = page.childAt(at);
    return under == tile || tile->isAncestorOf(under);
  }, 5s));
  QTest::mouseClick(page.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_TRUE(process_events_until([&] { return page.model().selectedIndex() == 4; }, 5s));
  // #0 dragged below #4: the image moves up to #3.
  ASSERT_TRUE(main->list()->model()->moveRow(QModelIndex(), 0, QModelIndex(), 5));
  ASSERT_TRUE(process_events_until([&] { return test::writesOf(sim, 0x22).size() == 5; }, 10s));
  EXPECT_EQ(page.model().selectedIndex(), 3);
  ASSERT_TRUE(page.model().selectedData().value().has_value());
  EXPECT_EQ(page.model().selectedData().value()->type_(), 6);
  sim.fw->clear_requests();

  // "7" typed behind the X field's value.
  QLineEdit* x = nullptr;
  ASSERT_TRUE(process_events_until([&] {
    x = nullptr;
    for (QWidget* w : page.editor()->argumentEditors()) {
      if (auto* number = w->findChild<NumberOptions*>("numberX"); number && number->isVisible()) x = number->lineEdit();
    }
    return x != nullptr;
  }, 5s));
  QTest::mouseClick(x, Qt::LeftButton);
  QTest::keyClick(x, Qt::Key_End);
  QTest::keyClick(x, Qt::Key_7);
  ASSERT_TRUE(process_events_until([&] { return !test::writesOf(sim, 0x22).empty(); }, 5s));
  const auto writes = test::writesOf(sim, 0x22);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].index, 3);
  EXPECT_EQ(writes[0].payload[0], 6);
  EXPECT_EQ(writes[0].payload[8], 7);
  ASSERT_TRUE(process_events_until([&] { return sim.fw->list_item(0x22, 3)->at(8) == 7; }, 5s));
  EXPECT_EQ(sim.fw->list_item(0x22, 4)->at(0), 1) << "the pure colour moved to #4 is still there";
}

// The payload's text at byte 20 up to its terminator.
std::string textOfItem(const hidsim::Bytes& payload) {
  std::string out;
  for (std::size_t i = 20; i < payload.size() && payload[i] != 0; ++i) out.push_back(char(payload[i]));
  return out;
}

// The Texts field of the item editor, once it is shown.
QPlainTextEdit* shownTextsField(ScreenConfig& page) {
  for (QWidget* w : page.editor()->argumentEditors()) {
    if (auto* f = w->findChild<QPlainTextEdit*>(); f && f->isVisible()) return f;
  }
  return nullptr;
}

// Text typed into a text item reaches the device when the edit ends: at a tap on a layer tab and
// at a tap on the empty page, once for each edit, under the item's own layer and index.
TEST_F(ScreenLists, TypedTextIsSentAtATapOutsideTheField) {
  test::SimDevice sim("LAYERS-TEXT-OUT", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  const std::unique_ptr<ScreenConfig> shown = shownPage(sim);
  ASSERT_NE(shown, nullptr);
  ScreenConfig& page = *shown;
  // A point of the page that no control covers.
  QPoint empty(-1, -1);
  for (int y = page.height() - 5; y > 0 && empty.x() < 0; y -= 7) {
    for (int x = 2; x < page.width() / 2; x += 7) {
      if (page.childAt(x, y) == nullptr) {
        empty = QPoint(x, y);
        break;
      }
    }
  }
  ASSERT_GE(empty.x(), 0);
  struct Case {
    const char* name;
    std::function<QPoint()> at;  // in the page
  };
  const std::vector<Case> cases{
      {"the Bootup tab",
       [&] {
         QTabBar* tabs = page.options()->tabs();
         return tabs->mapTo(&page, tabs->tabRect(0).center());
       }},
      {"the empty page", [&] { return empty; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Back on the main layer's text item (index 2).
    page.options()->tapTab(1);
    page.options()->layers(ScreenLayer::main)->select(2);
    QPlainTextEdit* field = nullptr;
    ASSERT_TRUE(process_events_until([&] { return (field = shownTextsField(page)) != nullptr; }, 5s));
    const std::string before = sim.fw->list_item(0x22, 2) ? textOfItem(*sim.fw->list_item(0x22, 2)) : std::string();
    // Into the field and out again without typing: nothing to send.
    sim.fw->clear_requests();
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::mouseClick(page.windowHandle(), Qt::LeftButton, Qt::NoModifier, empty);
    process_events_until([] { return false; }, 100ms);
    EXPECT_TRUE(test::writesOf(sim, 0x22).empty()) << "a visit without typing sends nothing";
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), " zz");
    process_events_until([] { return false; }, 100ms);
    sim.fw->clear_requests();
    EXPECT_TRUE(test::writesOf(sim, 0x22).empty()) << "typing sends nothing";
    const QPoint at = c.at();
    QTest::mouseClick(page.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(process_events_until([&] { return !test::writesOf(sim, 0x22).empty(); }, 5s));
    const auto writes = test::writesOf(sim, 0x22);
    EXPECT_EQ(writes.front().index, 2);
    EXPECT_EQ(textOfItem(writes.front().payload), before + " zz");
    EXPECT_TRUE(test::writesOf(sim, 0x21).empty()) << "not under the layer tapped";
    // A second tap without typing sends nothing more.
    QTest::mouseClick(page.windowHandle(), Qt::LeftButton, Qt::NoModifier, empty);
    process_events_until([] { return false; }, 200ms);
    EXPECT_EQ(test::writesOf(sim, 0x22).size(), 1u);
    ASSERT_TRUE(process_events_until([&] { return textOfItem(*sim.fw->list_item(0x22, 2)) == before + " zz"; }, 5s))
        << "the device holds the text";
  }
}

// The Texts field takes what the item's text area holds (31 characters and the terminator in 32
// bytes) and refuses more, so it never shows a text the device does not get.
TEST_F(ScreenLists, TheTextsFieldRefusesWhatTheItemCannotHold) {
  test::SimDevice sim("LAYERS-TEXT-FULL", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  const std::unique_ptr<ScreenConfig> shown = shownPage(sim);
  ASSERT_NE(shown, nullptr);
  ScreenConfig& page = *shown;
  page.options()->layers(ScreenLayer::main)->select(2);  // the ASCII texts, empty
  QPlainTextEdit* field = nullptr;
  ASSERT_TRUE(process_events_until([&] { return (field = shownTextsField(page)) != nullptr; }, 5s));
  QTest::mouseClick(field->viewport(), Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), field);
  QTest::keyClicks(field, QString(35, 'a'));
  EXPECT_EQ(field->toPlainText(), QString(31, 'a'));
  // A refused character in the middle leaves the text and the caret as they were.
  QTextCursor caret = field->textCursor();
  caret.setPosition(5);
  field->setTextCursor(caret);
  QTest::keyClick(field, Qt::Key_B);
  EXPECT_EQ(field->toPlainText(), QString(31, 'a'));
  EXPECT_EQ(field->textCursor().position(), 5);
  sim.fw->clear_requests();
  // A tap on the tab of the layer shown ends the edit.
  QTabBar* tabs = page.options()->tabs();
  QTest::mouseClick(page.windowHandle(), Qt::LeftButton, Qt::NoModifier, tabs->mapTo(&page, tabs->tabRect(1).center()));
  ASSERT_TRUE(process_events_until([&] { return !test::writesOf(sim, 0x22).empty(); }, 5s));
  EXPECT_EQ(textOfItem(test::writesOf(sim, 0x22).back().payload), std::string(31, 'a'));
}

// The item editor's colour fields are as wide as the item's other editors, 200 px, with 8 px of
// room around each.
TEST_F(ScreenLists, TheColourFieldsOfTheItemEditorAre200Wide) {
  test::SimDevice sim("LAYERS-COLOUR-WIDTH", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  auto main = items(sim, ScreenLayer::main);
  StateData<LcdDrawData> selected(main[1]);  // a press counter: text colour and background colour
  QWidget window;
  LcdDataConfiguration* editor = shownEditor(window, selected);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QCoreApplication::processEvents();
  const QList<ColorPicker*> pickers = editor->content()->findChildren<ColorPicker*>();
  ASSERT_EQ(pickers.size(), 2);
  for (ColorPicker* picker : pickers) {
    EXPECT_EQ(picker->width(), 200);
    EXPECT_EQ(picker->contentsRect().width(), 200);
    EXPECT_GE(picker->textField()->width(), 150) << "the text has the field's room";
  }
}

}  // namespace
