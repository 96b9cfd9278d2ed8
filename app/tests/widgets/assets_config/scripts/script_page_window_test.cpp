// The Scripts page of the demo keyboard in the real window, at the two window sizes of a small
// screen: with no side panel, with the hex view and with the recorder, in each language, the code
// area keeps room to work in. Beside the address gutter it shows at least kColumns columns of the
// editor's font and at least kLines lines, every line of the slot's program is whole (no scroll
// bar under them), and the side panel and the instruction panel stay inside the window. A program
// of its own (its main below): the demo window's helpers do not share a unit with the area's other
// tests.
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app_settings.h"
#include "l10n/language_tables.h"
#include "support/demo_app.h"
#include "support/demo_window.h"
#include "support/dialog_answers.h"
#include "utilitys/scripts/script_context.h"
#include "utilitys/scripts/script_recorder.h"
#include "widgets/assets_config/scripts/script_editor.h"
#include "widgets/assets_config/scripts/script_recorder_widget.h"
#include "widgets/common/leave_guard.h"
#include "widgets/common/popups.h"

#include "../../../utilitys/scripts/qstring_print.h"

using namespace quvo::app;
using namespace quvo::app::scripts;
using namespace std::chrono_literals;

namespace {

constexpr int kColumns = ScriptEditor::kMinCodeColumns;  // "RELEASE_GK hidkey_LeftControl" and more
constexpr int kLines = 16;

class ScriptPageWindow : public quvo::app::testing::DemoWindowTest {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(quvo::app::testing::startDemoApplicationOnce()); }
  void SetUp() override {
    devMode_ = AppSettings::devMode;
    AppSettings::devMode = true;  // the hex view's button is shown
    QuvoDriverApp::setLocate(l10n::Language::en);
    DemoWindowTest::SetUp();
  }
  void TearDown() override {
    ScriptContext::get().tools.set(-1);
    DemoWindowTest::TearDown();
    QuvoDriverApp::setLocate(l10n::Language::en);
    AppSettings::devMode = devMode_;
  }

  ScriptEditor* editor() const {
    QWidget* page = host() ? host()->pageWidget() : nullptr;
    return page ? page->findChild<ScriptEditor*>() : nullptr;
  }
  void settle() {
    quvo::app::testing::settleWindow(window_.get(), [this] { return host() ? host()->pageWidget() : nullptr; }, "Loading...", 200);
  }

  // The room of the code area as the user sees it now; `where` names the view.
  void checkRoom(const std::string& where) {
    ScriptEditor* panel = editor();
    ASSERT_NE(panel, nullptr) << where;
    QsciScintilla* code = panel->code();
    ASSERT_TRUE(process_events_until([&] { return code->lines() > 1; }, 10s)) << where << ": no program shown";
    int gutter = 0;
    for (int m = 0; m < code->margins(); ++m) gutter += code->marginWidth(m);
    const int textWidth = code->viewport()->width() - gutter;
    const int column = static_cast<int>(code->SendScintilla(QsciScintilla::SCI_TEXTWIDTH, 0UL, "0000000000")) / 10;
    EXPECT_GE(textWidth, kColumns * column) << where << ": the code shows " << textWidth / std::max(column, 1) << " columns";
    const int lines = static_cast<int>(code->SendScintilla(QsciScintilla::SCI_LINESONSCREEN));
    EXPECT_GE(lines, kLines) << where << ": the code shows " << lines << " lines";
    // Every line of the program is whole while the view is scrolled to its start.
    code->SendScintilla(QsciScintilla::SCI_SETXOFFSET, 0UL);
    for (int line = 0; line < code->lines(); ++line) {
      const long end = code->SendScintilla(QsciScintilla::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
      const int x = static_cast<int>(code->SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0UL, end));
      EXPECT_LE(x, code->viewport()->width()) << where << ": line " << line << " is cut: " << code->text(line).toStdString();
    }
    EXPECT_FALSE(code->horizontalScrollBar()->isVisible()) << where << ": a scroll bar under lines that fit";
    // The side panels lie inside the window.
    for (const char* name : {"InstrInfoPanel", "HexView", "ScriptRecorderWidget"}) {
      for (QWidget* w : panel->findChildren<QWidget*>(name)) {
        if (!w->isVisible()) continue;
        const QRect at(w->mapTo(window_.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(window_->rect().contains(at)) << where << ": " << name << " leaves the window";
      }
    }
  }

  // The keyboard's Scripts page shown with the slot's program, Auto Save off.
  void openTheScriptsPage() {
    ASSERT_NO_FATAL_FAILURE(openDevice("Quvo K75 Keyboard"));
    ASSERT_TRUE(showEntry(ConfigPage::script));
    ScriptContext::get().autoSave = false;
    settle();
    ASSERT_TRUE(process_events_until([&] { return editor() && editor()->code()->lines() > 1; }, 10s));
  }

  // The Scripts page, and a NOP typed on a line of its own before the slot's program: `edited` is
  // the text then.
  void typeALineOnTheScriptsPage(QString& edited) {
    ASSERT_NO_FATAL_FAILURE(openTheScriptsPage());
    QsciScintilla* code = editor()->code();
    code->setFocus();
    code->setCursorPosition(0, 0);
    QTest::keyClicks(code, "NOP");
    QTest::keyClick(code, Qt::Key_Return);
    edited = code->text();
    ASSERT_TRUE(edited.startsWith("NOP\n"));
  }

  bool devMode_ = false;
};

TEST_P(ScriptPageWindow, TheCodeAreaKeepsRoomWithEverySidePanelInEveryLanguage) {
  ASSERT_NO_FATAL_FAILURE(openDevice("Quvo K75 Keyboard"));
  ASSERT_TRUE(showEntry(ConfigPage::script));
  const std::string size = std::to_string(GetParam().width()) + "x" + std::to_string(GetParam().height());
  for (const l10n::Language language : l10n::kSupportedLanguages) {
    QuvoDriverApp::setLocate(language);
    for (const int tools : {-1, 0, 1}) {
      ScriptContext::get().tools.set(tools);
      settle();
      const std::string where = size + " " + std::string(l10n::languageCode(language)) +
                                (tools == 0 ? " hex view" : tools == 1 ? " recorder" : " no side panel");
      ASSERT_NO_FATAL_FAILURE(checkRoom(where));
    }
  }
  ScriptContext::get().tools.set(-1);
}

// A change of language keeps what the user was doing: the edited text, the caret, and a
// recording with its text, which goes on in the new panel. Nothing asks about unsaved changes.
TEST_P(ScriptPageWindow, ALanguageSwitchKeepsTheTextAndTheRecording) {
  QString edited;
  ASSERT_NO_FATAL_FAILURE(typeALineOnTheScriptsPage(edited));
  ASSERT_TRUE(ScriptContext::get().hasUnsavedEdit());

  ScriptContext::get().tools.set(1);
  auto* recorder = editor()->findChild<ScriptRecorderWidget*>();
  ASSERT_NE(recorder, nullptr);
  ASSERT_TRUE(process_events_until([&] { return recorder->recorder() != nullptr; }, 5s));
  QTest::mouseClick(recorder->recordButton(), Qt::LeftButton);
  auto key = [](int usage, quvo::wire::InputEventType type, int ms) {
    RecordedInput e;
    e.type = type;
    e.keyCode = usage;
    e.timeNanosec = std::uint64_t(ms) * 1000000;
    ScriptRecorder::current->handle(e);
  };
  key(5, quvo::wire::InputEventType::keyPress, 1000);
  key(5, quvo::wire::InputEventType::keyRelease, 1020);
  const QString recorded = recorder->text();
  ASSERT_EQ(recorded, "PRESS_GK hidkey_B\nSLEEP 20\nRELEASE_GK hidkey_B\n");

  int asked = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        ++asked;
        box->reject();
      }
    }
  });
  watch.start(20);
  const QPointer<ScriptEditor> before = editor();
  QuvoDriverApp::setLocate(l10n::Language::ru);
  ASSERT_TRUE(process_events_until([&] { return !before && editor() != nullptr; }, 10s)) << "the page was not made anew";
  settle();
  EXPECT_EQ(asked, 0) << "a question about unsaved changes";
  EXPECT_EQ(editor()->code()->text(), edited);
  int line = -1, index = -1;
  editor()->code()->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 1);
  EXPECT_TRUE(ScriptContext::get().hasUnsavedEdit()) << "the edit is still there to save";
  auto* again = editor()->findChild<ScriptRecorderWidget*>();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->text(), recorded);
  EXPECT_TRUE(ScriptRecorder::recording().value().value_or(false)) << "the recording stopped";
  key(6, quvo::wire::InputEventType::keyPress, 1100);
  EXPECT_EQ(again->text(), recorded + "SLEEP 80\nPRESS_GK hidkey_C\n");
  QTest::mouseClick(again->recordButton(), Qt::LeftButton);
  EXPECT_FALSE(ScriptRecorder::recording().value().value_or(false));
  ScriptContext::get().tools.set(-1);
}

// A change of language while the page says why a save wrote nothing shows the message again in
// the new language for the time it has left; an edit that does not assemble still asks before the
// page is left.
TEST_P(ScriptPageWindow, AMessageAndAnUnassembledEditFollowALanguageSwitch) {
  ASSERT_NO_FATAL_FAILURE(openTheScriptsPage());
  QsciScintilla* code = editor()->code();
  // 510 SLEEP 1 and an END: 1021 bytes of code, and the slot's 5-byte end.
  QStringList lines;
  for (int i = 0; i < 510; ++i) lines << "SLEEP 1";
  lines << "END";
  QApplication::clipboard()->setText(lines.join('\n'));
  code->setFocus();
  QTest::keyClick(code, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(code, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(code->lines(), 511);
  QElapsedTimer shown;
  shown.start();
  QTest::mouseClick(host()->pageWidget()->findChild<QToolButton*>("saveButton"), Qt::LeftButton);
  ASSERT_EQ(SnackBar::current(), std::optional<QString>("Script too long: it needs 1026 bytes, the slot holds 1024"));
  // The page made anew in the language's texts.
  auto switchTo = [&](l10n::Language language) {
    const QPointer<ScriptEditor> before = editor();
    QuvoDriverApp::setLocate(language);
    return process_events_until([&] { return !before && editor() != nullptr; }, 10s);
  };
  ASSERT_TRUE(switchTo(l10n::Language::ru));
  if (shown.elapsed() < 7000) {  // the message lasts 8 s
    EXPECT_EQ(SnackBar::current(),
              std::optional<QString>(QString::fromUtf8("Скрипт слишком длинный: нужно 1026 байт, в слоте помещается 1024")));
  }

  // A line that does not assemble, typed after the program: still an edit to ask about after the
  // next change of language.
  ASSERT_TRUE(switchTo(l10n::Language::en));
  editor()->code()->setFocus();
  QTest::keyClick(editor()->code(), Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(editor()->code(), Qt::Key_Return);
  QTest::keyClicks(editor()->code(), "PRESS_GK hid");
  ASSERT_TRUE(editor()->hasUnwrittenText());
  ASSERT_TRUE(switchTo(l10n::Language::ru));
  auto* guard = dynamic_cast<LeaveGuard*>(host()->pageWidget());
  ASSERT_NE(guard, nullptr);
  int asked = 0;
  const auto staying = quvo::app::test::answerNext([&](QWidget* shownBox) {
    auto* box = qobject_cast<QMessageBox*>(shownBox);
    if (box == nullptr || box->objectName() != "unsavedScriptEdit") return false;
    ++asked;
    box->reject();
    return true;
  });
  EXPECT_FALSE(guard->mayLeave());
  EXPECT_EQ(asked, 1);
}

// The pencil renames the slot through the application's text dialog, as every rename has it: the
// title once over the field, inside the window, and Cancel or a click beside it ends it with the
// name unchanged.
TEST_P(ScriptPageWindow, TheRenameAsksInTheApplicationsTextDialog) {
  ASSERT_NO_FATAL_FAILURE(openDevice("Quvo K75 Keyboard"));
  ASSERT_TRUE(showEntry(ConfigPage::script));
  settle();
  QWidget* page = host()->pageWidget();
  auto* rename = page->findChild<QToolButton*>("renameButton");
  auto* chooser = page->findChild<QComboBox*>("scriptChooser");
  ASSERT_NE(rename, nullptr);
  ASSERT_NE(chooser, nullptr);
  const QString name = chooser->currentText();
  for (const char* way : {"cancel", "outside"}) {
    SCOPED_TRACE(way);
    bool seen = false;
    const auto renaming = quvo::app::test::answerNext([&](QWidget* shown) {
      auto* dialog = qobject_cast<QDialog*>(shown);
      if (dialog == nullptr || dialog->objectName() != "TextFieldDialog") return false;
      if (seen) {
        dialog->reject();  // answered once: still open, it is closed so that the test goes on
        return true;
      }
      seen = true;
      int titles = 0;
      for (QLabel* label : dialog->findChildren<QLabel*>()) titles += label->text() == "Scripts" ? 1 : 0;
      EXPECT_EQ(titles, 1);
      const QRect at(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
      EXPECT_TRUE(QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size()).contains(at)) << "inside the window";
      auto* field = dialog->findChild<QLineEdit*>("field");
      EXPECT_NE(field, nullptr);
      if (field == nullptr) return true;
      EXPECT_EQ(field->text(), name);
      QTest::keyClicks(field, "zz");
      if (std::string(way) == "cancel") {
        QTest::mouseClick(dialog->findChild<QPushButton*>("cancel"), Qt::LeftButton);
      } else {
        // The popup holds the mouse: a press beside it reaches it, outside its rectangle.
        const QPoint beside = window_->mapToGlobal(QPoint(5, window_->height() - 5));
        QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->mapFromGlobal(beside));
        QCoreApplication::processEvents();
        EXPECT_FALSE(dialog->isVisible()) << "a click beside the dialog closes it";
        if (dialog->isVisible()) dialog->reject();
      }
      return true;
    });
    QTest::mouseClick(rename, Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] { return renaming.closed(); }, 10s)) << "the application's text dialog";
    EXPECT_EQ(chooser->currentText(), name) << "the name unchanged";
  }
}

// Developer mode switched on the settings page while the Scripts page stays open underneath: back
// on the page, the hex view's button is there at once, and switched off it goes again, with the
// hex view it had opened. The page is not made anew: the text typed stays.
TEST_P(ScriptPageWindow, TheHexViewButtonFollowsDeveloperModeWhileThePageIsOpen) {
  AppSettings::devMode = false;
  QString edited;
  ASSERT_NO_FATAL_FAILURE(typeALineOnTheScriptsPage(edited));
  QWidget* page = host()->pageWidget();
  auto* hex = page->findChild<QToolButton*>("hexButton");
  ASSERT_NE(hex, nullptr);
  EXPECT_FALSE(hex->isVisible());

  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "switched on" : "switched off");
    if (!on) {
      QTest::mouseClick(hex, Qt::LeftButton);
      ASSERT_NE(editor()->findChild<QWidget*>("HexView"), nullptr) << "the hex view is open";
    }
    ASSERT_NO_FATAL_FAILURE(openSettings());
    auto* settings = qobject_cast<AppSettingsPage*>(navigator()->top());
    auto* toggle = settings->findChild<QCheckBox*>("devMode");
    ASSERT_NE(toggle, nullptr);
    if (auto* scroll = settings->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(toggle);
    // Switched on, the settings page asks first; the question is answered until it closes.
    QTimer confirm;
    QObject::connect(&confirm, &QTimer::timeout, [] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr || dialog->objectName() != "confirmationDialog") return;
      for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == "I know what I am doing") QTest::mouseClick(button, Qt::LeftButton);
      }
    });
    confirm.start(20);
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] { return AppSettings::devMode == on; }, 10s));
    confirm.stop();
    QToolButton* back = nullptr;
    for (QToolButton* b : settings->findChildren<QToolButton*>("back")) back = b;
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] { return host() != nullptr && host()->pageWidget() == page && page->isVisible(); }, 10s));
    EXPECT_EQ(hex->isVisible(), on);
    EXPECT_EQ(editor()->code()->text(), edited) << "the page was made anew";
    if (!on) {
      EXPECT_EQ(ScriptContext::get().tools.value(), std::optional<int>(-1)) << "the hex view stayed without its button";
      EXPECT_EQ(editor()->findChild<QWidget*>("HexView"), nullptr);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScriptPageWindow, ::testing::Values(QSize(1200, 800), QSize(1024, 700)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                           return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
