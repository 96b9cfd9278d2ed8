/*
 * Checks the application's texts from the key declaration up to the widgets: the language tables,
 * messages with named values, the three text modes, the choice of a language, device API names and
 * a custom translation file that reloads when it changes. Tests take a table directly through
 * accessor() or look one up from a widget through an L10nScope. The text mode, the custom map and
 * the file watch are shared by the whole process, so the fixture resets them around each test. The
 * file tests also need the core library that app() starts: they wait for its log to report the
 * watch, change the file, then wait in the event loop for the reload.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/modules.h"
#include "l10n/apis_l10n.h"
#include "l10n/app_l10n.h"
#include "l10n/custom_translations.h"
#include "l10n/application_scope.h"
#include "l10n/l10n_scope.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app::l10n {
namespace {

// Filled by the log callback set in app() and searched by TranslationFileTest::watching(). Lines
// stay from test to test; the file tests use a fresh temporary directory each, so an old line does
// not name a path of the current test.
std::vector<QString>& libraryLog() {
  static std::vector<QString> lines;
  return lines;
}

QApplication& app() {
  // QApplication keeps references to argc and argv for as long as it exists, so they are static
  // like the application itself.
  static int argc = 1;
  static char name[] = "l10n_test";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);  // kept: library threads may still post
  // The translation file is watched by the library (QUVO_CORE_LIB_DIR); its log tells when a
  // watch has begun.
  if (!CoreLib::instance().isInitialized()) {
    // SetUp and TearDown both come through app() for each test; once the library is initialized,
    // later calls skip the start and do not set the log callback again.
    const Future<Unit> started = CoreLib::instance().init();
    EXPECT_TRUE(started.waitFor(std::chrono::seconds(20)));
    started.result();
    log::letCoreLogToHost(utility::createSafeCallbackStr([](const QString& line) {
      libraryLog().push_back(line);
      return true;
    }));
  }
  return *application;
}

// The length is passed along because a string_view need not end in a null character.
QString key(TextKey k) { return QString::fromLatin1(keyName(k).data(), static_cast<qsizetype>(keyName(k).size())); }

// Gives the texts of one language without a widget or a scope, for tests that are not about the
// lookup.
AppL10n accessor(Language language) { return AppL10n(makeAppLocalizations(language)); }

// Puts the process-wide text state back to original mode, an empty custom map and no file watch.
// Without it a test that ends in key or custom mode would change the texts the next one reads.
class L10nTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    setL10nMode(L10nMode::original);
    AppL10n::customTranslations().clear();
    TranslationFileWatch::instance().stop();
  }
  // The same reset serves as cleanup. The call is virtual: a derived fixture that overrides SetUp
  // would have its override run at teardown as well. The watch is stopped here while the fixture's
  // members still exist, which matters to TranslationFileTest, whose rebuild callback uses them.
  void TearDown() override { SetUp(); }
};

// ---- tables -------------------------------------------------------------

TEST_F(L10nTest, KeyDeclarationHasAllKeysAndNineMessages) {
  // With "discard" of the unsaved script edit question, "encoding" of the texts page, the refused
  // lock's "device_lock_failed", the updater's "downloadText", the firmware hand-over's four
  // messages and the stranded bootloader's two texts, the image toolbar's "open_image_file",
  // "flip_horizontal" and "flip_vertical", and the refused script save's "script_has_errors" and
  // "script_too_long" (a message), and the developer list's "fw_manual_no_bootloader".
  EXPECT_EQ(kTextKeyCount, 492u);
  // Adding a text key changes the total above; adding one with named values changes this count
  // too.
  int messages = 0;
  for (TextKey k : allTextKeys()) messages += isMessage(k) ? 1 : 0;
  EXPECT_EQ(messages, 9);
  EXPECT_EQ(keyName(TextKey::delete_), "delete");
  EXPECT_EQ(keyName(TextKey::static_), "static");
  EXPECT_EQ(keyFromName("static"), TextKey::static_);
  EXPECT_EQ(keyFromName("api_0x1a"), std::nullopt);  // keys are case-sensitive
  // Parameters are listed in the order of the accessor's arguments, notEnoughSpace(left, need),
  // although the English text mentions the needed size first.
  ASSERT_EQ(messageParams(TextKey::notEnoughSpace).size(), 2u);
  EXPECT_EQ(messageParams(TextKey::notEnoughSpace)[0], "left");
  EXPECT_EQ(messageParams(TextKey::notEnoughSpace)[1], "need");
}

TEST_F(L10nTest, EveryTableHasEveryKeyOnceAndNoOther) {
  for (Language language : kSupportedLanguages) {
    SCOPED_TRACE(std::string(languageCode(language)));
    std::map<TextKey, int> seen;
    for (const TableEntry& row : tableEntries(language)) {
      // Counting rows per key finds what the size check alone would miss: a table with one key
      // twice and another left out still has 492 rows, but gives counts of 2 and 0.
      ++seen[row.key];
      EXPECT_NE(row.text, nullptr);
    }
    EXPECT_EQ(tableEntries(language).size(), kTextKeyCount);
    // With each declared key counted exactly once and the size equal to the number of keys, there
    // is no room for a row of an undeclared key.
    for (TextKey k : allTextKeys()) EXPECT_EQ(seen[k], 1) << keyName(k);
  }
}

// The comparison works both ways: a row left in English without being listed fails, and so does a
// listed row that has since been translated. A change of a translation may therefore need a change
// of these lists.
TEST_F(L10nTest, ExactlyTheListedRowsEqualEnglish) {
  auto names = [](std::initializer_list<const char*> list) { return std::set<std::string>(list.begin(), list.end()); };
  std::set<std::string> spanish = names({"bongo_cat", "fw_device_info_pid", "fw_device_info_vid", "fw_upload_firmware",
                                         "gamepad", "socd"});
  for (TextKey k : allTextKeys()) {
    // The prefix ends in an underscore, so the plain key "gamepad" does not match and is listed by
    // hand above. Six listed names and 27 with the prefix make the 33 expected below.
    if (keyName(k).starts_with("gamepad_")) spanish.insert(std::string(keyName(k)));
  }
  ASSERT_EQ(spanish.size(), 33u);
  const std::map<Language, std::set<std::string>> expected = {
      {Language::es, spanish},
      {Language::ru, names({"fw_device_info_pid", "fw_device_info_vid", "fw_upload_firmware", "rt_match", "socd"})},
      {Language::vi, names({"api_0x1A", "capslock", "fw_device_info_pid", "fw_device_info_vid", "fw_upload_firmware",
                            "game_bar", "gamepad_controller_classic", "gamepad_controller_off",
                            "gamepad_controller_xbox", "rf_gap", "script_key", "shortcut_3", "socd"})},
      {Language::zh, names({"fw_device_info_pid", "fw_device_info_vid", "gamepad_controller_xbox", "rt_match"})},
  };
  for (auto [language, same] : expected) {
    SCOPED_TRACE(std::string(languageCode(language)));
    for (TextKey k : allTextKeys()) {
      // string_view compares the contents; comparing the two char pointers would only compare
      // addresses.
      const bool equal = std::string_view(tableText(language, k)) == englishText(k);
      EXPECT_EQ(equal, same.count(std::string(keyName(k))) == 1) << keyName(k) << ": " << tableText(language, k);
    }
  }
}

TEST_F(L10nTest, EveryTranslatedMessageKeepsItsMarksInOrder) {
  for (Language language : kSupportedLanguages) {
    for (TextKey k : allTextKeys()) {
      if (!isMessage(k)) continue;
      SCOPED_TRACE(std::string(languageCode(language)) + " " + std::string(keyName(k)));
      const std::string_view text = tableText(language, k);
      for (std::string_view param : messageParams(k)) {
        const std::string mark = "{" + std::string(param) + "}";
        // Each mark must occur exactly once. The assertion ends the test when a mark is missing,
        // because npos + 1 would wrap to 0 and the second search would start again from the
        // beginning.
        const auto first = text.find(mark);
        ASSERT_NE(first, std::string_view::npos);
        EXPECT_EQ(text.find(mark, first + 1), std::string_view::npos);
      }
      if (k == TextKey::notEnoughSpace) {
        // The sizes keep the English order in each table: the needed size first, then what is
        // left.
        EXPECT_LT(text.find("{need}"), text.find("{left}"));
      } else if (k == TextKey::fw_handover_download_failed) {
        EXPECT_FALSE(text.ends_with("{error}")) << "what the device does next follows the error";
      } else if (k == TextKey::script_too_long) {
        // Sizes, no error text.
      } else {
        // The remaining messages put the error text last, so nothing of the sentence follows a
        // text whose length and wording are not known beforehand.
        EXPECT_TRUE(text.ends_with("{error}"));
      }
    }
  }
}

TEST_F(L10nTest, FixedTextsOfTheTables) {
  struct Case {
    Language language;
    TextKey key;
    const char* text;
  };
  // Texts are compared character for character, double spaces and closing line breaks included, so
  // a change of wording in a table has to be repeated here. Marks without a name, such as "{} {}",
  // come out of text() as they stand.
  const Case cases[] = {
      {Language::en, TextKey::dks_intro,
       "Trigger up to four keys based on key position.\nYou can drag deppth label to adjust it."},
      {Language::en, TextKey::rt_match_desc,
       "This will eliminate key jitter without increasing latency\nThe recommended setting value is 30 to 60\n"
       "The spacebar or other keys using satellite axes suggest set to full stable\n"},
      {Language::en, TextKey::socd_4_desc, "When both key is pressed, release all keys. "},
      {Language::en, TextKey::socd_3_desc,
       "\"Whoever is stronger wins.\" \nThe last key pressed overrides the previous key, but when released, the "
       "previous key's pressed state is restored."},
      {Language::en, TextKey::select_backup_content, "Select content  to backup"},
      {Language::en, TextKey::tap_delay, "tap_delay"},
      {Language::en, TextKey::newVersionAvailableText, "{} {} is available"},
      {Language::en, TextKey::delete_, "Delete"},
      {Language::es, TextKey::reboot_device, "reiniciar quvo"},
      {Language::es, TextKey::fw_device_info_vid, "VID"},
      {Language::ru, TextKey::newVersionAvailableText, "{} {} доступна для обновления"},
      {Language::vi, TextKey::newVersionLongText,
       "Bản cập nhật mới sẵn sàng để tải, ấn vào nút bên dưới để bắt đầu tải. Sẽ tải {} MB dữ liệu."},
      {Language::zh, TextKey::newVersionLongText, "新版本可下载, 点击下方按钮开始下载. 这会下载 {} MB 的数据."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(makeAppLocalizations(c.language)->text(c.key), QString::fromUtf8(c.text)) << keyName(c.key);
  }
  // Equal texts stay separate keys.
  const auto en = makeAppLocalizations(Language::en);
  EXPECT_EQ(en->api_0x00(), en->fw_device_info_title());
  EXPECT_EQ(en->warningCancelText(), en->usb_speed_tip_not_now());
  // Only the Spanish reboot text names the product.
  for (Language language : kSupportedLanguages) {
    for (TextKey k : allTextKeys()) {
      // The search ignores case, so "Quvo" in a table would be found as well as "quvo".
      const bool named = QString::fromUtf8(tableText(language, k)).contains(QStringLiteral("quvo"), Qt::CaseInsensitive);
      EXPECT_EQ(named, language == Language::es && k == TextKey::reboot_device) << keyName(k);
    }
  }
}

// ---- messages -----------------------------------------------------------

TEST_F(L10nTest, MessagesInOriginalMode) {
  struct Case {
    Language language;
    // Lambdas without captures convert to this plain function pointer, so one table can hold calls
    // with different messages and arguments.
    QString (*call)(const AppL10n&);
    const char* expected;
  };
  const Case cases[] = {
      {Language::en, [](const AppL10n& t) { return t.gamepad_error_reboot(""); }, "Failed to reboot: "},
      {Language::en, [](const AppL10n& t) { return t.gamepad_error_reboot("timeout"); }, "Failed to reboot: timeout"},
      {Language::en, [](const AppL10n& t) { return t.gamepad_error_unbind("x"); }, "Failed to unbind: x"},
      {Language::en, [](const AppL10n& t) { return t.notEnoughSpace("", ""); }, "Not enough space: need , but only  left"},
      {Language::en, [](const AppL10n& t) { return t.notEnoughSpace("1 KB", "2 KB"); },
       "Not enough space: need 2 KB, but only 1 KB left"},
      // A value is inserted as it stands, never read for marks.
      {Language::en, [](const AppL10n& t) { return t.notEnoughSpace("{need}", "2 KB"); },
       "Not enough space: need 2 KB, but only {need} left"},
      {Language::es, [](const AppL10n& t) { return t.gamepad_error_reboot("e"); }, "Failed to reboot: e"},
      {Language::es, [](const AppL10n& t) { return t.notEnoughSpace("1 KB", "2 KB"); },
       "espacio insuficiente: necesita 2 KB, queda 1 KB"},
      {Language::zh, [](const AppL10n& t) { return t.gamepad_error_reboot("超时"); }, "重启失败：超时"},
      {Language::vi, [](const AppL10n& t) { return t.notEnoughSpace("1 KB", "2 KB"); },
       "Không đủ chỗ: cần  2 KB, nhưng chỉ còn 1 KB "},
      {Language::ru, [](const AppL10n& t) { return t.gamepad_error_load_cfg("e"); },
       "Не удалось прочитать конфигурацию контроллера: e"},
  };
  // The cases run in original mode, set by the fixture; the replacement rules of custom mode
  // differ and have their own test below.
  for (const Case& c : cases) EXPECT_EQ(c.call(accessor(c.language)), QString::fromUtf8(c.expected));
}

TEST_F(L10nTest, FormatterLeavesOtherBracesAlone) {
  const std::string_view names[] = {"error"};
  // Only a complete mark with a known name is replaced. "{a}" has an unknown name, "{}" has none
  // and the last "{error" is not closed, so these three stay. In "{{error}}" the inner mark
  // becomes X and the outer braces remain, giving "{X}".
  EXPECT_EQ(formatMessage("{a} {error} {} {{error}} {error", names, {"X"}), "{a} X {} {X} {error");
}

// ---- text modes ---------------------------------------------------------

TEST_F(L10nTest, KeyModeGivesEveryKeyWhateverTheLanguage) {
  // In this mode a message gives its bare key too and its arguments are dropped. The key is the
  // declared name, so delete_() gives "delete" without the underscore that C++ needs.
  setL10nMode(L10nMode::keyStr);
  for (Language language : kSupportedLanguages) {
    const AppL10n t = accessor(language);
    for (TextKey k : allTextKeys()) EXPECT_EQ(t.text(k), key(k));
    EXPECT_EQ(t.cancel(), "cancel");
    EXPECT_EQ(t.delete_(), "delete");
    EXPECT_EQ(t.notEnoughSpace("1 KB", "2 KB"), "notEnoughSpace");
    EXPECT_EQ(t.gamepad_error_reboot("boom"), "gamepad_error_reboot");
  }
}

TEST_F(L10nTest, CustomModeWithNothingLoadedIsEmpty) {
  setL10nMode(L10nMode::custom);
  const AppL10n t = accessor(Language::ru);
  // A key absent from the custom map gives an empty text; there is no fallback to the Russian
  // table of this accessor.
  for (TextKey k : allTextKeys()) EXPECT_TRUE(t.text(k).isEmpty()) << keyName(k);
  EXPECT_TRUE(t.notEnoughSpace("1", "2").isEmpty());
  EXPECT_TRUE(t.gamepad_error_reboot("e").isEmpty());
}

TEST_F(L10nTest, CustomModeReplacesPlaceholdersInOrder) {
  // This is the shared map itself, not a copy: entries inserted here are what the accessors below
  // read.
  auto& map = AppL10n::customTranslations();
  map.insert("cancel", "Abbrechen");
  map.insert("notEnoughSpace", "{need}/{need} frei {left} {other}");
  map.insert("gamepad_error_reboot", "kein Wert");
  setL10nMode(L10nMode::custom);
  for (Language language : {Language::en, Language::zh}) {  // the language plays no part
    const AppL10n t = accessor(language);
    EXPECT_EQ(t.cancel(), "Abbrechen");
    EXPECT_EQ(t.confirm(), "");
    // A mark that occurs twice is replaced in both places, and "{other}", which is no parameter of
    // this message, stays.
    EXPECT_EQ(t.notEnoughSpace("1 KB", "2 KB"), "2 KB/2 KB frei 1 KB {other}");
    // "{left}" goes first: a left value holding "{need}" has it replaced by the need value.
    EXPECT_EQ(t.notEnoughSpace("{need}", "2 KB"), "2 KB/2 KB frei 2 KB {other}");
    // The other way round nothing is replaced twice: the step for "{left}" is already over when
    // the need value brings in a new "{left}".
    EXPECT_EQ(t.notEnoughSpace("1 KB", "{left}"), "{left}/{left} frei 1 KB {other}");
    EXPECT_EQ(t.gamepad_error_reboot("e"), "kein Wert");
  }
  // Replacements are literal and each works on the result of the one before.
  map.insert("x", "a.b.c");
  // Neither side is a pattern: "." matches only a full stop, not any character, and "$&" goes in
  // as two plain characters.
  EXPECT_EQ(AppL10n::getCustom("x", {{".", "$&"}}), "a$&b$&c");
  // The first pair turns "a.b.c" into "a$&b$&c"; the second then finds the "$&" that the first put
  // in and gives "a-b-c".
  EXPECT_EQ(AppL10n::getCustom("x", {{".", "$&"}, {"$&", "-"}}), "a-b-c");
  EXPECT_EQ(AppL10n::getCustom("missing", {{"", "x"}}), "");
}

TEST_F(L10nTest, ModeCycleAndLabels) {
  const AppL10n t = accessor(Language::en);
  const QString before = t.cancel();
  const char* labels[] = {"Original", "Key", "Custom"};
  // The fixture starts in original mode, so three steps go through key and custom and end at
  // original again. A new mode needs a label here and one more step.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(l10nModeLabel(l10nMode()), labels[i]);
    setL10nMode(nextL10nMode(l10nMode()));
  }
  EXPECT_EQ(l10nMode(), L10nMode::original);
  EXPECT_EQ(t.cancel(), before);
}

// ---- locales ------------------------------------------------------------

TEST_F(L10nTest, LocaleResolution) {
  struct Case {
    // The language chosen by the user, if there is one; without it the preferred locales decide.
    std::optional<Language> wanted;
    QStringList preferred;
    Language expected;
  };
  // The first preferred locale whose language part is supported wins: of de-DE, ru-RU and es it is
  // Russian, as German has no table. The language part must match as a whole, so "zhx" is not
  // Chinese. When nothing matches, or the list is empty, English is taken. A chosen language goes
  // before the list: vi stays vi beside zh-CN.
  const Case cases[] = {
      {std::nullopt, {"zh-TW"}, Language::zh},
      {std::nullopt, {"zh-Hant-TW"}, Language::zh},
      {std::nullopt, {"zh_Hant"}, Language::zh},
      {std::nullopt, {"es-MX"}, Language::es},
      {std::nullopt, {"vi_VN.UTF-8"}, Language::vi},
      {std::nullopt, {"de-DE"}, Language::en},
      {std::nullopt, {"de-DE", "ru-RU", "es"}, Language::ru},
      {std::nullopt, {}, Language::en},
      {std::nullopt, {"C", "", "zhx"}, Language::en},
      {Language::vi, {"zh-CN"}, Language::vi},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveLanguage(c.wanted, c.preferred), c.expected) << c.preferred.join(',').toStdString();
  }
  // The check ignores case.
  EXPECT_TRUE(isSupported(u"RU"));
  EXPECT_FALSE(isSupported(u"pt-BR"));
  EXPECT_EQ(lookupAppLocalizations(u"zh-Hans-CN")->localeName(), "zh");
  try {
    // Unlike resolveLanguage, the lookup does not fall back to English: it throws for a language
    // without a table.
    lookupAppLocalizations(u"de");
    FAIL() << "no error for an unsupported locale";
  } catch (const L10nError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with(
        "AppLocalizations.delegate failed to load unsupported locale \"de\"."));
  }
}

TEST_F(L10nTest, ScopeGivesTheTableOfItsLanguageToWidgetsBelowIt) {
  QWidget root;
  // Two levels below the root, so the lookup has to climb past a parent that has no scope.
  auto* child = new QWidget(new QWidget(&root));
  // The scope is made as a child of root and is not itself an ancestor of `child`; what the two
  // share is the root above them.
  auto* scope = new L10nScope(&root);
  // German has no table, so the second locale decides and the text below is Spanish.
  scope->setPreferredLocales({"de-DE", "es-MX"});
  EXPECT_EQ(AppL10n::of(child).cancel(), "cancelar");

  // The spy starts after the preferred locales are set, so the three signals counted below come
  // from the two setLocate calls and notify().
  QSignalSpy changed(scope, &L10nScope::localeChanged);
  scope->setLocate(Language::zh);
  EXPECT_EQ(AppL10n::of(child).localeName(), "zh");
  scope->setLocate(Language::zh);  // the same language still rebuilds
  scope->notify();
  EXPECT_EQ(changed.count(), 3);

  // The mode outranks the scope's language: the text is the key although the scope now speaks
  // Russian.
  setL10nMode(L10nMode::keyStr);
  scope->setLocate(Language::ru);
  EXPECT_EQ(AppL10n::of(child).cancel(), "cancel");

  QWidget outside;
  // Neither a scope above the widget nor an application scope exists here, and a null widget is
  // treated the same way: an error, not a silent fallback to English.
  EXPECT_THROW(AppL10n::of(&outside), NullValueError);
  EXPECT_THROW(AppL10n::of(nullptr), NullValueError);
}

TEST_F(L10nTest, AWidgetNotYetInAWindowSpeaksTheApplicationsLanguage) {
  QWidget window;
  auto* scope = new L10nScope(&window);
  scope->setLocate(Language::ru);
  // From here on the scope of this window answers for widgets that have none above them, and
  // textsOf(nullptr) uses it too.
  setApplicationScope(scope);
  QWidget page;  // made before it is placed, as pages are
  EXPECT_EQ(AppL10n::of(&page).localeName(), "ru");
  EXPECT_EQ(textsOf(&page).no_key(), QString::fromUtf8(tableText(Language::ru, TextKey::no_key)));
  EXPECT_EQ(textsOf(nullptr).localeName(), "ru");
  QWidget other;
  auto* own = new L10nScope(&other);
  own->setLocate(Language::vi);
  EXPECT_EQ(AppL10n::of(new QWidget(&other)).localeName(), "vi") << "a scope of its own comes first";
  // Deleting a QObject takes it out of its parent's children, so the window does not delete it a
  // second time when it goes out of scope.
  delete scope;
  EXPECT_THROW(AppL10n::of(&page), NullValueError) << "no application window: no scope";
  // This is where the two lookups differ: with no scope left, AppL10n::of throws while textsOf
  // falls back to English.
  EXPECT_EQ(textsOf(&page).localeName(), "en");
}

// ---- device API names ---------------------------------------------------

TEST_F(L10nTest, ApiNames) {
  const AppL10n t = accessor(Language::en);
  // A number without a name is shown in lowercase hexadecimal without padding: 27 gives "0x1b" and
  // 5 gives "0x5". A minus sign follows the prefix, as in "0x-5". The number is not cut to a byte:
  // 0x123 stays "0x123" although its low byte 0x23 has the name "Sleep Screen".
  const std::pair<long long, const char*> cases[] = {
      {0x1A, "Scripts"}, {0x1B, "0x1b"}, {0x2A, "0x2a"}, {0, "Device Info"}, {36, "0x24"}, {255, "0xff"},
      {30, "0x1e"},      {5, "0x5"},     {-5, "0x-5"},   {0x23, "Sleep Screen"}, {0x123, "0x123"},
  };
  for (const auto& [number, name] : cases) EXPECT_EQ(ApisL10n::api(t, number), name) << number;
  int named = 0;
  // Counts the byte values that have a text key; giving a name to a further number changes the
  // total.
  for (int n = 0; n < 256; ++n) named += ApisL10n::keyOf(n) ? 1 : 0;
  EXPECT_EQ(named, 20);

  setL10nMode(L10nMode::keyStr);
  EXPECT_EQ(ApisL10n::api(t, 0x10), "api_0x10");
  // A number without a text key shows its hexadecimal form in key and custom mode as well. Only
  // named numbers follow the mode: 0x10 gives its key above, and an empty text below as nothing is
  // loaded.
  EXPECT_EQ(ApisL10n::api(t, 0x15), "0x15");
  setL10nMode(L10nMode::custom);
  EXPECT_EQ(ApisL10n::api(t, 0x10), "");
  EXPECT_EQ(ApisL10n::api(t, 0x15), "0x15");
}

// ---- translation file ---------------------------------------------------

TEST_F(L10nTest, FillMapCases) {
  auto& map = AppL10n::customTranslations();
  // "@@locale" describes the file and is not stored, so a file with nothing else leaves the map
  // empty. Other entries with an @ are kept, as "@cancel" below shows.
  fillMap(R"({"@@locale": "de"})");
  EXPECT_TRUE(map.isEmpty());

  // In this raw literal "A\\nB" is, for JSON, a backslash followed by the letter n, while "C\nD"
  // is an escaped line break. Both end up as a real line break, so a translator may write either
  // form.
  fillMap(R"({"cancel": "A\\nB", "confirm": "C\nD", "@cancel": {"description": "x"},
             "n": 1, "f": 1.5, "t": true, "z": null, "l": [1, "a"], "dup": "first", "dup": "second"})");
  EXPECT_EQ(map.value("cancel"), "A\nB");
  EXPECT_EQ(map.value("confirm"), "C\nD");
  EXPECT_TRUE(map.contains("@cancel"));
  // Values that are not strings are stored as their JSON text: null becomes "null", and a list is
  // written without spaces. Of a key given twice the later value stays.
  EXPECT_EQ(map.value("n"), "1");
  EXPECT_EQ(map.value("f"), "1.5");
  EXPECT_EQ(map.value("t"), "true");
  EXPECT_EQ(map.value("z"), "null");
  EXPECT_EQ(map.value("l"), R"([1,"a"])");
  EXPECT_EQ(map.value("dup"), "second");
  setL10nMode(L10nMode::custom);
  EXPECT_EQ(accessor(Language::en).cancel(), "A\nB");

  for (const char* bad : {"{", "[1, 2]", "\"text\"", ""}) {
    // A fresh entry before each bad text makes the empty map below prove something: the failed
    // call itself removed the entry. Text that does not parse and valid JSON whose top level is no
    // object end the same way.
    map.insert("cancel", "x");
    EXPECT_THROW(fillMap(bad), TranslationFormatError) << bad;
    EXPECT_TRUE(map.isEmpty()) << bad;
  }
}

// Gives each test a temporary directory for its translation files and a rebuild callback that
// records what `cancel` was at each reload.
class TranslationFileTest : public L10nTest {
 protected:
  // Saves in place: the file is cut to nothing and filled again under the same path. A non-void
  // function cannot use ASSERT, hence the EXPECT; closing the file flushes the content before the
  // path is returned.
  QString write(const QString& name, const QByteArray& content) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    return path;
  }
  // Writes a new file beside and moves it over the old one, as editors do.
  void replace(const QString& name, const QByteArray& content) {
    const QString temp = write(name + ".tmp", content);
    // QFile::rename does not overwrite an existing file, so the old one has to go first. The path
    // is missing for a moment, and the watch has to cope with that.
    QFile::remove(dir_.filePath(name));
    ASSERT_TRUE(QFile::rename(temp, dir_.filePath(name)));
  }
  // Runs the event loop while it waits, up to five seconds, so work posted to this thread can be
  // carried out; a plain sleep would block it.
  static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }
  // Whether the library's watch of `path` has begun (changes before that are not seen).
  static bool watching(const QString& path) {
    // Must match the wording of the library's log line and the absolute path in it. If that
    // wording changes, the file tests fail here after the timeout although the watch itself works.
    const QString line = "Started watching path: " + QFileInfo(path).absoluteFilePath();
    return waitFor([&] {
      const auto& lines = libraryLog();
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }

  // Whether a reload brought `cancel` = text. The library hands each change over from a thread of
  // its own, so an in-place save (truncate, then write) may also deliver a partial text after
  // the full one: the reloads are recorded as they come.
  bool reloadedWith(const QString& text) {
    // Looks through the reloads since the test began, not just the latest. Each save that is
    // waited for therefore needs a text not used before in the same test, or an earlier reload
    // would satisfy the wait.
    return waitFor([&] { return std::find(seen_.begin(), seen_.end(), text) != seen_.end(); });
  }

  QTemporaryDir dir_;
  int rebuilds_ = 0;
  std::vector<QString> seen_;
  // Uses `this`, so it must not run after the fixture is gone; TearDown stops the watch before the
  // members are destroyed.
  std::function<void()> rebuild_ = [this] {
    ++rebuilds_;
    // value() gives an empty QString when the key is absent, so a rebuild on an emptied map would
    // leave an empty entry in seen_.
    seen_.push_back(AppL10n::customTranslations().value("cancel"));
  };
};

TEST_F(TranslationFileTest, LoadThenReloadOnEveryChange) {
  auto& map = AppL10n::customTranslations();
  const QString path = write("de.arb", R"({"@@locale": "de", "cancel": "Abbrechen"})");
  ASSERT_TRUE(loadCustomTranslationsFrom(path, rebuild_));
  ASSERT_TRUE(watching(path));
  EXPECT_EQ(map.value("cancel"), "Abbrechen");
  EXPECT_EQ(rebuilds_, 0);  // the first load does not rebuild

  write("de.arb", R"({"cancel": "Abbruch"})");
  ASSERT_TRUE(reloadedWith("Abbruch"));

  // A syntax error empties the map and does not rebuild: no rebuild ever saw the empty map.
  write("de.arb", R"({"cancel": )");
  ASSERT_TRUE(waitFor([&] { return map.isEmpty(); }));

  // A good save restores it, also when the file is replaced by a rename.
  replace("de.arb", R"({"cancel": "Zurück"})");
  ASSERT_TRUE(reloadedWith("Zurück"));
  EXPECT_EQ(std::count(seen_.begin(), seen_.end(), QString()), 0) << "the broken file made a rebuild";
  // A further save in place shows that the watch still works after the file behind the path was
  // exchanged.
  write("de.arb", R"({"cancel": "Nochmal"})");
  ASSERT_TRUE(reloadedWith("Nochmal"));
}

TEST_F(TranslationFileTest, SecondFileReplacesFirstAndItsWatch) {
  auto& map = AppL10n::customTranslations();
  const QString first = write("a.arb", R"({"cancel": "A", "confirm": "A2"})");
  const QString second = write("b.arb", R"({"cancel": "B"})");
  ASSERT_TRUE(loadCustomTranslationsFrom(first, rebuild_));
  ASSERT_TRUE(loadCustomTranslationsFrom(second, rebuild_));
  ASSERT_TRUE(watching(second));
  EXPECT_EQ(map.value("cancel"), "B");
  // Loading replaces the map and does not merge into it: "confirm" stood only in the first file.
  EXPECT_FALSE(map.contains("confirm"));

  // The first file is changed before the second, so a watch still on it would have had its chance
  // by the time the second reload arrives.
  write("a.arb", R"({"cancel": "A again"})");
  write("b.arb", R"({"cancel": "B again"})");
  ASSERT_TRUE(reloadedWith("B again"));
  // That something does not happen can only be checked by waiting: this leaves a late reload from
  // the first file time to show up.
  QTest::qWait(50);
  EXPECT_EQ(std::count(seen_.begin(), seen_.end(), "A again"), 0) << "the first file is still watched";
}

TEST_F(TranslationFileTest, FailedLoadsKeepTheEarlierWatch) {
  auto& map = AppL10n::customTranslations();
  const QString good = write("good.arb", R"({"cancel": "G"})");
  ASSERT_TRUE(loadCustomTranslationsFrom(good, rebuild_));
  ASSERT_TRUE(watching(good));

  // Malformed UTF-8: nothing is touched.
  const QString broken = write("broken.arb", QByteArray("{\"cancel\": \"\xC3\x28\"}"));
  // The encoding is checked before the map is touched: byte C3 opens a two-byte sequence and 28
  // cannot continue it, so the load fails with the earlier texts still in place.
  EXPECT_THROW(loadCustomTranslationsFrom(broken, rebuild_), TranslationFormatError);
  EXPECT_EQ(map.value("cancel"), "G");

  // Not an object: the map is emptied, the watch stays.
  const QString array = write("array.arb", "[]");
  // This file is valid UTF-8 and valid JSON, so it gets further than the one before: the map is
  // already emptied when the array is refused.
  EXPECT_THROW(loadCustomTranslationsFrom(array, rebuild_), TranslationFormatError);
  EXPECT_TRUE(map.isEmpty());

  // A file that cannot be read changes nothing.
  EXPECT_FALSE(loadCustomTranslationsFrom(dir_.filePath("absent.arb"), rebuild_));

  // After three failed loads the watch still holds the last file that loaded. Its next save fills
  // the map that the array had emptied.
  EXPECT_EQ(TranslationFileWatch::instance().path(), QFileInfo(good).absoluteFilePath());
  write("good.arb", R"({"cancel": "G2"})");
  ASSERT_TRUE(reloadedWith("G2"));
}

}  // namespace
}  // namespace quvo::app::l10n
