// The text and password pages against the simulated device: a text that fills its slot, the
// refused next character, ASCII-only passwords (never printed), the reorder that rewrites every
// slot, and the encoding switch.
#include <QAbstractItemModel>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <set>
#include <gtest/gtest.h>

#include "support/sim_device.h"
#include "utilitys/scripts/qstring_print.h"
#include "widgets/assets_config/strings/string_assets_page.h"
#include "widgets/common/controls.h"
#include "widgets/common/reorder_list.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

hidsim::Bytes area(const std::string& ascii, bool utf16, std::size_t size = 32) {
  hidsim::Bytes b(size, 0);
  std::size_t at = 0;
  for (char c : ascii) {
    b[at++] = static_cast<std::uint8_t>(c);
    if (utf16) b[at++] = 0;
  }
  return b;
}

std::vector<hidsim::FirmwareModel::Request> writes(const test::SimDevice& sim, std::uint8_t cmd) {
  std::vector<hidsim::FirmwareModel::Request> out;
  for (const auto& r : sim.fw->requests()) {
    if (r.cmd == cmd && !r.payload.empty()) out.push_back(r);
  }
  return out;
}

// A typed character outside ASCII (the test keyboard types ASCII only).
void typeText(QLineEdit* field, const QString& text) {
  field->setFocus();
  field->end(false);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
  QApplication::sendEvent(field, &press);
}

class StringPages : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureLibrary(); }

  template <class Page>
  std::unique_ptr<Page> open(const test::SimDevice& sim) {
    auto page = std::make_unique<Page>(sim.device(), [this] { ++changed; });
    page->resize(700, 500);
    page->show();
    if (!process_events_until([&] { return !page->loading(); }, 10s)) return nullptr;
    return page;
  }
  int changed = 0;
};

// The record writes every text with its terminator (a text without room for it is refused), so
// a 32-byte UTF-16LE slot takes 15 characters and refuses the 16th.
TEST_F(StringPages, AFullSlotRefusesTheNextCharacter) {
  test::SimDevice sim("TEXTS-FILL", [](hidsim::FirmwareModel& fw) {
    fw.set_text_list(0x17, {{3, area("abc", true)}, {2, area("x", false)}});
  });
  auto page = open<StringAssets>(sim);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->objectName(), "StringAssets");
  QLineEdit* field = page->field(0);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "abc");
  EXPECT_EQ(page->sizeLabel(0)->text(), "6/32");
  field->setFocus();
  field->end(false);
  QTest::keyClicks(field, "defghijklmno");  // 15 characters
  EXPECT_EQ(field->text(), "abcdefghijklmno");
  EXPECT_EQ(page->sizeLabel(0)->text(), "30/32");
  QTest::keyClicks(field, "p");
  EXPECT_EQ(field->text(), "abcdefghijklmno") << "the 16th character and its terminator do not fit";
  EXPECT_EQ(page->sizeLabel(0)->text(), "30/32");
  process_events_until([&] { return sim.fw->text_list(0x17)[0].text == area("abcdefghijklmno", true); }, 5s);
  ASSERT_EQ(sim.fw->text_list(0x17)[0].text, area("abcdefghijklmno", true));
  EXPECT_EQ(sim.fw->text_list(0x17)[0].encoding, 3) << "the write keeps the encoding byte";
  // Quick keystrokes are sent one at a time, the latest text winning.
  EXPECT_EQ(writes(sim, 0x17).back().payload, area("abcdefghijklmno", true));
  EXPECT_GT(changed, 0);

  // Clearing a slot is an accepted edit.
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(page->sizeLabel(0)->text(), "0/32");

  // A character outside ASCII is taken in a text row when it fits.
  typeText(page->field(1), QString::fromUtf8("é"));
  EXPECT_EQ(page->field(1)->text(), QString::fromUtf8("xé"));
}

TEST_F(StringPages, PasswordsTakeAsciiOnlyAndNeverReachTheConsole) {
  test::SimDevice sim("PASSWORDS", [](hidsim::FirmwareModel& fw) { fw.set_text_list(0x16, {{3, area("pw", true)}}); });
  testing::internal::CaptureStdout();
  auto page = open<PasswdAssets>(sim);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->objectName(), "PasswdAssets");
  QLineEdit* field = page->field(0);
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  field->setFocus();
  field->end(false);
  typeText(field, QString::fromUtf8("é"));
  EXPECT_EQ(field->text(), "pw");
  EXPECT_TRUE(writes(sim, 0x16).empty()) << "nothing is sent for a refused character";
  QTest::keyClicks(field, "Zq");
  ASSERT_TRUE(process_events_until([&] { return sim.fw->text_list(0x16)[0].text == area("pwZq", true); }, 5s));
  // A refused character typed in the middle leaves the caret there: the next key lands after "pw".
  QTest::keyClick(field, Qt::Key_Home);
  QTest::keyClick(field, Qt::Key_Right);
  QTest::keyClick(field, Qt::Key_Right);
  QKeyEvent accented(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("é"));
  QApplication::sendEvent(field, &accented);
  EXPECT_EQ(field->text(), "pwZq");
  EXPECT_EQ(field->cursorPosition(), 2);
  QTest::keyClicks(field, "a");
  EXPECT_EQ(field->text(), "pwaZq");
  ASSERT_TRUE(process_events_until([&] { return sim.fw->text_list(0x16)[0].text == area("pwaZq", true); }, 5s));
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console.find("pwZ"), std::string::npos) << console;
}

// A text that replaces a longer one is written into a zero-filled area: nothing of the old text
// stays in the slot, which for a password would leave the old secret on the device.
TEST_F(StringPages, AReplacedOrClearedTextLeavesNothingOfTheOldOneInTheSlot) {
  test::SimDevice sim("TEXTS-REPLACE", [](hidsim::FirmwareModel& fw) {
    fw.set_text_list(0x16, {{3, area("secret-99", true)}});
    fw.set_text_list(0x17, {{3, area("gg wp", true)}, {2, area("hello", false)}});
  });
  struct Step {
    const char* name;
    std::function<void(QLineEdit*)> edit;
    const char* kept;
  };
  const std::vector<Step> steps{
      {"replaced by one letter", [](QLineEdit* f) { f->selectAll(); QTest::keyClick(f, Qt::Key_X); }, "x"},
      {"cleared", [](QLineEdit* f) { f->selectAll(); QTest::keyClick(f, Qt::Key_Backspace); }, ""},
  };
  for (std::uint8_t cmd : {0x16, 0x17}) {
    SCOPED_TRACE(cmd == 0x16 ? "passwords" : "texts");
    std::unique_ptr<StringSlotsPage> page;
    if (cmd == 0x16) page = open<PasswdAssets>(sim); else page = open<StringAssets>(sim);
    ASSERT_NE(page, nullptr);
    QLineEdit* field = page->field(0);
    field->setFocus();
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      step.edit(field);
      EXPECT_EQ(field->text(), step.kept);
      ASSERT_TRUE(process_events_until([&] {
        const auto sent = writes(sim, cmd);
        return !sent.empty() && sent.back().payload == area(step.kept, true);
      }, 5s)) << "the area after the text is all zeros";
      ASSERT_TRUE(process_events_until([&] { return sim.fw->text_list(cmd)[0].text == area(step.kept, true); }, 5s));
    }
  }
  // A text switched to a shorter encoding keeps no bytes of the longer one.
  auto page = open<StringAssets>(sim);
  ASSERT_NE(page, nullptr);
  page->model().setEncoding(1, 3);
  page->model().setEncoding(1, 2);
  ASSERT_TRUE(process_events_until([&] { return sim.fw->text_list(0x17)[1].encoding == 2; }, 5s));
  EXPECT_EQ(sim.fw->text_list(0x17)[1].text, area("hello", false));
  EXPECT_EQ(page->sizeLabel(1)->text(), "5/32");
}

TEST_F(StringPages, DraggingTheFirstRowBelowTheThirdRewritesEverySlotInOrder) {
  test::SimDevice sim("TEXTS-MOVE", [](hidsim::FirmwareModel& fw) {
    fw.set_text_list(0x17, {{3, area("zero", true)}, {3, area("one", true)}, {3, area("two", true)}, {2, area("three", false)}});
  });
  auto page = open<StringAssets>(sim);
  ASSERT_NE(page, nullptr);
  sim.fw->clear_requests();
  // The row moved in the list's model as a drag moves it; the list hands the move on from there.
  ASSERT_TRUE(page->list()->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3));
  ASSERT_TRUE(process_events_until(
      [&] { return writes(sim, 0x17).size() == 4 && page->field(2) && page->field(2)->text() == "zero"; }, 10s));
  EXPECT_EQ(page->field(2)->text(), "zero");
  EXPECT_EQ(page->sizeLabel(2)->text(), "8/32") << "the size label moves with its text";
  EXPECT_EQ(page->field(3)->text(), "three");
  ASSERT_EQ(writes(sim, 0x17).size(), 4u);
  std::set<int> indexes;
  for (const auto& r : writes(sim, 0x17)) indexes.insert(r.index);
  EXPECT_EQ(indexes, (std::set<int>{0, 1, 2, 3})) << "every slot is written once";
  const auto texts = sim.fw->text_list(0x17);
  EXPECT_EQ(texts[0].text, area("one", true));
  EXPECT_EQ(texts[1].text, area("two", true));
  EXPECT_EQ(texts[2].text, area("zero", true));
  EXPECT_EQ(texts[3].text, area("three", false));
  EXPECT_EQ(texts[3].encoding, 2);
}

TEST_F(StringPages, SwitchingGb18030ToUtf16DoublesAnAsciiText) {
  test::SimDevice sim("TEXTS-ENC", [](hidsim::FirmwareModel& fw) {
    fw.set_text_list(0x17, {{2, area("hello", false)}, {2, area("abcdefghijklmnopqrst", false)}});
  });
  auto page = open<StringAssets>(sim);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->sizeLabel(0)->text(), "5/32");
  // Each row's drop-down stands without a label; a screen reader and its tooltip name it.
  const auto boxes = page->findChildren<CaptionedComboBox*>();
  ASSERT_EQ(boxes.size(), 2);
  for (CaptionedComboBox* box : boxes) {
    EXPECT_EQ(QStringList({box->itemText(0), box->itemText(1)}), QStringList({"GB18030", "UTF16LE"}));
    EXPECT_TRUE(box->captionLabel()->text().trimmed().isEmpty());
    EXPECT_EQ(box->accessibleName(), "Encoding");
    // Its outline runs unbroken where a caption would cut it.
    const QImage shot = box->grab().toImage();
    const int top = box->frameRect().top();
    const QColor line = shot.pixelColor(box->width() / 2, top);
    for (int x = 8; x < 20; ++x) EXPECT_EQ(shot.pixelColor(x, top), line) << "outline cut at x " << x;
  }
  page->model().setEncoding(0, 3);
  EXPECT_EQ(page->sizeLabel(0)->text(), "10/32");
  page->model().setEncoding(1, 3);
  EXPECT_EQ(page->sizeLabel(1)->text(), "30/32") << "the library cuts what no longer fits";
  ASSERT_TRUE(process_events_until([&] { return sim.fw->text_list(0x17)[0].encoding == 3; }, 5s));
  EXPECT_EQ(sim.fw->text_list(0x17)[0].text, area("hello", true));
}

}  // namespace
