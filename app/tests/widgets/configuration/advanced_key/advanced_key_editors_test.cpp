// The editors' rules without a device: the behaviour grid as a table of gestures and the bytes they
// leave, the depth drag, the filling of action slots, and the SOCD texts and layout.
#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include "assets/app_icons.h"
#include "support/sim_device.h"
#include "widgets/configuration/advanced_key/advanced_key_editors_model.h"
#include "widgets/configuration/advanced_key/advanced_key_panels.h"
#include "widgets/configuration/advanced_key/dks_editor.h"
#include "widgets/configuration/advanced_key/socd_editor.h"
#include "widgets/configuration/advanced_key/tap_key_editor.h"
#include "widgets/keyboard/texts_of.h"

using namespace quvo::app;

namespace {

class AdvancedKeyEditors : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureLibrary(); }
  static AdvancedKeyBinding record() { return AdvancedKeyBinding::fromBytes(RwBytes::create(std::vector<int>(48, 0))); }
};

QPointF at(int row, int column, double dx = 0) { return DksGridNode::grid2pos({row, column}) + QPointF(dx, 0); }

TEST_F(AdvancedKeyEditors, GridGesturesGiveTheirRowBytes) {
  struct Case {
    const char* what;
    int before, row, from;
    QPointF to;
    int after;
  };
  // A press without a move lies inside the cell button, left of column 0's centre.
  const Case cases[] = {
      {"dot at column 2", 0, 0, 2, QPointF(5, 5), 0x10},
      {"row 1 from 0 to 2", 0, 1, 0, at(1, 2), 0x0B},
      {"row 1 from 1 to 3", 0, 1, 1, at(1, 3), 0x2C},
      {"a line may end on a dot's column", 0x10, 0, 0, at(0, 2), 0x1B},
  };
  for (const Case& c : cases) EXPECT_EQ(DksGrid::release(c.before, c.from, c.to), c.after) << c.what;
  // A move across a dot is refused; ending on its column is not.
  EXPECT_FALSE(DksGrid::moveAllowed(0x10, 0, at(0, 3)));
  EXPECT_TRUE(DksGrid::moveAllowed(0x10, 0, at(0, 2)));
  EXPECT_FALSE(DksGrid::canStart(0x10, 2));
  // Deleting: the bar of 0x0B clears the byte; the dot of 0x1B leaves 0x0B.
  EXPECT_EQ(DksGrid::deleteMark(0x0B, 0), 0);
  EXPECT_EQ(DksGrid::deleteMark(0x1B, 2), 0x0B);
}

TEST_F(AdvancedKeyEditors, MarksAreRebuiltFromTheBytes) {
  // A line from 0 let go at 2: its bar reaches the left edge of column 2's cell.
  auto marks = DksGrid::buildDksGridOverlayButton(1, 0x0B);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_DOUBLE_EQ(marks[0].rect().right(), 131 - 12.5);
  // (1, 0) without a start shows nothing; 0xAB is one bar to the end; a start at 3 looks like a dot.
  EXPECT_TRUE(DksGrid::buildDksGridOverlayButton(0, 0x02).empty());
  marks = DksGrid::buildDksGridOverlayButton(0, 0xAB);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_DOUBLE_EQ(marks[0].extent, 185 - 23);
  marks = DksGrid::buildDksGridOverlayButton(0, 0xC0);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_DOUBLE_EQ(marks[0].rect().width(), 25);
  EXPECT_EQ(DksGridNode::pos2grid(QPointF(50, 65)), (GridCell{1, 1}));  // halves away from zero
}

TEST_F(AdvancedKeyEditors, DepthDragIsTwentyPixelsPerMillimetreWithinItsLimits) {
  auto dks = DynamicKeystroke::create(record(), 0, {0, 0, 0, 0}, {}, 0, 4.0, 3);
  DepthDrag drag;
  drag.down(1.3, 0);
  EXPECT_DOUBLE_EQ(*drag.move(20, false, *dks), 2.3);
  EXPECT_FALSE(drag.move(100, false, *dks));  // past the second depth
  EXPECT_NEAR(dks->deepth0(), 2.3, 1e-9);
  drag.up();
  drag.down(3.7, 0);
  EXPECT_FALSE(drag.move(20, true, *dks));  // past the stroke
  EXPECT_FALSE(drag.move(-40, true, *dks));  // below the first depth
  drag.up();
  drag.down(1.0, 0);
  ASSERT_TRUE(drag.move(0.66, false, *dks));  // 1.033 mm
  dks->deepth0(1.33);
  EXPECT_EQ(dks->binding.funcOpt(0), 27);
}

TEST_F(AdvancedKeyEditors, ActionSlotsFillTheFirstEmptyOne) {
  auto mt = ModTap::create(record(), 0, 0, 1, record().keyData(0).value());
  const std::vector<KeyData> actions = mt->binding.keyDatas().value();
  const KeyLayout& a = *KeyLayout::basic().front();
  EXPECT_EQ(ActionSlots::fillFirstEmpty(actions, 2, a), 0);
  EXPECT_EQ(ActionSlots::fillFirstEmpty(actions, 2, a), 1);
  EXPECT_EQ(ActionSlots::fillFirstEmpty(actions, 2, a), -1);
  ActionSlots::clear(actions[0]);
  EXPECT_TRUE(ActionSlots::isEmpty(actions[0]));
  EXPECT_EQ(ActionSlots::fillFirstEmpty(actions, 2, a), 0);
}

// A palette tap: the mod-tap editor fills its first empty action and then refuses, the toggle-key
// editor replaces its one action each time.
TEST_F(AdvancedKeyEditors, APaletteTapFillsModTapAndReplacesToggleKey) {
  const std::vector<KeyLayoutPtr>& tiles = KeyLayout::basic();
  ASSERT_GE(tiles.size(), 3u);
  const KeyData none = record().keyData(0).value();
  auto labels = [](const AdvancedKeyInfoPtr& info) {
    std::vector<QString> out;
    const std::vector<KeyData> actions = info->binding.keyDatas().value();
    for (const KeyData& d : actions) out.push_back(KeyLayout::devKeyData2KeyLayout(d)->label);
    return out;
  };
  AdvancedKeyInfoPtr mt = ModTap::create(record(), 0, 0, 1, none);
  AdvancedKeyInfoPtr tk = ToggleKey::create(record(), 0, 0, 1, none);
  TapKeyEditor mtEditor(mt, {}, std::nullopt);
  TapKeyEditor tkEditor(tk, {}, std::nullopt);
  for (int i = 0; i < 3; ++i) {
    mtEditor.onPaletteTap(*tiles[std::size_t(i)]);
    tkEditor.onPaletteTap(*tiles[std::size_t(i)]);
  }
  EXPECT_EQ(labels(mt)[0], tiles[0]->label);
  EXPECT_EQ(labels(mt)[1], tiles[1]->label) << "the third tap finds no empty action";
  EXPECT_EQ(labels(tk)[0], tiles[2]->label) << "each tap replaces the action";
}

// The names of the actions show inside their squares as a keyboard cell fits its label: the 56 px
// targets of mod-tap, the 38 px slots of a dynamic keystroke and the squares of a list tile. No line
// runs past its square; a name that fits at the least font is whole; the tooltip holds the name.
TEST_F(AdvancedKeyEditors, ActionNamesFitTheirSquares) {
  const auto tileNamed = [](const QString& label) {
    for (const KeyLayoutPtr& t : KeyLayout::extension())
      if (t->label == label) return t;
    return KeyLayoutPtr();
  };
  const KeyLayoutPtr mouseLeft = tileNamed("Mouse Left"), dimmer = tileNamed("Brightness-");
  ASSERT_TRUE(mouseLeft && dimmer);
  const auto fitsIn = [](QLabel* square, const QString& name, bool whole) {
    SCOPED_TRACE(name.toStdString());
    const QStringList lines = square->text().split('\n');
    const QFontMetrics metrics(square->font());
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), square->contentsRect().width()) << line.toStdString();
    EXPECT_LE(metrics.lineSpacing() * lines.size(), square->contentsRect().height() + 2);
    if (whole) EXPECT_EQ(QString(lines.join(' ')).remove(' '), QString(name).remove(' '));
    EXPECT_EQ(square->toolTip(), name);
  };
  const KeyData none = record().keyData(0).value();
  AdvancedKeyInfoPtr mt = ModTap::create(record(), 0, 0, 1, none);
  TapKeyEditor mtEditor(mt, {}, std::nullopt);
  mtEditor.show();
  mtEditor.onPaletteTap(*mouseLeft);
  ASSERT_EQ(mtEditor.targets()[0]->size(), QSize(56, 56));
  fitsIn(mtEditor.targets()[0], "Mouse Left", true);

  auto dks = DynamicKeystroke::create(record(), 0, {0, 0, 0, 0}, {none}, 0, 4.0, 1);
  AdvancedKeyDKS dksEditor(dks, {}, std::nullopt);
  dksEditor.show();
  dksEditor.onPaletteTap(*dimmer);
  ASSERT_EQ(dksEditor.slotTargets()[0]->size(), QSize(38, 38));
  fitsIn(dksEditor.slotTargets()[0], "Brightness-", false);

  AdvancedKeyList list({dks}, {}, {});
  list.resize(600, 460);
  list.show();
  QCoreApplication::processEvents();
  QLabel* square = nullptr;
  for (QLabel* l : list.tiles()[0]->findChildren<QLabel*>())
    if (l->toolTip() == "Brightness-") square = l;
  ASSERT_NE(square, nullptr);
  fitsIn(square, "Brightness-", false);
}

TEST_F(AdvancedKeyEditors, SocdDescriptionAndLayoutFollowTheRecordAndTheWidth) {
  auto socd = SOCD::create(record(), 0, 12, 0, 7);
  AdvancedKeySOCD editor(socd, {});
  const l10n::AppL10n t = textsOf(nullptr);
  editor.resize(699, 600);
  editor.show();
  QApplication::processEvents();
  EXPECT_EQ(editor.description()->text(), t.socd_3_desc());
  EXPECT_TRUE(editor.currentLayout().narrow);
  EXPECT_EQ(editor.height(), 560);
  EXPECT_GT(editor.description()->y(), editor.choice(4)->mapTo(&editor, QPoint()).y());
  editor.resize(700, 600);
  QApplication::processEvents();
  EXPECT_EQ(editor.height(), 460);
  EXPECT_GT(editor.description()->x(), editor.choice(0)->mapTo(&editor, QPoint()).x() + 400);
  editor.choice(4)->click();
  EXPECT_EQ(socd->binding.funcOpt(0), 4);
  EXPECT_EQ(editor.description()->text(), t.socd_4_desc());
  editor.bottomSwitch()->click();
  EXPECT_EQ(socd->binding.funcOpt(1), 1);
  // A stored rule above 4 selects nothing.
  socd->socdMode(7);
  editor.resize(701, 600);
  QApplication::processEvents();
  for (int m = 0; m < 5; ++m) EXPECT_FALSE(editor.choice(m)->isChecked());
  EXPECT_EQ(editor.description()->text(), "");
}

// Each choice row carries the two-way horizontal arrows (the SOCD drawing of the kind menu), not
// another symbol.
TEST_F(AdvancedKeyEditors, SocdChoiceRowsShowTwoWayArrows) {
  auto socd = SOCD::create(record(), 0, 12, 0, 7);
  AdvancedKeySOCD editor(socd, {});
  editor.resize(700, 600);
  editor.show();
  QApplication::processEvents();
  const QImage arrows = paintedIcon("swap-horizontal").pixmap(QSize(18, 18)).toImage();
  for (int m = 0; m < 5; ++m) {
    SCOPED_TRACE(m);
    auto* icon = editor.choice(m)->parentWidget()->findChild<QLabel*>("socdArrows");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap().toImage(), arrows);
  }
}

}  // namespace
