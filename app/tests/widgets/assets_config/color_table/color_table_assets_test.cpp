// The colour-table page against the simulated device: the notations of a swatch, clipboard paste
// over a hovered swatch (Ctrl+V) and through the menu's text, and texts of another form.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "support/sim_device.h"
#include "utilitys/scripts/qstring_print.h"
#include "widgets/assets_config/color_table/color_table_assets_page.h"
#include "widgets/common/color_picker/color_picker.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

// A table of `n` colours: [n, 0, r g b ...].
hidsim::Bytes table(std::initializer_list<std::array<std::uint8_t, 3>> colors) {
  // One colour {1, 2, 3} becomes 1, 0, 1, 2, 3. The count is a single byte, so a table can
  // describe at most 255 colours.
  hidsim::Bytes b{static_cast<std::uint8_t>(colors.size()), 0};
  for (const auto& c : colors) b.insert(b.end(), c.begin(), c.end());
  return b;
}

std::vector<hidsim::FirmwareModel::Request> writes(const test::SimDevice& sim) {
  std::vector<hidsim::FirmwareModel::Request> out;
  for (const auto& r : sim.fw->requests()) {
    // Requests of this command with an empty payload are left out, so the reads made while the
    // page loads do not count as writes.
    if (r.cmd == 0x12 && !r.payload.empty()) out.push_back(r);
  }
  return out;
}

TEST(ColorTableAssets, NotationsOfOneColour) {
  const Rgb8 c{18, 52, 86};
  EXPECT_EQ(ColorNotation::label(c, ColorFormat::hex), "#123456");
  // Each integer digit short of three is made up by two spaces: 18 gets two, 5 gets four, and 210
  // gets none.
  EXPECT_EQ(ColorNotation::label(c, ColorFormat::rgb), "R:  18\nG:  52\nB:  86");
  EXPECT_EQ(ColorNotation::label(Rgb8{5, 0, 0}, ColorFormat::rgb).section('\n', 0, 0), "R:" + QString(4, ' ') + "5");
  // Hue 210, saturation 0.79, value 0.34; HSL saturation 0.65, lightness 0.20.
  EXPECT_EQ(ColorNotation::label(c, ColorFormat::hsv), "H:210.00\nS:    0.79\nV:    0.34");
  // The largest channel is 86 and the smallest 18. Lightness is their mean over 255, 52 / 255 =
  // 0.20, and saturation their difference over their sum, 68 / 104 = 0.65. The HSV saturation
  // above divides by the largest channel instead, 68 / 86 = 0.79.
  EXPECT_EQ(ColorNotation::label(c, ColorFormat::hsl), "H:210.00\nS:    0.65\nL:    0.20");
  // In a grey the channels are equal, so there is no hue to compute and 0 is shown.
  EXPECT_EQ(ColorNotation::label(Rgb8{128, 128, 128}, ColorFormat::hsv).section('\n', 0, 0), "H:" + QString(4, ' ') + "0.00");
}

TEST(ColorTableAssets, ClipboardTextsOfAnotherFormAreRefused) {
  EXPECT_EQ(ColorNotation::parse("#00ff7f"), (Rgb8{0, 255, 127}));
  // The accepted form is a leading # and exactly six hex digits, in either case. The samples miss
  // the #, have five or seven digits, use a letter beyond F, are empty, or carry the # at the end.
  for (const char* text : {"00ff7f", "#00ff7", "#GG0000", "", "#00ff7f0", "00ff7f#"}) {
    EXPECT_FALSE(ColorNotation::parse(text).has_value()) << text;
  }
}

class ColorTablePage : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureLibrary(); }
};

TEST_F(ColorTablePage, CtrlVOverTheThirdColourOfTableTwoRewritesTableTwo) {
  test::SimDevice sim("COLOR-TABLES", [](hidsim::FirmwareModel& fw) {
    fw.set_list(0x12, {table({{1, 2, 3}}), table({{4, 5, 6}}),
                       table({{10, 10, 10}, {20, 20, 20}, {30, 30, 30}, {40, 40, 40}})});
  });
  int changed = 0;
  ColorTableAssets page(sim.device(), [&] { ++changed; });
  page.resize(900, 700);
  page.show();
  // The tables arrive through the event loop, so swatches can be looked up only once loading has
  // ended.
  ASSERT_TRUE(process_events_until([&] { return !page.loading(); }, 10s));
  EXPECT_EQ(page.objectName(), "ColorTableAssets");
  ASSERT_NE(page.swatchLabel(2, 2), nullptr);
  EXPECT_EQ(page.swatchLabel(2, 0)->text(), "#0A0A0A");

  // Nothing hovered: Ctrl+V does nothing.
  QApplication::clipboard()->setText("#00ff7f");
  QKeyEvent ctrlV(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
  // sendEvent delivers the key straight to the page, so the test does not depend on which window
  // has the keyboard focus.
  QApplication::sendEvent(&page, &ctrlV);
  EXPECT_TRUE(writes(sim).empty());

  // The hover is set in the model instead of by moving a pointer. Both indexes count from 0, so
  // this is the third colour of the third table.
  page.model().hoveredTable = 2;
  page.model().hoveredColor = 2;
  for (const char* refused : {"00ff7f", "#00ff7", "#GG0000"}) {
    QApplication::clipboard()->setText(refused);
    // A fresh event for each text, because an event keeps its accepted state after delivery.
    QKeyEvent again(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(&page, &again);
  }
  // Gives anything queued by the refused pastes a chance to run before the absence of writes is
  // checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(writes(sim).empty()) << "texts of another form send nothing";
  EXPECT_EQ(changed, 0);

  QApplication::clipboard()->setText("#00ff7f");
  QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
  QApplication::sendEvent(&page, &paste);
  ASSERT_TRUE(process_events_until([&] { return writes(sim).size() == 1; }, 5s));
  const auto sent = writes(sim).front();
  EXPECT_EQ(sent.index, 2);
  // A write carries the whole table, so the three colours that were not hovered must come back
  // unchanged around the new one.
  EXPECT_EQ(sent.payload, table({{10, 10, 10}, {20, 20, 20}, {0, 255, 127}, {40, 40, 40}}));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(page.swatchLabel(2, 2)->text(), "#00FF7F");

  // Ctrl+C over the first colour of table 0 copies it in upper case.
  page.model().hoveredTable = 0;
  page.model().hoveredColor = 0;
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QApplication::sendEvent(&page, &copy);
  EXPECT_EQ(QApplication::clipboard()->text(), "#010203");

  page.formatRadios()[1]->click();
  EXPECT_EQ(page.swatchLabel(0, 0)->text(), "R:    1\nG:    2\nB:    3");

  // Every line of every notation shows whole on its 80-px card.
  for (int format = 0; format < 4; ++format) {
    page.formatRadios()[std::size_t(format)]->click();
    QLabel* label = page.swatchLabel(2, 1);
    ASSERT_NE(label, nullptr);
    // The style may set the label's font only when the label is polished. Measuring before that
    // could use another font and make the width check meaningless.
    label->ensurePolished();
    const QFontMetrics metrics(label->font());
    for (const QString& line : label->text().split('\n')) {
      EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width()) << format << ": " << line.toStdString();
    }
  }
}

// A tap on a swatch opens the page's picker: its title, then the colour field showing the
// swatch's colour, then OK and Cancel. OK writes the colour typed into the field, Cancel nothing.
TEST_F(ColorTablePage, ATapOpensTheTitleTheColourFieldAndOkCancel) {
  test::SimDevice sim("COLOR-PICK", [](hidsim::FirmwareModel& fw) {
    fw.set_list(0x12, {table({{1, 2, 3}}), table({{10, 10, 10}, {20, 20, 20}})});
  });
  int changed = 0;
  ColorTableAssets page(sim.device(), [&] { ++changed; });
  page.resize(900, 700);
  page.show();
  ASSERT_TRUE(process_events_until([&] { return !page.loading(); }, 10s));
  // Clicks the second swatch of the second table and waits for the dialog, which may appear only
  // after events are processed. The result is null if the swatch is missing or no dialog turns up
  // within five seconds, so callers must check it.
  auto openPicker = [&]() -> QDialog* {
    QWidget* swatch = page.swatch(1, 1);
    if (swatch == nullptr) return nullptr;
    QTest::mouseClick(swatch, Qt::LeftButton);
    QDialog* dialog = nullptr;
    process_events_until([&] {
      dialog = page.window()->findChild<QDialog*>("ColorTablePickerDialog");
      return dialog != nullptr && dialog->isVisible();
    }, 5s);
    return dialog;
  };
  // Cancel goes first: it must leave the colour alone, so the second round opens on #141414 again
  // (20 is 0x14). In the other order the field would start with the colour just written.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    QDialog* dialog = openPicker();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Pick a color");
    auto* heading = dialog->findChild<QLabel*>("dialogTitle");
    auto* field = dialog->findChild<ColorPicker*>();
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(heading->text(), "Pick a color");
    EXPECT_LT(heading->mapTo(dialog, QPoint(0, 0)).y(), field->mapTo(dialog, QPoint(0, 0)).y()) << "the title above the field";
    EXPECT_TRUE(field->label()->text().isEmpty());
    EXPECT_EQ(field->enableBox(), nullptr);
    EXPECT_EQ(field->textField()->text(), "#141414");
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
      if (b->text() == "OK") okButton = b;
      if (b->text() == "Cancel") cancelButton = b;
    }
    ASSERT_NE(okButton, nullptr);
    ASSERT_NE(cancelButton, nullptr);
    EXPECT_GT(okButton->mapTo(dialog, QPoint(0, 0)).y(), field->mapTo(dialog, QPoint(0, 0)).y()) << "the buttons below it";
    // Selecting the old text makes the typed colour replace it instead of being added to it.
    field->textField()->selectAll();
    QTest::keyClicks(field->textField(), "#00FF7F");
    QTest::mouseClick(ok ? okButton : cancelButton, Qt::LeftButton);
    // Waits until the dialog object is gone, not merely hidden. Otherwise the next round's search
    // by name could find the old one.
    ASSERT_TRUE(process_events_until([&] { return page.window()->findChild<QDialog*>("ColorTablePickerDialog") == nullptr; }, 5s));
    if (!ok) {
      // A read asked now is answered after anything sent before it.
      ASSERT_EQ(test::await(sim.device().getColorTables()).size(), 2u);
      QCoreApplication::processEvents();
      EXPECT_TRUE(writes(sim).empty()) << "Cancel writes nothing";
      EXPECT_EQ(page.swatchLabel(1, 1)->text(), "#141414");
    }
  }
  // One write after both rounds means that only OK sent something. The write happens after the
  // dialog has closed or while it closes, hence the wait.
  ASSERT_TRUE(process_events_until([&] { return writes(sim).size() == 1; }, 5s));
  EXPECT_EQ(writes(sim)[0].index, 1);
  EXPECT_EQ(writes(sim)[0].payload, table({{10, 10, 10}, {0, 255, 127}}));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(page.swatchLabel(1, 1)->text(), "#00FF7F");
}

TEST_F(ColorTablePage, ADeviceWithoutTablesShowsTheFormatBarAlone) {
  test::SimDevice sim("COLOR-NONE", [](hidsim::FirmwareModel& fw) { fw.set_list(0x12, {}); });
  ColorTableAssets page(sim.device(), {});
  page.show();
  ASSERT_TRUE(process_events_until([&] { return !page.loading(); }, 10s));
  // An index without a swatch gives null, which is how the test sees that no table was drawn,
  // while the four format buttons do not depend on the device's tables.
  EXPECT_EQ(page.swatch(0, 0), nullptr);
  EXPECT_EQ(page.formatRadios().size(), 4u);
}

}  // namespace
