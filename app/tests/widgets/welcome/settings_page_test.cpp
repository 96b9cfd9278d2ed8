// The settings page: its rows with and without developer mode, the confirmation of developer
// mode, and the vendor/product editor, which hands the list to the library (a device of another
// vendor then appears).
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <map>

#include "app_settings.h"
#include "firmware_model.h"
#include "l10n/l10n_scope.h"
#include "support/dialog_answers.h"
#include "support/sim_device.h"
#include "themes.h"
#include "themes_apply.h"
#include "widgets/common/color_picker/color_picker.h"
#include "widgets/device/device_dialogs.h"
#include "widgets/welcome/settings_model.h"
#include "widgets/welcome/settings_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

class SettingsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureLibrary();
    ASSERT_TRUE(dir.isValid());
    AppSettings::setStore(std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat));
    AppSettings::vidPids = AppSettings::defaultVidPids();
    AppSettings::devMode = false;
    static const auto shownConfirmation = askConfirmation;  // the application's own, kept before any test's
    shown = shownConfirmation;
    askConfirmation = [this](QWidget*, const ConfirmationText& text) {
      asked << text.title;
      auto* toggle = child<QCheckBox>("devMode");
      switchOnWhileAsked = toggle != nullptr && toggle->isChecked();
      return answer;
    };
    makePage();
  }
  // The page shown in a window, made in the theme in force, as the app bar's button makes it.
  void makePage() {
    root = std::make_unique<QWidget>();
    new l10n::L10nScope(root.get());
    page = new AppSettingsPage(root.get());
    root->resize(800, 1000);
    page->resize(800, 1000);
    root->show();
  }
  void TearDown() override {
    AppSettings::vidPids = AppSettings::defaultVidPids();
    AppSettings::devMode = false;
    AppSettings::setStore(nullptr);
  }
  template <class W = QWidget>
  W* child(const char* name) const {
    return page->findChild<W*>(name);
  }
  QStringList listed() const {
    QStringList rows;
    auto* list = child<QTreeWidget>("vidPidList");
    for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* vendor = list->topLevelItem(i);
      rows << vendor->text(0);
      for (int j = 0; j < vendor->childCount(); ++j) {
        rows << vendor->child(j)->text(0) + (list->itemWidget(vendor->child(j), 1) ? "[x]" : "");
      }
    }
    return rows;
  }
  void enterIds(const QString& vid, const QString& pid) {
    page->vidField()->clear();
    page->pidField()->clear();
    QTest::keyClicks(page->vidField(), vid);
    QTest::keyClicks(page->pidField(), pid);
  }

  QTemporaryDir dir;
  std::unique_ptr<QWidget> root;
  AppSettingsPage* page = nullptr;
  QStringList asked;
  bool answer = false;
  bool switchOnWhileAsked = false;
  std::function<bool(QWidget*, const ConfirmationText&)> shown;
};

// The room, in pixels, between a button's text and its frame, on the nearer side: the columns
// where the button drawn with its text differs from the button drawn without, against the first
// columns inside its frame.
int textRoom(QPushButton* button) {
  const QImage with = button->grab().toImage();
  const QString text = button->text();
  button->setText(QString());
  const QImage without = button->grab().toImage();
  button->setText(text);
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 12;
  };
  int room = with.width();
  for (int y = with.height() / 3; y <= with.height() * 2 / 3; ++y) {
    const QColor fill = without.pixelColor(without.width() / 2, y);
    int inside = 0, outside = without.width() - 1;
    while (inside < without.width() / 2 && !near(without.pixelColor(inside, y), fill)) ++inside;
    while (outside > without.width() / 2 && !near(without.pixelColor(outside, y), fill)) --outside;
    for (int x = inside; x <= outside; ++x) {
      if (near(with.pixelColor(x, y), without.pixelColor(x, y))) continue;
      room = std::min(room, x - inside);
      break;
    }
    for (int x = outside; x >= inside; --x) {
      if (near(with.pixelColor(x, y), without.pixelColor(x, y))) continue;
      room = std::min(room, outside - x);
      break;
    }
  }
  return room;
}

// The confirmation of developer mode as the application shows it: each answer's text keeps room
// to its button's frame, in both themes.
TEST_F(SettingsPage, TheConfirmationsAnswersKeepRoomAroundTheirText) {
  askConfirmation = shown;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    std::map<QString, int> rooms;
    const auto answering = quvo::app::test::answerNext([&](QWidget* dialog) {
      if (dialog->objectName() != "confirmationDialog") return false;
      for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (!rooms.count(button->text())) rooms[button->text()] = textRoom(button);
      qobject_cast<QDialog*>(dialog)->reject();
      return true;
    });
    child<QCheckBox>("devMode")->click();
    ASSERT_TRUE(process_events_until([&] { return answering.closed(); }, 20s));
    ASSERT_EQ(rooms.size(), 2u);
    for (const auto& [text, room] : rooms) EXPECT_GE(room, 6) << text.toStdString();
  }
  applyTheme(Themes::lightMode());
  EXPECT_FALSE(AppSettings::devMode);
}

TEST_F(SettingsPage, DeveloperModeNeedsConfirmationAndShowsTheEditor) {
  EXPECT_EQ(page->objectName(), "AppSettingsPage");
  for (const char* name : {"colorSeed", "enableL10nDev", "useSpeedNotification", "devMode", "clearAll", "credits"}) {
    EXPECT_NE(child(name), nullptr) << name;
  }
  EXPECT_EQ(child("vidPidEditor"), nullptr);
  EXPECT_EQ(child("firmwareVerChannel"), nullptr);

  child<QCheckBox>("devMode")->click();
  ASSERT_TRUE(process_events_until([&] { return !asked.isEmpty(); }, 20s));
  QTest::qWait(50);
  EXPECT_EQ(asked, QStringList{"Dev Mode"});
  EXPECT_FALSE(switchOnWhileAsked) << "the switch stays off while the question is open";
  EXPECT_FALSE(AppSettings::devMode) << "cancelled";
  EXPECT_FALSE(child<QCheckBox>("devMode")->isChecked());

  answer = true;
  child<QCheckBox>("devMode")->click();
  ASSERT_TRUE(process_events_until([&] { return child("vidPidEditor") != nullptr; }, 20s));
  EXPECT_TRUE(AppSettings::devMode);
  EXPECT_NE(child("firmwareVerChannel"), nullptr);
  EXPECT_EQ(listed(), (QStringList{"VID: 0x8089", "        PID: 0x0000 (All PIDs)"})) << "the default has no delete";
  // The editor is a framed box, as the other rows are: its outline runs down its left side.
  QWidget* editor = child("vidPidEditor");
  const QImage box = editor->grab().toImage();
  EXPECT_NE(QColor(box.pixel(0, box.height() / 2)), QColor(box.pixel(box.width() / 2, box.height() - 3)))
      << "an outline on the left side, not the box's inside";
}

TEST_F(SettingsPage, IdFieldsRefuseWhatIsNoSixteenBitNumber) {
  answer = true;
  page->setDevMode(true);
  const struct {
    const char* typed;
    const char* kept;
  } cases[] = {{"0x1g", "0x1"}, {"-1", "1"}, {"65536", "6553"}, {"0x", "0x"}, {"0xFFFF", "0xFFFF"}};
  for (const auto& c : cases) {
    page->vidField()->clear();
    QTest::keyClicks(page->vidField(), c.typed);
    EXPECT_EQ(page->vidField()->text(), c.kept) << c.typed;
  }
  EXPECT_EQ(tryParseDecOrHex("0x1g"), std::nullopt);
  EXPECT_EQ(tryParseDecOrHex("-1"), -1);
}

TEST_F(SettingsPage, AddingAndDeletingEditTheListTheLibraryLooksFor) {
  answer = true;
  page->setDevMode(true);
  enterIds("", "");
  child<QPushButton>("addVidPid")->click();
  EXPECT_EQ(AppSettings::vidPids, (VidPids{{32905, {}}, {0, {0}}})) << "an empty field reads as 0";
  page->deleteVidPid(0, 0);
  EXPECT_EQ(AppSettings::vidPids, AppSettings::defaultVidPids());

  enterIds("32905", "22352");
  child<QPushButton>("addVidPid")->click();
  child<QPushButton>("addVidPid")->click();
  EXPECT_EQ(AppSettings::vidPids, (VidPids{{32905, {22352}}})) << "replaces the every-product entry, once";
  EXPECT_EQ(listed(), (QStringList{"VID: 0x8089", "        PID: 0x5750 [x]"}));
  EXPECT_EQ(AppSettings::asyncPrefs().value("vidPids").toString(), "{\"32905\":[22352]}");
  EXPECT_EQ(page->vidField()->text(), "32905") << "the fields keep their text";

  page->deleteVidPid(32905, 22352);
  EXPECT_TRUE(AppSettings::vidPids.empty());
  EXPECT_TRUE(listed().isEmpty());
}

// The product rows read whole beside their delete buttons, and the gap above the credits follows
// the page's height.
TEST_F(SettingsPage, ListRowsShowWholeAndTheCreditsGapGrowsWithThePage) {
  answer = true;
  page->setDevMode(true);
  enterIds("0x1209", "0x5750");
  child<QPushButton>("addVidPid")->click();
  auto* list = child<QTreeWidget>("vidPidList");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
  QTreeWidgetItem* row = list->topLevelItem(1)->child(0);
  const QRect cell = list->visualItemRect(row);
  const int textWidth = list->fontMetrics().horizontalAdvance(row->text(0));
  EXPECT_GE(list->columnWidth(0) - list->indentation(), textWidth) << row->text(0).toStdString();
  QWidget* remove = list->itemWidget(row, 1);
  ASSERT_NE(remove, nullptr);
  EXPECT_LE(remove->width(), 3 * remove->sizeHint().width()) << "the delete button takes only its own room";
  EXPECT_LE(cell.width(), list->viewport()->width());

  // The page's available height is the view below its title bar.
  auto* view = page->findChild<QScrollArea*>()->viewport();
  for (const int height : {1000, 1400, 500}) {
    page->resize(800, height);
    QCoreApplication::processEvents();
    EXPECT_LT(view->height(), page->height()) << "the title bar is not part of it";
    EXPECT_EQ(child("creditsGap")->height(), std::max(24, view->height() - 400)) << height;
  }
}

// The ink height of `text` drawn in `font`: what a size of the font's pixels makes on screen.
int inkHeight(const QString& text, const QFont& font) {
  QImage image(400, 80, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QPoint(4, 60), text);
  painter.end();
  int top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 128) top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  return bottom - top + 1;
}

// The credits' heading is 18 logical pixels high, as drawn in the window: the ink of its first
// line is that of "Credits:" drawn bold at 18 pixels, not at 18 points.
TEST_F(SettingsPage, TheCreditsHeadingIsEighteenLogicalPixels) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
  auto* credits = child<QLabel>("credits");
  ASSERT_NE(credits, nullptr);
  const QImage shot = credits->grab().toImage();
  // The first line: the rows from the first inked row down to the first blank row after it.
  int top = -1, bottom = -1;
  const QRgb paper = shot.pixel(shot.width() - 1, 0);
  for (int y = 0; y < shot.height() && bottom < 0; ++y) {
    bool inked = false;
    for (int x = 0; x < shot.width() / 2 && !inked; ++x) inked = contrastRatio(QColor(shot.pixel(x, y)), QColor(paper)) > 2;
    if (inked && top < 0) top = y;
    if (!inked && top >= 0) bottom = y - 1;
  }
  ASSERT_GE(top, 0);
  QFont heading = credits->font();
  heading.setBold(true);
  heading.setPixelSize(18);
  EXPECT_NEAR(bottom - top + 1, inkHeight("Credits:", heading), 1);
}

// As the page is drawn in the light theme: a framed row casts a light shadow below its outline,
// the switches are switches (a track wider than high, not a check box's square), the two id fields
// stand 8 apart, and the credits sit on a card of their own surface.
TEST_F(SettingsPage, FramedRowsSwitchesIdFieldsAndTheCreditsCard) {
  applyTheme(Themes::lightMode());
  makePage();
  answer = true;
  page->setDevMode(true);
  ASSERT_TRUE(process_events_until([&] { return child("vidPidEditor") != nullptr; }, 20s));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
  QCoreApplication::processEvents();
  const QImage shot = page->grab().toImage();
  auto at = [&](QWidget* w, QPoint p) { return QColor(shot.pixel(w->mapTo(page, p))); };

  QWidget* row = child<QCheckBox>("devMode")->parentWidget();
  const QColor pageColour = at(row, QPoint(row->width() / 2, row->height() + 12));
  const QColor underRow = at(row, QPoint(row->width() / 2, row->height() + 1));
  EXPECT_GT(contrastRatio(underRow, pageColour), 1.02) << "a shadow under the row: " << underRow.name().toStdString()
                                                       << " on " << pageColour.name().toStdString();

  for (const char* name : {"enableL10nDev", "useSpeedNotification", "devMode"}) {
    auto* toggle = child<QCheckBox>(name);
    ASSERT_NE(toggle, nullptr) << name;
    EXPECT_GE(toggle->width(), toggle->height() * 3 / 2) << name << ": a switch's track";
  }

  const QRect vid(page->vidField()->mapTo(page, QPoint()), page->vidField()->size());
  const QRect pid(page->pidField()->mapTo(page, QPoint()), page->pidField()->size());
  EXPECT_EQ(pid.left() - vid.right() - 1, 8);
  EXPECT_EQ(vid.width(), 100);
  EXPECT_EQ(pid.width(), 100);

  auto* credits = child<QLabel>("credits");
  QWidget* card = credits->parentWidget();
  ASSERT_NE(card, nullptr);
  page->findChild<QScrollArea*>()->ensureWidgetVisible(card, 0, 20);
  QCoreApplication::processEvents();
  const QImage below = page->grab().toImage();
  auto seen = [&](QPoint p) { return QColor(below.pixel(card->mapTo(page, p))); };
  EXPECT_NE(seen(QPoint(card->width() / 2, 2)), seen(QPoint(card->width() / 2, -6)))
      << "the card's surface stands out from the page";
}

// The theme colour is the application's colour field: a letter it refuses stores nothing, typed
// in the middle of the text or over a selection of it (which would otherwise empty the field and
// store black).
TEST_F(SettingsPage, ARefusedLetterInThePrimaryColourStoresNothing) {
  AppSettings::colorSeed = 0xFF2196F3;
  AppSettings::saveColorSeed();
  page->rebuild();
  auto* field = child<ColorPicker>("colorSeed");
  ASSERT_NE(field, nullptr);
  QLineEdit* text = field->textField();
  root->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
  QTest::mouseClick(text, Qt::LeftButton);
  ASSERT_TRUE(text->hasFocus());
  for (const auto& [from, length] : {std::pair{4, 0}, std::pair{0, 7}, std::pair{1, 3}}) {
    SCOPED_TRACE(::testing::Message() << "at " << from << ", " << length << " selected");
    text->setCursorPosition(from);
    if (length > 0) text->setSelection(from, length);
    QTest::keyClick(text, Qt::Key_Z);
    EXPECT_EQ(text->text(), "#2196F3");
    EXPECT_EQ(static_cast<quint32>(AppSettings::colorSeed), 0xFF2196F3u);
  }
}

TEST_F(SettingsPage, ADeviceOfAnAddedVendorAppears) {
  hidsim::DeviceSpec spec;
  spec.vendor_id = 0x1209;
  spec.serial_number = "OTHER-VENDOR";
  hidsim::InterfaceSpec iface;
  iface.report_descriptor = hidsim::descriptors::protocol_21();
  spec.interfaces.push_back(iface);
  const std::set<u128> before = test::connectedDevices();
  const hidsim::DeviceId sim = hidsim::add_device(spec);
  hidsim::FirmwareModel fw(sim);
  QTest::qWait(1500);
  EXPECT_EQ(test::connectedDevices(), before) << "not looked for yet";
  answer = true;
  page->setDevMode(true);
  enterIds("0x1209", "0x");
  child<QPushButton>("addVidPid")->click();
  EXPECT_EQ(listed().mid(2), (QStringList{"VID: 0x1209", "        PID: 0x0000 (All PIDs)[x]"}));
  EXPECT_NO_THROW(test::awaitNewDevice(before));
  AppSettings::vidPids = AppSettings::defaultVidPids();
  hid_api::requestDevice({{0x8089, std::nullopt}});
  hidsim::unplug(sim);
  process_events_until([&] { return test::connectedDevices() == before; }, 10s);
  hidsim::remove_device(sim);
}

}  // namespace
