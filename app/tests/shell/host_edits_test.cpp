// The configuration host's header edits and side menu driven through the window: the id dialog
// keeps text and caret on a refused key, a rename to the empty name, the menu's Save mark, its
// folding groups and the insets of its entries.
#include <QFileDialog>

#include "shell/app_window_fixture.h"
#include "support/sent_requests.h"
#include "utilitys/files/quvo_bak.h"
#include "widgets/backup_restore/backup_restore_dialogs.h"
#include "widgets/common/number_options.h"
#include "widgets/device/side_menu.h"
#include "themes_apply.h"

namespace quvo::app::test {

namespace {

class HostEdits : public ShellPages {
 protected:
  void TearDown() override {
    AppSettings::devMode = false;
    ShellPages::TearDown();
  }
};

// The shown text dialog's field, once the dialog is up.
QLineEdit* dialogField(QWidget* shown) {
  if (shown == nullptr || shown->objectName() != "TextFieldDialog") return nullptr;
  return shown->findChild<QLineEdit*>("field");
}

TEST_F(HostEdits, ARefusedKeyInTheVidDialogLeavesTextAndCaretWhereTheyWere) {
  AppSettings::devMode = true;
  ASSERT_NE(openKeyboard(), nullptr);
  const QuvoDevice keyboard = *byName(kKeyboard);
  const std::optional<SystemInfo> before = await(keyboard.getSystemInfo());
  ASSERT_TRUE(before.has_value());
  QPushButton* vid = shownSoon<QPushButton>(host(), "vidText");
  ASSERT_NE(vid, nullptr);
  ASSERT_EQ(vid->text(), "VID: 0x8089");

  struct Seen {
    QString afterZ, afterBackspace;
    int caretAfterZ = -1, caretAfterBackspace = -1;
  } seen;
  const Answering typing = answerNext([&seen](QWidget* shown) {
    QLineEdit* field = dialogField(shown);
    if (field == nullptr) return false;
    // The caret after "0x8", as a user puts it with the arrow keys.
    QTest::keyClick(field, Qt::Key_Home);
    for (int i = 0; i < 3; ++i) QTest::keyClick(field, Qt::Key_Right);
    QTest::keyClick(field, Qt::Key_Z, Qt::NoModifier);
    seen.afterZ = field->text();
    seen.caretAfterZ = field->cursorPosition();
    QTest::keyClick(field, Qt::Key_Backspace);
    seen.afterBackspace = field->text();
    seen.caretAfterBackspace = field->cursorPosition();
    QTest::mouseClick(shown->findChild<QPushButton*>("ok"), Qt::LeftButton);
    return true;
  });
  click(vid);
  EXPECT_EQ(seen.afterZ, "0x8089") << "the refused key changes nothing";
  EXPECT_EQ(seen.caretAfterZ, 3) << "the caret stays after \"0x8\"";
  EXPECT_EQ(seen.afterBackspace, "0x089") << "Backspace then takes the 8 before the caret";
  EXPECT_EQ(seen.caretAfterBackspace, 2);
  // What the device now holds is the id the user meant.
  ASSERT_TRUE(process_events_until([&] {
    const auto now = await(keyboard.getSystemInfo());
    return now && now->vid() == 0x089;
  }, 10s));
  EXPECT_TRUE(DeviceList::isUnsaved(keyboard));
  await(keyboard.setSystemInfo(before->deepClone()));
}

// Types `text` over the whole field of the next text dialog and presses OK.
void renameThroughDialog(QToolButton* edit, const QString& text) {
  const Answering renaming = answerNext([text](QWidget* shown) {
    QLineEdit* field = dialogField(shown);
    if (field == nullptr) return false;
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QTest::mouseClick(shown->findChild<QPushButton*>("ok"), Qt::LeftButton);
    return true;
  });
  click(edit);
}

// An empty name is written (the dialog gives the empty text); the header then shows what the
// device holds, keeps its edit button, and a later, longer name arrives whole: the name area keeps
// the size the device gave, whatever the length of the name before.
TEST_F(HostEdits, TheHeaderShowsTheNameTheDeviceHoldsAfterAnEmptyOrShorterName) {
  ASSERT_NE(openKeyboard(), nullptr);
  const QuvoDevice keyboard = *byName(kKeyboard);
  const QString original = host()->deviceName().value_or(QString());
  ASSERT_FALSE(original.isEmpty());
  renameThroughDialog(shownSoon<QToolButton>(host(), "editName"), "");
  ASSERT_TRUE(process_events_until([&] { return host()->deviceName() == QString(); }, 10s))
      << host()->deviceName().value_or("(none)").toStdString();
  EXPECT_EQ(std::get<0>(*await(keyboard.getDeviceName())), QString()) << "the device holds the empty name";
  QLabel* shownName = shownSoon<QLabel>(host(), "deviceName");
  ASSERT_NE(shownName, nullptr);
  EXPECT_EQ(shownName->text(), QString());
  EXPECT_TRUE(DeviceList::isUnsaved(keyboard));

  for (const QString& name : {QString("K"), QString("Desk keyboard")}) {
    QToolButton* edit = shownSoon<QToolButton>(host(), "editName");
    ASSERT_NE(edit, nullptr) << "the empty name can be edited again";
    renameThroughDialog(edit, name);
    ASSERT_TRUE(process_events_until([&] { return host()->deviceName() == name; }, 10s))
        << name.toStdString() << ": " << host()->deviceName().value_or("(none)").toStdString();
    EXPECT_EQ(std::get<0>(*await(keyboard.getDeviceName())), name);
    ASSERT_NE(shownSoon<QLabel>(host(), "deviceName"), nullptr);
    EXPECT_EQ(shownSoon<QLabel>(host(), "deviceName")->text(), name);
  }
  host()->renameDevice(original);
  ASSERT_TRUE(process_events_until([&] { return host()->deviceName() == original; }, 10s));
}

// The x of the leftmost pixel of `w` (in `shot` of `window`) that differs from the tile's own
// background: where its icon starts.
int firstInk(const QImage& shot, QWidget* window, QWidget* w) {
  const QRect place(w->mapTo(window, QPoint(0, 0)), w->size());
  const QColor background(shot.pixel(place.right() - 2, place.center().y()));
  for (int x = place.left(); x <= place.right(); ++x) {
    for (int y = place.top() + 2; y <= place.bottom() - 2; ++y) {
      if (contrastRatio(QColor(shot.pixel(x, y)), background) > 1.5) return x - place.left();
    }
  }
  return -1;
}

// The side menu as the user meets it: entries start 40 in inside a group and 16 at the top level;
// each group folds away on a click on its title and opens again, open when first shown and folded
// as it was after a page choice; while a change is unsaved the Save icon is tinted with its
// symbol kept (its inside shows the button through it).
TEST_F(HostEdits, TheSideMenuFoldsItsGroupsInsetsItsEntriesAndTintsTheSaveSymbol) {
  ASSERT_NE(openKeyboard(), nullptr);
  SideMenu* menu = host()->sideMenu();
  QToolButton* binding = menu->entry(ConfigPage::keyConfig);
  QToolButton* light = menu->entry(ConfigPage::lightConfig);
  QToolButton* backup = menu->entry(ConfigPage::backup);
  ASSERT_TRUE(binding && light && backup);
  {
    // Two entries that are not highlighted.
    const QImage shot = window_->grab().toImage();
    const int inGroup = firstInk(shot, window_.get(), light);
    const int topLevel = firstInk(shot, window_.get(), backup);
    EXPECT_GE(topLevel, 16);
    EXPECT_LT(topLevel, 16 + 8);
    EXPECT_EQ(inGroup - topLevel, 40 - 16);
  }

  const QList<QToolButton*> groups = menu->findChildren<QToolButton*>("group");
  ASSERT_GE(groups.size(), 2);
  EXPECT_TRUE(binding->isVisible() && menu->entry(ConfigPage::strings)->isVisible()) << "open when first shown";
  click(groups[0]);
  EXPECT_FALSE(binding->isVisible());
  EXPECT_FALSE(menu->entry(ConfigPage::lightConfig)->isVisible());
  EXPECT_TRUE(menu->entry(ConfigPage::strings)->isVisible()) << "the other group stays open";
  // A page choice builds the menu anew: the folded group stays folded.
  click(menu->entry(ConfigPage::strings));
  ASSERT_TRUE(process_events_until([&] { return host()->selectedPage() == ConfigPage::strings && host()->sideMenu(); }, 10s));
  menu = host()->sideMenu();
  EXPECT_FALSE(menu->entry(ConfigPage::keyConfig)->isVisible());
  click(menu->findChildren<QToolButton*>("group")[0]);
  EXPECT_TRUE(menu->entry(ConfigPage::keyConfig)->isVisible());

  // An unsaved change tints the icon: strokes in the warning colour, the inside not filled.
  DeviceConfiguration::configChanged();
  QPushButton* save = menu->saveButton();
  const QColor warning = warningColor(QApplication::palette());
  ASSERT_TRUE(process_events_until([&] { return save->property("unsaved").toBool(); }, 5s));
  const QImage shot = save->grab().toImage();
  auto isTinted = [&](int x, int y) { return contrastRatio(QColor(shot.pixel(x, y)), warning) < 1.3; };
  // The icon: the first run of columns that hold warning pixels (the text follows after a gap).
  QRect box;
  int tinted = 0;
  int gap = 0;
  for (int x = 0; x < shot.width() && gap < 3; ++x) {
    int column = 0;
    for (int y = 0; y < shot.height(); ++y) {
      if (!isTinted(x, y)) continue;
      box |= QRect(x, y, 1, 1);
      ++column;
    }
    tinted += column;
    gap = column > 0 ? 0 : (box.isValid() ? gap + 1 : 0);
  }
  ASSERT_GT(tinted, 10) << "the icon takes the warning colour";
  EXPECT_LT(double(tinted) / (box.width() * box.height()), 0.7) << "a symbol, not a solid square";
  EXPECT_GE(box.width(), save->iconSize().width() / 2);
}

// The narrow window's edit dialog filters its id fields alike.
TEST_F(HostEdits, ARefusedKeyInTheNarrowEditDialogLeavesTheCaret) {
  AppSettings::devMode = true;
  window_->resize(900, 700);
  QPushButton* connect = keyboardConnect();
  ASSERT_NE(connect, nullptr);
  QTest::mouseClick(connect, Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return host() != nullptr && host()->loaded(); }, 15s));
  QToolButton* edit = shownSoon<QToolButton>(host(), "editName");
  ASSERT_NE(edit, nullptr);
  QString afterZ;
  int caret = -1;
  const Answering typing = answerNext([&](QWidget* shown) {
    if (shown->objectName() != "deviceEditDialog") return false;
    auto* vid = shown->findChild<QLineEdit*>("vidField");
    if (vid == nullptr) return false;
    vid->setFocus();
    QTest::keyClick(vid, Qt::Key_Home);
    for (int i = 0; i < 3; ++i) QTest::keyClick(vid, Qt::Key_Right);
    QTest::keyClick(vid, Qt::Key_Z);
    afterZ = vid->text();
    caret = vid->cursorPosition();
    static_cast<QDialog*>(shown)->reject();
    return true;
  });
  click(edit);
  EXPECT_EQ(afterZ, "0x8089");
  EXPECT_EQ(caret, 3);
}

}  // namespace

// An address typed on the radio page and left uncommitted when the user picks another page (the
// field loses the focus as its page goes) is written, and the save that follows the device's
// answer still goes out although the page is gone.
TEST_F(HostEdits, AnAddressLeftOnTheRadioPageIsWrittenAndThenSaved) {
  AppSettings::devMode = true;
  ASSERT_NE(openKeyboard(), nullptr);
  const QuvoDevice keyboard = *byName(kKeyboard);
  const std::optional<RfConfig> before = await(keyboard.getRfConfig());
  ASSERT_TRUE(before.has_value());
  QWidget* page = showPage(ConfigPage::rfSetting);
  ASSERT_NE(page, nullptr);
  auto* address = shownSoon<NumberOptions>(page, "rfAddressField");
  ASSERT_NE(address, nullptr);
  QLineEdit* edit = address->lineEdit();
  QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, "7");
  ASSERT_EQ(edit->text(), "0x1A2B3C47");
  // The device answers late, so that the page has gone before its write is answered.
  const std::vector<std::string> paths = hidsim::interface_paths(demoDevices_.at(0));
  for (const std::string& path : paths) hidsim::set_faults(path, {.write_delay = 300ms});
  const std::size_t from = hidsim::written_total();
  QPointer<QWidget> radioPage(page);
  ASSERT_NE(showPage(ConfigPage::deviceOption), nullptr);
  EXPECT_TRUE(process_events_until([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return radioPage.isNull();
  }, 5s));
  for (const std::string& path : paths) hidsim::clear_faults(path);
  auto writtenThenSaved = [&] {
    const auto sent = sentRequests(demoDevices_[0], from);
    const auto write = std::find_if(sent.begin(), sent.end(), [](const SentRequest& r) { return r.cmd == 0x04; });
    return write != sent.end() &&
           std::any_of(write, sent.end(), [](const SentRequest& r) { return r.cmd == 0x0D; });
  };
  EXPECT_TRUE(process_events_until(writtenThenSaved, 10s)) << "the address is written, then saved";
  const std::optional<RfConfig> now = await(keyboard.getRfConfig());
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->rfAddr(), 0x1A2B3C47u);
  await(keyboard.setRfConfig(before->deepClone()));
}

// The host lays itself out anew when another profile is chosen: a field the user is typing in
// keeps the keyboard focus, and the next key lands in it.
TEST_F(HostEdits, AProfileChosenWhileTypingInAFieldLeavesTheCaretThere) {
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  ASSERT_NE(openKeyboard(), nullptr);
  QWidget* page = showPage(ConfigPage::deviceOption);
  ASSERT_NE(page, nullptr);
  auto* overtime = shownSoon<NumberOptions>(page, "screenOvertime");
  ASSERT_NE(overtime, nullptr);
  QLineEdit* field = overtime->lineEdit();
  click(field);
  field->selectAll();
  QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_4);
  ASSERT_EQ(field->text(), "4");
  auto tile = [&](int profile) -> ProfileButton* {
    ProfileButton* found = nullptr;
    for (ProfileButton* b : host()->findChildren<ProfileButton*>()) {
      if (b->isVisible() && b->label().endsWith(QString::number(profile + 1))) found = b;
    }
    return found;
  };
  for (const int profile : {1, 0}) {
    SCOPED_TRACE(profile);
    ASSERT_NE(tile(profile), nullptr);
    click(tile(profile));
    ASSERT_TRUE(process_events_until([&] { return tile(profile) != nullptr && tile(profile)->selected(); }, 10s));
    EXPECT_TRUE(process_events_until([&] { return QApplication::focusWidget() == field; }, 5s))
        << "the focus went to " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
  }
  QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_5);
  EXPECT_EQ(field->text(), "45");
}

// The backup page shows no message of its own: neither for a file that is no backup, nor when a
// restore has written what the user chose (the device is marked unsaved, nothing more).
TEST_F(HostEdits, TheBackupPageNamesNeitherARejectedFileNorARestoreDone) {
  ASSERT_NE(openKeyboard(), nullptr);
  const QuvoDevice keyboard = *byName(kKeyboard);
  const std::optional<QuvoBak> bak = await(QuvoBak::fromDevice(keyboard, {0x03}));
  ASSERT_TRUE(bak.has_value());
  QTemporaryDir dir;
  auto fileOf = [&](const char* name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  const QString junk = fileOf("junk.quvobak", QByteArray(80, 'j'));
  const QString options = fileOf("options.quvobak", bak->fileBytes());
  QWidget* page = showPage(ConfigPage::backup);
  ASSERT_NE(page, nullptr);
  auto* restore = shownSoon<QPushButton>(page, "restoreTile");
  ASSERT_NE(restore, nullptr);
  clearSnack();
  auto snackSoon = [] { return process_events_until([] { return SnackBar::current().has_value(); }, 2s); };

  {
    const Answering choosing = answerFileDialog(junk);
    click(restore);
  }
  EXPECT_FALSE(snackSoon()) << SnackBar::current().value_or("").toStdString();

  const std::size_t from = hidsim::written_total();
  const Answering choosing = answerFileDialog(options);
  const Answering selecting = answerNext([](QWidget* shown) {
    auto* selection = qobject_cast<SectionSelectionDialog*>(shown);
    if (selection == nullptr) return false;
    QTest::mouseClick(selection->findChild<QPushButton*>("selectAll"), Qt::LeftButton);
    QTest::mouseClick(selection->findChild<QPushButton*>("confirm"), Qt::LeftButton);
    return !selection->isVisible();  // answered again while it waits for its sections
  });
  click(restore);
  EXPECT_TRUE(process_events_until([&] {
    const auto sent = sentRequests(demoDevices_[0], from);
    return std::any_of(sent.begin(), sent.end(), [](const SentRequest& r) { return r.cmd == 0x03; });
  }, 10s)) << "the options are written";
  EXPECT_TRUE(DeviceList::isUnsaved(keyboard));
  EXPECT_FALSE(snackSoon()) << SnackBar::current().value_or("").toStdString();
}

}  // namespace quvo::app::test
