// The Screen and Images pages in the application window keep what the user is doing there across
// a language switch, which makes the page anew, and a theme switch, which recolours it: on the
// images page a picture taken into the editor and worked on (scaled on the canvas, a width typed,
// mirrored, a background typed); on the screen page the layer and item under edit and the text
// being typed, which goes to the device once.
#include <QPlainTextEdit>
#include <QPointer>
#include <QWheelEvent>

#include "shell/app_window_fixture.h"
#include "utilitys/keys/keyboard_globals.h"
#include "widgets/assets_config/images/canvas_viewer.h"
#include "widgets/assets_config/images/image_assets_page.h"
#include "widgets/assets_config/images/image_list.h"
#include "widgets/common/color_picker/color_picker.h"
#include "widgets/common/number_options.h"
#include "widgets/configuration/screen/screen_config_page.h"
#include "widgets/configuration/screen_options/lcd_data_configuration.h"
#include "widgets/configuration/screen_options/screen_options.h"

using namespace quvo::app;
using namespace quvo::app::test;

namespace {

class ImageWorkKept : public ShellPages {
 protected:
  ImageAssets* imagesPage() const { return host() ? qobject_cast<ImageAssets*>(host()->pageWidget()) : nullptr; }

  // What the user sees of the editor's work.
  struct Shown {
    QSize picture;
    QRectF imageRect, clipRect;
    bool flipped = false;
    QString background;
    QSize output;
    bool operator==(const Shown&) const = default;
  };
  static Shown shownOf(ImageAssets* page) {
    ImageEditor* editor = page->editor();
    Shown s;
    if (const auto& picture = page->selectedImage().value()) s.picture = QSize(picture->image.width(), picture->image.height());
    s.imageRect = editor->editResult().imageRect.value_or(QRectF());
    s.clipRect = editor->editResult().clipRect.value_or(QRectF());
    s.flipped = editor->flipHorizontal();
    s.background = editor->toolBar()->findChild<ColorPicker*>()->textField()->text();
    s.output = editor->outputSize().value().value_or(QSize());
    return s;
  }
};

TEST_F(ImageWorkKept, APictureWorkedOnStaysAcrossALanguageAndAThemeSwitch) {
  ASSERT_NE(openKeyboard(), nullptr);
  ASSERT_NE(showPage(ConfigPage::images), nullptr);
  ImageAssets* page = imagesPage();
  ASSERT_NE(page, nullptr);
  // The editor of the device's own screen size, and the stored picture listed.
  ASSERT_TRUE(process_events_until([&] {
    return page->lcdSize() == QSize(160, 80) && !page->list()->cards().isEmpty() && page->list()->cards()[0]->isVisible();
  }, 15s));
  QTest::mouseClick(page->list()->cards()[0], Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return page->editor()->canvas() && page->editor()->canvas()->isVisible(); }, 5s));

  CanvasViewer* canvas = page->editor()->canvas();
  const QPointF over = canvas->mapFromScene(canvas->model().imageRect().center());
  QWheelEvent wheel(over, canvas->viewport()->mapToGlobal(over), {}, QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(canvas->viewport(), &wheel);
  QLineEdit* width = page->editor()->toolBar()->widthField()->lineEdit();
  QTest::mouseClick(width, Qt::LeftButton);
  width->selectAll();
  QTest::keyClicks(width, "100");
  // Open, width, height, background, then the horizontal flip.
  auto* flip = qobject_cast<QToolButton*>(page->editor()->toolBar()->controls()[4]);
  ASSERT_NE(flip, nullptr);
  QTest::mouseClick(flip, Qt::LeftButton);
  QLineEdit* background = page->editor()->toolBar()->findChild<ColorPicker*>()->textField();
  QTest::mouseClick(background, Qt::LeftButton);
  background->selectAll();
  QTest::keyClicks(background, "#00FF00");
  const Shown before = shownOf(page);
  ASSERT_EQ(before.output, QSize(100, 80));
  ASSERT_TRUE(before.flipped);
  ASSERT_EQ(before.background, "#00FF00");
  ASSERT_GT(before.imageRect.width(), 0);

  // Another language: the page is made anew in it, with the same work.
  const QString uploadEn = page->editor()->uploadButton()->text();
  const QPointer<ImageAssets> old(page);  // a new page may take the old one's address
  chooseLanguage("Русский");
  ASSERT_TRUE(process_events_until([&] {
    ImageAssets* now = imagesPage();
    return now != nullptr && old.isNull() && now->isVisible() && now->editor()->canvas() != nullptr &&
           now->editor()->uploadButton()->text() != uploadEn;
  }, 10s));
  page = imagesPage();
  EXPECT_EQ(shownOf(page), before);
  EXPECT_TRUE(page->editor()->canvas()->isVisible());
  EXPECT_EQ(page->editor()->toolBar()->widthField()->lineEdit()->text(), "100");

  // A theme switch recolours the page it shows: the same page, the same work.
  click(shownSoon<QToolButton>(navigator()->top(), "themeButton"));
  QTest::qWait(100);
  EXPECT_EQ(imagesPage(), page);
  EXPECT_EQ(shownOf(page), before);

  // The picture chosen again from the list after the switch is the editor's as ever.
  QTest::mouseClick(page->list()->cards()[0], Qt::LeftButton);
  EXPECT_TRUE(page->editor()->canvas()->isVisible());
}

// ---- The screen page ----------------------------------------------------------------------------

class ScreenWorkKept : public ShellPages {
 protected:
  // The fn layer count as a key page has read it before: the tiles show their dots.
  void SetUp() override {
    ShellPages::SetUp();
    fnLayerCount = 4;
  }
  void TearDown() override {
    fnLayerCount.reset();
    ShellPages::TearDown();
  }
  ScreenConfig* screenPage() const { return host() ? qobject_cast<ScreenConfig*>(host()->pageWidget()) : nullptr; }

  static QPlainTextEdit* textField(ScreenConfig* page) {
    if (page == nullptr || page->editor() == nullptr) return nullptr;
    for (QWidget* w : page->editor()->argumentEditors()) {
      if (auto* field = w->findChild<QPlainTextEdit*>(); field && field->isVisible()) return field;
    }
    return nullptr;
  }

  // The texts of the draw-item writes of command `cmd` and item `index` since the last clear.
  static std::vector<std::string> itemWrites(std::uint8_t cmd, std::uint8_t index) {
    std::vector<std::string> out;
    for (const hidsim::WrittenReport& r : hidsim::written_reports()) {
      const auto& d = r.data;
      if (d.size() < 8 + 21 || d[1] != 0x13 || d[6] != cmd || d[7] != index) continue;
      const int length = d[4] | ((d[5] & 0x03) << 8);
      if (length <= 4) continue;  // a read: no payload
      std::string text;
      for (std::size_t i = 8 + 20; i < d.size() && d[i] != 0; ++i) text.push_back(char(d[i]));
      out.push_back(text);
    }
    return out;
  }
};

TEST_F(ScreenWorkKept, TheItemAndTheTextBeingTypedStayAcrossALanguageAndAThemeSwitch) {
  ASSERT_NE(openKeyboard(), nullptr);
  ASSERT_NE(showPage(ConfigPage::screenConfig), nullptr);
  ScreenConfig* page = screenPage();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(process_events_until([&] { return page->options()->layers(ScreenLayer::bootup) != nullptr; }, 10s));
  QTabBar* tabs = page->options()->tabs();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
  ASSERT_EQ(page->model().layer(), ScreenLayer::bootup);
  QWidget* tile = page->options()->layers(ScreenLayer::bootup)->tile(1);  // ASCII Texts "Booting..."
  ASSERT_NE(tile, nullptr);
  QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, tile->height() - 10));
  QPlainTextEdit* field = nullptr;
  ASSERT_TRUE(process_events_until([&] { return (field = textField(page)) != nullptr; }, 5s));
  QTest::mouseClick(field->viewport(), Qt::LeftButton);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), " zz");
  const QString typed = field->toPlainText();
  ASSERT_TRUE(typed.endsWith(" zz"));
  const int caret = field->textCursor().position();
  hidsim::clear_written();

  // Another language: the text goes to the device once, the new page edits the same item.
  const QPointer<ScreenConfig> old(page);  // a new page may take the old one's address
  chooseLanguage("Español");
  ASSERT_TRUE(process_events_until([&] {
    ScreenConfig* now = screenPage();
    QPlainTextEdit* text = textField(now);
    return now != nullptr && old.isNull() && now->isVisible() && text != nullptr && text->toPlainText() == typed;
  }, 15s));
  EXPECT_EQ(itemWrites(0x21, 1), std::vector<std::string>{typed.toStdString()});
  EXPECT_TRUE(itemWrites(0x22, 1).empty()) << "nothing under the main layer";
  page = screenPage();
  EXPECT_EQ(page->model().layer(), ScreenLayer::bootup);
  EXPECT_EQ(page->options()->tabs()->currentIndex(), 0);
  EXPECT_EQ(page->model().selectedIndex(), 1);
  field = textField(page);
  // Typing goes on where it was once the window is active again (the language menu may have taken
  // the activation, and a loaded machine may not hand it back by itself).
  EXPECT_EQ(field->window()->focusWidget(), field) << "typing goes on where it was";
  field->window()->activateWindow();
  EXPECT_TRUE(process_events_until([&] { return field->hasFocus(); }, 5s)) << "typing goes on where it was";
  EXPECT_EQ(field->textCursor().position(), caret);
  EXPECT_EQ(page->options()->tabs()->tabText(0), l10n::AppL10n::of(window_.get()).bootup_screen());

  // A theme switch keeps the page and what it shows.
  click(shownSoon<QToolButton>(navigator()->top(), "themeButton"));
  QTest::qWait(100);
  EXPECT_EQ(screenPage(), page);
  EXPECT_EQ(textField(page)->toPlainText(), typed);
  EXPECT_EQ(page->model().layer(), ScreenLayer::bootup);
}

}  // namespace
