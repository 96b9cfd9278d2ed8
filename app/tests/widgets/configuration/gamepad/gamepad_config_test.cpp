// The gamepad tables and page against the simulated keyboard: labels and palettes of both layouts,
// the key labels of a record, bindings moved between keys, the type and option bytes sent, the two
// reads on opening, and no reboot after a save the device refused.
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "advanced_input_model.h"
#include "keyboard_model.h"
#include "support/sim_device.h"
#include "themes.h"
#include "themes_apply.h"
#include "utilitys/keys/key_style.h"
#include "widgets/keyboard/keyboard.h"
#include "widgets/keyboard/texts_of.h"
#include "utilitys/keys/gamepad_keys.h"
#include "widgets/configuration/gamepad/gamepad_config_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

// Each test plugs a simulated keyboard whose gamepad record (command 0x28) it may edit first,
// opens the page on it, drives the page's model or widgets, and then checks the stored record, the
// request log or the messages collected. In the record, byte 0 is the controller type, byte 1 the
// option bits, and bytes 20 to 55 hold one key per input, with 255 for none. plug() has to come
// before open(), which takes its device from sim. The page is a local of the test, so it is gone
// before the host, profile and messages it refers to.
class Gamepad : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureLibrary(); }

  // The edit changes a copy of the model's default record, which is put back before the firmware
  // emulation starts, so the page's first read already sees it.
  void plug(std::function<void(hidsim::Bytes&)> edit = {}) {
    sim = std::make_unique<test::SimDevice>("GP-" + std::to_string(++serial), [edit](hidsim::FirmwareModel& fw) {
      hidsim::KeyboardModel(fw, {});
      hidsim::AdvancedInputModel(fw, {});
      hidsim::Bytes record = *fw.record(0x28, 0);
      if (edit) edit(record);
      fw.set_record(0x28, 0, record);
      fw.emulate_firmware();
    });
  }
  std::unique_ptr<GamepadConfig> open() {
    host = std::make_unique<SingleDeviceHost>(sim->device());
    auto page = std::make_unique<GamepadConfig>(sim->device(), profile, *host);
    page->model().showMessage = [this](const QString& text) { messages << text; };
    page->resize(1000, 900);
    page->show();
    // Opening loads twice and then fills the binding editor; a test that started earlier could
    // have its change overtaken by the second load. EXPECT is used because ASSERT cannot return
    // from a function that yields a value.
    EXPECT_TRUE(process_events_until([&] {
      return page->model().loadsFinished() >= 2 && !page->model().loading() && !page->model().bindingLoading();
    }, 10s));
    return page;
  }
  hidsim::Bytes stored() const { return *sim->fw->record(0x28, 0); }
  // Reads and writes share command 0x28 and differ in the payload, which is empty for a read. The
  // count starts again from zero after clear_requests().
  int writes() const {
    int n = 0;
    for (const auto& rq : sim->fw->requests()) n += rq.cmd == 0x28 && !rq.payload.empty();
    return n;
  }
  // Builds a record without a device: maps[j] is the key of input j, and inputs beyond the end of
  // maps get 255, unbound.
  static GamePadCfg record(std::vector<int> maps, int type) {
    std::vector<int> bytes(56, 0);
    bytes[0] = type;
    for (int j = 0; j < 36; ++j) bytes[20 + j] = j < int(maps.size()) ? maps[j] : 255;
    return GamePadCfg::fromBytes(RwBytes::create(bytes));
  }

  // Shared by the tests of the fixture, so each plugged device gets a serial number of its own.
  static inline int serial = 0;
  std::unique_ptr<test::SimDevice> sim;
  std::unique_ptr<SingleDeviceHost> host;
  StateData<int> profile{0};
  QStringList messages;
};

// The binding editor: with 640 or more of width the palette (260 wide) and the keyboard (420 high)
// side by side, 12 apart; with less the palette above the keyboard. The chosen controller chip
// stands out of the others in both themes. A right-click unbind rebuilds the page where it was
// scrolled.
TEST_F(Gamepad, TheEditorsLayoutTheChosenChipAndTheScrollAfterAnUnbind) {
  plug();
  auto page = open();
  const auto palette = [&] {
    for (QWidget* w : page->findChildren<QWidget*>("gamepadPalette"))
      if (w->isVisible()) return w;
    return static_cast<QWidget*>(nullptr);
  };
  for (const int width : {1000, 600}) {
    SCOPED_TRACE(width);
    page->resize(width, 900);
    page->model().reloadBindingEditor();
    ASSERT_TRUE(process_events_until([&] { return !page->model().bindingLoading() && palette() && page->keyboard() &&
                                                  page->keyboard()->isVisible(); }, 10s));
    // A condition that stays false just runs the event loop for the given time, here to let the
    // new layout settle before it is measured.
    process_events_until([] { return false; }, 100ms);
    QWidget* tiles = palette();
    Keyboard* view = page->keyboard();
    const QRect p(tiles->mapTo(page.get(), QPoint()), tiles->size()), k(view->mapTo(page.get(), QPoint()), view->size());
    EXPECT_EQ(k.height(), 420);
    if (width >= 1000) {
      EXPECT_EQ(p.width(), 260);
      // QRect::right() is left + width - 1, hence the extra 1: a palette at 20 with width 260 has
      // right() 279, and a keyboard at 292 gives 292 - 279 - 1 = 12.
      EXPECT_EQ(k.left() - p.right() - 1, 12);
      EXPECT_EQ(k.top(), p.top());
    } else {
      EXPECT_GE(k.top() - p.bottom() - 1, 12);
      EXPECT_EQ(k.width(), p.width());
    }
  }
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    QCoreApplication::processEvents();
    std::vector<QColor> fills;
    QPushButton* chosen = nullptr;
    for (QPushButton* chip : page->findChildren<QPushButton*>("gamepadChip")) {
      if (!chip->isVisible()) continue;
      const QImage face = chip->grab().toImage();
      // Sampled near the top edge at half the width, to read the chip's fill rather than its
      // caption.
      const QColor fill = face.pixelColor(face.width() / 2, 4);
      if (chip->isChecked()) chosen = chip;
      fills.push_back(fill);
      // Keeps the chosen chip's fill at the front whatever its place in the row: with the second
      // of three chosen, the list goes A, then B A, then B A C. The loop below compares entry 0
      // with the rest.
      if (chip->isChecked()) std::swap(fills.front(), fills.back());
    }
    ASSERT_NE(chosen, nullptr);
    ASSERT_EQ(fills.size(), 3u);
    for (std::size_t i = 1; i < fills.size(); ++i)
      EXPECT_GE(std::abs(fills[0].lightness() - fills[i].lightness()) + std::abs(fills[0].hue() - fills[i].hue()) / 4, 40)
          << fills[0].name().toStdString() << " " << fills[i].name().toStdString();
  }
  // The theme belongs to the application, not to this page, so it is set back for what follows.
  applyTheme(Themes::lightMode());

  // Looked up afresh at each use, because a rebuild may replace the scroll area and leave a kept
  // pointer dangling. The parent check picks the page's own area, not one nested deeper.
  const auto bar = [&] {
    for (QScrollArea* a : page->findChildren<QScrollArea*>())
      if (a->isVisible() && a->parentWidget() == page.get()) return a->verticalScrollBar();
    return static_cast<QScrollBar*>(nullptr);
  };
  // The low window makes the content overflow, so that there is a scroll position to lose.
  page->resize(1000, 500);
  process_events_until([] { return false; }, 200ms);
  ASSERT_TRUE(process_events_until([&] { return bar() && bar()->maximum() > 100; }, 10s));
  bar()->setValue(bar()->maximum());
  const int scrolled = bar()->value();
  // Key 7 drives an input; a right click on it unbinds it and the page is built anew.
  page->model().handleGamepadKeyDrop(7, *KeyLayout::gamepadCfgKeys(false)[29]);
  ASSERT_TRUE(process_events_until([&] { return writes() >= 1; }, 10s));
  // The write can be seen before the page is rebuilt; without this pause the next check could pass
  // on the old scroll bar.
  process_events_until([] { return false; }, 200ms);
  ASSERT_TRUE(process_events_until([&] { return bar() && bar()->value() == scrolled; }, 5s))
      << "back at " << (bar() ? bar()->value() : -1) << " from " << scrolled;
  // Fetched after the rebuild, since the drop may have replaced the keyboard view.
  Keyboard* view = page->keyboard();
  const QPoint at = view->capReports()[7].cap.center().toPoint();
  QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
  ASSERT_TRUE(process_events_until([&] { return writes() >= 2; }, 10s));
  process_events_until([] { return false; }, 200ms);
  EXPECT_TRUE(process_events_until([&] { return bar() && bar()->value() == scrolled; }, 5s));
}

TEST_F(Gamepad, TablesNameTheirInputs) {
  // -1 and 36 lie just outside the 36 inputs; 33 is inside the range but has no name in either
  // layout.
  for (int index : {-1, 36, 33}) {
    EXPECT_FALSE(KeyLayout::gamepadCfgLabelForIndex(index, false)) << index;
    EXPECT_FALSE(KeyLayout::gamepadCfgLabelForIndex(index, true)) << index;
  }
  // The second argument selects the classic layout; input 6 has a name there and none in the
  // other.
  EXPECT_FALSE(KeyLayout::gamepadCfgLabelForIndex(6, false));
  EXPECT_EQ(KeyLayout::gamepadCfgLabelForIndex(6, true), QString::fromUtf8("Z ↻"));
  EXPECT_EQ(KeyLayout::gamepadCfgLabelForIndex(28, true), "B12");
  EXPECT_EQ(KeyLayout::gamepadCfgPaletteKeys(false).size(), 25u);
  EXPECT_EQ(KeyLayout::gamepadCfgPaletteKeys(true).size(), 33u);
  EXPECT_EQ(KeyLayout::xboxIconAssetForLabel("A"), "assets/icons/a-filled.png");
  EXPECT_FALSE(KeyLayout::xboxIconAssetForLabel(QString::fromUtf8("\U0001F349")));
}

TEST_F(Gamepad, KeyLabelsFollowTheRecordAndAMissingIconLeavesTheText) {
  test::ensureApplication();
  // With no icon to be found under this root, the labels must stay as text and no overlay may be
  // added.
  setGamepadAssetRoot("/nonexistent");
  KeyCells cells;
  for (int i = 0; i < 4; ++i) {
    auto cell = std::make_shared<KeyLayout>();
    cell->value = i;
    cells.push_back(std::make_shared<KeyCell>(cell));
  }
  // Input 29 ("A") on key 1, input 30 on key 9 (past the keys), input 27 on key 2.
  std::vector<int> maps(36, 255);
  // The index is the input and the value is the key. Only keys 0 to 3 have cells, so key 9 must be
  // passed over without touching one.
  maps[29] = 1, maps[30] = 9, maps[27] = 2;
  const GamePadCfg cfg = record(maps, 2);
  KeyboardUtility::setGamepadKey(cfg, cells, KeyboardTheme::current());
  // Copied before the second call, which writes to the same cells: labelling twice must give "A"
  // again, not add to it.
  const QStringList once{(*cells[0]->value())->label, (*cells[1]->value())->label, (*cells[2]->value())->label};
  KeyboardUtility::setGamepadKey(cfg, cells, KeyboardTheme::current());
  EXPECT_EQ(once, (QStringList{"", "A", QString::fromUtf8("\U0001F349")}));
  EXPECT_EQ((*cells[1]->value())->label, "A");
  EXPECT_EQ((*cells[1]->value())->tooltip, "A");
  EXPECT_TRUE((*cells[1]->value())->overlays.empty());
  // The asset root outlives the test, so it is put back.
  setGamepadAssetRoot({});
}

TEST_F(Gamepad, ADroppedInputMovesToItsKey) {
  plug([](hidsim::Bytes& r) { r[20 + 30] = 7; });  // key 7 drives B
  auto page = open();
  // Key 7 moves from input 30 to input 29: the old entry must return to 255, or one key would
  // drive two inputs.
  page->model().handleGamepadKeyDrop(7, *KeyLayout::gamepadCfgKeys(false)[29]);
  ASSERT_TRUE(process_events_until([&] { return page->model().bindingWrites() >= 1; }, 10s));
  EXPECT_EQ(stored()[20 + 30], 255);
  EXPECT_EQ(stored()[20 + 29], 7);
  EXPECT_GE(host->changes, 1);
  // An unnamed input, and any input while OFF, only tell the user.
  sim->fw->clear_requests();
  // Input 6 has no name outside the classic layout, so the drop ends in a message and the record
  // is not sent.
  page->model().handleGamepadKeyDrop(7, *KeyLayout::gamepadCfgKeys(false)[6]);
  EXPECT_EQ(messages.last(), textsOf(nullptr).gamepad_snackbar_unsupported_input());
  QCoreApplication::processEvents();
  EXPECT_EQ(writes(), 0);
}

TEST_F(Gamepad, OpeningReadsTwiceAndTypeFiveIsClassicSavedAsOne) {
  plug([](hidsim::Bytes& r) { r[0] = 5; });
  auto page = open();
  int reads = 0;
  for (const auto& rq : sim->fw->requests()) reads += rq.cmd == 0x28 && rq.payload.empty();
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(page->model().controllerType(), GamepadControllerType::classic);
  EXPECT_TRUE(page->chip(GamepadControllerType::classic)->isChecked());
  EXPECT_EQ(page->paletteCells().size(), 33u);
  // The chip is already checked, yet the click must still save: that is what turns the stored 5
  // into 1.
  page->chip(GamepadControllerType::classic)->click();
  ASSERT_TRUE(process_events_until([&] { return page->model().savesFinished() >= 1; }, 10s));
  EXPECT_EQ(stored()[0], 1);
  EXPECT_TRUE(page->model().needsReboot());
}

TEST_F(Gamepad, OptionBitsThreeToSevenAreWrittenZero) {
  // 0xF3 is 1111 0011. Clearing bit 1 gives 1111 0001, and keeping only bits 0 to 2 leaves 0x01.
  plug([](hidsim::Bytes& r) { r[1] = 0xF3; });
  auto page = open();
  page->model().setOption(1, false);
  ASSERT_TRUE(process_events_until([&] { return page->model().savesFinished() >= 1; }, 10s));
  EXPECT_EQ(stored()[1], 0x01);
  EXPECT_EQ(page->model().rawDump().value(1).left(10), "bytes(56)=");
}

TEST_F(Gamepad, ASaveWithoutAnswerShowsItsErrorAndKeepsTheChangeForTheNextSave) {
  plug();
  auto page = open();
  sim->fw->set_fault(0x28, 0, {.status = 0x3F});
  page->model().setControllerType(GamepadControllerType::classic);
  // savesFinished() counts failed saves too, so it tells that the attempt is over, not that it
  // succeeded.
  ASSERT_TRUE(process_events_until([&] { return page->model().savesFinished() >= 1; }, 10s));
  EXPECT_EQ(page->model().error(), textsOf(nullptr).gamepad_error_save_cfg("no answer from device"));
  EXPECT_FALSE(page->model().needsReboot());
  sim->fw->clear_faults();
  // Changing an option sends the whole record, so the type left over from the failed save goes out
  // with it.
  page->model().setOption(2, false);
  ASSERT_TRUE(process_events_until([&] { return page->model().savesFinished() >= 2; }, 10s));
  EXPECT_EQ(stored()[0], 1);
  EXPECT_EQ(stored()[1], 0x01);
}

// A device that takes a write and answers it with nothing: the page counts the record as sent.
// The chosen type asks for the reboot and shows no error; a dropped input labels its key.
TEST_F(Gamepad, AWriteAnsweredWithNothingCountsAsTaken) {
  plug();
  auto page = open();
  // Only writes are answered here, with status 0 and no data; reads get nullopt and so no reply
  // from this handler. The checks that follow look at the page, not at stored().
  sim->fw->set_handler(0x28, [](const hidsim::FirmwareModel::Request& rq) -> std::optional<hidsim::FirmwareModel::Reply> {
    if (rq.payload.empty()) return std::nullopt;
    return hidsim::FirmwareModel::Reply{0, {}};
  });
  const auto shownNamed = [&](const QString& text) {
    for (QPushButton* b : page->findChildren<QPushButton*>())
      if (b->isVisible() && b->text() == text) return b;
    return static_cast<QPushButton*>(nullptr);
  };
  const l10n::AppL10n& t = textsOf(nullptr);
  // The page builds its chips anew once the binding editor has loaded: the chip as then shown.
  QPushButton* classic = nullptr;
  ASSERT_TRUE(process_events_until([&] { return (classic = shownNamed(t.gamepad_controller_classic())) != nullptr; }, 5s));
  QTest::mouseClick(classic, Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return page->model().savesFinished() >= 1; }, 10s));
  ASSERT_TRUE(process_events_until([&] { return shownNamed(t.reboot_device()) != nullptr; }, 5s));
  EXPECT_FALSE(page->model().error()) << page->model().error()->toStdString();
  for (QLabel* l : page->findChildren<QLabel*>("gamepadError")) EXPECT_FALSE(l->isVisible()) << l->text().toStdString();
  ASSERT_NE(shownNamed(t.gamepad_controller_classic()), nullptr);
  EXPECT_TRUE(shownNamed(t.gamepad_controller_classic())->isChecked());
  EXPECT_TRUE(page->model().isClassic());

  // The classic table is used because the page has just changed to that layout; input 29 must be
  // labelled by the same one.
  page->model().handleGamepadKeyDrop(7, *KeyLayout::gamepadCfgKeys(true)[29]);
  ASSERT_TRUE(process_events_until([&] { return page->model().bindingWrites() >= 1; }, 10s));
  EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
  ASSERT_TRUE(process_events_until([&] { return page->keyboard() != nullptr; }, 5s));
  ASSERT_TRUE(process_events_until([&] {
    return (*page->keyboard()->keyLayouts()[7]->value())->label == *KeyLayout::gamepadCfgLabelForIndex(29, true);
  }, 5s)) << (*page->keyboard()->keyLayouts()[7]->value())->label.toStdString();
}

TEST_F(Gamepad, NoRebootAfterAFailedSave) {
  plug();
  auto page = open();
  page->model().setControllerType(GamepadControllerType::xbox);
  ASSERT_TRUE(process_events_until([&] { return page->model().needsReboot(); }, 10s));
  // A reboot saves first with 0x0D and sends 0x0E only once that has succeeded; refusing 0x0D must
  // stop it in between.
  sim->fw->set_fault(0x0D, 0, {.status = 0x3F});
  sim->fw->clear_requests();
  page->model().rebootNow();
  // The message marks the end of the attempt, so the request log is complete enough to show that
  // no 0x0E followed.
  ASSERT_TRUE(process_events_until([&] { return !messages.isEmpty(); }, 10s));
  EXPECT_EQ(messages.last(), textsOf(nullptr).gamepad_error_reboot("save failed"));
  EXPECT_TRUE(page->model().needsReboot());
  for (const auto& rq : sim->fw->requests()) EXPECT_NE(rq.cmd, 0x0E);
}

}  // namespace
