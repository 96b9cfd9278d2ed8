// The shared controls and popups and the page stack.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QEnterEvent>
#include <QMenu>
#include <QPropertyAnimation>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>

#include "app_settings.h"
#include "bridge/future.h"
#include "shell/root_window.h"
#include "support/dialog_answers.h"

#include "l10n/l10n_scope.h"
#include "widgets/common/controls.h"
#include "widgets/common/navigator.h"
#include "widgets/common/palette_follow.h"
#include "widgets/common/popups.h"
#include "widgets/common/range_slider/range_slider.h"
#include "themes.h"
#include "themes_apply.h"
#include "widgets/common/single_key_capture.h"
#include "widgets/configuration/key/key_options/keyboard_key_options.h"

using namespace quvo::app;
using namespace std::chrono_literals;

namespace {

void ensureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "common_controls_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// A window inside a localization scope.
struct Scoped {
  QWidget root;
  Scoped() {
    ensureApplication();
    new l10n::L10nScope(&root);
  }
};

TEST(CommonControls, SingleSelectionLabelsAndTextForm) {
  ensureApplication();
  using Items = DropDownSingleSelection<int>::Items;
  const struct {
    Items items;
    QStringList shown;
  } cases[] = {
      {{{1, "A"}, {2, "A"}, {3, "B"}}, {"A", "A ", "B"}},
      {{{1, "A"}, {2, "A"}, {3, "A"}}, {"A", "A ", "A "}},
      {{{1, "A"}, {2, "B"}}, {"A", "B"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    QStringList shown;
    for (const auto& [value, label] : DropDownSingleSelection<int>::distinctLabels(c.items)) shown << label;
    EXPECT_EQ(shown, c.shown);
  }
  std::vector<int> picked;
  DropDownSingleSelection<int> drop("Speed", 2, [&](const int& v) { picked.push_back(v); },
                                    {{1, "A"}, {2, "A"}, {3, "B"}});
  EXPECT_EQ(drop.currentText(), "A ");
  EXPECT_EQ(drop.toString(), "Speed: A ");
  for (int i = 0; i < 3; ++i) emit drop.activated(i);
  EXPECT_EQ(picked, (std::vector<int>{1, 2, 3}));
  DropDownSingleSelection<int> none("Speed", 9, {}, {{1, "A"}});
  EXPECT_EQ(none.currentIndex(), -1);
  EXPECT_EQ(none.toString(), "Speed: Unknown");
}

// A message at the bottom of the window: dark grey, or an error in the theme's error colours,
// its text readable on either.
TEST(CommonControls, ASnackBarOfAnErrorTakesTheErrorColours) {
  ensureApplication();
  QWidget window;
  window.resize(600, 400);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  for (const auto look : {SnackBar::Look::plain, SnackBar::Look::error}) {
    SnackBar::show("Not enough space", 3000, look);
    auto* bar = window.findChild<QLabel*>("SnackBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(bar->y() + bar->height(), window.height() - 40) << "at the bottom";
    const QImage shot = bar->grab().toImage();
    const QColor background = look == SnackBar::Look::error ? errorColor(window.palette()) : QColor(0x32, 0x32, 0x32);
    EXPECT_EQ(QColor(shot.pixel(bar->width() / 2, 3)), background);
    double ink = 1;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) ink = std::max(ink, contrastRatio(QColor(shot.pixel(x, y)), background));
    }
    EXPECT_GE(ink, 4.5) << "the text reads on it";
  }
}

// The wheel turned over a drop-down that the user has not gone to scrolls the page and chooses
// nothing; once the drop-down has the focus, the wheel steps through its items.
TEST(CommonControls, TheWheelScrollsPastADropDownWithoutTheFocus) {
  ensureApplication();
  QScrollArea area;
  auto* content = new QWidget;
  content->setFixedSize(300, 2000);
  std::vector<int> picked;
  auto* drop = new DropDownSingleSelection<int>("Type", 1, [&](const int& v) { picked.push_back(v); },
                                                {{1, "A"}, {2, "B"}, {3, "C"}}, content);
  drop->setGeometry(10, 100, 200, drop->sizeHint().height());
  auto* other = new QLineEdit(content);
  other->setGeometry(10, 10, 200, 30);
  area.setWidget(content);
  area.resize(320, 400);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  area.activateWindow();
  other->setFocus();
  // Answers whether the drop-down kept the wheel; one it leaves goes on to the scrolling page.
  auto turn = [&] {
    const QPointF at = drop->rect().center();
    QWheelEvent wheel(at, drop->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(drop, &wheel);
    return wheel.isAccepted();
  };
  EXPECT_FALSE(turn()) << "the page scrolls";
  EXPECT_TRUE(picked.empty());
  EXPECT_EQ(drop->currentIndex(), 0);
  EXPECT_FALSE(drop->hasFocus());

  drop->setFocus();
  EXPECT_TRUE(turn());
  EXPECT_EQ(picked, (std::vector<int>{2}));
}

// A drop-down that holds a value still shows what it is: its label floats over the outline's top
// left edge, 8 in, on the colour of the panel behind it, clear of the chosen item's text; the box
// is named by it.
TEST(CommonControls, SingleSelectionKeepsItsCaptionOverItsOutline) {
  ensureApplication();
  QWidget panel;
  panel.setAutoFillBackground(true);
  panel.setBackgroundRole(QPalette::AlternateBase);
  QPalette colours = panel.palette();
  colours.setColor(QPalette::AlternateBase, QColor(0x30, 0x60, 0x90));
  colours.setColor(QPalette::WindowText, Qt::white);
  panel.setPalette(colours);
  auto* layout = new QVBoxLayout(&panel);
  auto* drop = new DropDownSingleSelection<int>("Firmware Version Channel", 1, {}, {{0, "A"}, {1, "B"}}, &panel);
  layout->addWidget(drop);
  auto* multi = new DropdownMultiSelection("Features", {{1, "Mouse"}, {2, "Media"}}, {1, 2}, {}, &panel);
  layout->addWidget(multi);
  panel.resize(300, 160);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

  EXPECT_EQ(drop->currentText(), "B");
  EXPECT_EQ(drop->accessibleName(), "Firmware Version Channel");
  QLabel* caption = drop->captionLabel();
  ASSERT_TRUE(caption->isVisible());
  EXPECT_EQ(caption->text(), "Firmware Version Channel");
  const QRect at = caption->geometry();
  EXPECT_EQ(at.x() + caption->contentsMargins().left(), 8);
  EXPECT_LT(at.top(), drop->frameRect().top());
  EXPECT_GT(at.bottom(), drop->frameRect().top()) << "across the outline";
  EXPECT_LE(at.bottom(), drop->textRect().top()) << "above the chosen item's text";
  EXPECT_GE(drop->minimumSizeHint().width(), 8 + caption->sizeHint().width()) << "never cut";
  EXPECT_GE(drop->sizeHint().height(), QComboBox().sizeHint().height() + caption->sizeHint().height() - 1);

  const QImage picture = drop->grab().toImage();
  int behind = 0, inked = 0;
  for (int y = at.top(); y <= at.bottom(); ++y) {
    for (int x = at.left(); x <= at.right(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      behind += c == QColor(0x30, 0x60, 0x90);
      inked += c.lightness() > 200;
    }
  }
  EXPECT_GT(behind, at.width() * at.height() / 2) << "on the panel's colour";
  EXPECT_GT(inked, 10) << "its text drawn";

  // The multi-choice drop-down's label floats the same way over its button.
  QLabel* multiCaption = multi->captionLabel();
  const QRect button = multi->findChild<QToolButton*>()->geometry();
  EXPECT_TRUE(multiCaption->isVisible());
  EXPECT_EQ(multiCaption->geometry().x() + multiCaption->contentsMargins().left(), 8);
  EXPECT_EQ(multiCaption->geometry().top(), 4);
  EXPECT_LT(multiCaption->geometry().top(), button.top());
  EXPECT_GT(multiCaption->geometry().bottom(), button.top());
  EXPECT_EQ(multiCaption->palette().color(QPalette::Window), QColor(0x30, 0x60, 0x90));
}

// Both drop-downs are outlined fields in either theme: inside the outline, right of the caption,
// the field shows the colour behind it, the one the caption stands on, so the caption reads as
// the field's label and cuts no patch out of a filled box.
TEST(CommonControls, DropDownsStandOnTheColourBehindThem) {
  ensureApplication();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    QWidget panel;
    panel.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&panel);
    auto* drop = new DropDownSingleSelection<int>("Firmware Version Channel", 1, {}, {{0, "A"}, {1, "B"}}, &panel);
    layout->addWidget(drop);
    auto* multi = new DropdownMultiSelection("Features", {{1, "Mouse"}}, {1}, {}, &panel);
    layout->addWidget(multi);
    panel.resize(400, 160);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QImage shot = panel.grab().toImage();
    const QColor page = panel.palette().color(QPalette::Window);
    const auto inside = [&](QWidget* field, QLabel* caption) {
      const QRect label(caption->mapTo(&panel, QPoint()), caption->size());
      const QRect box(field->mapTo(&panel, QPoint()), field->size());
      return QColor(shot.pixel(label.right() + 40, label.bottom() + 2 < box.bottom() ? label.bottom() + 2 : box.center().y()));
    };
    for (const auto& [name, field, caption] :
         {std::tuple<const char*, QWidget*, QLabel*>{"single", drop, drop->captionLabel()},
          {"multi", multi->findChild<QToolButton*>(), multi->captionLabel()}}) {
      const QColor seen = inside(field, caption);
      EXPECT_LT(contrastRatio(seen, page), 1.1) << name << ": " << seen.name().toStdString() << " inside, "
                                                << page.name().toStdString() << " behind";
      EXPECT_EQ(caption->palette().color(QPalette::Window), page) << name;
    }
  }
  applyTheme(Themes::lightMode());
}

// The key picker field and the key capture field carry their caption in the outline as the
// drop-downs do: small text (0.8 of the field's) 8 in from the box's left, its middle on the box's
// top side, on the colour behind the field so that it cuts the outline; the field's text below
// it. The caption names the field for assistive tools.
TEST(CommonControls, KeyFieldsCarryTheirCaptionInTheOutline) {
  ensureApplication();
  const QColor behind(0x30, 0x60, 0x90);
  struct Case {
    const char* caption;
    std::function<QLineEdit*(QWidget*)> make;
    int width;  // of the box; none given: 0
  };
  const Case cases[] = {
      {"Key", [](QWidget* p) { return (new KeyboardKeyOptions("Key", "mg", {0x03, 0x04}, {}, p))->field(); }, 0},
      {"Start/Stop Key", [](QWidget* p) { return (new SingleKeyCapture(0x70004, "Start/Stop Key", {}, p))->field(); },
       160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    QWidget panel;
    panel.setAutoFillBackground(true);
    QPalette colours = panel.palette();
    colours.setColor(QPalette::Window, behind);
    colours.setColor(QPalette::WindowText, Qt::white);
    panel.setPalette(colours);
    auto* layout = new QVBoxLayout(&panel);
    auto* neighbour = new QLabel("above", &panel);
    layout->addWidget(neighbour);
    QLineEdit* field = c.make(&panel);
    layout->addWidget(field->parentWidget());
    layout->addStretch();
    panel.resize(320, 160);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    auto* caption = field->parentWidget()->findChild<QLabel*>("caption", Qt::FindDirectChildrenOnly);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), c.caption);
    EXPECT_EQ(field->accessibleName(), c.caption);
    EXPECT_TRUE(caption->isVisible());
    EXPECT_NEAR(caption->font().pointSizeF(), 0.8 * field->font().pointSizeF(), 0.05) << "small text";
    if (c.width > 0) EXPECT_EQ(field->width(), c.width);

    const QRect box(field->mapTo(&panel, QPoint(0, 0)), field->size());
    const QRect at(caption->mapTo(&panel, QPoint(0, 0)), caption->size());
    EXPECT_EQ(at.left() + caption->contentsMargins().left(), box.left() + 8);
    EXPECT_LE(std::abs(2 * box.top() - (at.top() + at.bottom() + 1)), 1) << "centred on the box's top side";
    EXPECT_LE(at.right(), box.right()) << "within the box";
    EXPECT_GE(at.top(), neighbour->geometry().bottom()) << "clear of the control above";
    const QRect cursor = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(box.topLeft());
    EXPECT_GT(cursor.top(), at.bottom() - 1) << "the field's text below the caption";
    EXPECT_LT(cursor.bottom(), box.bottom());

    // Grabbed: the caption stands on the panel's colour across the box's top side, which shows
    // beside the caption.
    const QImage picture = panel.grab().toImage();
    int onBehind = 0;
    for (int y = at.top(); y <= at.bottom(); ++y) {
      for (int x = at.left(); x <= at.right(); ++x) onBehind += picture.pixelColor(x, y) == behind;
    }
    EXPECT_GT(onBehind, at.width() * at.height() / 2);
    const auto outlined = [&](int x) {
      return picture.pixelColor(x, box.top()) != behind || picture.pixelColor(x, box.top() + 1) != behind;
    };
    EXPECT_TRUE(outlined(at.right() + 6)) << "the top side beside the caption";
    EXPECT_FALSE(outlined(at.left() + 1)) << "the top side is cut by the caption";
  }
}

// The range slider's thumbs are circles of radius 7, and of radius 4 in the dark theme.
TEST(CommonControls, TheRangeSlidersThumbsAreSmallerInTheDarkTheme) {
  ensureApplication();
  for (const bool dark : {false, true}) {
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    // Made in the theme in force, as a page is.
    Scoped scope;
    RangeSlider slider(0, 100, 0, 100, &scope.root);
    slider.resize(220, 44);
    ASSERT_EQ(slider.palette().color(QPalette::Window).lightness() < 128, dark);
    const QImage shot = slider.grab().toImage();
    const QColor thumb = slider.palette().color(QPalette::Highlight);
    // The lower thumb stands at the track's left end, 12 in.
    int tall = 0;
    for (int y = 0; y < shot.height(); ++y) {
      const QColor c = shot.pixelColor(12, y);
      if (std::abs(c.red() - thumb.red()) + std::abs(c.green() - thumb.green()) + std::abs(c.blue() - thumb.blue()) < 30) ++tall;
    }
    // The full diameter, less the smoothed rim.
    EXPECT_LE(tall, dark ? 8 : 14) << (dark ? "dark" : "light");
    EXPECT_GE(tall, dark ? 6 : 12) << (dark ? "dark" : "light");
  }
  applyTheme(Themes::lightMode());
}

TEST(CommonControls, MultiSelectionKeepsTheOrderOfChoice) {
  ensureApplication();
  std::vector<std::vector<int>> reported;
  DropdownMultiSelection multi("Features", {{1, "a"}, {2, "b"}, {4, "c"}, {8, "d"}}, {4, 1},
                               [&](const std::vector<int>& v) { reported.push_back(v); });
  EXPECT_EQ(multi.chosen(), (std::vector<int>{1, 4})) << "initially chosen in item order";
  multi.toggle(2);
  multi.toggle(1);
  EXPECT_EQ(reported, (std::vector<std::vector<int>>{{1, 4, 2}, {4, 2}}));
  EXPECT_EQ(multi.toString(), "Features: (4, c)+(2, b)");
  EXPECT_TRUE(multi.menu()->actions()[1]->isChecked());
  EXPECT_FALSE(multi.menu()->actions()[0]->isChecked());
}

TEST(CommonControls, HoverGrowsItsChildAndTextDialogAnswersEmptyText) {
  Scoped scope;
  int enters = 0, exits = 0;
  auto* child = new QWidget;
  HoverReact hover(child, [&] { ++enters; }, [&] { ++exits; }, &scope.root);
  hover.resize(110, 110);
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(&hover, &enter);
  EXPECT_TRUE(hover.hovered());
  EXPECT_EQ(hover.animation()->duration(), 100);
  EXPECT_DOUBLE_EQ(hover.animation()->endValue().toDouble(), HoverReact::kHoverScale);
  hover.setScale(HoverReact::kHoverScale);
  EXPECT_EQ(child->width(), 110);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&hover, &leave);
  EXPECT_FALSE(hover.hovered());
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(exits, 1);
  // A child of a fixed size (a colour tile) grows about its centre too, and is back at rest after.
  auto* tile = new QWidget;
  tile->setFixedSize(80, 110);
  HoverReact tileHover(tile, {}, {}, &scope.root);
  tileHover.resize(tileHover.sizeHint());
  EXPECT_EQ(tileHover.size(), QSize(88, 121));
  tileHover.setScale(1.0);
  EXPECT_EQ(tile->geometry(), QRect(4, 6, 80, 110));
  tileHover.setScale(HoverReact::kHoverScale);
  EXPECT_EQ(tile->geometry(), QRect(0, 0, 88, 121));
  tileHover.setScale(1.0);
  EXPECT_EQ(tile->size(), QSize(80, 110));

  // Confirmed with an empty field: the empty text, not none; cancelled: none. A filter keeps the
  // previous text.
  auto answer = [&](const std::function<void(QDialog*)>& act) {
    const auto answering = quvo::app::test::answerNext([act](QWidget* w) {
      if (w->objectName() != "TextFieldDialog") return false;
      act(static_cast<QDialog*>(w));
      return true;
    });
    return showTextFieldDialog(&scope.root, "Name", "old", {[](const QString& t) { return !t.contains('x'); }});
  };
  EXPECT_EQ(answer([](QDialog* d) {
              d->findChild<QLineEdit*>("field")->clear();
              d->findChild<QPushButton*>("ok")->click();
            }),
            std::optional<QString>(""));
  EXPECT_EQ(answer([](QDialog* d) { d->findChild<QPushButton*>("cancel")->click(); }), std::nullopt);
  EXPECT_EQ(answer([](QDialog* d) { d->close(); }), std::nullopt) << "closing it (a click outside) rejects";
  // A key the filter refuses, typed after the "o": text and caret stay, so the next key lands there.
  int caret = -1;
  EXPECT_EQ(answer([&caret](QDialog* d) {
              auto* field = d->findChild<QLineEdit*>("field");
              QTest::keyClick(field, Qt::Key_Home);
              QTest::keyClick(field, Qt::Key_Right);
              QTest::keyClick(field, Qt::Key_X);
              caret = field->cursorPosition();
              QTest::keyClick(field, Qt::Key_L);
              d->findChild<QPushButton*>("ok")->click();
            }),
            std::optional<QString>("olld"));
  EXPECT_EQ(caret, 1);
}

TEST(CommonControls, FileSaveWritesReplacesCancelsAndRaises) {
  ensureApplication();
  QTemporaryDir dir;
  const QString path = dir.filePath("out.bin");
  QString asked;
  FileSave::choosePath = [&](QWidget*, const QString& title, const QString& suggested) {
    asked = title + "|" + suggested;
    return path;
  };
  FileSave::save("quvobk.quvobak", "first");
  EXPECT_EQ(asked, "Save File:|quvobk.quvobak");
  FileSave::save("quvobk.quvobak", "second");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "second");
  file.close();

  FileSave::choosePath = [](QWidget*, const QString&, const QString&) { return QString(); };
  EXPECT_NO_THROW(FileSave::save("x", "cancelled"));
  FileSave::choosePath = [&](QWidget*, const QString&, const QString&) { return dir.filePath("missing/dir/out.bin"); };
  EXPECT_THROW(FileSave::save("x", "lost"), std::runtime_error);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "second") << "a failed save leaves the earlier file";
}

TEST(CommonControls, NavigatorRunsTheClosedCallbackOnce) {
  ensureApplication();
  Navigator navigator;
  navigator.setStartPage(new QWidget);
  EXPECT_FALSE(navigator.canPop());
  int closed = 0;
  auto* page = new QWidget;
  navigator.push(page, [&] { ++closed; });
  EXPECT_TRUE(navigator.canPop());
  EXPECT_EQ(navigator.top(), page);
  navigator.pop();
  navigator.pop();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(navigator.canPop());
  EXPECT_EQ(Navigator::of(navigator.top()), &navigator);
}

// A style sheet worked out from the theme is made again once after a theme switch, though the
// sheet fixes all its widget's colours, and after the widget's window takes other colours.
TEST(CommonControls, ColoursWorkedOutFromTheThemeFollowASwitch) {
  ensureApplication();
  QTemporaryDir dir;
  AppSettings::setStore(std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat));
  QuvoDriverApp::setThemeMode(1);
  QWidget window;
  auto* label = new QLabel("text", &window);
  int runs = 0;
  followPalette(label, [&] {
    ++runs;
    const QPalette theme = QApplication::palette();
    label->setStyleSheet(QString("QLabel { color: %1; background: %2; }")
                             .arg(theme.color(QPalette::WindowText).name(), theme.color(QPalette::Window).name()));
  });
  EXPECT_EQ(runs, 1);
  const QString light = label->styleSheet();
  QuvoDriverApp::setThemeMode(2);
  EXPECT_TRUE(process_events_until([&] { return runs == 2; }, 2s));
  const Theme dark = *QuvoDriverApp::theme().value();
  EXPECT_EQ(label->styleSheet(), QString("QLabel { color: %1; background: %2; }")
                                     .arg(dark.palette.color(QPalette::WindowText).name(),
                                          dark.palette.color(QPalette::Window).name()));
  QuvoDriverApp::setThemeMode(1);
  EXPECT_TRUE(process_events_until([&] { return runs == 3; }, 2s));
  EXPECT_EQ(label->styleSheet(), light);
  // A colour kept from the window's palette follows the window.
  auto* plain = new QWidget(&window);
  QColor kept;
  followPalette(plain, [&] { kept = plain->palette().color(QPalette::Mid); });
  QPalette other = window.palette();
  other.setColor(QPalette::Mid, Qt::red);
  window.setPalette(other);
  EXPECT_TRUE(process_events_until([&] { return kept == QColor(Qt::red); }, 2s));
  EXPECT_EQ(runs, 3) << "a style sheet that fixes its colours is not made again for the window's";
  AppSettings::setStore(nullptr);
}

}  // namespace
