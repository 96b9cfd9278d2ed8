// The bounded number field: the edit rule as one table of typed texts, the caption in the outline,
// Enter, and a custom validator whose text and number the field shows and passes on, or that fails.
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "support/sim_device.h"
#include "support/contrast_probe.h"
#include "themes.h"
#include "themes_apply.h"
#include "utilitys/keys/key_style.h"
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
      // The same number in another form passes nothing on.
      {"0102", 102, {0, 255}, false, "0102", std::nullopt, false},
      {"+102 ", 102, {0, 255}, false, "+102 ", std::nullopt, false},
      {"0x66", 102, {0, 255}, false, "0x66", std::nullopt, false},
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

// The field shows what the validator answers, text and caret, and passes its number on; Enter
// commits what is shown and the text stays until the owner redraws.
TEST(NumberOptions, ShowsTheValidatorsTextAndPassesItsNumber) {
  test::ensureApplication();
  std::int64_t owner = 12;
  std::vector<std::int64_t> passed;
  NumberOptionsExtras extras;
  // Numbers 0 to 255, from 10 on rounded down to tens and shown with the caret behind the tens;
  // "boom" fails.
  extras.customValidator = [&](const std::optional<NumberTextValue>& now, const std::optional<NumberTextValue>& old)
      -> std::pair<NumberTextValue, std::optional<std::int64_t>> {
    if (!now) return {{QString::number(owner), 0, 0}, owner};
    if (now->text == "boom") throw std::runtime_error("bad text");
    const std::optional<std::int64_t> n = parseInteger(now->text);
    if (!n || *n > 255) return {*old, parseInteger(old->text)};
    const std::int64_t meant = *n < 10 ? *n : *n / 10 * 10;
    const QString shown = QString::number(meant);
    return {{shown, int(shown.size()) - 1, int(shown.size()) - 1}, meant};
  };
  QWidget window;
  auto* field = new NumberOptions(owner, "Speed", [&](std::int64_t v) { passed.push_back(v); }, {0, 255}, extras,
                                  &window);
  window.show();
  ASSERT_EQ(field->lineEdit()->text(), "12");
  QLineEdit* edit = field->lineEdit();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "5");
  EXPECT_EQ(edit->text(), "5");
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClicks(edit, "9");
  EXPECT_EQ(edit->text(), "50") << "59 typed, 50 passed on and shown";
  EXPECT_EQ(edit->cursorPosition(), 1);
  EXPECT_EQ(passed, (std::vector<std::int64_t>{5, 50}));
  EXPECT_EQ(field->getVal(), 50);
  typeOver(*field, "boom");
  EXPECT_EQ(edit->text(), "50");
  typeOver(*field, "300");
  EXPECT_EQ(edit->text(), "50");
  EXPECT_EQ(passed.size(), 2u) << "a refused edit passes nothing on";
  // The owner's write lands later: Enter and leaving keep what was passed on.
  typeOver(*field, "345");
  EXPECT_EQ(edit->text(), "50");
  typeOver(*field, "120");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(passed, (std::vector<std::int64_t>{5, 50, 120, 120}));
  EXPECT_EQ(edit->text(), "120");
  edit->clearFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(edit->text(), "120");
  owner = 120;
  field->setValue(owner);
  EXPECT_EQ(edit->text(), "120");
}

// The caption sits in the outline's top side, which is left open behind it, also behind a
// caption that begins with blanks; the idle outline is black on the light theme, the error colour
// while warning.
TEST(NumberOptions, CaptionInTheOutline) {
  test::ensureApplication();
  ASSERT_FALSE(KeyboardTheme::current().dark) << "the light palette";
  for (const QString title : {QStringLiteral("Speed"), QStringLiteral("    Left")}) {
  SCOPED_TRACE(title.toStdString());
  NumberOptionsExtras extras;
  extras.warnInput = [](std::int64_t v) { return v < 100; };
  NumberOptions field(150, title, [](std::int64_t) {}, {0, 255}, extras);
  field.resize(240, field.sizeHint().height());
  field.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
  field.lineEdit()->clearFocus();  // the idle outline
  const QRect caption = field.captionLabel()->geometry();
  const QRect input = field.lineEdit()->geometry();
  EXPECT_LT(caption.top(), input.top());
  const QString shown = field.captionLabel()->text();
  const QString words = shown.trimmed();
  const int captionWidth = field.captionLabel()->fontMetrics().horizontalAdvance(words);
  // The caption's inset from the outline's side, and the blanks it begins with.
  const int textLeft = caption.left() + 8 + field.captionLabel()->fontMetrics().horizontalAdvance(shown.left(shown.indexOf(words)));
  const int right = textLeft + captionWidth + 12;
  ASSERT_LT(right, field.width() - 8);
  QImage shot = field.grab().toImage();
  // The outline's top side: the first dark row right of the caption.
  int top = -1;
  for (int y = 0; y < shot.height() && top < 0; ++y)
    if (qGray(shot.pixel(right, y)) < 100) top = y;
  ASSERT_GE(top, 0);
  EXPECT_EQ(QColor(shot.pixel(right, top)), QColor(Qt::black));
  EXPECT_GT(top, caption.top());
  EXPECT_LT(top, caption.top() + field.captionLabel()->fontMetrics().height()) << "through the caption's line";
  EXPECT_LT(top, input.top());
  // Open behind the caption: with the caption's letters taken away, nothing of the side is left
  // across them.
  field.captionLabel()->hide();
  const QImage open = field.grab().toImage();
  field.captionLabel()->show();
  int black = 0;
  for (int x = textLeft; x < textLeft + captionWidth; ++x) black += qGray(open.pixel(x, top)) < 100;
  EXPECT_EQ(black, 0);
  typeOver(field, "99");
  ASSERT_TRUE(field.warning());
  shot = field.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(right, top)), errorColor(QApplication::palette()));
  }
}

// A warning shows: in either theme the text and the outline of a field holding a doubtful number
// stand apart from those of the field before it warned, and still read on the field.
TEST(NumberOptions, AWarningStandsApartInBothThemes) {
  test::ensureApplication();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    QWidget window;
    NumberOptionsExtras extras;
    extras.warnInput = [](std::int64_t v) { return v < 100; };
    auto* field = new NumberOptions(150, "Speed", [](std::int64_t) {}, {0, 255}, extras, &window);
    field->resize(240, field->sizeHint().height());
    window.resize(260, field->height() + 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QLineEdit* edit = field->lineEdit();
    edit->setFocus();
    ASSERT_TRUE(process_events_until([&] { return edit->hasFocus(); }, std::chrono::seconds(5)));
    // The strongest ink of the caption (the input's own text shares its colour, but also holds the
    // caret), and the outline's left side halfway down the input.
    const auto look = [&] {
      const QImage shot = field->grab().toImage();
      const QRect text = field->captionLabel()->geometry();
      const QRgb background = test::mostCommonColour(shot, text);
      QColor ink(background);
      for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
          if (contrastRatio(QColor(shot.pixel(x, y)), QColor(background)) > contrastRatio(ink, QColor(background)))
            ink = QColor(shot.pixel(x, y));
      const QColor outline(shot.pixel(0, edit->geometry().center().y()));
      return std::tuple{ink, outline, QColor(background)};
    };
    edit->selectAll();
    QTest::keyClicks(edit, "120");
    ASSERT_FALSE(field->warning());
    const auto [ink, outline, background] = look();
    edit->selectAll();
    QTest::keyClicks(edit, "99");
    ASSERT_TRUE(field->warning());
    const auto [warnInk, warnOutline, warnBackground] = look();
    EXPECT_GE(contrastRatio(warnInk, ink), 1.5) << warnInk.name().toStdString() << " against " << ink.name().toStdString();
    EXPECT_GE(contrastRatio(warnInk, warnBackground), test::kTextContrast);
    EXPECT_NE(warnOutline.rgb(), outline.rgb());
    EXPECT_GE(contrastRatio(warnOutline, warnBackground), test::kOutlineContrast);
  }
  applyTheme(Themes::lightMode());
}

}  // namespace
