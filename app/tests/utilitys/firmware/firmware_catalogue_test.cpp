// Firmware catalogue records, versions, the channel rule and the cached lookups against a local
// HTTP server.
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "app_settings.h"
#include "shell/root_window.h"
#include "tests/support/firmware_fixture.h"
#include "utilitys/firmware/firmware_http.h"
#include "utilitys/firmware/firmware_upgrade_service.h"

using namespace quvo::app;
using namespace quvo::app::firmware;
using namespace quvo::app::testing;

namespace {

// The expected texts fix the bit layout of a version: five bits major, five bits minor, six bits
// patch. 0x1083 is 00010 00010 000011 in binary, so it reads 2.2.3, and 0xFFFF fills the three
// fields to 31.31.63.
TEST(FirmwareCatalogue, VersionText) {
  const std::pair<int, const char*> cases[] = {
      {0x0841, "1.1.1"}, {0x1083, "2.2.3"}, {0, "0.0.0"}, {0xFFFF, "31.31.63"}, {0x0843, "1.1.3"}};
  for (const auto& [version, text] : cases) EXPECT_EQ(toStrVersion(version), text) << version;
}

TEST(FirmwareCatalogue, ParsingTable) {
  struct Case {
    const char* name;
    const char* json;
    bool readable;
    // Left empty in the unreadable cases. Calling an empty std::function throws, so the loop must
    // move on before it reaches the check.
    std::function<void(const FirmwareConfig&)> check;
  };
  const Case cases[] = {
      {"no cmd takes every default", R"({"addr_len":4,"erase_flash":1})", true,
       [](const FirmwareConfig& c) {
         // The defaults live in commands() and not in the parsed record: cmd itself stays empty,
         // so a caller can still tell a missing table from a written one.
         EXPECT_FALSE(c.cmd);
         EXPECT_EQ(c.commands().checkFw(), 0x01);
         EXPECT_EQ(c.commands().writeData(), 0x02);
         EXPECT_EQ(c.commands().executeApp(), 0x03);
         EXPECT_EQ(c.commands().verify(), 0x05);
       }},
      {"cmd without VERIFY", R"({"cmd":{"CHECK_FW":17,"WRITE_DATA":18,"EXECUTE_APP":19}})", true,
       [](const FirmwareConfig& c) {
         EXPECT_EQ(c.commands().checkFw(), 17);
         // Defaults apply code by code. The given 17 is kept while the missing VERIFY alone falls
         // back to 0x05.
         EXPECT_EQ(c.commands().verify(), 0x05);
       }},
      {"null is absent", R"({"addr_len":null,"data":null,"cmd":null})", true,
       [](const FirmwareConfig& c) {
         EXPECT_FALSE(c.addr_len);
         EXPECT_FALSE(c.data);
       }},
      {"whole numbers with a fraction or exponent are no integers, in every record",
       R"({"addr_len":3.0})", false, {}},
      {"exponent", R"({"erase_flash":1e0})", false, {}},
      {"negative with a fraction", R"({"vid":-1.0})", false, {}},
      {"cmd code with a fraction", R"({"cmd":{"VERIFY":5.0}})", false, {}},
      {"data entry with a fraction", R"({"data":[{"model_code":2.0}]})", false, {}},
      {"fractions under unknown keys and inside texts are left alone",
       R"({"ratio":2.5e3,"note":"1.0 \" 2e3","addr_len":4,"data":[{"model":"v1.0","extra":[4.0]}]})", true,
       [](const FirmwareConfig& c) {
         // The whole-number rule must look at known integer keys only. The escaped quote in the
         // note keeps 2e3 inside the text, and the 4.0 sits under an unknown key of a data entry,
         // so neither may make the catalogue unreadable.
         EXPECT_EQ(c.addr_len, 4);
         ASSERT_TRUE(c.data);
         EXPECT_EQ(c.data->front().model, "v1.0");
       }},
      {"integers of any size", R"({"boot_info_addr":2147483648,"vid":-1,"pid2":4294967296})", true,
       [](const FirmwareConfig& c) {
         // 2147483648 is one more than a 32-bit int holds, and 4294967296 would become 0 if cut to
         // 32 bits, so these fields have to stay 64 bits wide.
         EXPECT_EQ(c.boot_info_addr, std::int64_t{2147483648});
         EXPECT_EQ(c.vid, -1);
         EXPECT_EQ(c.pid2, std::int64_t{4294967296});
         // Read with toInteger because QJsonValue::toInt falls back to its default for a value
         // outside the int range.
         EXPECT_EQ(c.toJson()["boot_info_addr"].toInteger(), std::int64_t{2147483648});
       }},
      {"unknown keys and a digest that is no text are ignored",
       R"({"channel":"x","data":[{"model":"A","model_code":5,"sha256":12,"extra":[1]},{"sha256":"ab"}]})", true,
       [](const FirmwareConfig& c) {
         // An ASSERT inside a lambda returns from the lambda only. That is enough here, as it
         // protects the dereferences below it.
         ASSERT_TRUE(c.data);
         ASSERT_EQ(c.data->size(), 2u);
         EXPECT_EQ(c.data->front().model_code, 5);
         // A digest of the wrong type counts as absent, whereas a model of the wrong type rejects
         // the whole catalogue, as a later case shows.
         EXPECT_FALSE(c.data->front().sha256);
         EXPECT_EQ(c.data->back().sha256, "ab");
       }},
      {"addr_len as text", R"({"addr_len":"4"})", false, {}},
      {"fractional integer", R"({"addr_len":1.5})", false, {}},
      {"data elements not objects", R"({"data":[{"model":"A"},3]})", false, {}},
      {"data not a list", R"({"data":{"model":"A"}})", false, {}},
      {"cmd not an object", R"({"cmd":[1]})", false, {}},
      {"model as a number", R"({"data":[{"model":7}]})", false, {}},
      {"not an object", R"([1,2])", false, {}},
      {"not JSON", "<html>404</html>", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.readable) {
      EXPECT_THROW(FirmwareConfig::parse(c.json), CatalogueFormatError);
      continue;
    }
    c.check(FirmwareConfig::parse(c.json));
  }
}

TEST(FirmwareCatalogue, WritesItsKeysBack) {
  const auto config = FirmwareConfig::parse(
      R"({"vid":1,"addr_len":4,"hid_checksum":0,"data":[{"model":"K","model_code":5,"sha256":"00ff"}],"cmd":{"VERIFY":9}})");
  const QJsonObject json = config.toJson();
  // QJsonObject returns its keys sorted, hence the alphabetical list. Known keys that were not
  // given are written as null, while hid_checksum was given and is still not written back. The
  // digest of a data entry is left out in the same way.
  EXPECT_EQ(json.keys(), QStringList({"addr_len", "boot_info_addr", "cmd", "data", "erase_flash", "pid", "pid2", "vid"}));
  EXPECT_TRUE(json["pid"].isNull());
  EXPECT_EQ(json["cmd"].toObject()["VERIFY"].toInt(), 9);
  EXPECT_TRUE(json["cmd"].toObject()["CHECK_FW"].isNull());
  EXPECT_EQ(json["data"].toArray()[0].toObject().keys(), QStringList({"file_path", "model", "model_code", "version"}));
  // The written form holds nulls for the absent keys, so reading it back also relies on null being
  // treated as absent.
  EXPECT_EQ(FirmwareConfig::fromJson(json).data->front().model, "K");
}

TEST(FirmwareCatalogue, FindDataTakesTheFirstMatch) {
  const auto config = FirmwareConfig::parse(
      R"({"data":[{"model":"A","model_code":1},{"model":"B","model_code":2},{"model":"C","model_code":2}]})");
  // B and C share code 2, so the order of the catalogue decides.
  EXPECT_EQ(config.findData(2)->model, "B");
  EXPECT_FALSE(config.findData(3));
  // A default record has no data list at all, which must give an empty result just like a code
  // that is not listed.
  EXPECT_FALSE(FirmwareConfig{}.findData(1));
}

TEST(FirmwareCatalogue, UpgradeLimitsOfTheCatalogue) {
  const auto with = [](const char* json) { return FirmwareConfig::parse(json); };
  // erase_flash has to be present, but its value may be 0. addr_len has to be present and above 0.
  EXPECT_TRUE(with(R"({"addr_len":4,"erase_flash":0})").usableForUpgrade());
  EXPECT_FALSE(with(R"({"addr_len":4})").usableForUpgrade());
  EXPECT_FALSE(with(R"({"erase_flash":1})").usableForUpgrade());
  EXPECT_FALSE(with(R"({"addr_len":0,"erase_flash":1})").usableForUpgrade());
  // A write frame has 3 leading bytes, the address, the flag byte, 32 data bytes and the checksum:
  // 3 + 27 + 1 + 32 + 1 = 64. One more address byte passes the limit.
  EXPECT_TRUE(with(R"({"addr_len":27,"erase_flash":1,"encrypt_flag":1})").usableForUpgrade());   // 64 bytes
  EXPECT_FALSE(with(R"({"addr_len":28,"erase_flash":1,"encrypt_flag":1})").usableForUpgrade());  // 65 bytes
  // Two address bytes reach 0 to 65535. An image of 65536 bytes ends exactly at 65535, and one
  // byte more would need address 65536.
  EXPECT_TRUE(with(R"({"addr_len":2})").addressesFit(65536));
  EXPECT_FALSE(with(R"({"addr_len":2})").addressesFit(65537));
}

TEST(FirmwareCatalogue, ChannelRule) {
  struct Case {
    bool devMode;
    int channel;
    std::optional<int> version;
    bool nightly;
  };
  // On channel 0 the version decides: 1.1.1 goes to nightly, while 1.1.2 and an unknown version go
  // to stable. Channels 1 and 2 force stable and nightly only with devMode on; without it, channel
  // 2 leaves 1.1.2 on stable.
  const Case cases[] = {{false, 0, 0x0841, true}, {false, 0, 0x0842, false}, {false, 0, std::nullopt, false},
                        {false, 2, 0x0842, false}, {true, 0, 0x0841, true},   {true, 1, 0x0841, false},
                        {true, 2, 0x0842, true}};
  for (const Case& c : cases) {
    AppSettings::devMode = c.devMode;
    AppSettings::firmwareVerChannel = c.channel;
    EXPECT_EQ(channelBase(c.version), c.nightly ? QuvoDriverApp::firmwareNightly() : QuvoDriverApp::firmwareStable())
        << c.devMode << " " << c.channel << " " << c.version.value_or(-1);
  }
  // The settings are static and outlive the test, so they are put back for the tests that run
  // after it.
  AppSettings::devMode = false;
  AppSettings::firmwareVerChannel = 0;
}

TEST(FirmwareCatalogue, AllowedAddresses) {
  // Plain http passes for the loopback address only, which is what lets the tests use a local
  // server. Another scheme is refused even there.
  EXPECT_TRUE(allowedFirmwareUrl(QUrl("https://www.quvo.example/firmware/update/1/config.json")));
  EXPECT_TRUE(allowedFirmwareUrl(QUrl("http://127.0.0.1:8080/x")));
  EXPECT_FALSE(allowedFirmwareUrl(QUrl("http://www.quvo.example/x")));
  EXPECT_FALSE(allowedFirmwareUrl(QUrl("ftp://127.0.0.1/x")));
}

class FirmwareLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_application();
    server_ = std::make_unique<HttpTestServer>();
    // The cache is shared by the whole process. Without clearing it, an answer from an earlier
    // test could be served here and the hit counts would be wrong.
    FirmwareConfigCache::clear();
    AppSettings::devMode = false;
    // The stable and nightly bases follow this setting, so a test must ask for them after SetUp
    // has run.
    AppSettings::firmwareServer = server().root();
  }
  void TearDown() override {
    FirmwareConfigCache::clear();
    AppSettings::firmwareServer = AppSettings::kDefaultFirmwareServer;
  }
  std::unique_ptr<HttpTestServer> server_;  // made once the application exists
  HttpTestServer& server() { return *server_; }
};

TEST_F(FirmwareLookup, NotFoundIsCachedUntilCleared) {
  const QString base = QuvoDriverApp::firmwareStable();
  // The body of the 404 answer is cached as it came. It is no JSON, so both calls give no config,
  // but the second is answered from the cache and the server sees one request.
  EXPECT_FALSE(await(FirmwareUpgradeService::getFirmwareConfig(7, base)));
  EXPECT_FALSE(await(FirmwareUpgradeService::getFirmwareConfig(7, base)));
  EXPECT_EQ(server().hits("/firmware/update/7/config.json"), 1);
  EXPECT_EQ(FirmwareConfigCache::configJson().value({base, 7}), "<html>Not Found</html>");

  server().route("/firmware/update/7/config.json", {200, R"({"data":[]})"});
  // A new route alone would change nothing, since the cached page still answers for this base and
  // id. The count of 2 below is one request before the clearing and one after it.
  FirmwareConfigCache::clear();
  EXPECT_TRUE(await(FirmwareUpgradeService::getFirmwareConfig(7, base)));
  EXPECT_EQ(server().hits("/firmware/update/7/config.json"), 2);
}

TEST_F(FirmwareLookup, TwoChannelsAreTwoEntries) {
  server().route("/firmware/update/3/config.json", {200, R"({"data":[{"model":"S","model_code":9,"version":2}]})"});
  server().route("/firmware/beta/3/config.json", {200, R"({"data":[{"model_code":9}]})"});
  const auto stable = await(FirmwareUpgradeService::hasFirmwareOnSite(3, 9, QuvoDriverApp::firmwareStable()));
  const auto nightly = await(FirmwareUpgradeService::hasFirmwareOnSite(3, 9, QuvoDriverApp::firmwareNightly()));
  EXPECT_EQ(stable, std::make_optional(std::pair<QString, int>("S", 2)));
  // The beta entry has neither model nor version. The lookup still reports it, with the
  // placeholder text and version 0.
  EXPECT_EQ(nightly, std::make_optional(std::pair<QString, int>("Unknow", 0)));
  EXPECT_EQ(FirmwareConfigCache::configJson().size(), 2);
  // A model code that is not listed gives nothing, and the cached stable catalogue is enough to
  // tell: the hit count stays at 1.
  EXPECT_FALSE(await(FirmwareUpgradeService::hasFirmwareOnSite(3, 10, QuvoDriverApp::firmwareStable())));
  EXPECT_EQ(server().hits("/firmware/update/3/config.json"), 1);
}

TEST_F(FirmwareLookup, TransportFailureIsNotCached) {
  const QString base = "http://127.0.0.1:1/firmware/update/";  // nothing listens there
  // No answer came, so nothing is stored and a later lookup can try again. A 404 differs, because
  // its body is an answer and is cached.
  EXPECT_FALSE(await(FirmwareUpgradeService::getFirmwareConfig(1, base)));
  EXPECT_TRUE(FirmwareConfigCache::configJson().isEmpty());
  // Plain http to a host other than loopback, an address the rule above refuses, must not leave an
  // entry either.
  EXPECT_FALSE(await(FirmwareUpgradeService::getFirmwareConfig(1, "http://www.quvo.example/firmware/update/")));
  EXPECT_TRUE(FirmwareConfigCache::configJson().isEmpty());
}

}  // namespace
