// The configuration host's header edits and side menu driven through the window: the id dialog
// keeps text and caret on a refused key, a rename to the empty name, the menu's Save mark, its
// folding groups and the insets of its entries.
#include "shell/app_window_fixture.h"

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
  answerNext([&seen](QWidget* shown) {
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
  answerNext([&](QWidget* shown) {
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

}  // namespace quvo::app::test
