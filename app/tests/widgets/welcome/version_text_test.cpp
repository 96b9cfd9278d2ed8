// The version display and the updater against an HTTP server on 127.0.0.1: the archive document's
// form, the link by version, mandatory and skipped updates, and downloads checked before any file
// is replaced.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "l10n/l10n_scope.h"
#include "support/firmware_fixture.h"
#include "support/sim_device.h"
#include "utilitys/version/version.h"
#include "widgets/welcome/version_text.h"

using namespace quvo::app;
using namespace std::chrono_literals;
using quvo::app::testing::HttpTestServer;

namespace {

// Gives the digest as 64 lowercase hex digits, the form the archive document carries for each
// file. Tests hash the very bytes a route serves when the check should pass, and other bytes when
// it should fail.
QByteArray sha(const QByteArray& body) { return QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex(); }

// Builds the JSON by joining strings without escaping, so a version or path must hold no quote or
// backslash. An empty `files` still yields well-formed JSON with `"files":[]`, which lets a test
// refuse it for its content. The build number is fixed at 1, and the version comparisons below
// rely on that.
QByteArray archive(const QString& version, bool mandatory, const QList<std::pair<QString, QByteArray>>& files) {
  QByteArray list;
  for (const auto& [path, sum] : files) {
    // Every entry adds text, so an empty list marks the first entry: two files give one comma, one
    // file none.
    if (!list.isEmpty()) list += ",";
    list += "{\"path\":\"" + path.toUtf8() + "\",\"sha256\":\"" + sum + "\"}";
  }
  return "{\"version\":\"" + version.toUtf8() + "\",\"build\":1,\"mandatory\":" + (mandatory ? "true" : "false") +
         ",\"size\":2097152,\"files\":[" + list + "]}";
}

// The accepted document comes first: most refused ones are built by the same helper with one thing
// changed, so a refusal points to that change. In "bin/../../x" the first ".." only undoes "bin"
// and the second leaves the install directory, so looking at the start of a path is not enough.
TEST(AppArchiveDocument, FormAndSafePaths) {
  const QByteArray sum = sha("x");
  EXPECT_TRUE(parseAppArchive(archive("1.2.3", false, {{"bin/quvo_driver", sum}})).has_value());
  const struct {
    const char* what;
    QByteArray body;
  } refused[] = {
      {"not JSON", "{version"},
      {"no files", archive("1.2.3", false, {})},
      {"climbs out", archive("1.2.3", false, {{"../quvo_driver", sum}})},
      {"climbs out inside", archive("1.2.3", false, {{"bin/../../x", sum}})},
      {"absolute", archive("1.2.3", false, {{"/usr/bin/quvo_driver", sum}})},
      {"drive", archive("1.2.3", false, {{"C:quvo", sum}})},
      {"short checksum", archive("1.2.3", false, {{"bin/x", "abcd"}})},
      {"no version", "{\"files\":[]}"},
  };
  for (const auto& c : refused) EXPECT_FALSE(parseAppArchive(c.body).has_value()) << c.what;
  const AppArchive newer = *parseAppArchive(archive("99.0.0", false, {{"a", sum}}));
  // The version decides before the build: 99.0.0 beats 1.0.0 although its build 1 is below 428.
  // With equal versions the build decides, so 1 against 1 is not newer and 1 against 0 is.
  EXPECT_TRUE(isNewerVersion(newer, "1.0.0", 428));
  EXPECT_FALSE(isNewerVersion(newer, "99.0.0", 1));
  EXPECT_TRUE(isNewerVersion(newer, "99.0.0", 0));
}

class VersionDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureLibrary();
    server = std::make_unique<HttpTestServer>();
    root = std::make_unique<QWidget>();
    new l10n::L10nScope(root.get());
    // A fatal failure in SetUp keeps the test body from running, so no test installs into a
    // directory that could not be made.
    ASSERT_TRUE(install.isValid());
  }
  // `base` is the address updates are fetched from, and downloads land in `install`. Nothing here
  // starts the fetch: the view does so itself, so routes must be set before this call. A test may
  // call it several times; each view has its own updater but shares the window and the directory.
  VersionText* show(const QString& base) {
    auto* view = new VersionText(root.get(), base, install.path());
    root->show();
    return view;
  }
  // Members are destroyed in reverse order, so the window goes before the server its views talk
  // to.
  std::unique_ptr<HttpTestServer> server;
  std::unique_ptr<QWidget> root;
  QTemporaryDir install;
};

TEST_F(VersionDisplay, WithoutAnAddressNothingIsFetched) {
  VersionText* view = show("");
  QTest::qWait(100);
  // A failed attempt also counts as fetched, as the unreachable server below shows, so false means
  // that no attempt has finished.
  EXPECT_FALSE(view->updater()->fetched());
  EXPECT_TRUE(view->updateLink()->isHidden());
  ASSERT_TRUE(Version::full().has_value());
  // The added dot makes the project version end at a whole component: "1.2" would otherwise also
  // match "1.20.5".
  EXPECT_TRUE(Version::full()->version.startsWith(Version::projectVersion() + "."));
  // Each line: the name at the left and the version at the right of one row, the build time
  // below them behind four blanks, in the column of 220.
  EXPECT_EQ(view->size(), QSize(220, 100));
  const struct {
    VersionLine* line;
    QString name, version, time;
  } lines[] = {{view->libraryLine(), version::getLibName(), version::getLibVersion(), version::getLibBuildTime()},
               {view->applicationLine(), "quvo_driver", Version::full()->version, Version::full()->buildTime}};
  for (const auto& l : lines) {
    EXPECT_EQ(l.line->name()->text(), l.name);
    EXPECT_EQ(l.line->version()->text(), l.version);
    EXPECT_EQ(l.line->time()->text(), "    " + l.time);
    // The labels' positions are relative to their own parents; mapping all three into the view
    // makes them comparable with each other and with its edges.
    const QRect name(l.line->name()->mapTo(view, QPoint(0, 0)), l.line->name()->size());
    const QRect version(l.line->version()->mapTo(view, QPoint(0, 0)), l.line->version()->size());
    const QRect time(l.line->time()->mapTo(view, QPoint(0, 0)), l.line->time()->size());
    EXPECT_EQ(name.left(), 0) << l.name.toStdString();
    EXPECT_EQ(version.top(), name.top()) << "one row";
    EXPECT_TRUE(l.line->version()->alignment().testFlag(Qt::AlignRight));
    // QRect::right() is left + width - 1, so in a view 220 wide the last column is 219.
    EXPECT_EQ(version.right(), view->width() - 1) << "the version ends at the column's right edge";
    EXPECT_GE(time.top(), name.bottom()) << "the build time lies below";
  }
}

TEST_F(VersionDisplay, UnreachableOrOlderShowsNoLink) {
  VersionText* unreachable = show("http://127.0.0.1:1/");
  server->route("/app-archive.json", {200, archive("0.0.1", false, {{"a", sha("a")}})});
  VersionText* older = show(server->root());
  // Waiting for both fetches matters: a link is also hidden before any answer arrives, so an
  // earlier check would prove nothing.
  ASSERT_TRUE(process_events_until([&] { return unreachable->updater()->fetched() && older->updater()->fetched(); }, 10s));
  EXPECT_TRUE(unreachable->updateLink()->isHidden());
  EXPECT_FALSE(unreachable->libraryLine()->name()->text().isEmpty());
  EXPECT_TRUE(older->updateLink()->isHidden());
  // Plain HTTP to another computer could hand over any program: no request at all.
  VersionText* plain = show("http://updates.quvo.example/");
  QCoreApplication::processEvents();
  EXPECT_FALSE(plain->updater()->fetched());
  EXPECT_TRUE(plain->updateLink()->isHidden());
}

TEST_F(VersionDisplay, AMandatoryUpdateCannotBeDismissedAndInstallsCheckedFiles) {
  const QByteArray body = "new program";
  // The path serves twice: it is requested below the server's root and written below the install
  // directory. That directory starts empty, so "bin" has to be made during the install.
  server->route("/app-archive.json", {200, archive("99.0.0", true, {{"bin/quvo_driver", sha(body)}})});
  server->route("/bin/quvo_driver", {200, body});
  VersionText* view = show(server->root());
  ASSERT_TRUE(process_events_until([&] { return view->updater()->fetched(); }, 10s));
  EXPECT_FALSE(view->updateLink()->isHidden());
  UpdateDialog dialog(view->updater(), view);
  EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::Popup)) << "a click outside does not close it";
  EXPECT_TRUE(dialog.skipButton()->isHidden());
  dialog.downloadButton()->click();
  // Waits for any outcome, not just success, so a failed install ends the wait at once and the
  // next check shows which outcome it was.
  ASSERT_TRUE(process_events_until([&] { return view->updater()->outcome() != AppUpdater::Outcome::none; }, 10s));
  EXPECT_EQ(view->updater()->outcome(), AppUpdater::Outcome::installed);
  QFile installed(install.filePath("bin/quvo_driver"));
  ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
  EXPECT_EQ(installed.readAll(), body);
  EXPECT_FALSE(dialog.restartButton()->isHidden());
}

TEST_F(VersionDisplay, AWrongChecksumInstallsNothing) {
  // The old content makes a replacement visible: had the matching first file been installed before
  // the second was checked, it would read "one".
  QFile kept(install.filePath("first"));
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.write("old");
  // Closing flushes "old" to disk before the download starts and lets the same object be reopened
  // for reading below.
  kept.close();
  server->route("/app-archive.json",
                {200, archive("99.0.0", false, {{"first", sha("one")}, {"second", sha("two")}})});
  server->route("/first", {200, "one"});
  server->route("/second", {200, "tampered"});
  VersionText* view = show(server->root());
  ASSERT_TRUE(process_events_until([&] { return view->updater()->fetched(); }, 10s));
  UpdateDialog dialog(view->updater(), view);
  EXPECT_FALSE(dialog.skipButton()->isHidden());
  view->updater()->download();
  ASSERT_TRUE(process_events_until([&] { return view->updater()->outcome() != AppUpdater::Outcome::none; }, 10s));
  EXPECT_EQ(view->updater()->outcome(), AppUpdater::Outcome::checkFailed);
  EXPECT_EQ(dialog.statusLine()->text(), "The download did not match its checksum; nothing was installed.");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "old") << "the good first file was not installed either";
  EXPECT_FALSE(QFile::exists(install.filePath("second")));

  // click() runs its handlers before it returns, so the skip can be checked without waiting.
  // Skipping still works after a failed download.
  dialog.skipButton()->click();
  EXPECT_TRUE(view->updater()->skipped());
  EXPECT_TRUE(view->updateLink()->isHidden()) << "skipped";
}

}  // namespace
