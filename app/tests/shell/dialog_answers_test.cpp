// The tests' answers to dialogs: a file dialog whose name field has the focus still takes the
// path, an answer is given again until its dialog closes, and a dialog left open fails the test
// with its class and title and is closed, so that the test goes on.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "bridge/future.h"
#include "support/dialog_answers.h"

namespace quvo::app::test {
namespace {

using namespace std::chrono_literals;

class DialogAnswersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "dialog_answers_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
  }
};

// The failures reported while `run` runs, their messages.
std::vector<std::string> failuresOf(const std::function<void()>& run) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter catching(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    run();
  }
  std::vector<std::string> messages;
  for (int i = 0; i < results.size(); ++i) messages.push_back(results.GetTestPartResult(i).message());
  return messages;
}

// The answer may come once the dialog's name field has the focus (a late timer on a busy machine):
// the dialog takes the path all the same.
TEST_F(DialogAnswersTest, AFileDialogWhoseNameFieldHasTheFocusTakesThePath) {
  QTemporaryDir dir;
  const QString path = dir.filePath("options.quvobak");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  QWidget window;
  window.show();
  const Answering focusFirst = answerNext([](QWidget* shown) {
    auto* name = shown->findChild<QLineEdit*>("fileNameEdit");
    if (name != nullptr) process_events_until([&] { return name->hasFocus(); }, 5s);
    return false;  // the answer is the next one's
  });
  const Answering choosing = answerFileDialog(path);
  EXPECT_EQ(QFileDialog::getOpenFileName(&window, {}, dir.path(), "*.quvobak").toStdString(), path.toStdString());
  EXPECT_TRUE(choosing.taken());
}

// An answer that does not close its dialog is given again until one does.
TEST_F(DialogAnswersTest, AnAnswerIsGivenAgainUntilItsDialogCloses) {
  QMessageBox box(QMessageBox::Question, "Keep?", "Keep it?", QMessageBox::Yes | QMessageBox::No);
  int answers = 0;
  const Answering answering = answerNext([&](QWidget* shown) {
    if (shown != &box) return false;
    if (++answers == 3) box.button(QMessageBox::No)->click();
    return true;
  });
  EXPECT_EQ(box.exec(), QMessageBox::No);
  EXPECT_EQ(answers, 3);
}

// A dialog still open at the answer's limit, or one that no answer takes, fails the test with its
// class and title and is closed: its event loop ends and the test goes on.
TEST_F(DialogAnswersTest, ADialogLeftOpenFailsWithItsClassAndTitleAndIsClosed) {
  const struct {
    const char* name;
    bool taken;
    const char* told;
  } cases[] = {
      {"answered, still open", true, "ms after it was first answered"},
      {"taken by no answer", false, "ms and no answer took it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QMessageBox box(QMessageBox::Warning, "Stuck", "It stays.", QMessageBox::Ok);
    int result = -1;
    const std::vector<std::string> failures = failuresOf([&] {
      const Answering answering = answerNext([&](QWidget* shown) { return c.taken && shown == &box; }, 300ms);
      result = box.exec();
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("the QMessageBox \"Stuck\""), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find(c.told), std::string::npos) << failures[0];
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(box.isVisible());
  }
}

}  // namespace
}  // namespace quvo::app::test
