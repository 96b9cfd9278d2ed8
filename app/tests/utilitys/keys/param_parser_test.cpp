// The argument definition language: the table's definitions and every format error.
#include <gtest/gtest.h>

#include "l10n/app_l10n.h"
#include "utilitys/keys/param_parser.h"
#include "utilitys/mode_arg_definations.h"

using namespace quvo::app;

namespace {

using Items = std::vector<std::pair<QString, int>>;

TEST(ParamParser, ParsesTheTableForms) {
  // Options come before the ~ and the name after it. Braces join several key types into one
  // option, and its items keep the type letters, each with value 0.
  const auto taps = ParamParser::parse(R"({\m\g}shorp_press{\m\g}long_press~short_long_press_key)");
  EXPECT_EQ(taps.name, "short_long_press_key");
  ASSERT_EQ(taps.options.size(), 2u);
  EXPECT_EQ(taps.options[0], (ParamOption{ParamType::multiKey, "shorp_press", Items{{"m", 0}, {"g", 0}}}));
  EXPECT_EQ(taps.options[1].name, "long_press");

  // Plain types follow one another without a separator. In the choice at the end the digits after
  // each minus are the value and the rest is the label, so -0off becomes off with value 0.
  const auto password = ParamParser::parse(R"(\Ppassword\gkey\uinterval\Ulock_case-0off-1on~one_click_password)");
  ASSERT_EQ(password.options.size(), 4u);
  EXPECT_EQ(password.options[0], (ParamOption{ParamType::password, "password", Items{{"P", 0}}}));
  EXPECT_EQ(password.options[1], (ParamOption{ParamType::standardKey, "key", Items{{"g", 0}}}));
  EXPECT_EQ(password.options[2], (ParamOption{ParamType::u8, "interval", Items{{"u", 0}}}));
  EXPECT_EQ(password.options[3], (ParamOption{ParamType::singleSlection, "lock_case", Items{{"off", 0}, {"on", 1}}}));

  // The escaped minus belongs to the label; the unescaped one separates the items.
  const auto bright = ParamParser::parse(R"(\Uopt-16brightness \--17brightness +~x)");
  EXPECT_EQ(bright.options[0].items, (Items{{"brightness -", 16}, {"brightness +", 17}}));
}

TEST(ParamParser, EdgeForms) {
  // Empty text is accepted and gives an empty result, whereas other text without a ~ is an error.
  EXPECT_TRUE(ParamParser::parse("").name.isEmpty());
  const auto onlyName = ParamParser::parse("~name");
  EXPECT_EQ(onlyName.name, "name");
  EXPECT_TRUE(onlyName.options.empty());

  // Three backslashes before the u select the 32-bit type; with four the type is unknown, as the
  // error table below shows.
  const auto u32 = ParamParser::parse(R"(\\\u~x)");
  EXPECT_EQ(u32.options[0], (ParamOption{ParamType::u32, "", Items{{"u", 0}}}));
  // Digits without a label are the label; a label without digits is value 0.
  const auto items = ParamParser::parse(R"(\Uc-12-abc~x)");
  EXPECT_EQ(items.options[0].items, (Items{{"12", 12}, {"abc", 0}}));
  // "=" first: a multiple choice.
  EXPECT_EQ(ParamParser::parse(R"(\Uc=1a=2b~x)").options[0].type, ParamType::multiSelection);
  // A choice list followed by a type token ends before it.
  const auto next = ParamParser::parse(R"(\Uc-1a\ukey~x)");
  // The size has to be checked before options[1] is read, since an index past the end of the
  // vector is undefined.
  ASSERT_EQ(next.options.size(), 2u);
  EXPECT_EQ(next.options[1], (ParamOption{ParamType::u8, "key", Items{{"u", 0}}}));
  // An escaped minus may also stand in the middle of a label, where it must not start a new item.
  EXPECT_EQ(ParamParser::parse(R"(\Uc-1a\-b~x)").options[0].items, (Items{{"a-b", 1}}));
  // Empty braces still produce an option, just one without items.
  EXPECT_TRUE(ParamParser::parse("{}~x").options[0].items.empty());
  EXPECT_EQ(toString(ParamType::joysitckKey), "ParamType.joysitckKey");
}

TEST(ParamParser, FormatErrors) {
  // The messages are compared word for word, so a change of wording in the parser has to be
  // repeated here. The two numbers at the end lie beyond a 32-bit int, one far beyond it and one
  // by exactly 1.
  const struct {
    const char* definition;
    const char* message;
  } cases[] = {
      {"abc", "Invalid format: only one ~ in arg is allowed: abc"},
      {"a~b~c", "Invalid format: only one ~ in arg is allowed: a~b~c"},
      {R"(a\u~name)", "Invalid format: first char is not \\ or { at 5: a"},
      {R"(\q~x)", "Invalid format: unknown type \\q"},
      {R"(\~x)", "Invalid format: no char after \\"},
      {"\\", "Invalid format: only one ~ in arg is allowed: \\"},
      {"\\\\~x", "Invalid format: no char after \\"},
      {R"(\\\\u~x)", "Invalid format: unknown type \\\\\\\\u"},
      {R"(\Uc{\g}~x)", "Invalid format: no - or = in custom type"},
      {R"(\Uc=1a-2b~x)", "Invalid format: - and = mixed"},
      {R"(\Uc-1a=2b~x)", "Invalid format: - and = mixed"},
      {R"({\m\x}~x)", "Invalid format: no valid char after \\ in combined"},
      {R"({\m~x)", "Invalid format: unclosed {"},
      {R"({g}~x)", "Invalid format: no \\ in combined"},
      {R"({x}~x)", "Invalid format: unknown type in combined"},
      {R"(\Uc-99999999999on~x)", "Invalid format: choice value too large"},
      {R"(\Uc-2147483648on~x)", "Invalid format: choice value too large"},
  };
  for (const auto& c : cases) {
    try {
      ParamParser::parse(QString::fromUtf8(c.definition));
      // ADD_FAILURE lets the loop go on, so one definition that wrongly parses does not hide the
      // results of the others.
      ADD_FAILURE() << c.definition << " parsed";
    } catch (const FormatError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.definition;
    }
  }
  // A choice without any item raises a different type of exception, which the handler above would
  // not catch; that is why it stands outside the table.
  EXPECT_THROW(ParamParser::parse(R"(\Uc~x)"), NoElementError);
  // The largest value that fits still reads as itself.
  EXPECT_EQ(ParamParser::parse(R"(\Uc-2147483647on~x)").options.at(0).items.at(0).second, 2147483647);
}

TEST(ParamParser, PositionsCountUserPerceivedCharacters) {
  // "é" written as e and a combining accent is one character.
  try {
    // The message must quote the e together with its accent. When editing the literal, mind that a
    // hex escape takes in every hex digit after it: the x here ends it, but a letter from a to f
    // would become part of it.
    ParamParser::parse(QString::fromUtf8("\\e\xCC\x81x~ab"));
    // Unlike ADD_FAILURE, FAIL() also leaves the test, so the second half does not run if this
    // definition parses.
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8("Invalid format: unknown type \\e\xCC\x81"));
  }
  try {
    ParamParser::parse(QString::fromUtf8("e\xCC\x81\\u~ab"));
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8("Invalid format: first char is not \\ or { at 3: e\xCC\x81"));
  }
}

l10n::AppL10n englishL10n() { return l10n::AppL10n(l10n::makeAppLocalizations(l10n::Language::en)); }

TEST(KeyMode2Args, EveryEntryParsesWithItsLocalisedName) {
  const auto t = englishL10n();
  // The order matters, because entries are compared by index. Two names come from the localisation
  // object instead of being spelled out.
  const std::vector<std::pair<int, QString>> names = {
      {0, "Default"}, {1, "Keyboard"}, {2, "Mouse"}, {3, "Media Controll"}, {4, "Tap/Long Press Key"},
      {5, "Tap/Long Press Media Control"}, {6, "Two Step Key"}, {7, "Key & Indicator"},
      {8, "One Key Password"}, {9, "ABCD"}, {10, "Loop Key"}, {11, "Numlock Multi-Layer"}, {12, "Lock Key"},
      {13, t.shortcut_3()}, {14, "One Key Website"}, {15, "Game Pad"}, {48, "One Key Text"}, {59, "Axis"},
      {63, t.device_options()}, {64, "Scripts"}, {128, "Set Fn Layer"}, {129, "Switch Fn Layer"},
      {130, "Switch Bluetooth"}};
  const auto all = KeyMode2Args::getAllArgs(t, std::vector<std::uint8_t>{26});
  // Stops here on a different count, since the loop indexes both lists by the same i.
  ASSERT_EQ(all.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(all[i].first, names[i].first);
    EXPECT_EQ(ParamParser::parse(all[i].second).name, names[i].second) << names[i].first;
  }
  // With 25 instead of 26 the list has 16 entries instead of 23. Without a value it ends at mode
  // 15, the sixteenth name above.
  EXPECT_EQ(KeyMode2Args::getAllArgs(t, std::vector<std::uint8_t>{25}).size(), 16u);
  EXPECT_EQ(KeyMode2Args::getAllArgs(t, std::nullopt).back().first, 15);
}

TEST(KeyMode2Args, ModesOutsideTheTableAndTheirItems) {
  const auto t = englishL10n();
  // Modes such as 70 have no definition of their own and share the one of mode 64.
  EXPECT_EQ(KeyMode2Args::getArgs(t, 70), KeyMode2Args::getArgs(t, 64));
  EXPECT_EQ(ParamParser::parse(KeyMode2Args::getArgs(t, 70)).options.size(), 4u);
  // A mode without a definition gives empty text, which the parser accepts, so callers get no
  // options instead of an exception.
  for (int mode : {31, 16, 131}) EXPECT_EQ(KeyMode2Args::getArgs(t, mode), "") << mode;

  // The return type is deduced as a value, so the items are copied out before the parsed temporary
  // is destroyed.
  auto deviceOptions = [&](std::optional<int> profiles) {
    return ParamParser::parse(KeyMode2Args::getArgs(t, 63, profiles)).options.at(0).items;
  };
  const auto three = deviceOptions(3);
  ASSERT_GE(three.size(), 3u);
  EXPECT_EQ(three[three.size() - 4], (std::pair<QString, int>{"Key Lock", 255}));
  // Profile values count up from 240, so the third profile is 242.
  EXPECT_EQ(three[three.size() - 3], (std::pair<QString, int>{"Profile 1", 240}));
  EXPECT_EQ(three.back(), (std::pair<QString, int>{"Profile 3", 242}));
  const auto one = deviceOptions(std::nullopt);
  // An unknown profile count is treated as one profile, which is why this list is two items
  // shorter than the one for three.
  EXPECT_EQ(one.back(), (std::pair<QString, int>{"Profile 1", 240}));
  EXPECT_EQ(one.size() + 2, three.size());
  // "saturation_toggle" stays as stored in every language.
  EXPECT_TRUE(std::any_of(one.begin(), one.end(), [](const auto& i) { return i.first == "saturation_toggle"; }));

  const auto align = ParamParser::parse(KeyMode2Args::getArgs(t, 59)).options.at(1).items;
  EXPECT_EQ(align, (Items{{"Start>>End", 0}, {"End>>Start", 1}, {"Middle>>Start", 2}, {"Middle>>End", 3}}));

  // The fourth byte of mode 10 and the third of mode 8 are the input interval in the binding
  // names, so a new binding of these modes starts with an interval other than 0. Mode 3 has none
  // and starts with zeros.
  EXPECT_EQ(KeyMode2Args::initialValue(10), (std::vector<std::uint8_t>{0, 0, 0, 10}));
  EXPECT_EQ(KeyMode2Args::initialValue(8), (std::vector<std::uint8_t>{0, 0, 2, 0}));
  EXPECT_EQ(KeyMode2Args::initialValue(3), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

}  // namespace
