// The backup and restore page, constructed directly on a simulated device: tiles, the selection
// and mismatch dialogs, the file hooks and what the device received.
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "l10n/l10n_scope.h"
#include "support/sim_device.h"
#include "utilitys/files/quvo_bak.h"
#include "widgets/backup_restore/backup_restore_dialogs.h"
#include "widgets/backup_restore/backup_restore_page.h"

using namespace quvo::app;
using namespace quvo::app::test;

namespace {

using Bytes = std::vector<std::uint8_t>;
using TextItem = hidsim::FirmwareModel::TextItem;

// Builds the file through QuvoBakFile itself, so the restore tests read what the app's own writer
// produces. The product is a single byte, while the simulated devices take wider ids: a file for
// device 0x1234 carries 0x34.
Bytes file_of(std::uint8_t product, const std::vector<QuvoBakSegment>& segments) {
  QuvoBakFile file;
  file.productId = product;
  file.segments = segments;
  return file.bytes();
}

// Fixture for one page on one simulated device. A test sets up the device's records, calls open(),
// then drives the page by click(), dialog(), tick() and press(), and waits with waitLine() or
// gone(). The hooks read and write the fixture's members, so page is null and no helper may be
// used before open().
class BackupRestorePage : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureLibrary();
    root = std::make_unique<QWidget>();
    // The scope belongs to root and is in place before open() builds the page under it. The locale
    // is pinned to English because the tests compare shown texts such as "Key Binding".
    auto* scope = new l10n::L10nScope(root.get());
    scope->setPreferredLocales({"en"});
    ASSERT_TRUE(dir.isValid());
  }
  // Root owns the page, so the pointer is cleared before root deletes it. The hooks capture this,
  // so the page has to go while the fixture's members still exist.
  void TearDown() override {
    page = nullptr;
    root.reset();
  }

  // The page on the device, with every outside hook recorded or answered by the test.
  void open(const SimDevice& dev) {
    BackupRestoreHooks hooks;
    hooks.console = [this](const QString& line) { console.push_back(line.toStdString()); };
    // The path is read when the hook runs, not when it is installed, so a test can change savePath
    // between two backups on the same page. The recorded name also shows whether the page got as
    // far as asking for a path.
    hooks.chooseSavePath = [this](const QString& suggested) {
      suggestedNames.push_back(suggested.toStdString());
      return savePath;
    };
    hooks.chooseOpenPath = [this] { return openPath; };
    hooks.configChanged = [this] { ++marks; };
    // Copied by value for the hook: dev is a local of the test body and is gone by TearDown, while
    // the page and its hooks live until then.
    const hidsim::DeviceId sim = dev.sim;
    hooks.devicePresent = [sim] { return hidsim::is_plugged(sim); };
    page = new BackupRestore(dev.device(), std::move(hooks), root.get());
    root->resize(800, 600);  // the dialogs open centred in the window, clear of its corner
    root->show();
  }

  QString path(const char* name) const { return dir.filePath(name); }
  // The bytes are flushed when f is destroyed on return, so the file is complete before the page
  // is told to open it.
  QString write(const char* name, const Bytes& bytes) const {
    QFile f(path(name));
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return f.fileName();
  }

  void click(const char* tile) { page->findChild<QPushButton*>(tile)->click(); }

  // Searches again on every pass because the dialog may be created only while events are
  // processed, and waits for it to be visible before a test clicks in it. After ten seconds it
  // returns what the last search found, null if there is no such dialog, hence the ASSERT_NE after
  // the calls.
  template <class D>
  D* dialog() {
    D* found = nullptr;
    process_events_until(
        [&] {
          found = page->findChild<D*>();
          return found != nullptr && found->isVisible();
        },
        10s);
    return found;
  }

  // The dialog closed and was deleted.
  template <class D>
  bool gone() {
    // A dialog that is merely hidden or still awaiting deletion counts as present, so a later
    // dialog() cannot pick up the old one.
    return process_events_until([&] { return page->findChild<D*>() == nullptr; }, 10s);
  }

  // Pairs the id in each box's "api" property with its label, in the order of the child objects,
  // which is the order the expectations compare.
  static std::vector<std::pair<int, std::string>> rows(SectionSelectionDialog* d) {
    std::vector<std::pair<int, std::string>> out;
    for (auto* box : d->findChildren<QCheckBox*>()) out.emplace_back(box->property("api").toInt(), box->text().toStdString());
    return out;
  }
  static std::vector<int> ticked(SectionSelectionDialog* d) {
    std::vector<int> out;
    for (auto* box : d->findChildren<QCheckBox*>())
      if (box->isChecked()) out.push_back(box->property("api").toInt());
    return out;
  }
  // Clicks instead of setting the state, so the dialog's own handlers run. It toggles: a second
  // call for the same id unticks it, and an id without a row does nothing.
  static void tick(SectionSelectionDialog* d, int api) {
    for (auto* box : d->findChildren<QCheckBox*>())
      if (box->property("api").toInt() == api) box->click();
  }
  static void press(QWidget* d, const char* button) { d->findChild<QPushButton*>(button)->click(); }

  // The next console line telling how an action ended.
  bool waitLine() {
    // Counts from the last wait, not from now, so a line written during the click itself is not
    // missed. With one line handled and two in console, the wait is already satisfied.
    const std::size_t before = handledLines;
    const bool arrived = process_events_until([&] { return console.size() > before; }, 30s);
    // Takes every line that has arrived, so after several at once console.back() is the last and
    // the next wait needs a new one.
    handledLines = console.size();
    return arrived;
  }

  std::unique_ptr<QWidget> root;
  BackupRestore* page = nullptr;
  QTemporaryDir dir;
  std::vector<std::string> console, suggestedNames;
  std::size_t handledLines = 0;
  // Unset stands for a chooser the user cancelled.
  std::optional<QString> savePath, openPath;
  int marks = 0;
};

}  // namespace

TEST_F(BackupRestorePage, BackupOffersTheAnnouncedSectionsAndSavesTheChosenOnes) {
  SimDevice dev("PAGE-BACKUP", 0x1234);
  // Five ids are announced, but 0x01 and 0x04 get no row, which leaves the three expected below.
  dev.fw->set_record(0x00, 0, device_info_bytes({0x01, 0x10, 0x17, 0x04, 0x03}));
  dev.fw->set_record(0x03, 0, Bytes(38, 1));
  dev.fw->set_list(0x10, {{1, 2}});
  dev.fw->set_text_list(0x17, {TextItem{2, {'o', 'k'}}});
  open(dev);
  EXPECT_EQ(page->objectName(), "BackupRestore");

  savePath = path("out.quvobak");
  click("backupTile");
  auto* d = dialog<SectionSelectionDialog>();
  ASSERT_NE(d, nullptr);
  // Only ids with a section, in the order of the API list, under their names.
  EXPECT_EQ(rows(d), (std::vector<std::pair<int, std::string>>{{0x10, "Key Binding"}, {0x17, "Texts"}, {0x03, "Device Options"}}));
  press(d, "selectAll");
  EXPECT_EQ(ticked(d), (std::vector<int>{0x10, 0x17, 0x03}));
  press(d, "selectAll");
  EXPECT_TRUE(ticked(d).empty()) << "Select All clears a selection that holds anything";
  // Ticked against the list order, so the key order checked in the file cannot come from the order
  // of clicks.
  tick(d, 0x17);
  tick(d, 0x10);
  press(d, "confirm");
  ASSERT_TRUE(waitLine());
  EXPECT_EQ(console.back(), "File saved: " + savePath->toStdString());
  EXPECT_EQ(suggestedNames, std::vector<std::string>{"quvobk.quvobak"});

  QFile saved(*savePath);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray bytes = saved.readAll();
  EXPECT_EQ(bytes.left(27), "Quvo Device Backup File 1.0");
  // The byte after the 64-byte header is the low byte of product id 0x1234.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[64]), 0x34);
  const auto bak = QuvoBak::fromBytes(bytes);
  ASSERT_TRUE(bak.has_value());
  std::vector<int> keys;
  for (const auto& s : bak->segments) keys.push_back(s.key());
  EXPECT_EQ(keys, (std::vector<int>{0x10, 0x16})) << "keys first, then the texts under key 0x16";

  // A write that fails: the notice, no file.
  savePath = path("missing-folder/out.quvobak");
  click("backupTile");
  d = dialog<SectionSelectionDialog>();
  ASSERT_NE(d, nullptr);
  press(d, "confirm");
  ASSERT_TRUE(waitLine());
  EXPECT_TRUE(console.back().starts_with("Backup failed: ")) << console.back();
  EXPECT_FALSE(QFile::exists(*savePath));
}

TEST_F(BackupRestorePage, BackupWhoseDeviceLeavesWhileReadOffersNoFile) {
  SimDevice dev("PAGE-BACKUP-LEAVES");
  dev.fw->set_record(0x00, 0, device_info_bytes({0x10}));
  dev.fw->set_list(0x10, {{1}, {2}, {3}, {4}});
  open(dev);
  savePath = path("never.quvobak");
  click("backupTile");
  auto* d = dialog<SectionSelectionDialog>();
  ASSERT_NE(d, nullptr);
  press(d, "selectAll");
  // Armed only once the dialog is up, so the departure falls in the reading that follows confirm.
  // The limit of 3 is below the list's four entries.
  dev.fw->unplug_after_requests(3);
  press(d, "confirm");
  ASSERT_TRUE(waitLine());
  EXPECT_EQ(console.back(), "Backup failed: the device left");
  // savePath held a usable path, so an empty list means the chooser was never reached.
  EXPECT_TRUE(suggestedNames.empty()) << "no file offered";
}

TEST_F(BackupRestorePage, RestoreOffersTheFilesSectionsAndWritesOnlyTheTickedOnes) {
  SimDevice dev("PAGE-RESTORE", 0x1234);
  dev.fw->set_text_list(0x17, {TextItem{3, {}}, TextItem{3, {}}});
  dev.fw->set_text_list(0x16, {TextItem{3, {}}});
  dev.fw->set_list(0x10, {{0}});
  open(dev);
  // File keys and section ids are crossed for the texts: key 0x16 is section 0x17, Texts, and key
  // 0x17 is section 0x16, Passwords. The segments 0x16, 0x17, 0x10, 0x16 therefore give three rows
  // in order of first appearance, and the two Texts segments are not adjacent.
  openPath = write("in.quvobak", file_of(0x34, {QuvoBakSegment(0x16, 0, Bytes{2, 'a'}), QuvoBakSegment(0x17, 0, Bytes{4, 'p', 0}),
                                                 QuvoBakSegment(0x10, 0, Bytes{5}), QuvoBakSegment(0x16, 1, Bytes{3, 'b', 0})}));
  click("restoreTile");
  auto* d = dialog<SectionSelectionDialog>();
  ASSERT_NE(d, nullptr) << "the product byte 0x34 matches product id 0x1234: no mismatch dialog";
  EXPECT_EQ(page->findChild<MismatchDialog*>(), nullptr);
  EXPECT_EQ(rows(d), (std::vector<std::pair<int, std::string>>{{0x17, "Texts"}, {0x16, "Passwords"}, {0x10, "Key Binding"}}));
  tick(d, 0x17);
  press(d, "confirm");
  ASSERT_TRUE(waitLine());
  EXPECT_EQ(console.back(), "Restore done: 2 records of 1 section written");
  EXPECT_EQ(marks, 1);
  std::vector<std::pair<int, int>> sent;
  for (const auto& r : dev.fw->requests()) sent.emplace_back(r.cmd, r.index);
  EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{0x17, 0}, {0x17, 1}})) << "only the texts, stored under key 0x16";

  // Nothing ticked: the unsaved mark, nothing sent.
  dev.fw->clear_requests();
  click("restoreTile");
  d = dialog<SectionSelectionDialog>();
  ASSERT_NE(d, nullptr);
  press(d, "confirm");
  ASSERT_TRUE(waitLine());
  EXPECT_EQ(console.back(), "Restore done: nothing written");
  EXPECT_EQ(marks, 2);
  // The count was cleared before the click, so this also covers reading the file and showing the
  // dialog.
  EXPECT_EQ(dev.fw->request_count(), 0u);

  // A click outside the dialog ends the action.
  click("restoreTile");
  d = dialog<SectionSelectionDialog>();
  ASSERT_NE(d, nullptr);
  // A row is ticked so that a click outside wrongly taken as confirm would show up as a request
  // and a third mark.
  tick(d, 0x10);
  // Sent to the window, not to a widget, so Qt routes it as it would a user's click. The point
  // lies outside the dialog only because open() sized the window to 800 by 600.
  QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, QPoint(2, 2));
  ASSERT_TRUE(gone<SectionSelectionDialog>());
  EXPECT_EQ(marks, 2);
  EXPECT_EQ(dev.fw->request_count(), 0u);
}

TEST_F(BackupRestorePage, RestoreAsksBeforeWritingAFileOfAnotherProduct) {
  SimDevice dev("PAGE-MISMATCH", 0x1234);
  dev.fw->set_list(0x10, {{0}});
  open(dev);
  // 0x35 differs from 0x34, the low byte of the device's product id, which is enough to bring up
  // the warning.
  openPath = write("other.quvobak", file_of(0x35, {QuvoBakSegment(0x10, 0, Bytes{5})}));

  click("restoreTile");
  auto* warning = dialog<MismatchDialog>();
  ASSERT_NE(warning, nullptr);
  press(warning, "cancel");
  ASSERT_TRUE(gone<MismatchDialog>());
  EXPECT_EQ(page->findChild<SectionSelectionDialog*>(), nullptr) << "Cancel ends the action";

  click("restoreTile");
  warning = dialog<MismatchDialog>();
  ASSERT_NE(warning, nullptr);
  press(warning, "confirm");
  auto* d = dialog<SectionSelectionDialog>();
  ASSERT_NE(d, nullptr);
  press(d, "selectAll");
  press(d, "confirm");
  ASSERT_TRUE(waitLine());
  EXPECT_EQ(console.back(), "Restore done: 1 record of 1 section written");
}

TEST_F(BackupRestorePage, FilesThatCannotBeRestoredAreNamedOnTheConsole) {
  SimDevice dev("PAGE-BAD-FILES");
  open(dev);
  // 80 bytes without a zero: longer than the header, so the refusal is about the missing end of
  // its text and not about a short file.
  openPath = write("junk.quvobak", Bytes(80, 'j'));
  click("restoreTile");
  ASSERT_TRUE(waitLine());
  EXPECT_EQ(console.back(), "Not a backup file: the header text has no end within the first 64 bytes");

  openPath = path("absent.quvobak");
  click("restoreTile");
  ASSERT_TRUE(waitLine());
  EXPECT_TRUE(console.back().starts_with("Cannot read " + openPath->toStdString() + ": ")) << console.back();

  // The empty segment parses and is offered like any other; the refusal comes only after confirm,
  // before anything is sent or marked. Product byte 1 has to match SimDevice's default product, or
  // the mismatch dialog would come first.
  openPath = write("empty-text.quvobak", file_of(1, {QuvoBakSegment(0x16, 2, Bytes{})}));
  click("restoreTile");
  auto* d = dialog<SectionSelectionDialog>();
  ASSERT_NE(d, nullptr);
  press(d, "selectAll");
  press(d, "confirm");
  ASSERT_TRUE(waitLine());
  EXPECT_EQ(console.back(), "Restore refused: section Texts, index 2 is empty");
  EXPECT_EQ(marks, 0);
  EXPECT_EQ(dev.fw->request_count(), 0u);

  openPath = std::nullopt;  // cancelled
  // Compared straight after the click, since waitLine() would sit out its 30 seconds when no line
  // is due.
  const std::size_t before = console.size();
  click("restoreTile");
  EXPECT_EQ(console.size(), before);
}
