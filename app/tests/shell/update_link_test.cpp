// The welcome page's update link and the updater's dialog as the user meets them: the dialog is a
// framed surface with its texts in the chosen language, and after "Not now" the link stays gone,
// also when a language change builds the page (and its updater) anew.
#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>

#include "shell/app_window_fixture.h"
#include "support/local_http_server.h"
#include "themes_apply.h"
#include "widgets/welcome/version_text.h"

namespace quvo::app::test {

namespace {

// Answers every request with the archive document of a newer, optional release; counts the
// requests for it.
class ArchiveServer : public quvo::app::testing::LocalHttpServer {
 public:
  explicit ArchiveServer(QByteArray version = "99.0.0") : version_(std::move(version)) {}
  QStringList asked;

 protected:
  void onRequest(QTcpSocket* socket, const QString& path) override {
    asked << path;
    const QByteArray sum = QCryptographicHash::hash("program", QCryptographicHash::Sha256).toHex();
    const QByteArray body = "{\"version\":\"" + version_ + "\",\"build\":1,\"mandatory\":false,\"size\":1048576,"
                            "\"files\":[{\"path\":\"quvo_driver\",\"sha256\":\"" + sum + "\"}]}";
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

 private:
  QByteArray version_;
};

class UpdateLink : public ShellPages {
 protected:
  void SetUp() override {
    server_ = std::make_unique<ArchiveServer>();
    qputenv("QUVO_UPDATE_BASE_URL", server_->root().toUtf8());
    ShellPages::SetUp();
  }
  void TearDown() override {
    ShellPages::TearDown();
    qunsetenv("QUVO_UPDATE_BASE_URL");
  }

  // The update link of the welcome page shown now, once its updater has read the document.
  VersionText* versionText() {
    VersionText* view = nullptr;
    process_events_until([&] {
      view = shown<VersionText>(navigator()->top(), "VersionText");
      return view != nullptr && view->updater()->fetched();
    }, 10s);
    return view;
  }

  std::unique_ptr<ArchiveServer> server_;
};

TEST_F(UpdateLink, NotNowKeepsTheLinkGoneAcrossLanguageChanges) {
  ASSERT_NO_FATAL_FAILURE(chooseLanguage(QString::fromUtf8("Русский")));
  ASSERT_TRUE(process_events_until([&] { return QLocale().language() == QLocale::Russian; }, 10s));
  VersionText* view = versionText();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->updateLink()->isVisible()) << "a newer release is published";

  struct Seen {
    QString download, notNow;
    double outline = 0;
  } seen;
  const Answering reading = answerNext([&seen](QWidget* shown) {
    auto* dialog = qobject_cast<UpdateDialog*>(shown);
    if (dialog == nullptr) return false;
    seen.download = dialog->downloadButton()->text();
    seen.notNow = dialog->skipButton()->text();
    // Its outline stands out from the page under it.
    const QImage shot = dialog->grab().toImage();
    const QColor page = QApplication::palette().color(QPalette::Window);
    seen.outline = contrastRatio(QColor(shot.pixel(0, shot.height() / 2)), page);
    QTest::mouseClick(dialog->skipButton(), Qt::LeftButton);
    return true;
  });
  click(view->updateLink());
  EXPECT_EQ(seen.download, QString::fromUtf8("Скачать"));
  EXPECT_EQ(seen.notNow, QString::fromUtf8("Не сейчас"));
  EXPECT_GE(seen.outline, 1.5) << "a framed dialog, not loose text over the card";
  EXPECT_FALSE(view->updateLink()->isVisible()) << "put off";

  for (const char* label : {"English", "Español"}) {
    ASSERT_NO_FATAL_FAILURE(chooseLanguage(QString::fromUtf8(label)));
    // The page is built anew with an updater of its own, which reads the document again.
    ASSERT_TRUE(process_events_until([&] { return shown<VersionText>(navigator()->top(), "VersionText") != view; }, 10s));
    view = versionText();
    ASSERT_NE(view, nullptr) << label;
    EXPECT_FALSE(view->updateLink()->isVisible()) << label << ": the release put off stays put off";
  }
}

// Without an address of its own, the program asks the public web host (the firmware's) for the
// archive document, and the welcome page offers a newer release.
class PublicHostUpdate : public ShellPages {};

TEST_F(PublicHostUpdate, TheUpdaterAsksThePublicWebHost) {
  qunsetenv("QUVO_UPDATE_BASE_URL");
  ArchiveServer publicHost("98.0.0");
  AppSettings::firmwareServer = publicHost.root();
  // The start page made anew (a language change) makes its updater anew.
  ASSERT_NO_FATAL_FAILURE(chooseLanguage("English"));
  VersionText* view = nullptr;
  ASSERT_TRUE(process_events_until([&] {
    view = shown<VersionText>(navigator()->top(), "VersionText");
    return view != nullptr && view->updater()->fetched() && view->updateLink()->isVisible();
  }, 10s)) << "asked: " << publicHost.asked.join(", ").toStdString();
  EXPECT_TRUE(publicHost.asked.contains("/app-archive.json")) << publicHost.asked.join(", ").toStdString();
  AppSettings::firmwareServer = "http://127.0.0.1:1/";
}

}  // namespace

}  // namespace quvo::app::test
