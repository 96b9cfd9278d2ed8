// The radio options page against simulated devices: rows by limits and mode, the address input,
// save or reboot by model code, and pairing a receiver with its keyboard.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app_settings.h"
#include "l10n/l10n_scope.h"
#include "support/sim_device.h"
#include "utilitys/devices/device_list.h"
#include "widgets/common/controls.h"
#include "widgets/common/number_options.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/device_dialogs.h"
#include "widgets/device/rf_options_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;
using test::await;

namespace {

// Builds a 16-byte radio record: the address low byte first in bytes 0 to 3, the mode in byte 4,
// the mode range in byte 5, the channel in byte 6, then fixed values. rf(0x1A2B3C4D, 1, 40) starts
// 4D 3C 2B 1A 01 01 28. Tests index into this layout and compare whole payloads with it, so a
// change of order here changes what they check.
hidsim::Bytes rf(std::uint32_t addr, std::uint8_t mode, std::uint8_t ch, std::uint8_t modeRange = 1) {
  return {std::uint8_t(addr), std::uint8_t(addr >> 8), std::uint8_t(addr >> 16), std::uint8_t(addr >> 24),
          mode, modeRange, ch, 80, 2, 10, 5, 30, 10, 60, 3, 10};
}

// Puts the model code, low byte first, over the first two bytes of the stock device info: 0x1123
// becomes 23 11. The pages under test choose between save and reboot, and pick pair partners, by
// this code.
hidsim::Bytes info(std::uint16_t modelCode) {
  hidsim::Bytes b = test::device_info_bytes({0x04});
  b[0] = std::uint8_t(modelCode), b[1] = std::uint8_t(modelCode >> 8);
  return b;
}

// Both records are in place before the firmware emulation starts. Record 0x04 is the one the page
// edits, and tests read it back from the model after a write.
std::unique_ptr<test::SimDevice> radio(const std::string& serial, std::uint16_t modelCode, hidsim::Bytes record) {
  return std::make_unique<test::SimDevice>(serial, [&](hidsim::FirmwareModel& fw) {
    fw.set_record(0x00, 0, info(modelCode));
    fw.set_record(0x04, 0, record);
    fw.emulate_firmware();
  });
}

// Requests with the given command, in the order they arrived. A request without payload under the
// same command counts as a read and is left out. The save command 0x0D is counted with or without
// a payload.
std::vector<hidsim::FirmwareModel::Request> writes(const test::SimDevice& sim, std::uint8_t cmd) {
  std::vector<hidsim::FirmwareModel::Request> out;
  for (const auto& r : sim.fw->requests()) {
    if (r.cmd == cmd && (cmd == 0x0D || !r.payload.empty())) out.push_back(r);
  }
  return out;
}

TEST(RfOptionsRules, AddressInputAndRows) {
  // An empty text and a bare "0x" both read as 0, which lets a user clear the field and type on.
  // The upper limit is 32 bits: 4294967295 passes and one more is refused. A capital "0X" prefix
  // is refused too.
  const struct {
    QString text;
    std::optional<std::int64_t> value;
  } inputs[] = {{"0x1A", 26}, {"0x", 0}, {"", 0}, {"12z", std::nullopt}, {"4294967295", 4294967295LL},
                {"4294967296", std::nullopt}, {"-1", std::nullopt}, {"0X1A", std::nullopt}};
  for (const auto& c : inputs) EXPECT_EQ(parseRfAddress(c.text), c.value) << c.text.toStdString();
  EXPECT_EQ(rfAddressText(0x1A2B3C4D), "0x1A2B3C4D");
  // The two codes differ only in bit 0x1000, while 0x0124 differs in its low digits and is no
  // partner.
  EXPECT_TRUE(isPairPartner(0x0123, 0x1123));
  EXPECT_FALSE(isPairPartner(0x0123, 0x0124));
  EXPECT_FALSE(rebootsToApply(4096));
  EXPECT_TRUE(rebootsToApply(4097));

  test::ensureLibrary();
  // Names of the rows shown for a record, in the order of rfOptionFields(). The address is not one
  // of those fields, so it has its own check and comes last.
  auto shown = [](const hidsim::Bytes& bytes, bool dev) {
    const RfConfig record = RfConfig::fromBytes(RwBytes::create(std::vector<int>(bytes.begin(), bytes.end())));
    QStringList names;
    for (const auto& field : rfOptionFields()) {
      if (isShown(field, record, dev)) names << field.name;
    }
    if (addressShown(record)) names << "address";
    return names;
  };
  EXPECT_EQ(shown(rf(1, 1, 5), true),
            (QStringList{"rfMode", "rfChannel", "rfGap", "rfTimeout", "rfSleepTime", "rfLedTime", "address"}));
  // Without developer mode the channel, gap and timeout rows go; the address stays, as it depends
  // on the record alone.
  EXPECT_EQ(shown(rf(1, 1, 5), false), (QStringList{"rfMode", "rfSleepTime", "rfLedTime", "address"}));
  EXPECT_EQ(shown(rf(1, 1, 5, 0), true), (QStringList{"rfGap", "rfTimeout", "rfSleepTime", "rfLedTime"}))
      << "no mode range: no mode, address, pairing or channel";
  // Mode 0 with a mode range keeps the mode row, so the user can switch back, but drops the
  // channel and the address.
  EXPECT_EQ(shown(rf(1, 0, 5), true), (QStringList{"rfMode", "rfGap", "rfTimeout", "rfSleepTime", "rfLedTime"}));
}

// Shared ground for the page tests: a started device list, developer mode, a shown root window
// that owns the pages, and a confirmation hook that notes each title and answers no. A test
// creates its simulated devices first and then calls open().
class RfPage : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureLibrary();
    await(DeviceList::init());
    // Developer mode brings in the channel, gap and timeout rows; TearDown switches it off again
    // because the setting is global.
    AppSettings::devMode = true;
    // Stands in for the real question, so no dialog blocks the test. The answer is always false,
    // so a reboot that needs consent is never carried out.
    askConfirmation = [this](QWidget*, const ConfirmationText& text) {
      asked << text.title;
      return false;
    };
    root = std::make_unique<QWidget>();
    new l10n::L10nScope(root.get());
    root->resize(800, 900);
    root->show();
  }
  void TearDown() override {
    AppSettings::devMode = false;
    DeviceConfiguration::currentDevice.reset();
  }
  // Makes the device current before the page is built, then runs events until the page has loaded,
  // for at most 10 s. The page is returned even if that time runs out, so a test that needs its
  // content asserts it. The root window owns the page.
  RFOptions* open(const test::SimDevice& sim) {
    DeviceConfiguration::currentDevice = sim.device();
    auto* page = new RFOptions(sim.device(), root.get());
    page->resize(800, 900);
    page->show();
    process_events_until([&] { return page->loaded(); }, 10s);
    return page;
  }
  std::unique_ptr<QWidget> root;
  QStringList asked;
};

TEST_F(RfPage, AddressSavesOrAsksByModelCodeAndModeHidesTheAddress) {
  auto saves = radio("RF-1", 4096, rf(0x10, 1, 5));
  RFOptions* page = open(*saves);
  ASSERT_NE(page->content(), nullptr);
  auto* address = page->findChild<NumberOptions*>("rfAddressField");
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->lineEdit()->text(), "0x10");
  address->lineEdit()->setFocus();
  // Selecting everything makes the first typed character replace the old "0x10".
  address->lineEdit()->selectAll();
  QTest::keyClicks(address->lineEdit(), "0x1A");
  QTest::keyClicks(address->lineEdit(), "z");
  EXPECT_EQ(address->lineEdit()->text(), "0x1A") << "a character that does not read is refused";
  QTest::keyClick(address->lineEdit(), Qt::Key_Return);
  // The save comes after the record write, so once it is seen the count of record writes can be
  // checked without another wait.
  ASSERT_TRUE(process_events_until([&] { return !writes(*saves, 0x0D).empty(); }, 5s));
  ASSERT_EQ(writes(*saves, 0x04).size(), 1u);
  // 26 is 0x1A, the low byte of the address.
  EXPECT_EQ(writes(*saves, 0x04)[0].payload[0], 26);
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_TRUE(DeviceList::isUnsaved(saves->device()));

  auto* mode = page->findChild<DropDownSingleSelection<int>*>("rfMode");
  ASSERT_NE(mode, nullptr);
  // The signal is emitted directly, as if the user had picked the first entry, without opening the
  // list.
  emit mode->activated(0);
  // findChild also finds hidden widgets, so a null result means the row has left the page, not
  // that it is merely invisible.
  ASSERT_TRUE(process_events_until([&] { return page->findChild<QWidget*>("rfAddress") == nullptr; }, 5s));
  EXPECT_EQ(page->findChild<QWidget*>("rfChannel"), nullptr);
  // The count runs over the whole test: the first write was the address, the second is the mode,
  // whose byte 4 must now be 0.
  ASSERT_TRUE(process_events_until([&] { return writes(*saves, 0x04).size() == 2; }, 5s));
  EXPECT_EQ(writes(*saves, 0x04).back().payload[4], 0);

  auto asks = radio("RF-2", 4097, rf(0x10, 1, 5));
  page = open(*asks);
  page->changeAddress(0x22);
  ASSERT_TRUE(process_events_until([&] { return !asked.isEmpty(); }, 5s));
  EXPECT_EQ(asked, QStringList{"Device need reboot to apply"});
  EXPECT_TRUE(writes(*asks, 0x0D).empty()) << "the reboot dialog was cancelled";
  // 5 is the channel the record already has. Nothing signals that no write happened, so the test
  // waits a short while and finds only the write of the address.
  page->changeChannel(5);
  QTest::qWait(100);
  EXPECT_EQ(writes(*asks, 0x04).size(), 1u) << "the same channel sends nothing";
}

// The small pair icon stands in the address field's upper right corner, inside its outline: the
// field keeps the whole width of the row's control, the icon keeps clear of the typed text, and
// pressing it opens the pair dialog.
TEST_F(RfPage, ThePairIconSitsInTheAddressFieldsUpperRightCorner) {
  auto sim = radio("RF-ICON", 0x0123, rf(0x1A2B3C4D, 1, 40));
  RFOptions* page = open(*sim);
  auto* field = page->findChild<NumberOptions*>("rfAddressField");
  auto* icon = page->findChild<QToolButton*>("pairIcon");
  auto* row = page->findChild<QWidget*>("rfAddressRow");
  ASSERT_TRUE(field && icon && row);
  ASSERT_TRUE(process_events_until([&] { return icon->isVisible() && field->width() > 100; }, 5s));
  EXPECT_EQ(field->width(), page->findChild<QWidget*>("rfAddress")->width()) << "the icon takes no width of the field";
  const QRect place(icon->mapTo(field, QPoint(0, 0)), icon->size());
  // The caption straddles the top border, so the visible outline starts half the caption's height
  // below the field's top edge.
  const QRect outline = field->rect().adjusted(0, field->captionLabel()->height() / 2, 0, 0);
  EXPECT_TRUE(outline.contains(place)) << "inside the field";
  EXPECT_GE(place.left(), outline.center().x()) << "in its right half";
  EXPECT_LE(place.bottom(), outline.center().y() + 2) << "in its upper half";
  EXPECT_LE(outline.right() - place.right(), 8);
  QLineEdit* edit = field->lineEdit();
  // The right text margin is what keeps typed text away from the icon; the end of the text area is
  // therefore the edit's width less that margin, mapped into the field's coordinates.
  const int textEnd = edit->mapTo(field, QPoint(edit->width() - edit->textMargins().right(), 0)).x();
  EXPECT_LE(textEnd, place.left()) << "the text runs under the icon";

  bool opened = false;
  // The click below can stay inside the dialog's own event loop until the dialog closes, so the
  // timer must already be running to find and close it. It stops before pressing close, so the
  // handler does not run a second time.
  auto* timer = new QTimer(page);
  QObject::connect(timer, &QTimer::timeout, [&opened, timer] {
    auto* dialog = qobject_cast<RfPairDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) dialog = qobject_cast<RfPairDialog*>(QApplication::activePopupWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    opened = true;
    timer->stop();
    QTest::mouseClick(dialog->findChild<QPushButton*>("close"), Qt::LeftButton);
  });
  timer->start(10);
  QTest::mouseClick(icon, Qt::LeftButton, {}, icon->rect().center());
  EXPECT_TRUE(opened);
}

// Typed key by key into the shown field and committed with Enter: the field keeps the new address
// once the device has it, and neither a second Enter nor leaving the field writes or asks again.
TEST_F(RfPage, EnterKeepsTheTypedAddressAndWritesItOnce) {
  // Each model code takes exactly one path after the write: 4096 saves once without asking, 4097
  // asks once and, being refused, never saves.
  const struct {
    std::uint16_t modelCode;
    int saves;
    int asks;
  } cases[] = {{4096, 1, 0}, {4097, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modelCode);
    // The list belongs to the fixture and would otherwise carry titles from the previous round
    // into this count.
    asked.clear();
    auto sim = radio("RF-E" + std::to_string(c.modelCode), c.modelCode, rf(0x10, 1, 5));
    RFOptions* page = open(*sim);
    auto* address = page->findChild<NumberOptions*>("rfAddressField");
    ASSERT_NE(address, nullptr);
    QLineEdit* edit = address->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    QTest::keyClick(edit, Qt::Key_End);
    // Two backspaces turn "0x10" into "0x", which still reads as 0 and is accepted, and "1A" then
    // completes "0x1A".
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "1A");
    ASSERT_EQ(edit->text(), "0x1A");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(process_events_until([&] { return writes(*sim, 0x04).size() == 1; }, 5s));
    ASSERT_TRUE(process_events_until([&] { return int(asked.size()) == c.asks && int(writes(*sim, 0x0D).size()) == c.saves; }, 5s));
    // Comparing the whole record shows that only the address bytes changed and the mode and
    // channel were sent back as they were.
    EXPECT_EQ(writes(*sim, 0x04)[0].payload, rf(0x1A, 1, 5));
    EXPECT_EQ(sim->fw->record(0x04, 0), rf(0x1A, 1, 5));
    EXPECT_EQ(edit->text(), "0x1A");
    EXPECT_EQ(page->record()->rfAddr(), 0x1Au);

    QTest::keyClick(edit, Qt::Key_Return);
    // Losing the focus is a second way to commit, so it is tried after the second Enter; the wait
    // gives an unwanted write time to arrive.
    edit->clearFocus();
    QTest::qWait(200);
    EXPECT_EQ(edit->text(), "0x1A");
    EXPECT_EQ(writes(*sim, 0x04).size(), 1u);
    EXPECT_EQ(int(writes(*sim, 0x0D).size()), c.saves);
    EXPECT_EQ(int(asked.size()), c.asks);
    delete page;
  }
}

// The keyboard's address and channel go to the receiver, which is switched to 2.4 GHz and saved;
// the keyboard is only read.
TEST_F(RfPage, PairingWritesAndSavesOnlyTheOtherDevice) {
  auto keyboard = radio("RF-KB", 0x0123, rf(0x1A2B3C4D, 1, 40));
  auto receiver = radio("RF-RX", 0x1123, rf(0x11223344, 0, 5));
  auto stranger = radio("RF-XX", 0x0124, rf(0x55, 1, 9));
  RFOptions* page = open(*keyboard);
  ASSERT_TRUE(page->record().has_value());
  ASSERT_TRUE(process_events_until([&] { return DeviceList::devices().value() && DeviceList::devices().value()->size() >= 3; }, 5s));
  auto* dialog = new RfPairDialog(keyboard->device(), page->record()->deepClone(), 0x0123, root.get());
  dialog->show();
  // Text of the probe widget in each row, which is a button where pairing is possible and a label
  // otherwise. Sorting makes the result independent of the order in which devices are listed.
  auto probes = [&] {
    QStringList out;
    for (QWidget* row : dialog->findChildren<QWidget*>("pairRow")) {
      auto* probe = row->findChild<QWidget*>("probe");
      if (auto* b = qobject_cast<QPushButton*>(probe)) out << b->text();
      if (auto* l = qobject_cast<QLabel*>(probe)) out << l->text();
    }
    out.sort();
    return out;
  };
  // Three devices give two rows: the keyboard itself is not offered as its own partner.
  ASSERT_TRUE(process_events_until([&] { return probes() == QStringList({"Not Compatible", "Pair"}); }, 10s))
      << probes().join(", ").toStdString();
  QPushButton* pair = nullptr;
  for (auto* b : dialog->findChildren<QPushButton*>("probe")) pair = b->text() == "Pair" ? b : pair;
  // Drops what the keyboard was asked while loading and probing, so the checks below see only what
  // pairing sends.
  keyboard->fw->clear_requests();
  pair->click();
  // Checked right after the click, before events run again: pairing has begun, the close button is
  // locked and reject() has no effect.
  EXPECT_FALSE(dialog->closeButton()->isEnabled());
  dialog->reject();
  EXPECT_TRUE(dialog->isVisible()) << "stays open while pairing";
  ASSERT_TRUE(process_events_until([&] { return !dialog->pairing(); }, 15s));
  EXPECT_TRUE(dialog->closeButton()->isEnabled());
  const auto sent = writes(*receiver, 0x04);
  ASSERT_EQ(sent.size(), 2u);
  // The first write changes only the mode, 0 to 1, and keeps the receiver's own address and
  // channel 5; the second brings 0x1A2B3C4D and channel 40.
  EXPECT_EQ(sent[0].payload, rf(0x11223344, 1, 5)) << "switched to 2.4 GHz first";
  EXPECT_EQ(sent[1].payload, rf(0x1A2B3C4D, 1, 40)) << "then the keyboard's address and channel";
  ASSERT_EQ(writes(*receiver, 0x0D).size(), 1u);
  EXPECT_EQ(receiver->fw->record(0x04, 0), rf(0x1A2B3C4D, 1, 40));
  EXPECT_TRUE(writes(*keyboard, 0x04).empty());
  EXPECT_TRUE(writes(*keyboard, 0x0D).empty());
  EXPECT_FALSE(DeviceList::isUnsaved(keyboard->device()));
  EXPECT_TRUE(probes().contains("Paired"));
  delete dialog;
}

TEST_F(RfPage, TheOtherDeviceLeavingFailsThePairing) {
  auto keyboard = radio("RF-KB2", 0x0123, rf(0x1A2B3C4D, 1, 40));
  auto receiver = radio("RF-RX2", 0x1123, rf(0x11223344, 0, 5));
  RFOptions* page = open(*keyboard);
  ASSERT_TRUE(process_events_until([&] { return DeviceList::devices().value() && DeviceList::devices().value()->size() >= 2; }, 5s));
  auto* dialog = new RfPairDialog(keyboard->device(), page->record()->deepClone(), 0x0123, root.get());
  dialog->show();
  QPushButton* pair = nullptr;
  ASSERT_TRUE(process_events_until([&] {
    for (auto* b : dialog->findChildren<QPushButton*>("probe")) pair = b->text() == "Pair" ? b : pair;
    return pair != nullptr;
  }, 10s));
  // Armed only once the Pair button is there, so that the receiver is still present while it is
  // listed and probed.
  receiver->fw->unplug_after_requests(2);  // the mode switch
  pair->click();
  // A failed pairing must also end and unlock the dialog, or the user could not close it. The
  // receiver gets no save, and the keyboard is left unwritten just as in a successful pairing.
  ASSERT_TRUE(process_events_until([&] { return !dialog->pairing(); }, 20s));
  EXPECT_TRUE(dialog->closeButton()->isEnabled());
  EXPECT_TRUE(writes(*keyboard, 0x04).empty());
  EXPECT_TRUE(writes(*receiver, 0x0D).empty());
  delete dialog;
}

}  // namespace
