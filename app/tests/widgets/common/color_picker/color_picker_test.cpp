// The colour field: what it shows, typed text and refused keystrokes, the enable box, its label in
// the outline, and the dialog: its saturation-value area, hue slider and two buttons.
#include <QColorDialog>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "support/sim_device.h"
#include "utilitys/scripts/qstring_print.h"
#include "themes.h"
#include "themes_apply.h"
#include "utilitys/keys/key_style.h"
#include "widgets/common/color_picker/color_picker.h"
#include "widgets/common/color_picker/hsv_control.h"
#include "widgets/common/number_options.h"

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

// A keystroke the field does not keep changes neither the text nor the caret, and hands nothing on.
TEST(ColorPicker, ARefusedKeystrokeChangesNothingAndSendsNothing) {
  struct Case {
    const char* name;
    int caret;
    Qt::Key key;
  };
  for (const Case& c : {Case{"a letter that is no digit, mid text", 3, Qt::Key_Z},
                        Case{"a letter at the end", 7, Qt::Key_G},
                        Case{"a seventh digit at the end", 7, Qt::Key_7},
                        Case{"a seventh digit mid text", 3, Qt::Key_7},
                        Case{"a second #", 0, Qt::Key_NumberSign}}) {
    SCOPED_TRACE(c.name);
    Field f(0xFF123456, false);
    QLineEdit* text = f.picker->textField();
    QTest::mouseClick(text, Qt::LeftButton);
    text->setCursorPosition(c.caret);
    QTest::keyClick(text, c.key);
    EXPECT_EQ(text->text(), "#123456");
    EXPECT_EQ(text->cursorPosition(), c.caret);
    EXPECT_TRUE(f.calls.empty());
    EXPECT_EQ(f.picker->color(), 0xFF123456u);
  }
  // Typed over a selection, a letter that is no digit takes nothing away: the field is not emptied
  // (which would hand on black), nor the selected digits dropped.
  for (const auto& [from, length] : {std::pair{0, 7}, std::pair{3, 2}, std::pair{1, 6}}) {
    SCOPED_TRACE(::testing::Message() << "selected " << from << "+" << length);
    Field f(0xFF123456, false);
    QLineEdit* text = f.picker->textField();
    QTest::mouseClick(text, Qt::LeftButton);
    text->setSelection(from, length);
    QTest::keyClick(text, Qt::Key_Z);
    EXPECT_EQ(text->text(), "#123456");
    EXPECT_EQ(text->selectedText(), QString("#123456").mid(from, length));
    EXPECT_TRUE(f.calls.empty());
    EXPECT_EQ(f.picker->color(), 0xFF123456u);
  }
  // What a paste over the whole text brings is kept as far as it reads.
  {
    Field f(0xFF123456, false);
    QLineEdit* text = f.picker->textField();
    text->selectAll();
    text->insert("#ABCDEF99");
    EXPECT_EQ(text->text(), "#ABCDEF");
    ASSERT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.calls.back(), 0xFFABCDEFu);
  }
  // A digit that leaves the colour as it was ("#1A" and "#1A0" both mean 1A0000) hands nothing on.
  Field f(0xFF1A0000, false);
  f.type("#1A");
  f.calls.clear();
  QTest::keyClick(f.picker->textField(), Qt::Key_0);
  EXPECT_EQ(f.picker->textField()->text(), "#1A0");
  EXPECT_TRUE(f.calls.empty());
}

// The label stands in the outline's top side, as a number field's caption does: the outline runs
// through the label's first line, left open where its words are, in both themes.
TEST(ColorPicker, TheLabelSitsInTheOutline) {
  test::ensureApplication();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    QWidget window;
    window.setAutoFillBackground(true);
    auto* picker = new ColorPicker("Color", 0xFF336699, false, {}, &window);
    auto* number = new NumberOptions(5, "Speed", {}, NumberRange{0, 9}, {}, &window);
    picker->setGeometry(10, 10, 200, picker->sizeHint().height());
    number->setGeometry(220, 10, 200, number->sizeHint().height());
    window.resize(430, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Neither field focused: both outlines are drawn alike.
    QApplication::focusWidget()->clearFocus();
    const QImage shot = window.grab().toImage();
    const QColor outline = KeyboardTheme::fromPalette(QApplication::palette()).fieldOutline();
    const auto isOutline = [&](int x, int y) { return contrastRatio(QColor(shot.pixel(x, y)), outline) < 1.2; };
    // The outline's top side at the right end of each field.
    const auto topOf = [&](QWidget* field) {
      const int x = field->x() + field->width() - 12;
      for (int y = field->y(); y < field->y() + field->height(); ++y) {
        if (isOutline(x, y)) return y - field->y();
      }
      return -1;
    };
    const int top = topOf(picker);
    ASSERT_GT(top, 0) << "an outline is drawn below the field's top";
    EXPECT_EQ(top, topOf(number)) << "where a number field's caption cuts its outline";
    const QRect label = picker->label()->geometry();
    EXPECT_GT(top, label.top());
    EXPECT_LT(top, label.top() + picker->label()->fontMetrics().height());
    // Open above the words, closed again right of them.
    const int words = picker->label()->contentsRect().left() + picker->label()->fontMetrics().horizontalAdvance("Color");
    for (int x = label.left() + 8; x < label.left() + words; ++x) {
      EXPECT_FALSE(isOutline(picker->x() + x, picker->y() + top) && isOutline(picker->x() + x + 1, picker->y() + top))
          << "the outline runs through the label at " << x;
    }
    EXPECT_TRUE(isOutline(picker->x() + words + 12, picker->y() + top));
    EXPECT_GE(picker->textField()->y(), top) << "the text is inside the outline";
  }
  applyTheme(Themes::lightMode());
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
}

// The dialog holds the saturation-value area over its hue slider, 300 px wide and as high as
// wide, and no other picker. A click in the area of black gives the colour under the pointer.
TEST(ColorPicker, TheAreaAndTheHueSliderPickTheColour) {
  test::ensureApplication();
  QWidget window;
  window.resize(1200, 800);
  window.show();
  std::vector<quint32> calls;
  ColorPicker picker("Color", 0xFF000000, false, [&](quint32 c) { calls.push_back(c); }, &window);
  picker.show();
  QTest::mouseClick(picker.swatch(), Qt::LeftButton);
  ColorPickerDialog* dialog = picker.dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_TRUE(dialog->findChildren<QColorDialog*>().isEmpty());
  SaturationValueArea* area = dialog->control()->area();
  HueSlider* hue = dialog->control()->hueSlider();
  ASSERT_TRUE(area->isVisible() && hue->isVisible());
  EXPECT_EQ(area->size(), QSize(300, 300));
  EXPECT_EQ(hue->width(), 300);
  EXPECT_GT(hue->mapTo(dialog, QPoint()).y(), area->mapTo(dialog, QPoint(0, 299)).y()) << "the slider below the area";

  const QPoint middle(150, 150);
  QTest::mouseClick(area, Qt::LeftButton, {}, middle);
  const QColor expected = QColor::fromHsvF(0, 150 / 299.0f, 1 - 150 / 299.0f);
  EXPECT_EQ(QColor::fromRgba(dialog->chosen()).rgb(), expected.rgb());
  EXPECT_EQ(dialog->control()->rgbLine()->text(),
            QString("RGB: %1, %2, %3").arg(expected.red()).arg(expected.green()).arg(expected.blue()));
  EXPECT_EQ(dialog->control()->hsvLine()->text(), "HSV: 0, 50%, 50%");
  EXPECT_TRUE(dialog->control()->hslLine()->text().startsWith("HSL: 0, "));

  // The hue at a third of the slider is green's: the area's right side shows it, its left side
  // white to black.
  QTest::mouseClick(hue, Qt::LeftButton, {}, QPoint(hue->xOf(120), hue->height() / 2));
  EXPECT_NEAR(dialog->control()->hsv().hue, 120, 1);
  const QImage shown = area->grab().toImage();
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
  };
  EXPECT_TRUE(near(shown.pixel(299, 0), QColor(0, 255, 0))) << QColor(shown.pixel(299, 0)).name().toStdString();
  EXPECT_TRUE(near(shown.pixel(0, 0), Qt::white));
  EXPECT_TRUE(near(shown.pixel(0, 299), Qt::black));
  EXPECT_TRUE(near(shown.pixel(299, 299), Qt::black));

  QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
  ASSERT_EQ(calls.size(), 1u);
  const QColor back = QColor::fromRgba(calls[0]);
  EXPECT_EQ(qAlpha(calls[0]), 255);
  EXPECT_NEAR(back.hsvHue(), 120, 1);
  EXPECT_EQ(picker.textField()->text(), ColorPicker::textOf(calls[0]));
  EXPECT_EQ(picker.color(), calls[0]);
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
