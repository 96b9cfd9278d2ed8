// Settings against a store file of the test's own, with the real library taking the filter.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app_settings.h"
#include "themes.h"
#include "bridge/core_lib.h"

using namespace quvo::app;
using namespace std::chrono_literals;

namespace {

void ensure_initialised() {
  if (QCoreApplication::instance() == nullptr) {
    // QApplication keeps references to argc and argv, so both must live as long as the application
    // object, which is never deleted here.
    static int argc = 1;
    static char name[] = "app_settings_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // kept: library threads may still post
  }
  // The bridge is one per process and refuses a second init(), so later tests return here.
  if (CoreLib::instance().isInitialized()) return;
  const Future<Unit> started = CoreLib::instance().init();
  ASSERT_TRUE(started.waitFor(20s));
  // A start that failed throws here, which fails the test with the library's own error text.
  started.result();
}

// AppSettings keeps its values in static members that outlive a test. Each test therefore starts
// with a reset of the memory and with an empty store file in a temporary folder of its own.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_initialised();
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath("settings.ini");
    useFreshMemory();
    AppSettings::setStore(std::make_unique<QSettings>(path_, QSettings::IniFormat));
  }
  // Runs before dir_ is destroyed, so the store is let go while its folder still exists.
  void TearDown() override { AppSettings::setStore(nullptr); }

  // The in-memory values of a fresh start.
  static void useFreshMemory() {
    AppSettings::vidPids = AppSettings::defaultVidPids();
    AppSettings::firmwareVerChannel = 0;
    AppSettings::colorSeed = AppSettings::kDefaultColorSeed;
    AppSettings::devMode = false;
    AppSettings::enableL10nDev = false;
    AppSettings::darkMode = 0;
    AppSettings::useSpeedNotification = true;
  }
  // What another process reading the file sees.
  QVariant onDisk(const char* key) const { return QSettings(path_, QSettings::IniFormat).value(key); }
  // Writes through the store that AppSettings itself uses, bypassing its fields: the new value
  // reaches them only with the next init(). The sync() puts it into the file at once.
  void store(const char* key, const QVariant& value) {
    AppSettings::asyncPrefs().setValue(key, value);
    AppSettings::asyncPrefs().sync();
  }
  // init() reports missing entries on stdout, so the captured text tells which keys it found
  // absent.
  std::string initCapturingConsole() {
    testing::internal::CaptureStdout();
    AppSettings::init();
    return testing::internal::GetCapturedStdout();
  }

  QTemporaryDir dir_;
  QString path_;
};

using Filter = std::vector<VidPidFilter>;

}  // namespace

TEST_F(Settings, AFreshStoreGetsEveryDefaultAndLaterLoadsKeepWhatIsStored) {
  const std::string console = initCapturingConsole();
  EXPECT_NE(console.find("devMode is null\n"), std::string::npos) << console;
  EXPECT_NE(console.find("l10nDev is null\n"), std::string::npos) << console;
  // The default is one vendor with an empty product list. The filter made from it has a single
  // pair without a product, as the check of requestVidPids() below shows.
  EXPECT_EQ(onDisk("vidPids").toString(), R"({"32905":[]})");
  EXPECT_EQ(onDisk("firmwareVerChannel").toLongLong(), 0);
  // In hexadecimal this is 0xFF2196F3, an opaque colour in ARGB order. It exceeds a signed 32-bit
  // integer, hence the comparison as long long.
  EXPECT_EQ(onDisk("colorSeed").toLongLong(), 4280391411LL);
  EXPECT_EQ(onDisk("devMode").toString(), "false");
  EXPECT_EQ(onDisk("enableL10nDev").toString(), "false");
  EXPECT_EQ(onDisk("darkMode").toLongLong(), 0);
  EXPECT_EQ(onDisk("useSpeedNotification").toString(), "true");
  EXPECT_EQ(AppSettings::requestVidPids(), (Filter{{32905, std::nullopt}}));

  store("vidPids", R"({"4660":[1],"1155":[22352,0]})");
  store("firmwareVerChannel", 2);
  store("colorSeed", 4278190335LL);
  store("devMode", true);
  store("enableL10nDev", true);
  store("darkMode", 2);
  store("useSpeedNotification", false);
  // Without this reset the values of the first load would still be in memory, and the checks could
  // not tell a loaded value from a leftover one.
  useFreshMemory();
  const std::string second = initCapturingConsole();
  EXPECT_EQ(second.find("is null"), std::string::npos) << second;
  // A product of 0 becomes an absent product. The vendors come in the order of the stored text,
  // 4660 before 1155, where a map sorted by number would turn them round.
  EXPECT_EQ(AppSettings::requestVidPids(), (Filter{{4660, 1}, {1155, 22352}, {1155, std::nullopt}})) << "map order is kept";
  EXPECT_EQ(AppSettings::firmwareVerChannel, 2);
  EXPECT_EQ(AppSettings::colorSeed, 4278190335LL);
  EXPECT_TRUE(AppSettings::devMode);
  EXPECT_TRUE(AppSettings::enableL10nDev);
  EXPECT_EQ(AppSettings::darkMode, 2);
  EXPECT_FALSE(AppSettings::useSpeedNotification);
  EXPECT_EQ(onDisk("vidPids").toString(), R"({"4660":[1],"1155":[22352,0]})") << "a stored value is not rewritten";
}

// An empty product list and a product of 0 both give a pair without a product, but they stay
// different in the map: encoding has to return the stored text exactly, with its order, its [] and
// its 0.
TEST_F(Settings, TheFilterHasOnePairPerProductAndAbsentForAllProducts) {
  struct Case {
    const char* stored;
    Filter filter;
  };
  const std::vector<Case> cases = {
      {R"({"1155":[22352,0]})", {{1155, 22352}, {1155, std::nullopt}}},
      {R"({"32905":[],"4660":[1,0]})", {{32905, std::nullopt}, {4660, 1}, {4660, std::nullopt}}},
      {R"({"4660":[7,8],"32905":[]})", {{4660, 7}, {4660, 8}, {32905, std::nullopt}}},
  };
  for (const Case& c : cases) {
    store("vidPids", c.stored);
    AppSettings::init();
    EXPECT_EQ(AppSettings::requestVidPids(), c.filter) << c.stored;
    EXPECT_EQ(AppSettings::encodeVidPids(AppSettings::vidPids), QString(c.stored));
  }
}

// The cases cover text that is no JSON, an array in place of the object, vendor keys that are no
// number or lie outside 0 to 65535, products that are fractional, negative or 65536, and a product
// value that is no list. One bad entry is enough to drop the whole map.
TEST_F(Settings, AStoredListThatIsNoVendorProductMapIsReplacedByTheDefault) {
  const std::vector<const char*> broken = {
      "not json", "[1,2]", R"({"abc":[]})", R"({"70000":[]})", R"({"-1":[]})",
      R"({"1155":[1.5]})", R"({"1155":[-1]})", R"({"1155":[65536]})", R"({"1155":"22352"})"};
  for (const char* text : broken) {
    store("vidPids", text);
    // A value that is neither the stored one nor the default, so a load that merely left the
    // memory alone would fail the check.
    AppSettings::vidPids = {{1, {2}}};
    AppSettings::init();
    EXPECT_EQ(AppSettings::requestVidPids(), (Filter{{32905, std::nullopt}})) << text;
    EXPECT_EQ(onDisk("vidPids").toString(), R"({"32905":[]})") << text;
  }
}

// There are two ways to change a setting: the setters store the value themselves, while a field
// assigned directly reaches the store through its save function.
TEST_F(Settings, SettersWriteAtOnceAndClearAllRestoresEveryDefault) {
  AppSettings::init();
  AppSettings::setDarkMode(2);
  AppSettings::setUseSpeedNotification(false);
  EXPECT_EQ(onDisk("darkMode").toLongLong(), 2);
  EXPECT_EQ(onDisk("useSpeedNotification").toString(), "false");

  AppSettings::devMode = true;
  AppSettings::saveDevMode();
  AppSettings::vidPids = {{1155, {22352}}};
  AppSettings::saveVidPids();
  AppSettings::colorSeed = 0xFF00FF00;
  AppSettings::saveColorSeed();
  // A key that AppSettings does not know. Its absence after clearAll() shows that the store is
  // emptied as a whole, not just reset key by key.
  store("unrelated", 1);

  AppSettings::clearAll();
  EXPECT_FALSE(AppSettings::devMode);
  EXPECT_EQ(AppSettings::darkMode, 0);
  EXPECT_TRUE(AppSettings::useSpeedNotification);
  EXPECT_EQ(AppSettings::colorSeed, AppSettings::kDefaultColorSeed);
  EXPECT_EQ(AppSettings::requestVidPids(), (Filter{{32905, std::nullopt}}));
  // The defaults are written back after the clearing, so the keys are present again and not merely
  // missing.
  EXPECT_EQ(onDisk("vidPids").toString(), R"({"32905":[]})");
  EXPECT_EQ(onDisk("devMode").toString(), "false");
  EXPECT_FALSE(onDisk("unrelated").isValid());
  // The theme has to agree with the restored seed as well, not only the stored number.
  EXPECT_EQ(Themes::primaryColor(), Themes::colorFromArgb(AppSettings::kDefaultColorSeed));
}
