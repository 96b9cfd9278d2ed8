// The image editor and its toolbar: six controls (seven in developer mode), a file that cannot be
// decoded keeps the picture, Upload without a picture, and the width and height fields.
#include <QBuffer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app_settings.h"
#include "support/sim_device.h"
#include "widgets/assets_config/images/canvas_viewer.h"
#include "widgets/assets_config/images/image_editor.h"
#include "widgets/common/number_options.h"
#include "l10n/l10n_scope.h"

using namespace quvo::app;
using namespace std::chrono_literals;

namespace {

QByteArray png(int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_RGBA8888);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureLibrary();  // the entry is a library record
    uploadDelayMs_ = ImageEditor::uploadDelayMs;
    ImageEditor::uploadDelayMs = 0;
  }
  void TearDown() override { ImageEditor::uploadDelayMs = uploadDelayMs_; }
  std::unique_ptr<ImageEditor> make() {
    auto editor = std::make_unique<ImageEditor>(canWrite, QSize(160, 80), selected, [this](const DisplayData& entry) {
      uploaded.push_back(entry.intoVec());
      return Future<Unit>::ready(Unit{});
    }, [] {});
    editor->resize(900, 600);
    editor->show();
    return editor;
  }
  StateData<bool> canWrite{true};
  StateData<SelectedImage> selected;
  std::vector<QByteArray> uploaded;

 private:
  int uploadDelayMs_ = 0;
};

TEST_F(Editor, TheToolbarHasSixControlsAndSevenInDeveloperMode) {
  const bool dev = AppSettings::devMode;
  for (bool on : {false, true}) {
    AppSettings::devMode = on;
    auto editor = make();
    EXPECT_EQ(editor->toolBar()->controls().size(), on ? 7u : 6u);
  }
  AppSettings::devMode = dev;
}

// The width and height fields are 40 high and at least 120 wide, their captions on one line whole
// inside the field in every language; the background colour field beside them is 140 x 40.
TEST_F(Editor, TheSizeFieldsAre40HighWithTheirCaptionsWhole) {
  for (const l10n::Language language : l10n::kSupportedLanguages) {
    QWidget window;
    auto* scope = new l10n::L10nScope(&window);
    scope->setLocate(language);
    auto* editor = new ImageEditor(canWrite, QSize(240, 135), selected, [](const DisplayData&) {
      return Future<Unit>::ready(Unit{});
    }, [] {}, &window);
    window.resize(900, 600);
    window.show();
    for (NumberOptions* field : {editor->toolBar()->widthField(), editor->toolBar()->heightField()}) {
      SCOPED_TRACE(field->caption().toStdString() + " " + std::to_string(int(language)));
      EXPECT_EQ(field->height(), 40);
      EXPECT_GE(field->width(), 120);
      QLabel* caption = field->captionLabel();
      const QFontMetrics metrics(caption->font());
      EXPECT_LE(metrics.horizontalAdvance(caption->text()), caption->contentsRect().width());
      EXPECT_LT(caption->contentsRect().height(), 2 * metrics.lineSpacing()) << "one line";
    }
    EXPECT_EQ(editor->toolBar()->controls()[3]->size(), QSize(140, 40));
  }
}

TEST_F(Editor, AFileThatCannotBeDecodedKeepsThePicture) {
  auto editor = make();
  ASSERT_TRUE(test::await(editor->onImagePicked(png(40, 30, Qt::red))));
  ASSERT_NE(editor->canvas(), nullptr);
  ASSERT_TRUE(selected.value().has_value());
  EXPECT_EQ(selected.value()->image.width(), 40);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(test::await(editor->onImagePicked("this is not a picture")));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to decode image"), std::string::npos);
  EXPECT_EQ(selected.value()->image.width(), 40);
}

TEST_F(Editor, UploadWithoutAPictureReportsTheClipAndEnablesUploadAgain) {
  auto editor = make();
  testing::internal::CaptureStdout();
  test::await(editor->uploadImage());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to clip image"), std::string::npos);
  EXPECT_TRUE(uploaded.empty());
  EXPECT_EQ(canWrite.value(), true);
  EXPECT_TRUE(editor->uploadButton()->isEnabled());
}

// An editor that goes before its upload has started gives writing back and ends the upload.
TEST_F(Editor, AnEditorGoneBeforeItsUploadStartsEnablesWritingAgain) {
  auto editor = make();
  const Future<Unit> upload = editor->uploadImage();
  EXPECT_EQ(canWrite.value(), false);
  editor.reset();
  EXPECT_EQ(canWrite.value(), true);
  EXPECT_TRUE(upload.isFinished());
}

TEST_F(Editor, TheSizeFieldsTakeOneToTheLcdSizeAndFollowTheClip) {
  auto editor = make();
  ASSERT_TRUE(test::await(editor->onImagePicked(png(40, 30, Qt::blue))));
  EXPECT_EQ(editor->outputSize().value(), QSize(160, 80));
  // Typed as a user would: the fields take only 1 up to the LCD's width and height.
  QLineEdit* width = editor->toolBar()->widthField()->lineEdit();
  width->selectAll();
  QTest::keyClicks(width, "100");
  EXPECT_EQ(width->text(), "100");
  EXPECT_EQ(editor->outputSize().value(), QSize(100, 80));
  EXPECT_EQ(editor->canvas()->model().clipRect().width(), 100);
  QTest::keyClick(width, Qt::Key_0);  // 1000 is wider than the LCD
  EXPECT_EQ(width->text(), "100");
  width->selectAll();
  QTest::keyClick(width, Qt::Key_0);  // below 1
  EXPECT_EQ(width->text(), "100");
  EXPECT_EQ(editor->outputSize().value(), QSize(100, 80));
  QLineEdit* height = editor->toolBar()->heightField()->lineEdit();
  height->selectAll();
  QTest::keyClicks(height, "81");  // 8 is taken, 81 is higher than the LCD
  EXPECT_EQ(height->text(), "8");
  EXPECT_EQ(editor->outputSize().value(), QSize(100, 8));
  EXPECT_EQ(editor->canvas()->model().clipRect().height(), 8);
  CanvasModel& model = editor->canvas()->model();
  ASSERT_TRUE(model.acceptClip(QRectF(model.screenRect().topLeft(), QSizeF(50, 40))));
  EXPECT_EQ(editor->toolBar()->widthField()->value(), 50);
  EXPECT_EQ(editor->toolBar()->heightField()->value(), 40);
  test::await(editor->uploadImage());
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_TRUE(editor->sizeLabel()->text().endsWith(QString::number(uploaded[0].size()) + " bytes"));
}

}  // namespace
