// The images page end to end against the simulated device: a PNG opened through the editor is
// uploaded into the user storage at the used offset, removed again, and exported.
#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QAbstractButton>
#include <QToolButton>
#include <QWheelEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "themes.h"
#include "themes_apply.h"

#include "support/sim_device.h"
#include "utilitys/img_codec/image_assets_codec.h"
#include "utilitys/img_codec/image_list_data.h"
#include "utilitys/img_codec/image_process.h"
#include "widgets/assets_config/images/canvas_viewer.h"
#include "widgets/assets_config/images/drag_resize.h"
#include "widgets/assets_config/images/image_assets_page.h"
#include "widgets/assets_config/images/image_list.h"
#include "widgets/common/number_options.h"
#include "widgets/common/popups.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

// Not the page's starting 160 x 80, so that the editor rebuilt for the answer can be seen.
hidsim::Bytes systemInfo128x64() {
  hidsim::Bytes b(42, 0);
  b[0] = 128, b[2] = 64;
  return b;
}

// A stored entry: uncompressed w x h of one colour.
hidsim::Bytes entry(int w, int h, std::uint16_t pixel) {
  const std::uint32_t len = std::uint32_t((w * h * 2 + 3) / 4 * 4);
  hidsim::Bytes b{2, 1, 0, 0, std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h), std::uint8_t(h >> 8),
                  std::uint8_t(len), std::uint8_t(len >> 8), std::uint8_t(len >> 16), std::uint8_t(len >> 24)};
  for (int i = 0; i < w * h; ++i) b.push_back(std::uint8_t(pixel)), b.push_back(std::uint8_t(pixel >> 8));
  while (b.size() < 12 + len) b.push_back(0xCC);
  return b;
}

class ImagesPage : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureLibrary();
    ImageListData::clearAll();
    uploadDelayMs_ = ImageEditor::uploadDelayMs;
    pollDelayMs_ = ImageAssets::pollDelayMs;
    ImageEditor::uploadDelayMs = 0;
    ImageAssets::pollDelayMs = 0;
  }
  void TearDown() override {
    ImageEditorToolBar::choosePath = {};
    ImageEditor::uploadDelayMs = uploadDelayMs_;
    ImageAssets::pollDelayMs = pollDelayMs_;
    ImageListData::clearAll();
  }
  // Puts an 8x8 yellow picture in the editor and presses Upload, waiting for its end.
  static void uploadYellowSquare(ImageAssets& page) {
    QImage picture(8, 8, QImage::Format_RGBA8888);
    picture.fill(Qt::yellow);
    RasterImage raster;
    raster.addFrame(picture);
    page.selectedImage().set(SelectedImage{raster, picture});
    ASSERT_TRUE(process_events_until([&] { return page.editor()->canvas() != nullptr; }, 5s));
    test::await(page.editor()->uploadImage(), 20s);
  }
  // The editor is built again once the device has told its LCD size; an upload started before
  // that would go with the old editor. Waits for that and for the storage to allow writing.
  static bool settled(const ImageAssets& page) {
    return process_events_until(
        [&] { return page.lcdSize() == QSize(128, 64) && ImageListData::canWrite().value() == true && page.editor(); },
        10s);
  }

  // Two pictures, a red 4x4 and a blue 8x8, as a storage holds them.
  static hidsim::Bytes twoPictures() {
    hidsim::Bytes stored = entry(4, 4, 0xF800);
    const hidsim::Bytes second = entry(8, 8, 0x001F);
    stored.insert(stored.end(), second.begin(), second.end());
    return stored;
  }
  // A device whose loads of storage `slot` answer the length probe and the first four packets,
  // then fail every request.
  static void breakLoadsOf(hidsim::FirmwareModel& fw, std::uint8_t slot) {
    hidsim::FirmwareModel::Fault broken;
    broken.status = 0x05;
    broken.skip_requests = 5;
    fw.set_fault(0x20, slot, broken);
  }
  // Waits until the page knows the LCD size and the user storage's load and transfer have ended.
  static bool userLoadEnded(const ImageAssets& page) {
    auto& user = ImageListData::getInstance(ImageListStorageIndex::user);
    return process_events_until([&] {
      return page.lcdSize() == QSize(128, 64) && page.editor() && user.status() == ImageListStatus::done &&
             user.lastTransfer().isFinished();
    }, 20s);
  }

 private:
  int uploadDelayMs_ = 0, pollDelayMs_ = 0;
};

TEST_F(ImagesPage, AnOpenedPngIsUploadedAtTheUsedOffsetAndRemovedAgain) {
  test::SimDevice sim("IMAGES-E2E", [](hidsim::FirmwareModel& fw) {
    fw.set_record(0x02, 0, systemInfo128x64());
    fw.set_display_assets(1, entry(4, 4, 0xF800));
  });
  QStringList messages;
  ImageAssets page(sim.device(), [&](const QString& text, int) { messages << text; });
  page.resize(1100, 700);
  page.show();
  EXPECT_EQ(page.objectName(), "ImageAssets");
  auto& user = ImageListData::getInstance(ImageListStorageIndex::user);
  ASSERT_TRUE(settled(page));
  ASSERT_EQ(user.images().value()->size(), 1u);
  const std::uint64_t used = user.usedLen();
  // A stored picture taken back into the editor.
  page.list()->tapCard(0);
  ASSERT_TRUE(page.selectedImage().value().has_value());
  EXPECT_EQ(page.selectedImage().value()->image.width(), 4);

  QTemporaryDir dir;
  const QString path = dir.filePath("picture.png");
  QImage picture(30, 20, QImage::Format_RGBA8888);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) picture.setPixelColor(x, y, QColor(x * 8, y * 12, 90));
  ASSERT_TRUE(picture.save(path, "PNG"));
  ImageEditorToolBar::choosePath = [path](QWidget*) { return path; };
  page.editor()->toolBar()->open();
  ASSERT_TRUE(process_events_until([&] { return page.selectedImage().value()->image.width() == 30; }, 10s));
  ASSERT_NE(page.editor()->canvas(), nullptr);

  const ImageEditResault result = page.editor()->editResult();
  const RasterImage source = page.selectedImage().value()->image;
  const auto expected = ImageAssetsCodec::encodeDisplayData(
      ImageProcess::clipImage(source, *result.imageRect, *result.clipRect, Qt::black, false, false, result.rotation));
  ASSERT_TRUE(expected.has_value());
  const QByteArray want = expected->intoVec();

  page.editor()->uploadImage();
  ASSERT_TRUE(process_events_until([&] { return user.images().value()->size() == 2 && ImageListData::canWrite().value() == true; }, 20s));
  EXPECT_TRUE(messages.isEmpty());
  const hidsim::Bytes stored = sim.fw->store(0x20, 1);
  ASSERT_GE(stored.size(), used + std::size_t(want.size()));
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored.data() + used), want.size()), want);

  // Remove the first picture with its card's button (the click rebuilds the cards while it is
  // still being sent): the second moves to the start of the storage.
  ASSERT_FALSE(page.list()->cards().isEmpty());
  auto* remove = page.list()->cards()[0]->findChild<QToolButton*>("removeImage");
  ASSERT_NE(remove, nullptr);
  ASSERT_TRUE(remove->isEnabled());
  QTest::mouseClick(remove, Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return user.images().value()->size() == 1 && ImageListData::canWrite().value() == true; }, 20s));
  const hidsim::Bytes after = sim.fw->store(0x20, 1);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(after.data()), want.size()), want);

  // The export saves the bytes as last read, under the product's name.
  QString suggested;
  QByteArray exported;
  FileSave::choosePath = [&](QWidget*, const QString&, const QString& name) {
    suggested = name;
    return dir.filePath("out.bin");
  };
  page.exportAssets();
  EXPECT_TRUE(suggested.endsWith("_displayAssets.bin"));
  QFile out(dir.filePath("out.bin"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_TRUE(out.readAll().startsWith(QByteArray(reinterpret_cast<const char*>(entry(4, 4, 0xF800).data()), 12)));
}

TEST_F(ImagesPage, AFailedWriteShowsItsMessageForThreeSeconds) {
  test::SimDevice sim("IMAGES-FAIL", [](hidsim::FirmwareModel& fw) {
    fw.set_record(0x02, 0, systemInfo128x64());
    fw.set_display_assets(1, entry(4, 4, 0x07E0));
    fw.fail_display_assets_write(1);
  });
  std::vector<std::pair<QString, int>> messages;
  ImageAssets page(sim.device(), [&](const QString& text, int ms) { messages.emplace_back(text, ms); });
  page.show();
  ASSERT_TRUE(settled(page));
  uploadYellowSquare(page);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].first.isEmpty());
  EXPECT_EQ(messages[0].second, 3000);
  // The storage reads itself back after the failed write, then allows writing again.
  ASSERT_TRUE(process_events_until([&] { return ImageListData::canWrite().value() == true; }, 10s));
  EXPECT_TRUE(page.editor()->uploadButton()->isEnabled()) << "Upload follows the storage's write flag";
}

// A load the device breaks off lists only part of the storage: the page says so beside Reload and
// writes nothing from it (an upload placed after the part would overwrite the pictures not read),
// until a reload has read the storage whole.
TEST_F(ImagesPage, AnInterruptedLoadOffersNoWriteUntilTheStorageIsReadWhole) {
  test::SimDevice sim("IMAGES-CUT", [&](hidsim::FirmwareModel& fw) {
    fw.set_record(0x02, 0, systemInfo128x64());
    fw.set_read_chunk(16);
    fw.set_display_assets(1, twoPictures());
    breakLoadsOf(fw, 1);
  });
  QStringList messages;
  ImageAssets page(sim.device(), [&](const QString& text, int) { messages << text; });
  page.resize(1100, 700);
  page.show();
  auto& user = ImageListData::getInstance(ImageListStorageIndex::user);
  ASSERT_TRUE(userLoadEnded(page));
  QCoreApplication::processEvents();
  EXPECT_EQ(user.images().value()->size(), 1u) << "the entry read whole is listed";
  ASSERT_NE(page.list()->storageWarning(), nullptr);
  EXPECT_TRUE(page.list()->storageWarning()->isVisible());
  EXPECT_EQ(page.list()->storageWarning()->text(), "Need to reload");
  EXPECT_FALSE(ImageListData::canWrite().value().value_or(true));
  EXPECT_FALSE(page.editor()->uploadButton()->isEnabled());
  auto* remove = page.list()->cards()[0]->findChild<QToolButton*>("removeImage");
  ASSERT_NE(remove, nullptr);
  EXPECT_FALSE(remove->isEnabled());

  // Nothing goes to the device, however a write is asked for.
  uploadYellowSquare(page);
  EXPECT_EQ(messages, QStringList{"Need to reload"});
  EXPECT_FALSE(test::await(user.remove(0)));
  EXPECT_TRUE(sim.fw->page_writes(0x20, 1).empty());
  EXPECT_EQ(user.images().value()->size(), 1u);

  // Reload once the device answers again: the whole storage, writing allowed.
  sim.fw->clear_faults();
  auto* reload = page.list()->findChild<QToolButton*>();
  ASSERT_NE(reload, nullptr);
  QTest::mouseClick(reload, Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return ImageListData::canWrite().value() == true; }, 20s));
  EXPECT_EQ(user.images().value()->size(), 2u);
  EXPECT_FALSE(page.list()->storageWarning()->isVisible());
  EXPECT_TRUE(page.editor()->uploadButton()->isEnabled());
}

// Upload and the remove buttons follow the user's storage alone: the built-in storage, loaded for a
// screen item's picture, neither takes them away when its load breaks off nor offers them while
// the user's list is only part of what the device holds.
TEST_F(ImagesPage, TheBuiltInStoragesLoadLeavesTheUsersWritingAsItIs) {
  struct Case {
    const char* name;
    std::uint8_t brokenSlot;
    bool writable;
  };
  for (const Case& c : {Case{"built-in load broken off", 0, true}, Case{"user load broken off", 1, false}}) {
    SCOPED_TRACE(c.name);
    ImageListData::clearAll();
    test::SimDevice sim(c.brokenSlot == 0 ? "IMAGES-BUILTIN-CUT" : "IMAGES-USER-CUT", [&](hidsim::FirmwareModel& fw) {
      fw.set_record(0x02, 0, systemInfo128x64());
      fw.set_read_chunk(16);
      fw.set_display_assets(0, twoPictures());
      fw.set_display_assets(1, twoPictures());
      breakLoadsOf(fw, c.brokenSlot);
    });
    ImageAssets page(sim.device(), [](const QString&, int) {});
    page.resize(1100, 700);
    page.show();
    auto& user = ImageListData::getInstance(ImageListStorageIndex::user);
    ASSERT_TRUE(userLoadEnded(page));
    auto& builtin = ImageListData::getInstance(ImageListStorageIndex::builtin);
    test::await(builtin.init(sim.device()), 20s);
    ASSERT_TRUE(process_events_until([&] { return builtin.lastTransfer().isFinished(); }, 20s));
    QCoreApplication::processEvents();
    EXPECT_EQ(builtin.whole(), c.brokenSlot != 0);
    EXPECT_EQ(user.whole(), c.brokenSlot != 1);
    EXPECT_EQ(page.editor()->uploadButton()->isEnabled(), c.writable);
    ASSERT_FALSE(page.list()->cards().empty());
    auto* remove = page.list()->cards()[0]->findChild<QToolButton*>("removeImage");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->isEnabled(), c.writable);
    EXPECT_EQ(page.list()->storageWarning()->isVisible(), !c.writable);
  }
}

// The storage line (used/capacity and the usage bar) shows whole inside the list's column, also
// when the stored pictures make the column scroll.
TEST_F(ImagesPage, TheStorageLineFitsTheListColumn) {
  test::SimDevice sim("IMAGES-STORAGE", [](hidsim::FirmwareModel& fw) {
    fw.set_record(0x02, 0, systemInfo128x64());
    hidsim::Bytes stored;
    for (int i = 0; i < 12; ++i) {
      const auto one = entry(60, 40, std::uint16_t(0x1000 * i));
      stored.insert(stored.end(), one.begin(), one.end());
    }
    fw.set_display_assets(1, stored);
  });
  ImageAssets page(sim.device(), [](const QString&, int) {});
  page.resize(1200, 800);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  ASSERT_TRUE(settled(page));
  ASSERT_TRUE(process_events_until([&] { return page.list()->cards().size() == 12; }, 10s));
  QCoreApplication::processEvents();
  auto* scroll = page.list()->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible()) << "twelve pictures make the column scroll";
  QWidget* viewport = scroll->viewport();
  auto* text = page.list()->findChild<QLabel*>("storageText");
  auto* usage = page.list()->findChild<QProgressBar*>("storageUsage");
  ASSERT_NE(text, nullptr);
  ASSERT_NE(usage, nullptr);
  EXPECT_TRUE(text->text().contains('/'));
  for (QWidget* w : {static_cast<QWidget*>(text), static_cast<QWidget*>(usage)}) {
    const QRect shown(w->mapTo(viewport, QPoint(0, 0)), w->size());
    EXPECT_GE(shown.left(), 0) << w->objectName().toStdString();
    EXPECT_LE(shown.right(), viewport->width() - 1) << w->objectName().toStdString();
  }
  EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(text->text())) << "the whole text";
  EXPECT_GE(usage->width(), 150);
  // The percentage at the bar's right end: its ink lies in the right part of the empty groove.
  EXPECT_TRUE(usage->format().endsWith('%'));
  const QImage bar = usage->grab().toImage();
  const int filled = usage->value() * usage->width() / usage->maximum();
  const QColor groove(bar.pixel(usage->width() - 3, 3));
  int left = usage->width(), right = -1;
  for (int x = filled + 4; x < usage->width() - 2; ++x) {
    for (int y = 5; y < usage->height() - 5; ++y) {
      if (contrastRatio(QColor(bar.pixel(x, y)), groove) < 2) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  ASSERT_GE(right, 0) << "the percentage is written";
  EXPECT_GT(left, usage->width() * 6 / 10) << "not centred";
  EXPECT_GE(right, usage->width() - 12) << "at the right end";
}

// Every card, with its picture and delete button, lies whole inside the list's 180 px column, also
// while the column scrolls, at both window sizes and in both themes.
TEST_F(ImagesPage, TheCardsFitTheirColumn) {
  test::SimDevice sim("IMAGES-CARDS", [](hidsim::FirmwareModel& fw) {
    fw.set_record(0x02, 0, systemInfo128x64());
    hidsim::Bytes stored;
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{50, 20}, {160, 80}, {128, 64}, {150, 30}, {160, 80},
                                                                {100, 100}, {160, 80}, {160, 80}}) {
      const auto one = entry(w, h, std::uint16_t(0x0841 * w));
      stored.insert(stored.end(), one.begin(), one.end());
    }
    fw.set_display_assets(1, stored);
  });
  QWidget window;
  auto* page = new ImageAssets(sim.device(), [](const QString&, int) {}, &window);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);
  window.resize(1200, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(settled(*page));
  ASSERT_TRUE(process_events_until([&] { return page->list()->cards().size() == 8; }, 10s));
  for (const QSize size : {QSize(1200, 800), QSize(1024, 700)}) {
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(std::to_string(size.width()) + (dark ? " dark" : " light"));
      applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
      window.resize(size);
      QCoreApplication::processEvents();
      auto* scroll = page->list()->findChild<QScrollArea*>();
      ASSERT_NE(scroll, nullptr);
      // The column lays itself out again from the event loop after the resize.
      EXPECT_TRUE(process_events_until([&] { return scroll->verticalScrollBar()->isVisible(); }, 10s))
          << "the pictures make the column scroll";
      QWidget* viewport = scroll->viewport();
      EXPECT_GE(viewport->width(), ImageList::availableWidth());
      const QRect room = viewport->rect();
      for (QWidget* card : page->list()->cards()) {
        const QRect shown(card->mapTo(viewport, QPoint(0, 0)), card->size());
        EXPECT_GE(shown.left(), room.left());
        EXPECT_LE(shown.right(), room.right()) << card->toolTip().toStdString();
        EXPECT_LE(card->width(), ImageList::availableWidth());
        std::vector<QWidget*> parts;
        for (QLabel* picture : card->findChildren<QLabel*>()) {
          if (!picture->pixmap().isNull()) parts.push_back(picture);
        }
        ASSERT_EQ(parts.size(), 1u) << "one picture";
        auto* remove = card->findChild<QToolButton*>("removeImage");
        ASSERT_NE(remove, nullptr);
        parts.push_back(remove);
        for (QWidget* part : parts) {
          const QRect inCard(part->mapTo(card, QPoint(0, 0)), part->size());
          EXPECT_TRUE(card->rect().contains(inCard)) << part->metaObject()->className();
        }
      }
      // The widest pictures: a card as wide as the column, the picture 160 wide.
      const auto cards = page->list()->cards();
      EXPECT_EQ(cards[1]->width(), 180);
    }
  }
  applyTheme(Themes::lightMode());
}

// A card's write progress is drawn over its picture: the percentage, then a bar 10 high, only
// while the write runs. The entry still streaming in has the card of its whole frame, the rows
// that arrived at its top.
TEST_F(ImagesPage, TheProgressStandsOverThePictureAndTheLoadingCardHasTheFramesSize) {
  test::SimDevice sim("IMAGES-PROGRESS", [](hidsim::FirmwareModel& fw) {
    fw.set_record(0x02, 0, systemInfo128x64());
    fw.set_display_assets(1, entry(160, 80, 0x07E0));
  });
  ImageAssets page(sim.device(), [](const QString&, int) {});
  page.resize(1100, 700);
  page.show();
  ASSERT_TRUE(settled(page));
  auto& user = ImageListData::getInstance(ImageListStorageIndex::user);
  ASSERT_TRUE(process_events_until([&] { return page.list()->cards().size() == 1; }, 10s));
  QWidget* card = page.list()->cards()[0];
  QWidget* overlay = card->findChild<QWidget*>("progressOverlay");
  ASSERT_NE(overlay, nullptr);
  QLabel* picture = nullptr;
  for (QLabel* l : card->findChildren<QLabel*>())
    if (!l->pixmap().isNull()) picture = l;
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(overlay->isVisible());
  user.images().value()->at(0)->progress->set(0.5);
  QCoreApplication::processEvents();
  ASSERT_TRUE(overlay->isVisible());
  auto* text = overlay->findChild<QLabel*>("progressText");
  auto* bar = overlay->findChild<QProgressBar*>("progress");
  ASSERT_NE(text, nullptr);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(text->text(), "50%");
  EXPECT_EQ(bar->height(), 10);
  const QRect pictureRect(picture->mapTo(card, QPoint(0, 0)), picture->size());
  const QRect textRect(text->mapTo(card, QPoint(0, 0)), text->size());
  const QRect barRect(bar->mapTo(card, QPoint(0, 0)), bar->size());
  EXPECT_TRUE(pictureRect.contains(textRect)) << "the percentage over the picture";
  EXPECT_TRUE(pictureRect.contains(barRect)) << "the bar over the picture";
  EXPECT_LE(textRect.bottom(), barRect.top()) << "the percentage above the bar";
  user.images().value()->at(0)->progress->set(1.0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(overlay->isVisible());

  QImage rows(160, 10, QImage::Format_RGBA8888);
  rows.fill(Qt::red);
  user.loading().set(ImageLoading{25612, rows, QSize(160, 80), 0.25});
  ASSERT_TRUE(process_events_until([&] { return page.list()->cards().size() == 2; }, 5s));
  QWidget* loading = page.list()->cards()[1];
  EXPECT_EQ(loading->size(), QSize(180, 124));
  QLabel* partial = nullptr;
  for (QLabel* l : loading->findChildren<QLabel*>())
    if (!l->pixmap().isNull()) partial = l;
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->size(), QSize(160, 80));
  EXPECT_EQ(partial->pixmap().height(), 10);
  user.loading().set(std::nullopt);
}

// The picture as the canvas shows it and as the device receives it, for turns, flips, odd sizes and
// clips smaller and larger than the picture: turned with Alt + Ctrl held, sized with the toolbar,
// shrunk with the wheel, uploaded with the button; then every pixel of the stored entry is held
// against the canvas under it. Pixels where the colours blend (resized edges) are not judged; a
// picture one pixel too large or moved by one shows as a clean column of the wrong colour.
TEST_F(ImagesPage, TheDeviceGetsThePictureTheCanvasShows) {
  // Four quadrants, red, green, blue and white, over the editor's black background: each turn and
  // flip puts another colour in each corner.
  const std::vector<QColor> palette{Qt::black, Qt::red, Qt::green, Qt::blue, Qt::white};
  auto quadrants = [&](QSize size) {
    QImage image(size, QImage::Format_RGBA8888);
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        image.setPixelColor(x, y, palette[1 + (x * 2 >= size.width() ? 1 : 0) + (y * 2 >= size.height() ? 2 : 0)]);
    return image;
  };
  // The palette entry a pixel shows, or -1 for a blend of two.
  auto classOf = [&](QRgb pixel) {
    for (int i = 0; i < int(palette.size()); ++i) {
      const QColor c = palette[std::size_t(i)];
      if (std::abs(qRed(pixel) - c.red()) < 24 && std::abs(qGreen(pixel) - c.green()) < 24 &&
          std::abs(qBlue(pixel) - c.blue()) < 24)
        return i;
    }
    return -1;
  };
  struct Case {
    const char* what;
    QSize picture;
    int quarterTurns;  // clockwise; negative: the other way
    bool flipH, flipV;
    QSize output;     // typed into the toolbar
    int wheelDowns;   // each scales the picture by 0.9
  };
  const std::vector<Case> cases{
      {"a quarter turn into the whole screen", {200, 100}, 1, false, false, {160, 80}, 0},
      {"half a turn, mirrored, into a smaller clip", {200, 100}, 2, true, false, {100, 60}, 0},
      {"three quarter turns of an odd picture, flipped, into an odd clip", {161, 81}, 3, false, true, {101, 61}, 0},
      {"a quarter turn back into a clip larger than the shrunk picture", {200, 100}, -1, true, true, {160, 80}, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageListData::clearAll();
    test::SimDevice sim("IMAGES-SHOWN-" + std::to_string(n++), [](hidsim::FirmwareModel& fw) {
      hidsim::Bytes info(42, 0);
      info[0] = 160, info[2] = 80;
      fw.set_record(0x02, 0, info);
      fw.set_display_assets(1, entry(4, 4, 0xF800));
    });
    ImageAssets page(sim.device(), [](const QString&, int) {});
    page.resize(1200, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto& user = ImageListData::getInstance(ImageListStorageIndex::user);
    ASSERT_TRUE(process_events_until([&] {
      return user.status() == ImageListStatus::done && ImageListData::canWrite().value() == true;
    }, 20s));
    const std::uint64_t used = user.usedLen();

    QTemporaryDir dir;
    const QString path = dir.filePath("quadrants.png");
    ASSERT_TRUE(quadrants(c.picture).save(path, "PNG"));
    ImageEditorToolBar::choosePath = [path](QWidget*) { return path; };
    page.editor()->toolBar()->open();
    ASSERT_TRUE(process_events_until([&] { return page.editor()->canvas() != nullptr; }, 10s));
    CanvasViewer* canvas = page.editor()->canvas();
    QWidget* view = canvas->viewport();

    for (NumberOptions* field : {page.editor()->toolBar()->widthField(), page.editor()->toolBar()->heightField()}) {
      const int value = field == page.editor()->toolBar()->widthField() ? c.output.width() : c.output.height();
      if (field->value() == value) continue;
      field->lineEdit()->selectAll();
      QTest::keyClicks(field->lineEdit(), QString::number(value));
    }
    ASSERT_EQ(page.editor()->outputSize().value(), c.output);
    const auto& controls = page.editor()->toolBar()->controls();
    if (c.flipH) QTest::mouseClick(static_cast<QAbstractButton*>(controls[4]), Qt::LeftButton);
    if (c.flipV) QTest::mouseClick(static_cast<QAbstractButton*>(controls[5]), Qt::LeftButton);
    for (int i = 0; i < c.wheelDowns; ++i) {
      const QPoint at = canvas->mapFromScene(canvas->model().imageRect().center());
      QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(view, &wheel);
    }
    if (c.quarterTurns != 0) {
      // Alt + Ctrl and a drag around the picture's centre, well clear of every handle.
      QTest::keyPress(view, Qt::Key_Alt, Qt::AltModifier);
      QTest::keyPress(view, Qt::Key_Control, Qt::AltModifier | Qt::ControlModifier);
      QCoreApplication::processEvents();
      const QPointF centre = canvas->mapFromScene(canvas->model().imageRect().center());
      auto around = [&](double degrees) {
        const double a = degrees * M_PI / 180;
        return (centre + QPointF(std::cos(a), std::sin(a)) * 130).toPoint();
      };
      QTest::mousePress(view, Qt::LeftButton, Qt::AltModifier | Qt::ControlModifier, around(0));
      const int end = 90 * c.quarterTurns;
      for (int d = 0; d != end; d += end > 0 ? 5 : -5) QTest::mouseMove(view, around(d + (end > 0 ? 5 : -5)));
      QTest::mouseRelease(view, Qt::LeftButton, Qt::AltModifier | Qt::ControlModifier, around(end));
      QTest::keyRelease(view, Qt::Key_Control, Qt::AltModifier);
      QTest::keyRelease(view, Qt::Key_Alt, Qt::NoModifier);
      QCoreApplication::processEvents();
      ASSERT_NEAR(canvas->model().rotation(), c.quarterTurns * M_PI / 2, 1e-9);
    }

    // What the canvas shows under the clip, without the handles drawn over the edges.
    const QRectF clip = canvas->model().clipRect();
    for (DragResize* handles : {canvas->clipItem(), canvas->imageItem(), canvas->screenItem()})
      handles->setVisible(false);
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QTransform toView = canvas->viewportTransform();
    ASSERT_TRUE(QRectF(view->rect()).contains(toView.mapRect(clip))) << "the clip is in view";
    ASSERT_EQ(toView.m11(), 1.0) << "one canvas unit a pixel";

    QTest::mouseClick(page.editor()->uploadButton(), Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] {
      return user.images().value()->size() == 2 && ImageListData::canWrite().value() == true;
    }, 20s));
    const hidsim::Bytes stored = sim.fw->store(0x20, 1);
    ASSERT_GT(stored.size(), used);
    const auto received = ImageAssetsCodec::decodeEntry(std::span<const std::uint8_t>(stored).subspan(used));
    ASSERT_TRUE(received.has_value());
    const QImage device = received->frames.at(0).image;
    ASSERT_EQ(device.size(), c.output);

    // Each clean device pixel against the canvas pixels its square covers, where those agree.
    int judged = 0, wrong = 0;
    std::string first;
    for (int y = 0; y < device.height(); ++y) {
      for (int x = 0; x < device.width(); ++x) {
        const int got = classOf(device.pixel(x, y));
        if (got < 0) continue;
        const QRectF square = toView.mapRect(QRectF(clip.left() + x, clip.top() + y, 1, 1));
        int want = -2;
        for (int sy = int(std::floor(square.top() + 0.01)); sy < int(std::ceil(square.bottom() - 0.01)); ++sy) {
          for (int sx = int(std::floor(square.left() + 0.01)); sx < int(std::ceil(square.right() - 0.01)); ++sx) {
            const int k = classOf(shown.pixel(sx, sy));
            want = (want == -2 || want == k) ? k : -1;
          }
        }
        if (want < 0) continue;
        ++judged;
        if (got != want && wrong++ == 0) {
          first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): device " + std::to_string(got) +
                  ", canvas " + std::to_string(want);
        }
      }
    }
    EXPECT_GT(judged, device.width() * device.height() * 8 / 10);
    EXPECT_EQ(wrong, 0) << "first: " << first;
  }
}

TEST_F(ImagesPage, CardGeometry) {
  struct Case {
    int w, h, card, box, boxH, cardH;
  };
  for (const Case& c : std::vector<Case>{{400, 100, 180, 160, 40, 84}, {50, 50, 125, 50, 50, 94}}) {
    const auto g = ImageCardGeometry::of(c.w, c.h, 180);
    EXPECT_EQ(g.cardWidth, c.card);
    EXPECT_EQ(g.boxWidth, c.box);
    EXPECT_EQ(g.boxHeight, c.boxH);
    EXPECT_EQ(g.cardHeight, c.cardH);
  }
}

}  // namespace
