// The argument editors and the key picker: mouse-button bits, layers, masked passwords, the text
// caches per device, and picking keys in the dialog.
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <QPushButton>
#include <gtest/gtest.h>

#include "support/sim_keyboard.h"
#include "themes_apply.h"
#include "widgets/configuration/key/key_options/argument_editors.h"
#include "widgets/configuration/key/key_options/keyboard_key_options.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

// Each button owns one bit, so the start byte 5 (binary 101) shows 1 and 4 as chosen. A toggle
// flips its bit and reports the whole new byte: 5 + 2 = 7, 7 - 1 = 6, 6 - 4 = 2, 2 - 2 = 0. With
// no button left the report is 0, not an empty list.
TEST(ArgumentEditors, MouseButtonsAreBitsOfTheByte) {
  test::ensureApplication();
  std::vector<std::vector<int>> reports;
  MouseKeyOptions five("Buttons", 5, [&](const std::vector<int>& v) { reports.push_back(v); });
  EXPECT_EQ(five.dropdown()->chosen(), (std::vector<int>{1, 4}));
  five.dropdown()->toggle(2);
  five.dropdown()->toggle(1);
  five.dropdown()->toggle(4);
  five.dropdown()->toggle(2);
  EXPECT_EQ(reports, (std::vector<std::vector<int>>{{7}, {6}, {2}, {0}}));

  reports.clear();
  // 0x81 is 0x80 + 1, and only 1 has an entry. The report is built from the chosen entries, so
  // toggling 4 gives 1 + 4 = 5 and the high bit is gone after an edit.
  MouseKeyOptions high("Buttons", 0x81, [&](const std::vector<int>& v) { reports.push_back(v); });
  EXPECT_EQ(high.dropdown()->chosen(), std::vector<int>{1});
  high.dropdown()->toggle(4);
  EXPECT_EQ(reports, (std::vector<std::vector<int>>{{5}})) << "no button stands for 0x80";
}

TEST(ArgumentEditors, LayersAxesAndLeds) {
  test::ensureApplication();
  // The numbers are the current layer and the layer count. The rows are layers 0 to 3, so layer 2
  // sits at index 2 and the last row reads "fn 3".
  FnLayersDropdown layers("Layer", {}, 2, 4);
  ASSERT_EQ(layers.dropdown()->count(), 4);
  EXPECT_EQ(layers.dropdown()->itemText(3), "fn 3");
  EXPECT_EQ(layers.dropdown()->currentIndex(), 2);
  // Layer 5 of a device with four layers has no row. Nothing is selected and the text says
  // Unknown, instead of falling back to a layer the binding does not hold.
  FnLayersDropdown beyond("Layer", {}, 5, 4);
  EXPECT_EQ(beyond.dropdown()->currentIndex(), -1);
  EXPECT_TRUE(beyond.toString().endsWith("Unknown"));
  JoystickAxisOptions axis(8, "Axis", {});
  EXPECT_EQ(axis.toString(), "Axis: MouseScroll");
  int led = -1;
  IndicatorLedOptions leds(3, "LED", [&](int v) { led = v; });
  EXPECT_EQ(leds.dropdown()->currentIndex(), -1) << "one LED at a time";
  // Emitting the signal stands in for a user's pick without opening the list. Row 1 reports 2, so
  // the callback gets the LED's value and not the row index.
  emit leds.dropdown()->activated(1);
  EXPECT_EQ(led, 2);
}

TEST(ArgumentEditors, PasswordsAreMaskedAndTheCachesBelongToTheirDevice) {
  test::ensureLibrary();
  // The caches are static and outlive a test. They must be empty here, or the checks on loading()
  // and on the number of reads would depend on which tests ran before.
  PasswordOptions::cache().clear();
  TextsOptions::cache().clear();
  test::SimKeyboard first("KEYS-CACHE-1");
  int chosen = -1;
  PasswordOptions passwords("Password", 0, [&](int v) { chosen = v; }, first.device());
  EXPECT_TRUE(passwords.loading());
  // Created while the first editor's read is still pending, as no events have run yet. It has to
  // join that read instead of sending its own, which the request count below checks.
  PasswordOptions second("Password", 1, {}, first.device());
  ASSERT_TRUE(process_events_until([&] { return !passwords.loading() && !second.loading(); }, 10s));
  auto* box = passwords.editor()->dropdown();
  ASSERT_EQ(box->count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(box->itemText(i), QString::number(i + 1) + ": ********");
  // The rows are numbered from 1, but the callback gets the index from 0: the row "1: ********"
  // reports 0.
  emit box->activated(0);
  EXPECT_EQ(chosen, 0);
  std::size_t reads = 0;
  for (const auto& rq : first.fw->requests()) reads += rq.cmd == 0x16 && rq.index == 0;
  EXPECT_EQ(reads, 1u) << "one read for both editors";
  // Drawn again from the cache.
  PasswordOptions cached("Password", 0, {}, first.device());
  // Checked before any events run, so the list can only have come from the cache.
  EXPECT_FALSE(cached.loading());

  // Another device's editor reads its own list.
  test::SimKeyboard other("KEYS-CACHE-2", {}, false);
  // This device gets one text while the first one lists two, so the row counts below tell whose
  // list an editor shows.
  other.fw->set_text_list(0x17, {hidsim::KeyboardModel::text_item("only")});
  TextsOptions texts("Text", 0, {}, first.device());
  ASSERT_TRUE(process_events_until([&] { return !texts.loading(); }, 10s));
  EXPECT_EQ(texts.editor()->dropdown()->count(), 2);
  TextsOptions otherTexts("Text", 0, {}, other.device());
  // The first device's texts are cached by now. Still loading means that entry was not taken for
  // this device.
  EXPECT_TRUE(otherTexts.loading());
  ASSERT_TRUE(process_events_until([&] { return !otherTexts.loading(); }, 10s));
  ASSERT_EQ(otherTexts.editor()->dropdown()->count(), 1);
  EXPECT_EQ(otherTexts.editor()->dropdown()->itemText(0), "1: only");
}

TEST(ArgumentEditors, AMultiChoiceStoresTheOrOfItsValues) {
  test::ensureApplication();
  std::vector<int> reported;
  CustomOptions multi("Flags", {{1, "a"}, {2, "b"}, {4, "c"}}, {1, 4}, false,
                      [&](const std::vector<int>& v) { reported = v; });
  auto* dropdown = dynamic_cast<DropdownMultiSelection*>(multi.control());
  ASSERT_NE(dropdown, nullptr);
  EXPECT_EQ(multi.toString(), "a+c");
  dropdown->toggle(2);
  // The callback gets the chosen values one by one, in the order they were chosen: 2 joins {1, 4}
  // at the end. They are neither sorted nor combined into 7 at this point.
  EXPECT_EQ(reported, (std::vector<int>{1, 4, 2}));
}

// The key layout variant is shared by the whole process, so each test starts from win and returns
// to it, also when a failed ASSERT leaves the test body early. Tests that pass record() as the
// callback find each report in reports, in order.
class KeyPicker : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureApplication();
    SelectedOsKeyLayout::select(OsVariant::win);
  }
  void TearDown() override { SelectedOsKeyLayout::select(OsVariant::win); }
  // Searches the variant selected at the time of the call and gives null when it lacks the key.
  // pick() hands the result on unchecked, so its keys must exist in the current variant.
  static KeyLayoutPtr cell(std::int64_t type, std::int64_t value) {
    for (const KeyLayoutPtr& c : SelectedOsKeyLayout::keyLayouts()) {
      if (c->type == type && c->value == value) return c;
    }
    return nullptr;
  }
  static void pick(KeyPickerDialog* dialog, std::vector<std::pair<int, int>> keys) {
    for (auto [type, value] : keys) dialog->keyboard()->onKeyTapped(cell(type, value));
  }
  std::vector<std::vector<int>> reports;
  KeyBytesCallback record() {
    return [this](const std::vector<int>& v) { reports.push_back(v); };
  }
};

TEST_F(KeyPicker, TheFieldNamesTheKeysOfItsBytes) {
  // The letters describe the bytes: "m" is a mask of modifiers, "g" one key. Here 0x03 is Ctrl
  // (0x01) plus Shift (0x02), and 0x04 is A.
  KeyboardKeyOptions field("Key", "mg", {0x03, 0x04}, {});
  EXPECT_EQ(field.objectName(), "KeyboardKeyOptions");
  EXPECT_EQ(field.text(), "Ctrl+Shift+A");
  // 0x11 holds the bits 0x01 and 0x10, two different Ctrl keys that share a name, so Ctrl appears
  // twice.
  EXPECT_EQ(KeyboardKeyOptions(QString(), "mg", {0x11, 0x04}, {}).text(), "Ctrl+Ctrl+A");
  EXPECT_EQ(KeyboardKeyOptions(QString(), "g", {0x00}, {}).text(), "");
  EXPECT_EQ(KeyboardKeyOptions(QString(), "mg", {0x01}, {}).text(), "") << "too few bytes";
  ASSERT_TRUE(openKeyPicker);
}

// A click through the window reaches the control under the pointer: on the field's text the field,
// on the keyboard symbol at its end the symbol's own button. Both open the picker.
TEST_F(KeyPicker, AClickOnTheTextOrOnTheKeyboardSymbolOpensThePicker) {
  for (const bool onSymbol : {false, true}) {
    QWidget window;
    window.resize(420, 200);
    auto* options = new KeyboardKeyOptions("Key", "mg", {0x03, 0x04}, record(), &window);
    options->setGeometry(10, 10, 300, 70);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QLineEdit* field = options->field();
    auto* symbol = field->findChild<QToolButton*>();
    ASSERT_NE(symbol, nullptr);
    ASSERT_TRUE(symbol->isVisible());
    const QPoint inField = onSymbol ? symbol->geometry().center() : QPoint(12, field->height() / 2);
    // Makes sure the point really hits the intended control, so that a changed layout cannot turn
    // both rounds into the same click.
    ASSERT_EQ(field->childAt(inField) == symbol, onSymbol);
    // The click goes to the native window, so Qt itself looks up the widget under the point. Sent
    // straight to a widget, it would skip that lookup and prove nothing about what covers the
    // field.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, field->mapTo(&window, inField));
    ASSERT_TRUE(process_events_until([&] { return options->dialog() && options->dialog()->isVisible(); }, 5s))
        << (onSymbol ? "the symbol" : "the text");
    options->dialog()->cancelButton()->click();
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(KeyPicker, OkReportsOneBytePerLetter) {
  KeyboardKeyOptions field("Key", "mg", {0, 0}, record());
  KeyPickerDialog* dialog = field.openDialog();
  EXPECT_EQ(dialog->keyboard()->keyLayouts().size(), 133u);
  // The modifiers are picked after the key, yet the bytes follow the letters: 0x01 + 0x02 = 0x03
  // for "m", then 0x04 for "g".
  pick(dialog, {{1, 0x04}, {2, 0x01}, {2, 0x02}});
  dialog->okButton()->click();
  EXPECT_EQ(reports, (std::vector<std::vector<int>>{{0x03, 0x04}}));
  EXPECT_EQ(field.text(), "Ctrl+Shift+A");

  KeyboardKeyOptions four("Keys", "mggg", {0, 0, 0, 0}, record());
  dialog = four.openDialog();
  // The mask letter holds four modifiers at most, so 0x10 pushes out 0x01. That leaves 0x02 + 0x04
  // + 0x08 + 0x10 = 0x1E, then the key 0x05, and 0 for the two unused "g" letters.
  pick(dialog, {{2, 0x01}, {2, 0x02}, {2, 0x04}, {2, 0x08}, {2, 0x10}, {1, 0x05}});
  EXPECT_EQ(dialog->pendingKeys().size(), 5u) << "a fifth modifier replaces the first";
  dialog->okButton()->click();
  EXPECT_EQ(reports.back(), (std::vector<int>{0x1E, 0x05, 0, 0}));
}

// The chosen variant's radio is marked in the primary colour (blue), in both themes; the other
// shows no such mark.
TEST_F(KeyPicker, TheChosenVariantIsMarkedBlue) {
  // The theme is shared by all tests, and the guard restores the light one even when an ASSERT
  // returns early.
  const auto light = qScopeGuard([] { applyTheme(Themes::lightMode()); });
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    KeyboardKeyOptions field("Key", "g", {0x00}, record());
    KeyPickerDialog* dialog = field.openDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    const QColor primary = QApplication::palette().color(QPalette::Highlight);
    const auto marked = [&](QRadioButton* radio) {
      QStyleOptionButton option;
      option.initFrom(radio);
      const QRect mark = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
      const QImage face = radio->grab().toImage();
      // Compares the middle of the radio's indicator with a pixel near the top right corner, taken
      // as background. The saturation limit rules out greys, whose hue means nothing.
      const QColor c = face.pixelColor(mark.center()), around = face.pixelColor(face.width() - 2, 1);
      // A dot of the primary's hue, standing out of what lies around the radio.
      return std::abs(c.hue() - primary.hue()) <= 12 && c.saturation() > 80 && std::abs(c.lightness() - around.lightness()) > 40;
    };
    EXPECT_TRUE(process_events_until([&] { return marked(dialog->variantButton(SelectedOsKeyLayout::variant())); }, 2s));
    const OsVariant other = SelectedOsKeyLayout::variant() == OsVariant::win ? OsVariant::linuxMac : OsVariant::win;
    // Checked only after the chosen radio was seen marked, so it cannot pass merely because the
    // dialog was not drawn yet.
    EXPECT_FALSE(marked(dialog->variantButton(other)));
    dialog->cancelButton()->click();
  }
}

// The added keys "&" (0xC7) and "&&" (0xC8) of the "Linux/Mac" variant show their ampersands
// on their buttons, as drawn in the shown dialog, and a click takes the key it shows.
TEST_F(KeyPicker, AmpersandKeysShowTheirAmpersands) {
  KeyboardKeyOptions field("Key", "g", {0x00}, record());
  KeyPickerDialog* dialog = field.openDialog();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  dialog->variantButton(OsVariant::linuxMac)->click();
  ASSERT_TRUE(process_events_until([&] { return dialog->addedKeyButton(0xC8) != nullptr; }, 5s));
  // The dark pixels of a button's face: the drawn text.
  const auto ink = [](QPushButton* button) {
    const QImage face = button->grab().toImage();
    // The pixel near the left edge at half height is taken as the button's fill. Pixels are
    // counted when they differ from it by more than 80 in lightness either way, so light text on a
    // dark button counts too.
    const QColor fill = face.pixelColor(2, face.height() / 2);
    int n = 0;
    for (int y = 0; y < face.height(); ++y)
      for (int x = 0; x < face.width(); ++x) {
        const QColor c = face.pixelColor(x, y);
        n += std::abs(c.lightness() - fill.lightness()) > 80;
      }
    return n;
  };
  QPushButton* one = dialog->addedKeyButton(0xC7);
  QPushButton* two = dialog->addedKeyButton(0xC8);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  // Qt reads a single ampersand in a button's text as a shortcut mark and draws a double one as
  // one. The labels therefore need each ampersand doubled, and no shortcut may come out of them.
  EXPECT_TRUE(one->shortcut().isEmpty());
  EXPECT_TRUE(two->shortcut().isEmpty());
  const int inkOne = ink(one), inkTwo = ink(two);
  EXPECT_GT(inkOne, 10) << "the & button is not blank";
  // Two glyphs give about twice the ink of one. With 40 pixels for one, the limit is 60: two
  // ampersands reach about 80, a single one stays near 40.
  EXPECT_GT(inkTwo, inkOne * 3 / 2) << "the && button shows two ampersands";
  QTest::mouseClick(two, Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return dialog->addedKeyButton(0xC8) != nullptr; }, 5s));
  dialog->okButton()->click();
  EXPECT_EQ(reports, (std::vector<std::vector<int>>{{0xC8}}));
}

TEST_F(KeyPicker, OneKeyLetterTakesOneKeyAndNoModifier) {
  KeyboardKeyOptions field("Key", "g", {0x04}, record());
  KeyPickerDialog* dialog = field.openDialog();
  // Without an "m" letter there is no place for a modifier: 0x05 replaces the A the field started
  // with, and the Ctrl tapped after it is ignored.
  pick(dialog, {{1, 0x05}, {2, 0x01}});
  ASSERT_EQ(dialog->pendingKeys().size(), 1u);
  EXPECT_EQ(dialog->pendingKeys()[0]->value, 0x05);
  // An added key goes through the same rule.
  dialog->addedKeyButton(0x68)->click();
  ASSERT_EQ(dialog->pendingKeys().size(), 1u);
  EXPECT_EQ(dialog->pendingKeys()[0]->value, 0x68);
  EXPECT_TRUE(dialog->addedKeyButton(0x68)->property("chosen").toBool());
  dialog->cancelButton()->click();
  EXPECT_TRUE(reports.empty());
  // Cancelling drops the pending key, so the field still names its old byte.
  EXPECT_EQ(field.text(), "A");
}

TEST_F(KeyPicker, SwitchingTheVariantKeepsTheChosenModifier) {
  KeyboardKeyOptions field("Key", "mg", {0x01, 0x04}, record());
  KeyPickerDialog* dialog = field.openDialog();
  dialog->variantButton(OsVariant::linuxMac)->click();
  EXPECT_EQ(dialog->keyboard()->keyLayouts().size(), 222u);
  EXPECT_EQ(selectedOsVariant.value(), 1);
  ASSERT_EQ(dialog->pendingKeys().size(), 2u);
  // The pending key is now the new variant's cell, with its own label. Its value is unchanged, so
  // OK still reports 0x01 for it.
  EXPECT_EQ(dialog->pendingKeys()[0]->label, "control\n⌃");
  dialog->okButton()->click();
  EXPECT_EQ(reports, (std::vector<std::vector<int>>{{0x01, 0x04}}));
  // The switch left this shared value at 1; it goes back to 0 for the tests that follow.
  selectedOsVariant.set(0);
}

}  // namespace
