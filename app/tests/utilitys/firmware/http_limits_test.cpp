// Every request of the HTTP client ends in time: a server that accepts and never answers, a port
// that nothing listens on, and a reply whose body stops after its headers all fail with a message
// instead of waiting for good; the catalogue lookup and the updater then go on without an answer.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/firmware_fixture.h"
#include "utilitys/firmware/firmware_http.h"
#include "utilitys/firmware/firmware_upgrade_service.h"
#include "utilitys/firmware/holding_http_server.h"
#include "utilitys/version/app_updater.h"

using namespace quvo::app;
using namespace quvo::app::firmware;
using namespace quvo::app::testing;

namespace {

class HttpLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_application();
    saved_ = httpLimits();
    // Long enough for a loaded machine to answer from 127.0.0.1, short enough to wait for.
    httpLimits() = {3000, 3000};
    FirmwareConfigCache::clear();
  }
  void TearDown() override {
    httpLimits() = saved_;
    FirmwareConfigCache::clear();
  }

  firmware::HttpLimits saved_;
};

// The failure text of a finished request, empty for an answer.
template <class T>
QString failure(const Future<T>& done) {
  try {
    done.result();
    return {};
  } catch (const HttpError& e) {
    return QString::fromUtf8(e.what());
  }
}

TEST_F(HttpLimits, EveryRequestEndsWithAnAnswerOrAMessage) {
  HoldingHttpServer silent;
  HttpTestServer server;
  server.route("/whole", {200, "catalogue", HttpTestServer::Mode::whole});
  server.route("/stalls", {200, QByteArray(4096, 'x'), HttpTestServer::Mode::stall});
  struct Case {
    const char* what;
    QString address;
    std::optional<int> status;  // none: fails
    QString message;            // a part of the failure text
  };
  const Case cases[] = {
      {"accepts and never answers", silent.root() + "16/config.json", std::nullopt, "no answer from 127.0.0.1 within 3 s"},
      {"nothing listens", closedPortRoot() + "16/config.json", std::nullopt, ""},
      {"headers, then nothing", server.root() + "stalls", std::nullopt, "the transfer from 127.0.0.1 stopped for 3 s"},
      {"an answer", server.root() + "whole", 200, ""},
      {"a 404 page is an answer", server.root() + "missing", 404, ""},
  };
  // All at once: the limits run side by side.
  std::vector<std::pair<Future<HttpReply>, Future<HttpReply>>> started;
  std::vector<std::unique_ptr<HttpDownload>> downloads;
  for (const Case& c : cases) {
    downloads.push_back(std::make_unique<HttpDownload>());
    started.emplace_back(httpGet(c.address), downloads.back()->start(c.address, {}));
  }
  for (std::size_t i = 0; i < started.size(); ++i) {
    const Case& c = cases[i];
    for (const auto& [kind, done] : {std::pair{"GET", started[i].first}, std::pair{"download", started[i].second}}) {
      ASSERT_TRUE(eventually([&] { return done.isFinished(); }, 30s)) << c.what << ", " << kind << ": never ended";
      const QString text = failure(done);
      if (c.status) {
        EXPECT_TRUE(text.isEmpty()) << c.what << ", " << kind << ": " << text.toStdString();
        if (text.isEmpty()) {
          EXPECT_EQ(done.result().status, *c.status) << c.what << ", " << kind;
        }
      } else {
        EXPECT_FALSE(text.isEmpty()) << c.what << ", " << kind << ": a broken reply taken for an answer";
        EXPECT_TRUE(text.contains(c.message)) << c.what << ", " << kind << ": " << text.toStdString();
      }
    }
  }
  EXPECT_EQ(started[3].first.result().body, "catalogue");
  EXPECT_GE(silent.requests(), 2) << "the silent server received both requests";
}

// A lookup that got no answer is not kept: the next one asks again and finds the catalogue once
// the server answers. The updater's check ends too, with nothing to offer.
TEST_F(HttpLimits, LookupsAndTheUpdaterGoOnWithoutAnAnswer) {
  HoldingHttpServer silent;
  const QString base = silent.root() + "firmware/update/";
  const auto first = FirmwareUpgradeService::hasFirmwareOnSite(16, 0x0123, base);
  ASSERT_TRUE(eventually([&] { return first.isFinished(); }, 30s)) << "the lookup waited for good";
  EXPECT_EQ(first.result(), std::nullopt);
  EXPECT_TRUE(FirmwareConfigCache::configJson().isEmpty()) << "no answer is nothing to keep";

  QTemporaryDir folder;
  AppUpdater updater(silent.root(), folder.path());
  updater.fetch();
  ASSERT_TRUE(eventually([&] { return updater.fetched(); }, 30s)) << "the update check waited for good";
  EXPECT_FALSE(updater.updateNeeded());
  EXPECT_FALSE(updater.showLink());

  silent.answer(R"({"data":[{"model":"K75","model_code":291,"version":2177}]})");
  const auto second = FirmwareUpgradeService::hasFirmwareOnSite(16, 0x0123, base);
  ASSERT_TRUE(eventually([&] { return second.isFinished(); }, 30s));
  EXPECT_EQ(second.result(), (FirmwareUpgradeService::SiteFirmware{"K75", 2177}));
}

}  // namespace
