// The key palette (groups, fn-layer and script cells), drop targets, and the key capture box with
// synthesized key and pointer events.
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "support/sim_keyboard.h"
#include "themes.h"
#include "themes_apply.h"
#include "utilitys/keys/keyboard_globals.h"
#include "utilitys/keys/key_style.h"
#include "widgets/common/key_options.h"
#include "widgets/common/single_key_capture.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

TEST(KeyPalette, GroupsWithTheDeviceLayersAndNamedScripts) {
  test::ensureLibrary();
  test::SimKeyboard sim("KEYS-PALETTE-1");
  using hidsim::KeyboardModel;
  // The list has four places, with names at places 1 and 3. The palette leaves out the unnamed
  // ones, so its script group ends up with two cells rather than four.
  const hidsim::FirmwareModel::TextItem unnamed{3, {}};
  sim.fw->set_text_list(hidsim::FirmwareModel::kScriptNamesCmd,
                        {unnamed, KeyboardModel::text_item("one"), unnamed, KeyboardModel::text_item("three")});
  // This global is shared by the tests in the process, so it is cleared first to get the palette
  // of an unknown layer count: 27 cells in the third group, none of them for a layer.
  fnLayerCount.reset();
  {
    KeyDraggableList before(std::nullopt, 400, {}, {}, {});
    EXPECT_EQ(before.groups()[2].size(), 27u);
  }
  // Four layers add two runs of four cells after the 27 fixed ones: 27 to 30 have type 128, 31 to
  // 34 type 129, so 27 + 2 * 4 = 35. In the first run the layer number is the cell's value.
  fnLayerCount = 4;
  KeyDraggableList palette(sim.device(), 400, {}, {}, {});
  EXPECT_EQ(palette.objectName(), "KeyDraggableList");
  ASSERT_EQ(palette.groups().size(), 4u);
  EXPECT_EQ(palette.groups()[0].size(), 48u);
  EXPECT_EQ(palette.groups()[1].size(), 78u);
  const auto& extension = palette.groups()[2];
  ASSERT_EQ(extension.size(), 35u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(extension[27 + i]->label, "TgFn" + QString::number(i));
    EXPECT_EQ(extension[27 + i]->type, 128);
    EXPECT_EQ(extension[27 + i]->value, i);
    EXPECT_EQ(extension[31 + i]->type, 129);
  }
  // The names come from the simulated device while the event loop runs, so the group fills after
  // the constructor. The wait must succeed before the cells are indexed.
  ASSERT_TRUE(process_events_until([&] { return palette.groups()[3].size() == 2; }, 10s));
  // A script's place in the list is carried in the cell's type, counted from 64: place 1 gives 65
  // and place 3 gives 67. Skipping unnamed scripts therefore does not renumber the others.
  EXPECT_EQ(palette.groups()[3][0]->type, 65);
  EXPECT_EQ(palette.groups()[3][1]->type, 67);
  EXPECT_EQ(palette.groups()[3][1]->label, "three");
  fnLayerCount.reset();
}

TEST(KeyPalette, DropTargetsFollowDraggingAndTakeTheDroppedCell) {
  test::ensureApplication();
  // The drag state is shared by the target and the palette below. Declared first, it is destroyed
  // last and outlives both.
  StateData<bool> dragging(false);
  KeyLayoutPtr accepted;
  KeyDragTarget target(dragging, KeyLayout::basic()[0], [&](const KeyLayoutPtr& c) { accepted = c; });
  target.resize(60, 60);
  EXPECT_EQ(target.text(), "A");
  EXPECT_FALSE(target.highlighted());
  // The outline: on-primary-container at rest, the primary colour while a cell is dragged.
  const KeyboardTheme theme = KeyboardTheme::current();
  // A fresh grab on every call shows the present state. The pixel is on the left edge halfway down
  // the 60 by 60 target, away from the corners.
  const auto outline = [&] { return target.grab().toImage().pixelColor(0, 30); };
  // Within the rounding of a colour to eight bits a channel.
  const auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
  };
  EXPECT_TRUE(near(outline(), theme.onPrimaryContainer())) << outline().name().toStdString();
  QWidget frame;
  // The frame is declared before its child, so the palette is destroyed first and leaves its
  // parent. The other way round, the frame would delete an object on the stack.
  KeyOptionsWithButton palette(dragging, {}, {}, {}, std::nullopt, &frame);
  EXPECT_EQ(palette.objectName(), "KeyOptionsWithButton");
  dragging.set(true);
  EXPECT_TRUE(target.highlighted());
  EXPECT_TRUE(near(outline(), theme.primary)) << outline().name().toStdString();
  dragging.set(false);

  // The empty basic cell clears a slot.
  std::unique_ptr<QMimeData> mime(keyCellMime(*KeyLayout::basic().back()));
  ASSERT_TRUE(keyCellFromMime(mime.get()));
  // The events are sent straight to the target, with no platform drag. They do not own the mime
  // data, which has to stay alive until both are handled.
  QDragEnterEvent enter(QPoint(30, 30), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(30, 30), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &drop);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(KeyLayout::toBinding(*accepted), (Binding{0, {0, 0, 0, 0}}));
  QMimeData other;
  // "A" is also the label of a basic cell, but plain text does not make a cell.
  other.setText("A");
  EXPECT_EQ(keyCellFromMime(&other), nullptr);
}

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureApplication();
    window.resize(800, 600);
    below = new QPushButton("below", &window);
    below->setGeometry(10, 10, 100, 30);
    window.show();
  }
  // A key-down as the platform gives it: the evdev code is the native scan code offscreen.
  static bool press(QWidget* to, quint32 evdev, bool repeat = false) {
    // With an unknown Qt key and no text, the scan code is all that tells which key was pressed.
    QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, evdev, 0, 0, QString(), repeat);
    QApplication::sendEvent(to, &event);
    return event.isAccepted();
  }
  QWidget window;
  QPushButton* below;
  std::vector<std::optional<int>> results;
  // The callback holds the fixture's address. An empty entry stands for a capture closed without a
  // choice, a number for the usage confirmed with OK.
  std::function<void(std::optional<int>)> record() {
    return [this](std::optional<int> r) { results.push_back(r); };
  }
};

TEST_F(Capture, TheLastKeyOfTheKeyboardPageWins) {
  KeyCapturer* box = showTransparentKeyCapturer(&window, 0, record());
  EXPECT_EQ(box->shownName(), "Press a key");
  // The box is centred in the 800 by 600 window: (800 - 360) / 2 = 220 across and (600 - 160) / 2
  // = 220 down.
  EXPECT_EQ(box->box()->geometry(), QRect(220, 220, 360, 160));
  // The key goes to the button below, not to the box, and is captured all the same.
  press(below, 30);
  EXPECT_EQ(box->captured(), 0x70004);
  press(below, 48);
  press(below, 30, true);  // a repeat changes nothing
  press(below, 115);       // volume up is not a key of the page
  EXPECT_EQ(box->captured(), 0x70005);
  EXPECT_EQ(box->shownName(), "Key B");
  box->okButton()->click();
  // A second button after OK must not report again: the results still hold one entry.
  box->cancelButton()->click();
  EXPECT_EQ(results, (std::vector<std::optional<int>>{0x70005}));

  box = showTransparentKeyCapturer(&window, 0, record());
  // A modifier pressed alone counts as a key.
  press(below, 42);
  EXPECT_EQ(box->captured(), 0x700E1);
  box->cancelButton()->click();
  EXPECT_EQ(results.back(), std::nullopt);
}

TEST_F(Capture, AClickOutsideClosesAndReachesTheControlBelow) {
  int clicks = 0;
  QObject::connect(below, &QPushButton::clicked, [&] { ++clicks; });
  QPointer<KeyCapturer> box = showTransparentKeyCapturer(&window, 0x70004, record());
  QTest::mouseClick(below, Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return !results.empty(); }, 5s));
  EXPECT_EQ(results, (std::vector<std::optional<int>>{std::nullopt}));
  EXPECT_EQ(clicks, 1);
  ASSERT_TRUE(process_events_until([&] { return box.isNull(); }, 5s));
}

// The box stands apart from the page in both themes: in the dark one, where its surface is the
// page's own colour and a shadow hardly shows, by its outline.
TEST_F(Capture, TheBoxStandsApartFromThePageInBothThemes) {
  // The theme is global to the application, so the light one is put back even when an assertion
  // leaves the test early.
  const auto light = qScopeGuard([] { applyTheme(Themes::lightMode()); });
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    QWidget page;  // a page in the theme's own background
    page.setAutoFillBackground(true);
    page.resize(800, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    KeyCapturer* box = showTransparentKeyCapturer(&page, 0x70004, record());
    QCoreApplication::processEvents();
    const QImage shown = page.grab().toImage();
    const QRect at = box->box()->geometry();
    const QColor around = shown.pixelColor(at.left() - 30, at.center().y());
    // A contrast ratio of 1 means equal colours, the lowest there is. The scan takes the best of
    // five columns, from three pixels outside the box to one inside, so either a shadow or an
    // outline can pass.
    double edge = 1;
    for (int x = at.left() - 3; x <= at.left() + 1; ++x)
      edge = std::max(edge, contrastRatio(shown.pixelColor(x, at.center().y()), around));
    EXPECT_GE(edge, 1.5);
    box->cancelButton()->click();
  }
}

// A drop-down outside the box opens its list on the press, and the list takes the release: the
// click closes the capture all the same, and the keys typed next reach the list (Escape closes it).
TEST_F(Capture, AClickOnADropDownOutsideClosesTheCapture) {
  auto* list = new QComboBox(&window);
  list->addItems({"Relative", "Absolute"});
  list->setGeometry(600, 10, 150, 30);
  list->show();
  window.activateWindow();
  QPointer<KeyCapturer> box = showTransparentKeyCapturer(&window, 0x70004, record());
  const QPoint at = list->geometry().center();
  // Sent to the window rather than to a widget, the click goes through Qt's own routing, popups
  // included.
  QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(process_events_until([&] { return list->view()->isVisible(); }, 5s)) << "the list opens on the press";
  QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(process_events_until([&] { return !results.empty(); }, 5s));
  EXPECT_EQ(results, (std::vector<std::optional<int>>{std::nullopt}));
  // The capture has to be gone before Escape is typed, or it could take the key itself.
  ASSERT_TRUE(process_events_until([&] { return box.isNull(); }, 5s));
  EXPECT_TRUE(list->view()->isVisible());
  QTest::keyClick(list->view(), Qt::Key_Escape);
  EXPECT_TRUE(process_events_until([&] { return !list->view()->isVisible(); }, 5s)) << "Escape reaches the list";
}

TEST_F(Capture, TheFieldPassesTheChosenUsage) {
  // The usage page is above the low 16 bits: 0x70004 is on page 7, 0x5FF1F on page 5 and 0x18 on
  // page 0. A usage without a name gives an empty text.
  EXPECT_EQ(usageName(0x70000), "Usb Reserved");
  EXPECT_EQ(usageName(0x7001D), "Key Z");
  EXPECT_EQ(usageName(0x70027), "Digit 0");
  EXPECT_EQ(usageName(0x70032), "");
  EXPECT_EQ(usageName(0x70035), "Backquote");
  EXPECT_EQ(usageName(0x5FF1F), "Game Button Z");
  EXPECT_EQ(usageName(0x18), "Microphone Mute Toggle");
  std::vector<int> changed;
  SingleKeyCapture field(0x70004, "Record key", [&](int v) { changed.push_back(v); }, &window);
  EXPECT_EQ(field.field()->text(), "Key A");
  KeyCapturer* box = field.open();
  press(box, 31);
  box->okButton()->click();
  EXPECT_EQ(changed, std::vector<int>{0x70016});
}

// A click through the window on the field's text or on the keyboard symbol at its end (a button of
// its own) opens the capture box.
TEST_F(Capture, AClickOnTheTextOrOnTheKeyboardSymbolOpensTheBox) {
  for (const bool onSymbol : {false, true}) {
    auto* capture = new SingleKeyCapture(0x70004, "Record key", {}, &window);
    capture->setGeometry(200, 60, 200, 60);
    capture->show();
    QLineEdit* field = capture->field();
    // The width keeps the point 12 pixels from the left clear of the symbol at the other end.
    ASSERT_TRUE(process_events_until([&] { return field->isVisible() && field->width() > 100; }, 5s));
    auto* symbol = field->findChild<QToolButton*>();
    ASSERT_NE(symbol, nullptr);
    const QPoint inField = onSymbol ? symbol->geometry().center() : QPoint(12, field->height() / 2);
    // This checks the aim of the click: the symbol is found under the point in the second pass and
    // not in the first.
    ASSERT_EQ(field->childAt(inField) == symbol, onSymbol);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, field->mapTo(&window, inField));
    ASSERT_TRUE(process_events_until([&] { return capture->capturer() != nullptr; }, 5s))
        << (onSymbol ? "the symbol" : "the text");
    QPointer<KeyCapturer> box = capture->capturer();
    EXPECT_FALSE(box->closed());
    box->cancelButton()->click();
    EXPECT_TRUE(box->closed());
    // The next pass puts its field in the same place, so this one has to go first.
    delete capture;
  }
}

}  // namespace
