// The bounded number field: the edit rule as one table of typed texts, the caption, Enter, and a
// custom validator that reads the typed text or fails.
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "support/sim_device.h"
#include "widgets/common/number_options.h"

using namespace quvo::app;

namespace {

// Replaces the whole text as one edit, as a paste over a selection does.
void typeOver(NumberOptions& field, const QString& text) {
  field.lineEdit()->selectAll();
  field.lineEdit()->insert(text);
}

struct EditCase {
  const char* typed;
  std::int64_t value;
  NumberRange range;
  bool warnBelow100;
  const char* shown;               // the text afterwards
  std::optional<std::int64_t> passed;
  bool warning;
};

TEST(NumberOptions, EditRule) {
  test::ensureApplication();
  const EditCase cases[] = {
      {"-", 7, {0, 255}, false, "-", std::nullopt, false},
      {"-5", 7, {0, 255}, false, "7", std::nullopt, false},
      {"+7", 0, {0, 255}, false, "+7", 7, false},
      {" 7 ", 0, {0, 255}, false, " 7 ", 7, false},
      {"0x07", 0, {0, 255}, false, "0x07", 7, false},
      {"-0x10", 0, {-100, 100}, false, "-0x10", -16, false},
      {"12345678901234567890", 0, {INT64_MIN, INT64_MAX}, false, "0", std::nullopt, false},
      {"-9223372036854775808", 0, {INT64_MIN, INT64_MAX}, false, "-9223372036854775808", INT64_MIN, false},
      {"5", 10, {10, 100}, false, "10", std::nullopt, false},
      {"", 10, {10, 100}, false, "10", std::nullopt, false},
      {"1e3", 10, {0, 5000}, false, "10", std::nullopt, false},
      {"99", 150, {0, 255}, true, "99", std::nullopt, true},
      {"120", 150, {0, 255}, true, "120", 120, false},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.typed);
    std::vector<std::int64_t> passed;
    NumberOptionsExtras extras;
    if (c.warnBelow100) extras.warnInput = [](std::int64_t v) { return v < 100; };
    NumberOptions field(c.value, "Speed", [&](std::int64_t v) { passed.push_back(v); }, c.range, extras);
    typeOver(field, c.typed);
    EXPECT_EQ(field.lineEdit()->text(), c.shown);
    if (c.passed) {
      EXPECT_EQ(passed, std::vector<std::int64_t>{*c.passed});
    } else {
      EXPECT_TRUE(passed.empty());
    }
    EXPECT_EQ(field.warning(), c.warning);
  }
}

TEST(NumberOptions, EnterCommitsADoubtfulNumber) {
  test::ensureApplication();
  std::vector<std::int64_t> passed;
  bool warned = false;
  NumberOptionsExtras extras;
  extras.warnInput = [](std::int64_t v) { return v < 100; };
  extras.onWarn = [&](bool w) { warned = w; };
  NumberOptions field(150, "Speed", [&](std::int64_t v) { passed.push_back(v); }, {0, 255}, extras);
  EXPECT_EQ(field.caption(), "Speed (0, 255)");
  EXPECT_EQ(field.objectName(), "NumberOptions");
  typeOver(field, "99");
  EXPECT_TRUE(warned);
  EXPECT_TRUE(passed.empty());
  QTest::keyClick(field.lineEdit(), Qt::Key_Return);
  EXPECT_EQ(passed, std::vector<std::int64_t>{99});
  EXPECT_FALSE(field.warning());
  EXPECT_FALSE(warned);
  // Back to the owner's value: no warning, without asking warnInput.
  typeOver(field, "98");
  EXPECT_TRUE(field.warning());
  typeOver(field, "150");
  EXPECT_FALSE(field.warning());
  EXPECT_EQ(passed, (std::vector<std::int64_t>{99, 150}));
  passed = {99};
  // Enter on a lone "-" passes nothing on.
  typeOver(field, "-");
  QTest::keyClick(field.lineEdit(), Qt::Key_Return);
  EXPECT_EQ(passed.size(), 1u);
  // The owner's redraw takes the text from its value again.
  field.setValue(42);
  EXPECT_EQ(field.lineEdit()->text(), "42");
  EXPECT_EQ(field.toString(), "Speed 42");
}

TEST(NumberOptions, CustomValidatorKeepsTheTypedTextUntilEditingEndsAndAFailingOneRefuses) {
  test::ensureApplication();
  std::int64_t owner = 1500;  // micrometres shown as millimetres
  std::vector<std::int64_t> passed;
  NumberOptionsExtras extras;
  extras.showRange = false;
  extras.customValidator = [&](const std::optional<NumberTextValue>& now, const std::optional<NumberTextValue>&)
      -> std::pair<NumberTextValue, std::optional<std::int64_t>> {
    if (!now) return {{QString::number(owner / 1000.0, 'f', 3), 0, 0}, owner};
    if (now->text == "boom") throw std::runtime_error("bad text");
    bool ok = false;
    const double mm = now->text.toDouble(&ok);
    if (!ok) return {{now->text, now->selectionBase, now->selectionExtent}, std::nullopt};
    const QString shown = QString::number(mm, 'f', 3);
    return {{shown, int(shown.size()), int(shown.size())}, static_cast<std::int64_t>(mm * 1000 + 0.5)};
  };
  QWidget window;
  auto* other = new QLineEdit(&window);
  auto* field = new NumberOptions(owner, "Travel", [&](std::int64_t v) { passed.push_back(owner = v); }, {0, 4000}, extras,
                                  &window);
  field->move(0, 40);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(field->lineEdit()->text(), "1.500");
  EXPECT_EQ(field->caption(), "Travel ");
  // Typed key by key: each number is passed on, the text stays as typed, the caret behind it.
  field->lineEdit()->setFocus();
  field->lineEdit()->selectAll();
  for (const char* key : {"2", ".", "2"}) QTest::keyClicks(field->lineEdit(), key);
  EXPECT_EQ(field->lineEdit()->text(), "2.2");
  EXPECT_EQ(field->lineEdit()->cursorPosition(), 3);
  EXPECT_EQ(passed, (std::vector<std::int64_t>{2000, 2000, 2200}));
  EXPECT_EQ(field->getVal(), 2200);
  typeOver(*field, "boom");
  EXPECT_EQ(field->lineEdit()->text(), "2.2");
  EXPECT_EQ(passed.size(), 3u);
  // Enter shows the owner's value in the validator's form; so does leaving the field.
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(field->lineEdit()->text(), "2.200");
  QTest::keyClicks(field->lineEdit(), "7");
  EXPECT_EQ(field->lineEdit()->text(), "2.2007");
  EXPECT_EQ(owner, 2201);
  other->setFocus();
  ASSERT_TRUE(process_events_until([&] { return field->lineEdit()->text() == "2.201"; }, std::chrono::seconds(5)));
}

}  // namespace
