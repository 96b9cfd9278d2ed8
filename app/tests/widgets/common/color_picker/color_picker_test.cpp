// The colour field: what it shows, typed text, the enable box and the dialog's two buttons.
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "support/sim_device.h"
#include "themes.h"
#include "themes_apply.h"
#include "widgets/common/color_picker/color_picker.h"

using namespace quvo::app;

namespace {

struct Field {
  std::vector<quint32> calls;
  std::unique_ptr<ColorPicker> picker;
  Field(quint32 argb, bool box) {
    test::ensureApplication();
    picker = std::make_unique<ColorPicker>("Color", argb, box, [this](quint32 c) { calls.push_back(c); });
    picker->show();
  }
  void type(const QString& text) {
    picker->textField()->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(picker->textField(), Qt::Key_Backspace);
    } else {
      QTest::keyClicks(picker->textField(), text);
    }
  }
};

TEST(ColorPicker, TextBoxAndTyping) {
  struct Case {
    const char* name;
    quint32 start;
    bool box;
    std::function<void(Field&)> act;
    QString text;
    std::optional<quint32> last;  // the last colour handed over
    bool ticked;
  };
  const std::vector<Case> cases = {
      {"alpha 0x80 shows ticked", 0x80123456, true, [](Field&) {}, "#123456", std::nullopt, true},
      {"#1a is opaque red 1A", 0x80123456, false, [](Field& f) { f.type("#1a"); }, "#1a", 0xFF1A0000, false},
      {"eight digits keep six", 0xFF000000, false, [](Field& f) { f.type("12345678"); }, "123456", 0xFF123456, false},
      {"trailing junk dropped", 0xFF000000, false, [](Field& f) { f.type("#ab-x"); }, "#ab", 0xFFAB0000, false},
      {"cleared is opaque black", 0xFF00FF00, false, [](Field& f) { f.type(""); }, "", 0xFF000000, false},
      {"unticking keeps rgb", 0xFF00FF00, true, [](Field& f) { f.picker->enableBox()->click(); }, "#00FF00",
       0x0000FF00, false},
      {"ticking again is opaque", 0x0000FF00, true, [](Field& f) { f.picker->enableBox()->click(); }, "#00FF00",
       0xFF00FF00, true},
      {"typing into an unticked field ticks it", 0x00FF0000, true, [](Field& f) {
         f.picker->textField()->setFocus();
         f.picker->textField()->end(false);
         QTest::keyClick(f.picker->textField(), Qt::Key_Backspace);
         QTest::keyClick(f.picker->textField(), '1');
       }, "#FF0001", 0xFFFF0001, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f(c.start, c.box);
    c.act(f);
    EXPECT_EQ(f.picker->textField()->text(), c.text);
    if (c.last) {
      ASSERT_FALSE(f.calls.empty());
      EXPECT_EQ(f.calls.back(), *c.last);
      EXPECT_EQ(f.picker->color(), *c.last);
      EXPECT_EQ(*f.picker->observed().value(), *c.last) << "the swatch follows";
    } else {
      EXPECT_TRUE(f.calls.empty());
    }
    if (c.box) EXPECT_EQ(f.picker->enableBox()->isChecked(), c.ticked);
  }
}

TEST(ColorPicker, DialogCancelChangesNothingOkHandsTheOpaqueStart) {
  Field f(0x40336699, true);
  f.picker->textField()->setFocus();
  f.picker->swatch()->click();
  ASSERT_NE(f.picker->dialog(), nullptr);
  EXPECT_EQ(f.picker->dialog()->windowTitle(), "Color");
  EXPECT_EQ(f.picker->dialog()->chosen(), 0xFF336699u);
  f.picker->dialog()->cancelButton()->click();
  EXPECT_TRUE(f.calls.empty());
  EXPECT_EQ(f.picker->color(), 0x40336699u);

  f.picker->swatch()->click();
  ASSERT_NE(f.picker->dialog(), nullptr);
  f.picker->dialog()->okButton()->click();
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0], 0xFF336699u);
  EXPECT_TRUE(f.picker->enableBox()->isChecked());
  EXPECT_FALSE(f.picker->textField()->hasFocus());

  // A colour chosen in the control comes back opaque.
  f.picker->swatch()->click();
  f.picker->dialog()->control()->setCurrentColor(QColor(0x10, 0x20, 0x30));
  f.picker->dialog()->okButton()->click();
  EXPECT_EQ(f.calls.back(), 0xFF102030u);
  EXPECT_EQ(f.picker->textField()->text(), "#102030");
}

// The dialog shows its control and buttons whole, without a scroll bar, in both themes.
TEST(ColorPicker, TheDialogFitsItsContentInBothThemes) {
  test::ensureApplication();
  QWidget window;
  window.resize(1200, 800);
  window.show();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    ColorPicker picker("Color", 0xFF336699, false, {}, &window);
    picker.show();
    picker.swatch()->click();
    ColorPickerDialog* dialog = picker.dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(dialog->scrollArea()->verticalScrollBar()->isVisible());
    EXPECT_EQ(dialog->scrollArea()->horizontalScrollBar()->maximum(), 0);
    dialog->cancelButton()->click();
  }
  applyTheme(Themes::lightMode());
}

TEST(ColorPicker, HexString) {
  EXPECT_EQ(ColorExtension::toHexString(0xFFFFFFFF), "FFFFFFFF");
  EXPECT_EQ(ColorExtension::toHexString(0x00000A0B), "00000A0B");
}

}  // namespace
