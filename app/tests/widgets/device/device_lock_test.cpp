// The lock dialog's rule and result, and the lock payloads.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "l10n/l10n_scope.h"
#include "support/sim_device.h"
#include "support/contrast_probe.h"
#include "themes_apply.h"
#include "utilitys/keys/key_style.h"
#include "widgets/device/device_lock_dialog.h"

using namespace quvo::app;

namespace {

// Checks the device lock dialog in isolation, with no simulated device. A table maps dialog
// results to the bytes sent for them; the fixture then builds a fresh dialog under its own root
// window for each test. Text set or typed into the two fields drives the rule lines and the submit
// button, and the buttons or Enter settle what result() returns. The last two tests rebuild the
// dialog in each theme and measure colours in a grab of it, so there it has to be shown first.
TEST(DeviceLock, Payloads) {
  const struct {
    DeviceLockResult result;
    std::optional<std::vector<int>> bytes;
  } cases[] = {
      {{DeviceLockAction::submit, QString("abcd")}, std::vector<int>{4, 'a', 'b', 'c', 'd', 0}},
      {{DeviceLockAction::remove, std::nullopt}, std::vector<int>{4, 1, 0, 0, 0, 0}},
      {{DeviceLockAction::submit, QString()}, std::nullopt},
      {{DeviceLockAction::cancel, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(deviceLockPayload(c.result), c.bytes);
}

// The root widget owns the dialog, and the plain pointer only follows it. A test that wants
// another dialog deletes the current one and stores the new one here.
class DeviceLockDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first QWidget is made.
    test::ensureApplication();
    root = std::make_unique<QWidget>();
    new l10n::L10nScope(root.get());
    dialog = new DeviceLockDialog(root.get());
  }
  // Replaces both texts without key events, so no Enter is involved. The confirmation is briefly
  // the old one, so check the lines only after this returns.
  void type(const QString& password, const QString& confirm) {
    dialog->passwordField()->setText(password);
    dialog->confirmField()->setText(confirm);
  }
  std::unique_ptr<QWidget> root;
  DeviceLockDialog* dialog = nullptr;
};

// The longest accepted password has 31 characters: with its closing zero it fills 32 bytes, so the
// row of 32 is refused. Thirty letters and a zero character also make 31 and pass. Two empty
// fields show the hint, not an error, yet cannot be submitted.
TEST_F(DeviceLockDialogTest, PasswordRuleAndConfirmation) {
  const struct {
    QString password, confirm;
    QString passwordLine, confirmLine;
    bool submit;
  } cases[] = {
      {"abc", "abc", "Invalid password", "", false},
      {"abcd", "abcd", "4-32 ASCII characters", "", true},
      {QString(33, 'a'), QString(33, 'a'), "Invalid password", "", false},
      {QString(32, 'a'), QString(32, 'a'), "Invalid password", "", false},
      {QString(31, 'a'), QString(31, 'a'), "4-32 ASCII characters", "", true},
      {QString(30, 'a') + QChar(0), QString(30, 'a') + QChar(0), "4-32 ASCII characters", "", true},
      {QString::fromUtf8("abcdé"), QString::fromUtf8("abcdé"), "Invalid password", "", false},
      {"abcd", "abce", "4-32 ASCII characters", "Not match", false},
      {"", "", "4-32 ASCII characters", "", false},
  };
  // One dialog serves all rows, so each row also shows that the state left by the row before is
  // replaced: "abcd" must clear the error of "abc".
  for (const auto& c : cases) {
    type(c.password, c.confirm);
    EXPECT_EQ(dialog->passwordLine()->text(), c.passwordLine) << c.password.toStdString();
    EXPECT_EQ(dialog->confirmLine()->text(), c.confirmLine) << c.password.toStdString();
    EXPECT_EQ(dialog->submitButton()->isEnabled(), c.submit) << c.password.toStdString();
  }
  EXPECT_EQ(dialog->passwordField()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog->confirmField()->echoMode(), QLineEdit::Password);
}

TEST_F(DeviceLockDialogTest, ButtonsGiveTheirResult) {
  // The steps share one dialog: cancel is the result before any choice, and the later submit must
  // replace the earlier remove.
  EXPECT_EQ(dialog->result().action, DeviceLockAction::cancel) << "closed without a button";
  dialog->removeButton()->click();
  EXPECT_EQ(dialog->result().action, DeviceLockAction::remove);
  EXPECT_FALSE(dialog->result().password);
  type("wxyz", "wxyz");
  // The key event goes straight to the field, so the dialog need not be shown or focused here.
  QTest::keyClick(dialog->confirmField(), Qt::Key_Return);
  EXPECT_EQ(dialog->result().action, DeviceLockAction::submit);
  EXPECT_EQ(dialog->result().password, QString("wxyz"));
}

// Typed key by key into the shown dialog: Enter in the first field only moves on, Enter in the
// second submits only once both agree; no Enter ever takes "Remove Password".
TEST_F(DeviceLockDialogTest, EnterInTheShownDialogNeverRemovesThePassword) {
  root->show();
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  // hasFocus() below is true only in the active window.
  dialog->activateWindow();
  QTest::keyClicks(dialog->passwordField(), "wxyz");
  QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
  EXPECT_TRUE(dialog->isVisible());
  // Cancel here means that nothing has been chosen yet.
  EXPECT_EQ(dialog->result().action, DeviceLockAction::cancel);
  EXPECT_TRUE(dialog->confirmField()->hasFocus());
  QTest::keyClicks(dialog->confirmField(), "wxy");
  QTest::keyClick(dialog->confirmField(), Qt::Key_Return);
  EXPECT_TRUE(dialog->isVisible()) << "a confirmation that differs submits nothing";
  EXPECT_EQ(dialog->result().action, DeviceLockAction::cancel);
  // Key_Enter is the keypad's key, distinct from Key_Return; it too must not submit while the
  // confirmation is still "wxy".
  QTest::keyClick(dialog->passwordField(), Qt::Key_Enter);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->result().action, DeviceLockAction::cancel);
  // Completes "wxy" to "wxyz", so the two fields now agree.
  QTest::keyClicks(dialog->confirmField(), "z");
  QTest::keyClick(dialog->confirmField(), Qt::Key_Return);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result().action, DeviceLockAction::submit);
  EXPECT_EQ(dialog->result().password, QString("wxyz"));
}

// The note under the fields reads in the theme's secondary colour, light and dark alike.
TEST_F(DeviceLockDialogTest, TheNoteReadsOnTheDialogInBothThemes) {
  root->show();
  for (const bool dark : {false, true}) {
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    // Opened in the theme in force, as the options page opens it.
    delete dialog;
    // Deleting the old dialog also took it off root's children, so root later deletes only this
    // one.
    dialog = new DeviceLockDialog(root.get());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QCoreApplication::processEvents();
    auto* note = dialog->findChild<QLabel*>("note");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isEnabled()) << "not drawn as disabled text";
    // In the dialog's coordinates, because the grabs below are of the whole dialog.
    const QRect place(note->mapTo(dialog, QPoint(0, 0)), note->size());
    // Kept outside the polling lambda: the failure text and the ink scan use its last grab.
    QImage shot;
    QRgb background = 0;
    // The note takes the new colours soon after the switch.
    const bool reads = process_events_until([&] {
      shot = dialog->grab().toImage();
      background = test::mostCommonColour(shot, place);
      return test::inkContrast(shot, place, background) >= test::kTextContrast;
    }, std::chrono::seconds(5));
    EXPECT_TRUE(reads) << (dark ? "dark: " : "light: ") << test::inkContrast(shot, place, background);
    // Its ink is the theme's secondary tone, a muted tint of the primary colour, not a plain grey.
    QColor ink;
    // Smoothed letter edges blend into the background, so the pixel with the highest contrast
    // comes closest to the true text colour.
    double strongest = 0;
    for (int y = place.top(); y <= place.bottom(); ++y) {
      for (int x = place.left(); x <= place.right(); ++x) {
        const double c = contrastRatio(QColor(shot.pixel(x, y)), QColor(background));
        if (c > strongest) strongest = c, ink = QColor(shot.pixel(x, y));
      }
    }
    // Saturation runs from 0 for any grey to 255. A tint such as (100, 110, 120) has about 20/120
    // of 255, or 42, and passes.
    EXPECT_GT(ink.hsvSaturation(), 25) << (dark ? "dark " : "light ") << ink.name().toStdString();
    dialog->hide();
  }
  // The theme is not tied to this dialog, so the light one is put back for the tests that follow.
  applyTheme(Themes::lightMode());
}

// The error lines read in the theme's error colour, which in the dark theme as in the light one
// is told from the text beside them.
TEST_F(DeviceLockDialogTest, ErrorLinesAreToldFromTheTextBesideThemInBothThemes) {
  root->show();
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    delete dialog;
    dialog = new DeviceLockDialog(root.get());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    dialog->activateWindow();
    // "abc" is too short and "abd" differs from it, so both error lines show in a single grab.
    QTest::keyClicks(dialog->passwordField(), "abc");
    QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
    QTest::keyClicks(dialog->confirmField(), "abd");
    ASSERT_EQ(dialog->passwordLine()->text(), "Invalid password");
    ASSERT_EQ(dialog->confirmLine()->text(), "Not match");
    QCoreApplication::processEvents();
    const QImage shot = dialog->grab().toImage();
    // Takes the most common colour in the widget's rectangle as its background and returns the ink
    // found against it.
    auto inkIn = [&](QWidget* w) {
      const QRect place(w->mapTo(dialog, QPoint(0, 0)), w->size());
      return test::inkColour(shot, place, test::mostCommonColour(shot, place));
    };
    // The field's ordinary label gives the normal text colour that the errors are compared with.
    QLabel* label = nullptr;
    for (QLabel* l : dialog->findChildren<QLabel*>()) {
      if (l->text() == "Password") label = l;
    }
    ASSERT_NE(label, nullptr);
    const QColor normal = inkIn(label);
    for (QLabel* line : {dialog->passwordLine(), dialog->confirmLine()}) {
      const QRect place(line->mapTo(dialog, QPoint(0, 0)), line->size());
      // Two separate demands: the line must be readable on its background, and its colour must
      // differ from the label's enough to be told as an error.
      EXPECT_GE(test::inkContrast(shot, place, test::mostCommonColour(shot, place)), test::kTextContrast);
      const QColor ink = inkIn(line);
      EXPECT_TRUE(test::toldAsError(ink, normal))
          << line->text().toStdString() << ": " << ink.name().toStdString() << " beside " << normal.name().toStdString();
    }
    dialog->hide();
  }
  applyTheme(Themes::lightMode());
}

}  // namespace
