// The firmware upgrade page offscreen: what it shows of the run, and whole runs started from it
// against the simulated device, the catalogue and image served from 127.0.0.1.
#include <QComboBox>
#include <QWheelEvent>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app_settings.h"
#include "themes_apply.h"
#include "bootloader_model.h"
#include "hidsim_control.h"
#include "support/contrast_probe.h"
#include "tests/support/dialog_answers.h"
#include "tests/support/firmware_fixture.h"
#include "utilitys/firmware/prepared_firmware.h"
#include "shell/root_window.h"
#include "widgets/common/navigator.h"
#include "widgets/firmware_upgrade/firmware_upgrade_page.h"
#include "widgets/welcome/welcome_page.h"

using namespace quvo::app;
using namespace quvo::app::firmware;
using namespace quvo::app::testing;
namespace hidsim = quvo::hidsim;

namespace {

// Product id given to the simulated devices. The two paths below hold the same 1 as their third
// segment, and the image path is the catalogue's folder plus "fw.bin", the file_path that the
// served entries name; change these together.
constexpr int kPid = 0x0001;
const QString kCatalogue = "/firmware/update/1/config.json";
const QString kImage = "/firmware/update/1/fw.bin";

// Test images are QByteArray while the simulated device takes and returns hidsim::Bytes, so both
// sides of a flash comparison go through this copy.
hidsim::Bytes bytes(const QByteArray& data) { return hidsim::Bytes(data.begin(), data.end()); }

// A fixed English table, so the expected texts do not depend on the locale of the machine running
// the tests.
l10n::AppL10n english() { return l10n::AppL10n(std::make_shared<l10n::AppLocalizationsEn>()); }

// Texts of the labels with one object name, in the order findChildren walks the widget tree; tests
// index into the result, so that order matters. Hidden labels count too, which lets a test read
// the steps after the page has closed itself.
QStringList textsOf(const QWidget& page, const char* name) {
  QStringList texts;
  for (const QLabel* label : page.findChildren<QLabel*>(name)) texts << label->text();
  return texts;
}

// A plain TEST: these formatters are static and need neither page, server nor device.
TEST(FirmwareUpgradeText, ValuesAsThePageShowsThem) {
  // Four digits are a minimum, not a limit: 0x12 is padded to 0x0012, while 0x12345 keeps its
  // fifth digit instead of being cut. Digits are upper case, and a missing value shows as two
  // dashes.
  const std::pair<std::optional<int>, QString> hex[] = {
      {std::nullopt, "--"}, {0x1A2, "0x01A2"}, {0x12, "0x0012"}, {0xBEEF, "0xBEEF"}, {0x12345, "0x12345"}};
  for (const auto& [value, text] : hex) EXPECT_EQ(FirmwareUpgradeModel::formatHex(value), text);

  // The fraction is held to 0..1 before it becomes a whole percent, so 1.2 gives 100% and -0.5
  // gives 0%. In between it is rounded: 37.5 becomes 38 and 99.4 becomes 99.
  const std::pair<double, QString> percent[] = {{0.375, "38%"}, {1.2, "100%"}, {-0.5, "0%"}, {0.0, "0%"}, {0.994, "99%"}};
  for (const auto& [fraction, text] : percent) EXPECT_EQ(FirmwareUpgradeModel::formatPercent(fraction), text);

  Data entry;
  entry.model = "Sim";
  entry.version = 0x0841;
  entry.model_code = 0xAB;
  // The first row has no fields set and shows the fallback for each: Unknown, v-- and ----. Model
  // codes are lower case here, 0x00ab, unlike the upper case of formatHex. A local image shows its
  // file name and size in bytes in place of model and version.
  const std::pair<FirmwareChoice, QString> options[] = {
      {FirmwareChoice::remote(Data{}), "Unknown • v-- • ----"},
      {FirmwareChoice::remote(entry), "Sim • v1.1.1 • 0x00ab"},
      {FirmwareChoice::local(QByteArray(4096, '\0'), "fw.bin"), "[Local] fw.bin • 4096 bytes"},
  };
  for (const auto& [choice, text] : options) EXPECT_EQ(FirmwareUpgradeModel::formatFirmwareOption(choice, english()), text);

  // 0x0841 has bits 11, 6 and 0 set, one in each part of 1.1.1. It is 2113 in decimal, the form
  // the catalogues below use; 2114 is then 1.1.2.
  EXPECT_EQ(FirmwareUpgrade::toStrVersion(0x0841), "1.1.1");
}

// Fixture for page tests. A test usually plugs a simulated device, routes what the server should
// answer, then calls open(); the page starts its work unasked, so anything that must differ from
// the start has to be set before open(). After that the test polls with eventually(), because
// page, device and server progress while events are processed.
class FirmwareUpgradePage : public FirmwareServerTest {
 protected:
  // The page goes first, while the device and the base fixture's server it may still be using
  // exist. Developer mode and the pending firmware are globals that outlive the fixture, so they
  // are reset here or the next test would start with them.
  void TearDown() override {
    page_.reset();
    device_.reset();
    AppSettings::devMode = false;
    pendingFirmware().reset();
    FirmwareServerTest::TearDown();
  }

  // Takes the config by value, so the caller's copy keeps its own fields and can be reused or
  // compared with later. The new model is constructed before the old one in device_ is destroyed,
  // so a loop calls unplug() between cases to avoid two devices at once. The returned reference
  // dies with the next plug() or unplug().
  hidsim::BootloaderModel& plug(hidsim::BootloaderModel::Config config, const QByteArray& image) {
    config.product_id = kPid;
    config.expected_image = bytes(image);
    device_ = std::make_unique<hidsim::BootloaderModel>(config);
    return *device_;
  }

  // The argument is the JSON text of the data array, brackets included, such as [] for an empty
  // catalogue. The wrapper adds the settings a run needs besides the entries; erase_flash is 1, so
  // runs based on it show seven steps instead of six.
  void serveCatalogue(const QString& data) {
    server_->route(kCatalogue, {200, (R"({"addr_len":4,"erase_flash":1,"data":)" + data + "}").toUtf8()});
  }

  // Copies timing_ into the page, so a test changes timings before this call. The spy is connected
  // before the page is shown and is new for each page, so closed_ counts close requests of the
  // current page from zero.
  FirmwareUpgrade& open(FirmwareDeviceSource devices = LibraryDevices::instance().source()) {
    page_ = std::make_unique<FirmwareUpgrade>(false, std::move(devices), timing_);
    closed_ = std::make_unique<QSignalSpy>(page_.get(), &FirmwareUpgrade::closeRequested);
    page_->resize(600, 900);
    page_->show();
    return *page_;
  }

  // The library's devices, counting each look the page takes at them.
  FirmwareDeviceSource countingLooks() {
    FirmwareDeviceSource source = LibraryDevices::instance().source();
    // The init capture copies the library's function before the assignment replaces it, so the
    // wrapper calls the original and not itself. The counter is captured as a shared pointer, so
    // it stays valid for as long as the page keeps the source.
    source.devices = [all = source.devices, looks = looks_] {
      ++*looks;
      return all();
    };
    return source;
  }

  // The page and the device gone, the device's departure announced.
  void unplug() {
    // The page goes before its device so that it does not see the removal as part of a run. The
    // departure reaches the library later than the reset, hence the wait: without it the page of
    // the next case could find the old device still listed.
    page_.reset();
    device_.reset();
    EXPECT_TRUE(eventually([] { return LibraryDevices::instance().ids().empty(); }));
  }

  // A local image picked through the page's own file dialog, as a developer adds one.
  void addLocalFile(const QByteArray& image, const QString& name) {
    // The directory is deleted when this function returns, so the function waits until the page
    // lists the file before it ends. An ASSERT here leaves just this helper, which is why callers
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    {
      // The inner scope closes the file, and so flushes it, before the dialog is asked to open it.
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(image);
    }
    child<QPushButton>("uploadFirmware")->click();
    // The dialog has to exist as soon as click() returns; one that blocked inside click() would
    // never let the test reach this line.
    ASSERT_NE(child<QFileDialog>("firmwareFileDialog"), nullptr);
    // Chosen as the dialog's Open button does, again until the dialog has closed.
    const test::Answering choosing = test::answerFileDialog(path);
    ASSERT_TRUE(eventually([&] { return choosing.closed(); }, 15s)) << "the file dialog did not take " << path.toStdString();
    // A closed dialog does not yet mean the page has taken the file. The current text starting
    // with [Local] and the name shows that the image was both added to the list and selected.
    ASSERT_TRUE(eventually([&] {
      return child<QComboBox>("firmwareOptions")->currentText().startsWith("[Local] " + name);
    })) << log().toStdString();
  }

  // The live state behind the page. Tests read it to know when a run or load is over, and some
  // call its update methods directly to show a condition without a device.
  FirmwareUpgradeState& state() { return page_->model().state(); }
  // A type missing from the list reads as pending, so an expectation of failure also fails when
  // the step is not there at all.
  UpgradeStepState stepState(UpgradeStepType type) {
    for (const UpgradeStep& step : state().steps()) {
      if (step.type == type) return step.state;
    }
    return UpgradeStepState::pending;
  }
  // The lines are joined with newlines, so contains() finds a text in any line, endsWith() checks
  // the last one, and an equality check also proves that no further line was added.
  QString log() const { return page_->model().state().logLines().value()->join("\n"); }
  // Searches the page made by open() and finds hidden widgets as well; null means that no such
  // widget exists. Being found therefore says nothing about visibility, which tests check
  // separately.
  template <class W>
  W* child(const char* name) const {
    return page_->findChild<W*>(name);
  }
  // Records a failure with its own message and also returns the result, so a caller's ASSERT_TRUE
  // can stop a test whose later checks would make no sense during a run.
  bool ended() {
    const bool done = eventually([&] { return !state().running(); }, 60s);
    EXPECT_TRUE(done) << "the run did not end";
    return done;
  }

  // Short waits that keep the tests quick. A close delay of 0 makes a successful run ask to close
  // without a pause, which many tests use as their sign of success. The bootloader entry limit
  // keeps its default except where a test sets it.
  UpgradeTiming timing_ = [] {
    UpgradeTiming timing;
    timing.devicePollMs = 50;
    timing.afterBootloaderMs = 200;
    timing.closeAfterSuccessMs = 0;
    return timing;
  }();
  std::unique_ptr<hidsim::BootloaderModel> device_;
  std::unique_ptr<FirmwareUpgrade> page_;
  // Shared with the function made by countingLooks(), which the page holds on to.
  std::shared_ptr<int> looks_ = std::make_shared<int>(0);
  std::unique_ptr<QSignalSpy> closed_;
};

TEST_F(FirmwareUpgradePage, ShowsDeviceStepsProgressAndLog) {
  FirmwareDeviceSource none;
  // An empty device list keeps the run waiting, so nothing from a real run overwrites the values
  // this test puts into the state by hand.
  none.devices = [] { return std::vector<QuvoDevice>{}; };
  auto& page = open(none);  // the run waits for a device
  EXPECT_EQ(page.objectName(), "FirmwareUpgrade");
  EXPECT_EQ(state().logLines().value()->value(0), english().upgrade_firmware_tip());
  EXPECT_TRUE(child<QToolButton>("back")->isEnabled());
  // isVisibleTo() asks whether the widget would show if the page were shown, so the answer
  // concerns the widget's own hiding and not that of the window.
  EXPECT_FALSE(child<QWidget>("upgrade")->isVisibleTo(&page));

  // Without erasing there are six steps, and writing is number 4.
  EXPECT_EQ(textsOf(page, "stepLabel"),
            (QStringList{"1. Get device info", "2. Fetch firmware info", "3. Download firmware", "4. Write firmware",
                         "5. Verify firmware", "6. Complete"}));
  // Turning erasing on puts a step in fourth place and renumbers those after it: writing becomes 5
  // and Complete moves from 6 to 7.
  state()._updateEraseVisibility(true);
  // One fraction feeds two displays: the label rounds 37.5 to "38%", while the bar works in
  // thousandths and stands at 375.
  state()._updateStepProgress(UpgradeStepType::writeFlash, 0.375);
  // The third value is left out on purpose and must show as "--". The fourth is shown as a plain
  // decimal, the second and fifth as hex.
  state()._updateDeviceInfo(QString("Pad"), 0x1A2, std::nullopt, 7, 0x12);
  // The labels follow the state after a turn of the event loop, so the count is awaited before
  // single labels are read by index.
  ASSERT_TRUE(eventually([&] { return textsOf(page, "stepLabel").size() == 7; }));
  EXPECT_EQ(textsOf(page, "stepLabel").value(3), "4. Erase flash");
  EXPECT_EQ(textsOf(page, "stepLabel").value(6), "7. Complete");
  EXPECT_EQ(textsOf(page, "stepPercent"), QStringList{"38%"});
  ASSERT_TRUE(eventually([&] { return child<QProgressBar>("progress") != nullptr; }));
  EXPECT_EQ(child<QProgressBar>("progress")->value(), 375);
  const QStringList info{child<QLabel>("deviceInfoValue0")->text(), child<QLabel>("deviceInfoValue1")->text(),
                         child<QLabel>("deviceInfoValue2")->text(), child<QLabel>("deviceInfoValue3")->text(),
                         child<QLabel>("deviceInfoValue4")->text()};
  EXPECT_EQ(info, (QStringList{"Pad", "0x01A2", "--", "7", "0x0012"}));

  state()._clearProgress(UpgradeStepType::writeFlash);
  // findChild also returns hidden widgets, so null means that the bar has been removed and not
  // merely hidden.
  EXPECT_TRUE(eventually([&] { return child<QProgressBar>("progress") == nullptr; }));

  // The back arrow ends the page; the waiting run ends with it.
  child<QToolButton>("back")->click();
  EXPECT_EQ(closed_->count(), 1);
  EXPECT_TRUE(ended());
}

// A succeeded step shows a check mark in a circle: the round mark in the theme's primary colour,
// the check in the colour drawn on it, in both themes and after a switch.
TEST_F(FirmwareUpgradePage, ASucceededStepShowsACheckMarkInACircle) {
  FirmwareDeviceSource none;
  none.devices = [] { return std::vector<QuvoDevice>{}; };
  auto& page = open(none);
  // Success is set by hand, so the mark can be examined while the run itself still waits for a
  // device.
  state()._setStepState(UpgradeStepType::getDeviceInfo, UpgradeStepState::success);
  // The third pass returns to light, which catches colours that stay behind from the dark theme.
  for (bool dark : {false, true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    QApplication::processEvents();
    const QPalette theme = page.palette();
    // Sums the differences of the three channels and allows less than 40 in total. Two colours 10
    // apart in each channel differ by 30 and count as equal, which leaves room for smoothed edges.
    const auto near = [](QColor a, QColor b) {
      return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
    };
    // The mark is drawn again in the new theme soon after the switch.
    QImage shot;
    // Each attempt takes a new picture, and the one that passes stays in shot for the checks
    // below. The pixel two rows below the top centre serves as the sign that the mark has been
    // redrawn in the new highlight colour.
    ASSERT_TRUE(eventually([&] {
      auto* icon = page.findChild<QWidget*>("stepIcon");
      if (icon == nullptr || !icon->isVisible()) return false;
      shot = page.grab(QRect(icon->mapTo(&page, QPoint(0, 0)), icon->size())).toImage();
      return near(shot.pixelColor(shot.width() / 2, 2), theme.color(QPalette::Highlight));
    }, 5s));
    // The width is used for both directions, so the checks below rely on a square icon.
    const int size = shot.width(), mid = size / 2;
    // The circle: its colour on all four sides, the page's in the corners.
    for (QPoint side : {QPoint(mid, 2), QPoint(2, mid), QPoint(size - 3, mid), QPoint(mid, size - 3)})
      EXPECT_TRUE(near(shot.pixelColor(side), theme.color(QPalette::Highlight))) << side.x() << "," << side.y();
    // The corners are what tells a circle from a square: a filled square would pass the four side
    // checks and fail here.
    for (QPoint corner : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
      EXPECT_FALSE(near(shot.pixelColor(corner), theme.color(QPalette::Highlight))) << corner.x() << "," << corner.y();
    // The check inside it.
    int mark = 0;
    // Counts the pixels in the check's colour, leaving out a border of three pixels. Six is a low
    // threshold that proves a drawn mark without fixing its shape or size.
    for (int y = 3; y < size - 3; ++y)
      for (int x = 3; x < size - 3; ++x) mark += near(shot.pixelColor(x, y), theme.color(QPalette::HighlightedText));
    EXPECT_GE(mark, 6);
  }
  // Closing hides the page but does not destroy it, so the back button can still be clicked from
  // code to end the waiting run before the fixture is torn down.
  page.close();
  child<QToolButton>("back")->click();
  EXPECT_TRUE(ended());
}

// The page's sections are outlined 3:1 against the window and its texts (the errors, the restart
// offer, the log) read 4.5:1, in both themes and after a switch with the page open in the window.
TEST_F(FirmwareUpgradePage, SectionsAndTextsReadInBothThemes) {
  AppSettings::devMode = true;
  // A stopped server makes the catalogue load fail, which brings up the error text; together with
  // a device in its bootloader, which brings up the restart offer, this puts both on the page to
  // be measured.
  server_->stopListening();
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-PAGE-THEMES";
  config.start_in_bootloader = true;
  plug(config, testImage(4096));
  auto window = std::make_unique<QuvoDriverApp>(makeRootPage);
  window->resize(1024, 700);
  window->show();
  auto* navigator = window->findChild<Navigator*>();
  // This page belongs to the window's navigator and not to page_, so the test looks widgets up
  // through its own pointer: child(), state() and log() would go through an empty page_.
  auto* page = new FirmwareUpgrade(false, LibraryDevices::instance().source(), timing_, navigator);
  navigator->push(page);
  ASSERT_TRUE(eventually([&] {
    return page->findChild<QWidget*>("stranded")->isVisible() && page->findChild<QLabel*>("manualError")->isVisible();
  }));
  page->findChild<QToolButton*>("logToggle")->click();
  for (bool dark : {false, true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    const QColor background = QApplication::palette().color(QPalette::Window);
    // The sections take their outline soon after the switch.
    const auto sectionOutlines = [&] {
      const QImage shot = page->grab().toImage();
      std::vector<double> least;
      for (QFrame* frame : page->findChildren<QFrame*>()) {
        // Labels and scroll areas derive from QFrame as well. Comparing the meta object exactly
        // keeps just the plain frames, which are the sections.
        if (frame->metaObject() != &QFrame::staticMetaObject || !frame->isVisible()) continue;
        // The middle half of the top edge.
        const QPoint at = frame->mapTo(page, QPoint(0, 0));
        std::vector<double> ratios;
        // Samples the frame's top row of pixels away from its corners. For a frame at x = 20 that
        // is 400 wide this runs from 120 to 319.
        for (int x = at.x() + frame->width() / 4; x < at.x() + 3 * frame->width() / 4; ++x)
          ratios.push_back(contrastRatio(shot.pixelColor(x, at.y()), background));
        std::sort(ratios.begin(), ratios.end());
        // The median stands for the whole edge, so a few odd pixels along the line do not decide
        // the result.
        least.push_back(ratios[ratios.size() / 2]);
      }
      return least;
    };
    std::vector<double> outlines;
    std::vector<test::ContrastShortfall> shortfalls;
    // The results are kept outside the lambda, so the failure message and the loop after it report
    // the last attempt. The size check comes first because min_element on an empty list gives
    // nothing to dereference; it also fails a page that shows fewer than four sections.
    EXPECT_TRUE(eventually([&] {
      outlines = sectionOutlines();
      shortfalls = test::ContrastProbe(window.get()).shortfalls();
      return outlines.size() >= 4 && *std::min_element(outlines.begin(), outlines.end()) >= test::kOutlineContrast &&
             shortfalls.empty();
    }, 5s)) << "sections " << outlines.size() << ", least "
            << (outlines.empty() ? 0 : *std::min_element(outlines.begin(), outlines.end()));
    for (const auto& shortfall : shortfalls)
      ADD_FAILURE() << shortfall.where << " " << shortfall.what << " " << shortfall.ratio << " < " << shortfall.needed;
  }
  window.reset();
}

// The complete path from running application firmware: the page sends the device into its
// bootloader, writes the image, and asks to be closed, with no click from the test.
TEST_F(FirmwareUpgradePage, UpgradesTheDeviceAndClosesItself) {
  // 4100 is 4096 + 4, so unlike the other images this one does not end on a round block boundary.
  const QByteArray image = testImage(4100);
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-PAGE-1";
  auto& device = plug(config, image);
  // arg() writes the model code in decimal, as the catalogue holds it. The page shows the same
  // number in hex: 257 is the 0x0101 expected below.
  serveCatalogue(QString(R"([{"model":"Sim","model_code":%1,"file_path":"fw.bin"}])").arg(config.model_code));
  server_->route(kImage, {200, image});

  auto& page = open();
  // The close request is the last thing a successful run does, so the flash can be compared right
  // after it. The device's restart may take longer and gets its own wait.
  ASSERT_TRUE(eventually([&] { return closed_->count() == 1; }, 60s)) << log().toStdString();
  EXPECT_EQ(device.flash(), bytes(image));
  EXPECT_TRUE(device.wait_for_mode(hidsim::BootloaderModel::Mode::application, 10s));
  // The device reports new_version after the write. Tests that merely restart a device expect
  // config.version instead.
  EXPECT_EQ(device.version(), config.new_version);
  EXPECT_FALSE(page.isVisible());
  EXPECT_EQ(textsOf(page, "stepLabel").size(), 7);  // erasing is on
  EXPECT_EQ(child<QLabel>("deviceInfoValue1")->text(), FirmwareUpgradeModel::formatHex(config.vendor_id));
  EXPECT_EQ(child<QLabel>("deviceInfoValue4")->text(), "0x0101");
  EXPECT_FALSE(child<QPushButton>("retry")->isVisibleTo(&page));
}

// Erasing must wait until the image has arrived: a failed download then leaves the flash as it
// was, and Retry can begin again.
TEST_F(FirmwareUpgradePage, RetryAfterAFailedDownloadCompletes) {
  const QByteArray image = testImage(4096);
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-PAGE-2";
  config.start_in_bootloader = true;
  auto& device = plug(config, image);
  serveCatalogue(QString(R"([{"model_code":%1,"file_path":"fw.bin"}])").arg(config.model_code));

  auto& page = open();  // no image served yet: 404
  ASSERT_TRUE(ended());
  auto* retry = child<QPushButton>("retry");
  // The button exists from the start and is hidden until a run fails, so the pointer is valid
  // before the wait.
  ASSERT_TRUE(eventually([&] { return retry->isVisible(); }));
  EXPECT_TRUE(child<QToolButton>("back")->isEnabled());
  EXPECT_TRUE(log().contains("Failed to download firmware 404")) << log().toStdString();
  EXPECT_TRUE(device.frames_of(hidsim::BootloaderModel::kEraseFlash).empty());

  // The route is added before the click, since the new run asks for the image again.
  server_->route(kImage, {200, image});
  retry->click();
  ASSERT_TRUE(eventually([&] { return closed_->count() == 1; }, 60s)) << log().toStdString();
  EXPECT_EQ(device.flash(), bytes(image));
  EXPECT_FALSE(page.isVisible());
}

TEST_F(FirmwareUpgradePage, DeveloperPicksALocalFileAndUpgradesWithIt) {
  AppSettings::devMode = true;
  const QByteArray remote = testImage(4096);
  // The same length with another second argument gives different contents, so the flash comparison
  // at the end tells which of the two images was written.
  const QByteArray local = testImage(4096, 11);
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-PAGE-3";
  config.start_in_bootloader = true;
  auto& device = plug(config, local);
  // The device's entry comes second on purpose: if the list simply selected its first row, the
  // index check below would fail. Version 2113 is 0x0841 and shows as v1.1.1.
  serveCatalogue(QString(R"([{"model":"Other","model_code":1,"file_path":"other.bin"},)"
                         R"({"model":"Sim","model_code":%1,"version":2113,"file_path":"fw.bin"}])")
                     .arg(config.model_code));
  server_->route(kImage, {200, remote});

  auto& page = open();
  auto* options = child<QComboBox>("firmwareOptions");
  auto* upgrade = child<QPushButton>("upgrade");
  // In developer mode the page loads the list and stops there; the run starts with a press of
  // Upgrade.
  ASSERT_TRUE(eventually([&] { return options->count() == 2 && upgrade->isEnabled(); })) << log().toStdString();
  EXPECT_EQ(options->currentIndex(), 1);  // the entry of the device's model code
  EXPECT_EQ(options->currentText(), "Sim • v1.1.1 • 0x0101");
  EXPECT_TRUE(log().endsWith("Select firmware and press Upgrade to start."));
  EXPECT_FALSE(child<QLabel>("manualError")->isVisibleTo(&page));

  ASSERT_NO_FATAL_FAILURE(addLocalFile(local, "fw.bin"));
  ASSERT_EQ(options->count(), 3);
  EXPECT_EQ(options->currentIndex(), 2);
  EXPECT_EQ(options->currentText(), "[Local] fw.bin • 4096 bytes");
  EXPECT_TRUE(log().contains("Added local firmware: fw.bin (4096 bytes)"));

  upgrade->click();
  ASSERT_TRUE(eventually([&] { return closed_->count() == 1; }, 60s)) << log().toStdString();
  EXPECT_EQ(device.flash(), bytes(local));
  // The remote image is served, so a download by mistake would succeed unnoticed; the hit count is
  // what shows that none took place.
  EXPECT_EQ(server_->hits(kImage), 0);
  EXPECT_TRUE(log().contains("Using cached firmware info..."));
}

// An empty catalogue is readable, so its message differs from that of a failed load, and with
// nothing to choose the Upgrade button stays disabled.
TEST_F(FirmwareUpgradePage, DeveloperListOfAnEmptyCatalogue) {
  AppSettings::devMode = true;
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-PAGE-4";
  config.start_in_bootloader = true;
  plug(config, testImage(4096));
  serveCatalogue("[]");

  auto& page = open();
  auto* error = child<QLabel>("manualError");
  ASSERT_TRUE(eventually([&] { return error->isVisible(); })) << log().toStdString();
  EXPECT_EQ(error->text(), "No firmware data found");
  EXPECT_EQ(child<QComboBox>("firmwareOptions")->count(), 0);
  EXPECT_FALSE(child<QPushButton>("upgrade")->isEnabled());
  EXPECT_TRUE(log().endsWith("No firmware data found"));
  child<QPushButton>("upgrade")->click();  // disabled: nothing starts
  EXPECT_FALSE(state().running());
  // Goes over every push button by its text, so a Retry button under another object name would be
  // noticed too.
  for (QPushButton* button : page.findChildren<QPushButton*>())
    EXPECT_FALSE(button->isVisibleTo(&page) && button->text() == "Retry") << "Retry without a failed run";
}

// The developer list waits for its bootloader device for as long as it takes, a local image
// added on the way stays; once the device comes the list loads.
TEST_F(FirmwareUpgradePage, DeveloperListWaitsForItsDeviceAsLongAsItTakes) {
  AppSettings::devMode = true;
  auto& page = open(countingLooks());
  auto* error = child<QLabel>("manualError");
  // At one look per 50 ms poll, 40 looks are about two seconds of waiting, counted in the page's
  // own steps so that a slow machine does not cut them short.
  ASSERT_TRUE(eventually([&] { return *looks_ >= 40; }, 60s));
  EXPECT_TRUE(state().loading());
  EXPECT_FALSE(error->isVisibleTo(&page));
  EXPECT_FALSE(child<QPushButton>("retry")->isVisibleTo(&page));
  // Equality with the single tip text also shows that waiting does not add a line to the log at
  // each look.
  EXPECT_EQ(log(), "If the update hasnt started, please click Request Device and then select Bootloader connection. "
                   "If theres no Bootloader device, please exit this page and try again.");

  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-PAGE-WAIT";
  config.start_in_bootloader = true;
  plug(config, testImage(4096));
  serveCatalogue(QString(R"([{"model":"Sim","model_code":%1,"file_path":"fw.bin"}])").arg(config.model_code));
  auto* options = child<QComboBox>("firmwareOptions");
  ASSERT_TRUE(eventually([&] { return !state().loading() && options->count() == 1; })) << log().toStdString();
  EXPECT_EQ(state().vid(), int(config.vendor_id)) << "the device found is shown";
  EXPECT_FALSE(error->isVisibleTo(&page));
  EXPECT_FALSE(child<QPushButton>("retry")->isVisibleTo(&page)) << "no run failed";
  EXPECT_TRUE(child<QPushButton>("upgrade")->isEnabled());

  // The wheel turned over the list while scrolling the page chooses nothing.
  state().addLocalFirmware(testImage(4096, 3), "mine.bin");
  // Adding a local image selects it, so the list stands at its second row before the wheel is
  // turned.
  ASSERT_TRUE(eventually([&] { return options->currentIndex() == 1; }));
  page.setFocus();
  // One notch up, one down, one up. A list that obeyed the wheel would go from row 1 to 0, back to
  // 1 and end at 0, so the final check would catch it; an even number of turns could have
  // cancelled out.
  for (int delta : {120, -120, 120}) {
    const QPoint at = options->rect().center();
    QWheelEvent wheel(at, options->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(options, &wheel);
  }
  EXPECT_EQ(options->currentIndex(), 1);
  EXPECT_EQ(state().selection(), 1);
}

// A bootloader device while the catalogue server refuses every connection: the developer list says
// so, a local image can still be chosen and started; the run asks for the catalogue itself, stops
// there with a word before anything reaches the device, and Retry writes the image once the server
// answers again.
TEST_F(FirmwareUpgradePage, ALocalImageRunsWithoutTheListsCatalogue) {
  AppSettings::devMode = true;
  QString refusing;
  {
    // Port 0 lets the system pick a free port. The server is destroyed at the end of the scope,
    // which leaves an address on which nothing listens, so connections are refused at once instead
    // of timing out.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    refusing = QString("http://127.0.0.1:%1/").arg(closed.serverPort());
  }
  AppSettings::firmwareDevServer = refusing;
  const QByteArray local = testImage(4096, 5);
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-PAGE-OFFLINE";
  config.start_in_bootloader = true;
  auto& device = plug(config, local);

  auto& page = open();
  auto* error = child<QLabel>("manualError");
  ASSERT_TRUE(eventually([&] { return !state().loading() && error->isVisible(); })) << log().toStdString();
  EXPECT_EQ(error->text(), "Failed to load firmware config");
  ASSERT_NO_FATAL_FAILURE(addLocalFile(local, "mine.bin"));
  auto* upgrade = child<QPushButton>("upgrade");
  EXPECT_EQ(child<QComboBox>("firmwareOptions")->currentText(), "[Local] mine.bin • 4096 bytes");
  ASSERT_TRUE(upgrade->isEnabled());

  upgrade->click();
  // The run has to be under way when click() returns; otherwise ended() below would find no run
  // and pass before it began.
  EXPECT_TRUE(state().running()) << log().toStdString();
  ASSERT_TRUE(ended());
  // The text is matched exactly as the log spells it, so changing the message means changing it
  // here too.
  EXPECT_TRUE(log().contains("Failed to request firware info. ")) << log().toStdString();
  EXPECT_FALSE(log().contains("Firmware selection is not ready."));
  EXPECT_EQ(stepState(UpgradeStepType::fetchFirmwareInfo), UpgradeStepState::failure);
  EXPECT_TRUE(device.frames_of(hidsim::BootloaderModel::kEraseFlash).empty());
  EXPECT_TRUE(device.frames_of(config.write_data).empty()) << "nothing is written without the bootloader's settings";
  auto* retry = child<QPushButton>("retry");
  ASSERT_TRUE(eventually([&] { return retry->isVisible(); }));

  AppSettings::firmwareDevServer = server_->root();
  // An empty list is enough: the image is already at hand, and the run needs just the settings
  // that surround the list.
  serveCatalogue("[]");
  retry->click();
  ASSERT_TRUE(eventually([&] { return closed_->count() == 1; }, 60s)) << log().toStdString();
  EXPECT_EQ(device.flash(), bytes(local));
  // The earlier attempts went to the refusing address, so this server sees a single request, the
  // one made by Retry.
  EXPECT_EQ(server_->hits(kCatalogue), 1);
  EXPECT_EQ(server_->hits(kImage), 0);
  (void)page;
}

// A developer list whose catalogue could not be loaded (the server down, or answering an error
// page) is loaded again from the page once the server answers, local images added meanwhile kept;
// the device then takes the chosen image.
TEST_F(FirmwareUpgradePage, AFailedCatalogueLoadIsTriedAgainFromThePage) {
  AppSettings::devMode = true;
  struct Case {
    const char* what;
    bool down;  // refuses connections; else answers 503 with an error page
  };
  // Gives each case its own serial number, so a device cannot be taken for the one of the case
  // before.
  int serial = 0;
  for (const Case& c : {Case{"the server is down", true}, Case{"the server answers an error page", false}}) {
    SCOPED_TRACE(c.what);
    // A new server begins without routes or counted hits and has a new address, so the setting
    // must follow it. The cache is cleared as well, or a catalogue loaded in the previous case
    // could hide the failure this one needs.
    server_ = std::make_unique<HttpTestServer>();
    AppSettings::firmwareDevServer = server_->root();
    FirmwareConfigCache::clear();
    if (c.down) server_->stopListening();
    else server_->route(kCatalogue, {503, "<html>Service Unavailable</html>"});
    const QByteArray image = testImage(4096, 13);
    hidsim::BootloaderModel::Config config;
    config.serial_number = "QSIM-PAGE-RELOAD-" + std::to_string(serial++);
    config.start_in_bootloader = true;
    auto& device = plug(config, image);

    auto& page = open();
    auto* error = child<QLabel>("manualError");
    auto* reload = child<QPushButton>("reloadList");
    ASSERT_TRUE(eventually([&] { return !state().loading() && error->isVisible(); })) << log().toStdString();
    EXPECT_EQ(error->text(), "Failed to load firmware config");
    ASSERT_TRUE(reload != nullptr && reload->isVisible()) << "no way to load the catalogue again";
    EXPECT_EQ(reload->text(), "Reload");
    EXPECT_TRUE(reload->isEnabled());
    // Added while the list still shows its error, so the reload has something to preserve. It is
    // first in the list now and second once the catalogue's entry arrives.
    state().addLocalFirmware(testImage(4096, 3), "mine.bin");

    if (c.down) server_->listenAgain();
    serveCatalogue(QString(R"([{"model":"Sim","model_code":%1,"file_path":"fw.bin"}])").arg(config.model_code));
    server_->route(kImage, {200, image});
    QTest::mouseClick(reload, Qt::LeftButton, {}, reload->rect().center());
    auto* options = child<QComboBox>("firmwareOptions");
    ASSERT_TRUE(eventually([&] { return !state().loading() && options->count() == 2; })) << log().toStdString();
    // The served entry has no version, hence v--.
    EXPECT_EQ(options->itemText(0), "Sim • v-- • 0x0101");
    EXPECT_EQ(options->itemText(1), "[Local] mine.bin • 4096 bytes") << "the local image stays";
    EXPECT_EQ(options->currentIndex(), 0) << "the device's entry";
    EXPECT_FALSE(error->isVisibleTo(&page));
    EXPECT_FALSE(reload->isVisibleTo(&page));
    // Reloading concerns the list alone; the device gets no data until Upgrade is pressed.
    EXPECT_TRUE(device.frames_of(config.write_data).empty());

    auto* upgrade = child<QPushButton>("upgrade");
    ASSERT_TRUE(upgrade->isEnabled());
    QTest::mouseClick(upgrade, Qt::LeftButton, {}, upgrade->rect().center());
    ASSERT_TRUE(eventually([&] { return closed_->count() == 1; }, 60s)) << log().toStdString();
    EXPECT_EQ(device.flash(), bytes(image));
    unplug();
  }
}

// The developer list made from a device waiting in its bootloader offers to start the firmware the
// device holds, whatever the list holds, and says why when there is nothing to write; application
// firmware is not offered it.
TEST_F(FirmwareUpgradePage, ADeveloperListOffersABootloaderItsFirmware) {
  AppSettings::devMode = true;
  struct Case {
    const char* what;
    // No value and "[]" are different cases: without a value the server is stopped and the load
    // fails, while "[]" is a catalogue that loads and holds nothing.
    std::optional<QString> entries;  // the catalogue's list; none: it cannot be read
    bool bootloader;
    bool nothingToWrite;
  };
  // 257 is 0x0101, the model code the simulated bootloader has by default, so the third case has
  // an image to write and expects the restart offer without the message.
  const Case cases[] = {
      {"no catalogue", std::nullopt, true, true},
      {"an empty catalogue", "[]", true, true},
      {"the device's entry", R"([{"model":"Sim","model_code":257,"file_path":"fw.bin"}])", true, false},
      {"no catalogue, application firmware", std::nullopt, false, false},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_ = std::make_unique<HttpTestServer>();
    AppSettings::firmwareDevServer = server_->root();
    FirmwareConfigCache::clear();
    if (c.entries) serveCatalogue(*c.entries);
    else server_->stopListening();
    hidsim::BootloaderModel::Config config;
    config.serial_number = "QSIM-PAGE-DEVSTRAND-" + std::to_string(serial++);
    config.start_in_bootloader = c.bootloader;
    auto& device = plug(config, testImage(4096));

    auto& page = open();
    ASSERT_TRUE(eventually([&] { return !state().loading(); })) << log().toStdString();
    auto* stranded = child<QWidget>("stranded");
    auto* restart = child<QPushButton>("restartDevice");
    ASSERT_EQ(state().strandedInBootloader(), c.bootloader) << log().toStdString();
    // Compared with the expected value instead of checked for true, so the same wait serves the
    // application firmware case, where the offer must stay hidden.
    ASSERT_TRUE(eventually([&] { return stranded->isVisible() == c.bootloader; }));
    if (!c.bootloader) {
      EXPECT_EQ(device.mode(), hidsim::BootloaderModel::Mode::application);
      // Making the list must not send a running device into its bootloader.
      EXPECT_TRUE(device.frames_of(hidsim::BootloaderModel::kEnterBootloader).empty());
      unplug();
      continue;
    }
    EXPECT_EQ(child<QLabel>("strandedMessage")->isVisible(), c.nothingToWrite);
    EXPECT_EQ(restart->text(), "Restart device into its firmware");
    ASSERT_TRUE(restart->isEnabled());
    EXPECT_TRUE(device.frames_of(config.execute_app).empty()) << "started before the user asked";
    QTest::mouseClick(restart, Qt::LeftButton, {}, restart->rect().center());
    ASSERT_TRUE(eventually([&] { return closed_->count() == 1; })) << log().toStdString();
    EXPECT_TRUE(device.wait_for_mode(hidsim::BootloaderModel::Mode::application, 10s));
    // The version is the one the device started with, which together with the absence of write
    // frames shows a restart and not an upgrade.
    EXPECT_EQ(device.version(), config.version) << "the firmware it had";
    EXPECT_EQ(device.frames_of(config.execute_app).size(), 1u);
    EXPECT_TRUE(device.frames_of(config.write_data).empty());
    EXPECT_FALSE(page.isVisible());
    unplug();
  }
}

// A keyboard whose profile simulates its bootloader: sent there by the library's bootloader entry,
// it comes back as a bootloader device, takes a local image on the developer page and restarts
// into its firmware.
TEST_F(FirmwareUpgradePage, AProfileKeyboardComesBackAsItsBootloaderAndReturns) {
  AppSettings::devMode = true;
  QTemporaryDir dir;
  const QString profile = dir.filePath("keyboard.json");
  {
    QFile file(profile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The vendor id is filled in from the simulator's default. This device comes from a profile
    // and not from plug(), so device_ stays empty and the test has to remove the device itself.
    file.write(QString(R"({"devices": [{"vendor_id": %1, "product_id": 1, "serial_number": "QSIM-KB-BOOT",)"
                       R"( "product": "Sim Keyboard", "interfaces": [{"interface_number": 0, "descriptor": "protocol_21"}],)"
                       R"( "firmware": {"bootloader": true, "records": [{"cmd": "0x00", "hex": "02 01 42 08 00 00 00 00 00 00 04 02 01 02 03"}]}}]})")
                   .arg(hidsim::kDefaultVendorId)
                   .toUtf8());
  }
  // Taken before the profile is loaded, so that newSince() can tell the keyboard from devices that
  // were already there.
  const auto before = LibraryDevices::instance().ids();
  const std::vector<hidsim::DeviceId> sims = hidsim::load_profile(profile.toStdString());
  ASSERT_EQ(sims.size(), 1u);
  std::optional<u128> keyboard;
  // The condition stores the id it finds, so keyboard holds a value once the assertion has passed
  // and can be dereferenced below.
  ASSERT_TRUE(eventually([&] { return (keyboard = LibraryDevices::instance().newSince(before)).has_value(); }));
  // Being listed is not yet being ready; the keyboard must report its active mode before it is
  // told to enter the bootloader.
  ASSERT_TRUE(eventually([&] { return await(QuvoDevice(*keyboard).isActiveMode()); }));
  // 258 is 0x0102, the model code the bootloader is expected to report below.
  serveCatalogue(R"([{"model":"Sim","model_code":258,"file_path":"fw.bin"}])");

  auto& page = open();
  // Sent by the test itself through the library, so the page meets a device that changes into its
  // bootloader by a command that was not the page's own.
  EXPECT_TRUE(await(QuvoDevice(*keyboard).intoBootloader()));
  auto* options = child<QComboBox>("firmwareOptions");
  ASSERT_TRUE(eventually([&] { return !state().loading() && options->count() == 1; })) << log().toStdString();
  EXPECT_EQ(state().modelCode(), 0x0102) << "the bootloader tells the keyboard's model code";
  EXPECT_EQ(state().deviceName(), "Quvo Bootloader");
  state().addLocalFirmware(testImage(4096, 7), "local.bin");
  child<QPushButton>("upgrade")->click();
  ASSERT_TRUE(eventually([&] { return closed_->count() == 1; }, 60s)) << log().toStdString();
  // The restart takes the device off the bus for a while, so its return is awaited.
  EXPECT_TRUE(eventually([&] { return hidsim::is_plugged(sims.front()); })) << "the keyboard came back";
  (void)page;
  // The page is closed before the device is removed, so it does not meet the removal.
  page_.reset();
  hidsim::remove_device(sims.front());
}

// Outside developer mode a run waits for its bootloader device for as long as it takes, then
// upgrades it.
TEST_F(FirmwareUpgradePage, ARunWaitsForItsDeviceAsLongAsItTakes) {
  auto& page = open(countingLooks());
  ASSERT_TRUE(eventually([&] { return *looks_ >= 40; }, 60s));
  // Waiting is neither a failure nor busy work, so the page offers no Retry and can be left at any
  // time.
  EXPECT_FALSE(state().failed());
  EXPECT_FALSE(state().busy());
  EXPECT_FALSE(child<QPushButton>("retry")->isVisibleTo(&page));

  const QByteArray image = testImage(4096);
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-PAGE-LATE";
  config.start_in_bootloader = true;
  // Nothing is clicked after the device appears: the waiting run picks it up by itself and
  // continues.
  auto& device = plug(config, image);
  serveCatalogue(QString(R"([{"model":"Sim","model_code":%1,"file_path":"fw.bin"}])").arg(config.model_code));
  server_->route(kImage, {200, image});
  ASSERT_TRUE(eventually([&] { return closed_->count() == 1; }, 60s)) << log().toStdString();
  EXPECT_EQ(device.flash(), bytes(image));
}

// The image that the page which sent the device into its bootloader downloaded is written
// without a download of its own, when it is the device's; a device it does not fit is another
// one: nothing is written to it, nothing downloaded for it, and the run says so.
TEST_F(FirmwareUpgradePage, AnImageInHandIsWrittenOnlyToItsDevice) {
  // Two images of equal length and different contents, so the flash shows whether the image in
  // hand or the served one was written.
  const QByteArray inHand = testImage(4096, 3);
  const QByteArray served = testImage(4096, 5);
  struct Case {
    const char* what;
    int modelCode;  // of the image in hand
  };
  hidsim::BootloaderModel::Config config;
  const Case cases[] = {{"the device's image", config.model_code}, {"another model's image", 0x0999}};
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool fits = c.modelCode == config.model_code;
    config.serial_number = "QSIM-PAGE-HAND-" + std::to_string(serial++);
    config.start_in_bootloader = true;
    auto& device = plug(config, inHand);
    // Catalogue and image are both served although neither should be asked for; a request by
    // mistake would then show in the hit counts at the end.
    serveCatalogue(QString(R"([{"model":"Sim","model_code":%1,"version":2114,"file_path":"fw.bin"}])")
                       .arg(config.model_code));
    server_->route(kImage, {200, served});
    PreparedFirmware prepared;
    prepared.pid = kPid;
    prepared.modelCode = c.modelCode;
    prepared.base = AppSettings::firmwareServer + "firmware/update/";
    // The image brings its own settings, so no catalogue is needed. The data list is empty because
    // the chosen entry is carried separately.
    prepared.config = FirmwareConfig::parse(R"({"addr_len":4,"erase_flash":1,"data":[]})");
    prepared.entry.model = "Sim";
    // 2114 is 0x0842, which the log shows as v1.1.2.
    prepared.entry.version = 2114;
    prepared.image = inHand;
    // Has to be in place before open(), because the page takes it from there and leaves the place
    // empty, as checked below.
    pendingFirmware() = prepared;

    auto& page = open();
    if (fits) {
      ASSERT_TRUE(eventually([&] { return closed_->count() == 1; }, 60s)) << log().toStdString();
      EXPECT_EQ(device.flash(), bytes(inHand));
      EXPECT_TRUE(log().contains("Using the downloaded firmware: Sim v1.1.2 (4096 bytes)")) << log().toStdString();
    } else {
      ASSERT_TRUE(ended());
      EXPECT_TRUE(state().failed());
      EXPECT_TRUE(log().contains("The downloaded firmware is not for this device")) << log().toStdString();
      // The mismatch is found when the device's details are read, the first step, so nothing has
      // been sent to its flash by then.
      EXPECT_EQ(stepState(UpgradeStepType::getDeviceInfo), UpgradeStepState::failure);
      EXPECT_TRUE(device.frames_of(hidsim::BootloaderModel::kEraseFlash).empty());
      EXPECT_TRUE(device.frames_of(config.write_data).empty());
      EXPECT_TRUE(eventually([&] { return child<QPushButton>("retry")->isVisible(); }));
      EXPECT_FALSE(child<QWidget>("stranded")->isVisibleTo(&page)) << "not the device the page is for";
    }
    EXPECT_FALSE(pendingFirmware()) << "taken by the page";
    EXPECT_EQ(server_->hits(kImage), 0);
    EXPECT_EQ(server_->hits(kCatalogue), 0);
    unplug();
  }
}

// Application firmware goes into its bootloader only once its image is downloaded: a failed
// download leaves it running its firmware, and Retry then upgrades it with one more download.
TEST_F(FirmwareUpgradePage, ApplicationFirmwareEntersItsBootloaderOnlyWithItsImage) {
  const QByteArray image = testImage(4096);
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-PAGE-APP";
  auto& device = plug(config, image);
  serveCatalogue(QString(R"([{"model":"Sim","model_code":%1,"file_path":"fw.bin"}])").arg(config.model_code));

  auto& page = open();  // the image is missing
  ASSERT_TRUE(ended());
  EXPECT_TRUE(state().failed());
  EXPECT_TRUE(log().contains("Failed to download firmware 404")) << log().toStdString();
  EXPECT_TRUE(log().contains("The device keeps running its firmware"));
  // The download comes before the command to enter the bootloader. In the other order a failed
  // download would leave the device in its bootloader with nothing to write.
  EXPECT_TRUE(device.frames_of(hidsim::BootloaderModel::kEnterBootloader).empty());
  EXPECT_EQ(device.mode(), hidsim::BootloaderModel::Mode::application);
  EXPECT_FALSE(child<QWidget>("stranded")->isVisibleTo(&page)) << "the device is not in its bootloader";

  server_->route(kImage, {200, image});
  child<QPushButton>("retry")->click();
  ASSERT_TRUE(eventually([&] { return closed_->count() == 1; }, 60s)) << log().toStdString();
  EXPECT_EQ(device.flash(), bytes(image));
  EXPECT_FALSE(device.frames_of(hidsim::BootloaderModel::kEnterBootloader).empty());
  // The first request is the one answered with 404, the second belongs to Retry. A third would
  // mean that the image was fetched again after the device had changed into its bootloader.
  EXPECT_EQ(server_->hits(kImage), 2) << "the bootloader is written with the image downloaded before it";
}

// Application firmware that does not restart into its bootloader when told: the run stops waiting
// for the bootloader after a while and fails, and the user can leave the page or try again.
TEST_F(FirmwareUpgradePage, ADeviceThatStaysInItsFirmwareFailsTheRun) {
  // Set before open(), which passes the timings to the page. It limits the wait for a device that
  // was told to change mode; a wait for a device to appear in the first place has no such end.
  timing_.bootloaderEntryMs = 1500;
  const QByteArray image = testImage(4096);
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-PAGE-STAYS";
  config.guard = {0x00, 0x00};  // refuses the page's bootloader entry
  auto& device = plug(config, image);
  serveCatalogue(QString(R"([{"model":"Sim","model_code":%1,"file_path":"fw.bin"}])").arg(config.model_code));
  server_->route(kImage, {200, image});

  auto& page = open();
  ASSERT_TRUE(eventually([&] { return state().failed(); })) << log().toStdString();
  // Shows that the command was really sent, so the failure comes from the device's refusal and not
  // from a run that stopped earlier.
  EXPECT_FALSE(device.frames_of(hidsim::BootloaderModel::kEnterBootloader).empty()) << "it was told";
  ASSERT_TRUE(eventually([&] { return child<QPushButton>("retry")->isVisible(); }));
  EXPECT_TRUE(child<QToolButton>("back")->isEnabled());
  EXPECT_FALSE(state().running());
  EXPECT_TRUE(log().contains("The device did not restart into its bootloader")) << log().toStdString();
  EXPECT_EQ(device.mode(), hidsim::BootloaderModel::Mode::application);
  EXPECT_TRUE(device.frames_of(hidsim::BootloaderModel::kEraseFlash).empty());
  EXPECT_FALSE(child<QWidget>("stranded")->isVisibleTo(&page)) << "the device is not in its bootloader";
}

// A bootloader with nothing to write: the page says so and starts the firmware the device holds.
TEST_F(FirmwareUpgradePage, ABootloaderWithNothingToWriteIsRestartedIntoItsFirmware) {
  struct Case {
    const char* what;
    QString catalogue;  // the data list; empty: no catalogue
    bool image;
    UpgradeStepType failedStep;
  };
  // The cases fail at different points. Without a catalogue or a matching entry the run stops
  // while fetching the firmware info, even though the second case serves an image. With a matching
  // entry, 257 being 0x0101, it gets as far as the download.
  const Case cases[] = {
      {"no catalogue", {}, false, UpgradeStepType::fetchFirmwareInfo},
      {"no entry for the device", R"([{"model_code":1,"file_path":"fw.bin"}])", true, UpgradeStepType::fetchFirmwareInfo},
      {"no image", R"([{"model_code":257,"file_path":"fw.bin"}])", false, UpgradeStepType::downloadFirmware},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray image = testImage(4096);
    hidsim::BootloaderModel::Config config;
    config.serial_number = "QSIM-PAGE-STRAND-" + std::to_string(serial++);
    config.start_in_bootloader = true;
    auto& device = plug(config, image);
    // A new server for each case drops the routes of the one before. Outside developer mode the
    // page uses firmwareServer, so that setting is the one to follow the new address.
    server_ = std::make_unique<HttpTestServer>();
    AppSettings::firmwareServer = server_->root();
    if (!c.catalogue.isEmpty()) serveCatalogue(c.catalogue);
    if (c.image) server_->route(kImage, {200, image});

    auto& page = open();
    ASSERT_TRUE(ended());
    auto* stranded = child<QWidget>("stranded");
    auto* restart = child<QPushButton>("restartDevice");
    ASSERT_TRUE(eventually([&] { return stranded->isVisible(); })) << log().toStdString();
    EXPECT_EQ(child<QLabel>("strandedMessage")->text(), l10n::AppL10n(std::make_shared<l10n::AppLocalizationsEn>()).fw_stranded_message());
    EXPECT_EQ(restart->text(), "Restart device into its firmware");
    EXPECT_TRUE(restart->isEnabled());
    // Searches by type because the position of a step depends on whether erasing is shown.
    for (const auto& step : state().steps()) {
      if (step.type == c.failedStep) {
        EXPECT_EQ(step.state, UpgradeStepState::failure);
      }
    }
    EXPECT_TRUE(device.frames_of(hidsim::BootloaderModel::kEraseFlash).empty());

    // The failed run leaves the device in its bootloader; this click is what starts its firmware,
    // and the page then closes as it does after an upgrade.
    QTest::mouseClick(restart, Qt::LeftButton, {}, restart->rect().center());
    ASSERT_TRUE(eventually([&] { return closed_->count() == 1; })) << log().toStdString();
    EXPECT_TRUE(log().endsWith("The device left its bootloader"));
    EXPECT_FALSE(page.isVisible());
    EXPECT_TRUE(device.wait_for_mode(hidsim::BootloaderModel::Mode::application, 10s));
    EXPECT_EQ(device.version(), config.version) << "the firmware it had";
    // One start command is enough, and a repeated one would show here.
    EXPECT_EQ(device.frames_of(config.execute_app).size(), 1u);
    unplug();
  }
}

}  // namespace
