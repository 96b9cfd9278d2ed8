// The per-key LED editor over real function records, and the LED effect editor over a real effect
// record: common values, the rows a mode defines, and what each change writes.
#include <QTest>
#include <gtest/gtest.h>

#include <set>

#include "l10n/l10n_scope.h"
#include "l10n/language_tables.h"
#include "support/sim_device.h"
#include "utilitys/led/led_tables.h"
#include "widgets/common/color_picker/color_picker.h"
#include "widgets/configuration/light_options/led_effect_options.h"
#include "widgets/configuration/light_options/light_options.h"
#include "widgets/configuration/light_options/option_rows.h"

using namespace quvo::app;
using namespace std::chrono_literals;

namespace {

// One LED function: mode | colour mode << 4 | speed << 6, event, light, dark, r, g, b, table.
using Fn = std::array<int, 8>;

// Builds LED records and the selection the editor works on. A selection entry shares its bytes
// with the record in infos, so an edit made through the panel can be read back with byte(). The
// panel's callback points at this object, which must therefore outlive its panels.
struct Leds {
  std::vector<LedInfo> infos;
  LedSelection selection;
  std::vector<LedSelection> handed;

  // Each record is a 16-byte zero head plus one 8-byte function, 24 bytes for a single layer. The
  // LED indices are 0, 2, 4 and so on, so that an index mixed up with a position in the selection
  // shows in a test.
  explicit Leds(const std::vector<Fn>& fns) {
    test::ensureLibrary();
    for (std::size_t i = 0; i < fns.size(); ++i) {
      std::vector<int> bytes(16, 0);
      bytes.insert(bytes.end(), fns[i].begin(), fns[i].end());
      infos.push_back(LedInfo::fromBytes(RwBytes::create(bytes)));
      selection.emplace_back(int(i) * 2, infos.back().ledFn()->at(0));
    }
  }
  // Can be called more than once on the same records, for instance with another number of colour
  // tables. Each call of the change callback adds one entry to handed, so its size counts the
  // notifications.
  std::unique_ptr<LightOptions> panel(int tables = 3) {
    auto p = std::make_unique<LightOptions>(tables, selection, [this](const LedSelection& s) { handed.push_back(s); });
    p->show();
    return p;
  }
  // Reads a byte of the function, counted from 0 after the 16-byte head: 0 is the mode byte and 4
  // to 6 are red, green and blue. The cast keeps values such as 0xA0 from turning negative where
  // char is signed.
  int byte(std::size_t led, int at) const { return static_cast<std::uint8_t>(infos[led].intoVec()[16 + at]); }
};

// Keeps the panel's order, so comparing the result checks the order of the rows as well as which
// ones are there.
std::vector<LedRow> rowsOf(const LightOptions& p) {
  std::vector<LedRow> out;
  for (const LedRowSpec& s : p.rowSpecs()) out.push_back(s.row);
  return out;
}

// Null when the row is missing or is another kind of widget, so use the result unchecked only
// where the mode defines that row.
LedDropDown* dropDown(const LightOptions& p, LedRow row) { return dynamic_cast<LedDropDown*>(p.row(row)); }
NumberOptions* number(const LightOptions& p, LedRow row) { return dynamic_cast<NumberOptions*>(p.row(row)); }

void settle() { QTest::qWait(1); }  // the deferred rebuild after a mode change

TEST(LightOptions, CommonValuesAndRows) {
  struct Case {
    const char* name;
    std::vector<Fn> fns;
    std::vector<LedRow> rows;
  };
  using R = LedRow;
  // The first byte decides the rows: 0x10 is mode 0 with colour mode 1, 0x30 is mode 0 with colour
  // mode 3. Where the selected records disagree on the mode or the colour mode, the rows that
  // depend on it are left out.
  const std::vector<Case> cases = {
      {"static, colour mode 0", {{0x00, 0, 0, 0, 1, 2, 3, 0}}, {R::Mode, R::ColorMode, R::Color, R::Event}},
      {"breathing", {{0x02, 0, 0, 0, 0, 0, 0, 0}},
       {R::Mode, R::ColorMode, R::Color, R::Speed, R::Event, R::LightTime, R::DarkTime}},
      {"indicator", {{0x01, 2, 0, 0, 0, 0, 0, 0}}, {R::Mode, R::ColorMode, R::Color, R::Indicator}},
      {"colour mode 1 gives the table menu", {{0x10, 0, 0, 0, 0, 0, 0, 1}}, {R::Mode, R::ColorMode, R::ColorTable, R::Event}},
      {"colour mode 3 gives neither", {{0x30, 0, 0, 0, 0, 0, 0, 0}}, {R::Mode, R::ColorMode, R::Event}},
      {"colour modes differ", {{0x00, 0, 0, 0, 0, 0, 0, 0}, {0x10, 0, 0, 0, 0, 0, 0, 0}}, {R::Mode, R::ColorMode, R::Event}},
      {"modes 2 and 8 differ", {{0x02, 0, 0, 0, 0, 0, 0, 0}, {0x08, 0, 0, 0, 0, 0, 0, 0}}, {R::Mode}},
      {"mode 5 has no entry", {{0x05, 0, 0, 0, 0, 0, 0, 0}}, {R::Mode}},
      {"mode 12 has no entry", {{0x0C, 0, 0, 0, 0, 0, 0, 0}}, {R::Mode}},
      {"nothing selected", {}, {R::Mode}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Leds leds(c.fns);
    auto p = leds.panel();
    EXPECT_EQ(rowsOf(*p), c.rows);
  }

  // Colours A, B, B show white; A, A show A. Durations 10 and 20 show 4.
  Leds differ({{0x02, 0, 10, 5, 1, 2, 3, 0}, {0x02, 0, 20, 5, 9, 9, 9, 0}, {0x02, 0, 20, 5, 9, 9, 9, 0}});
  auto p = differ.panel();
  EXPECT_EQ(dynamic_cast<ColorPicker*>(p->row(LedRow::Color))->color(), 0xFFFFFFFFu);
  EXPECT_EQ(number(*p, LedRow::LightTime)->value(), 4);
  EXPECT_EQ(number(*p, LedRow::DarkTime)->value(), 5);
  Leds same({{0x00, 0, 0, 0, 1, 2, 3, 0}, {0x00, 0, 0, 0, 1, 2, 3, 0}});
  auto q = same.panel();
  EXPECT_EQ(dynamic_cast<ColorPicker*>(q->row(LedRow::Color))->color(), 0xFF010203u);
  EXPECT_EQ(dropDown(*q, LedRow::Mode)->current(), 0);
  // One entry for each mode that LedMode2Args::modes() lists.
  EXPECT_EQ(dropDown(*q, LedRow::Mode)->labels().size(), 11);
}

TEST(LightOptions, ChangesWriteEverySelectedRecord) {
  // Modes 2 and 8 with other bits set: choosing Blink writes bits 0-3 only and shows Blink's rows.
  Leds leds({{0x02 | 0x10 | 0x80, 4, 0, 0, 0, 0, 0, 0}, {0x08 | 0x40, 4, 0, 0, 0, 0, 0, 0}});
  auto p = leds.panel();
  // No value is shown as current when the modes differ, so choosing 8 counts as a change even
  // though one record has it already.
  ASSERT_EQ(dropDown(*p, LedRow::Mode)->current(), std::nullopt);
  dropDown(*p, LedRow::Mode)->choose(8);
  EXPECT_EQ(leds.byte(0, 0), 0x08 | 0x10 | 0x80);
  EXPECT_EQ(leds.byte(1, 0), 0x08 | 0x40);
  // One choice gives one notification that carries both records, not one per LED.
  ASSERT_EQ(leds.handed.size(), 1u);
  EXPECT_EQ(leds.handed[0].size(), 2u);
  EXPECT_EQ(leds.handed[0][1].first, 2) << "the LED index travels with its record";
  settle();
  // Blink's rows without a colour row: the mode is now common, but the colour modes are still 1
  // and 0.
  EXPECT_EQ(rowsOf(*p), (std::vector<LedRow>{LedRow::Mode, LedRow::ColorMode, LedRow::Speed, LedRow::Event,
                                             LedRow::LightTime, LedRow::DarkTime}));

  // Speed "8x" writes 0 into bits 6-7, "1x" writes 3.
  dropDown(*p, LedRow::Speed)->choose(0);
  EXPECT_EQ(leds.byte(0, 0) >> 6, 0);
  EXPECT_EQ(leds.byte(1, 0) >> 6, 0);
  dropDown(*p, LedRow::Speed)->choose(3);
  EXPECT_EQ(leds.byte(0, 0) >> 6, 3);
  // The lower six bits must survive the speed change: 0x18 is mode 8 with colour mode 1, so the
  // whole byte is now 0xD8.
  EXPECT_EQ(leds.byte(0, 0) & 0x3F, 0x18);

  QLineEdit* lightTime = number(*p, LedRow::LightTime)->lineEdit();
  // Selecting everything first makes the typed digits replace the old number instead of being
  // added to it.
  lightTime->selectAll();
  QTest::keyClicks(lightTime, "77");
  EXPECT_EQ(leds.byte(0, 2), 77);
  EXPECT_EQ(leds.byte(1, 2), 77);

  // Colour mode 0 brings the colour row; a typed colour writes red, green and blue.
  dropDown(*p, LedRow::ColorMode)->choose(0);
  // The colour row is created by the deferred rebuild, so looking it up before this would give
  // null.
  settle();
  auto* color = dynamic_cast<ColorPicker*>(p->row(LedRow::Color));
  ASSERT_NE(color, nullptr);
  color->textField()->selectAll();
  QTest::keyClicks(color->textField(), "#A0B0C0");
  EXPECT_EQ(leds.byte(1, 4), 0xA0);
  EXPECT_EQ(leds.byte(1, 5), 0xB0);
  EXPECT_EQ(leds.byte(1, 6), 0xC0);
}

TEST(LightOptions, IndicatorAndTableMenuAndEmptySelection) {
  Leds leds({{0x01, 1, 0, 0, 0, 0, 0, 0}});
  auto p = leds.panel();
  // choose() takes the value to store, not the position in the menu. Here the values start at 1,
  // so 2 is the second label.
  dropDown(*p, LedRow::Indicator)->choose(2);  // CapsLock
  EXPECT_EQ(leds.byte(0, 1), 2);
  EXPECT_EQ(dropDown(*p, LedRow::Indicator)->labels(),
            (QStringList{"NumLock", "CapsLock", "ScrollLock", "ComposeLock", "KanaLock"}));

  // 0x20 is mode 0 with colour mode 2, which brings the table menu just as colour mode 1 does.
  Leds table({{0x20, 0, 0, 0, 0, 0, 0, 1}});
  auto t = table.panel(3);
  EXPECT_EQ(dropDown(*t, LedRow::ColorTable)->labels(), (QStringList{"Color Tables 0", "Color Tables 1", "Color Tables 2"}));
  EXPECT_EQ(dropDown(*t, LedRow::ColorTable)->current(), 1);
  // With no tables on the device the row is still there, only its menu is empty.
  auto none = table.panel(0);
  EXPECT_TRUE(dropDown(*none, LedRow::ColorTable)->labels().isEmpty());

  Leds empty({});
  auto e = empty.panel();
  dropDown(*e, LedRow::Mode)->choose(8);
  // With nothing selected the callback still runs once, with an empty selection, so a receiver
  // must cope with that.
  ASSERT_EQ(empty.handed.size(), 1u);
  EXPECT_TRUE(empty.handed[0].empty());
}

// Holds one effect record and counts the change callbacks. The panel edits the same bytes, which
// byte() reads back. The comma in the initialiser makes the library ready before the record is
// created from it.
struct Effect {
  LedEffect record;
  int changes = 0;
  explicit Effect(std::vector<int> bytes) : record((test::ensureLibrary(), LedEffect::fromBytes(RwBytes::create(bytes)))) {}
  std::unique_ptr<LedEffectOptions> panel(int profiles) {
    auto p = std::make_unique<LedEffectOptions>(record, profiles, [this](const LedEffect&) { ++changes; });
    p->show();
    return p;
  }
  int byte(int at) const { return static_cast<std::uint8_t>(record.intoVec()[at]); }
};

// A 48-byte record: colour in bytes 0 to 2, switch off in byte 3, mode in 4, sub-effect in 5,
// speed in 6. The fourth Caps Lock byte is its alpha, and any panel row for it reads as ticked or
// not from that.
std::vector<int> effectBytes(int mode, int subMode) {
  std::vector<int> b(48, 0);
  b[0] = 0x11, b[1] = 0x22, b[2] = 0x33, b[4] = mode, b[5] = subMode, b[6] = 40, b[7] = 90;
  b[28] = 0xAA, b[29] = 0xBB, b[30] = 0xCC, b[31] = 0xFF;  // Caps Lock on
  return b;
}

TEST(LedEffectOptions, TypeSubEffectAndColours) {
  Effect e(effectBytes(2, 5));
  auto p = e.panel(2);
  EXPECT_EQ(p->subModeRow()->labels().size(), 13) << "Touch";
  EXPECT_EQ(p->subModeRow()->current(), 5);
  EXPECT_EQ(p->speedRow()->value(), 40);
  ASSERT_NE(p->colorRow(0), nullptr);
  EXPECT_EQ(p->colorRow(0)->color(), 0xFF112233u);
  EXPECT_NE(p->colorRow(2), nullptr);
  // Row 0 is the effect colour and the profile rows follow from 1, so two profiles fill 1 and 2.
  // The numbers 5 and 6 stay fixed for SOCD and Caps Lock however many profiles there are.
  EXPECT_EQ(p->colorRow(3), nullptr) << "two profiles, two rows";
  EXPECT_EQ(p->colorRow(6)->label()->text(), "Caps Lock");

  p->typeRow()->choose(1);  // Rainbow
  EXPECT_EQ(e.byte(4), 1);
  // A sub-effect number has a meaning only within its type, so a new type starts again at 0
  // instead of keeping 5. Both bytes change, yet the callback runs once.
  EXPECT_EQ(e.byte(5), 0);
  EXPECT_EQ(e.changes, 1);
  settle();
  EXPECT_EQ(p->colorRow(0), nullptr) << "no effect colour for Rainbow";
  EXPECT_EQ(p->subModeRow()->labels().first(), "Circle Left/Right");
  p->typeRow()->choose(2);
  settle();
  EXPECT_EQ(p->subModeRow()->labels().size(), 13);
  EXPECT_NE(p->colorRow(0), nullptr);

  // Unticking Caps Lock keeps red, green and blue with alpha 0; typing turns it on again.
  p->colorRow(6)->enableBox()->click();
  EXPECT_EQ((std::vector<int>{e.byte(28), e.byte(29), e.byte(30), e.byte(31)}), (std::vector<int>{0xAA, 0xBB, 0xCC, 0}));
  p->colorRow(6)->textField()->selectAll();
  QTest::keyClicks(p->colorRow(6)->textField(), "010203");
  EXPECT_EQ((std::vector<int>{e.byte(28), e.byte(29), e.byte(30), e.byte(31)}), (std::vector<int>{1, 2, 3, 0xFF}));

  Effect many(effectBytes(7, 0));
  auto q = many.panel(6);
  EXPECT_TRUE(q->subModeRow()->labels().isEmpty()) << "mode outside 0-5";
  EXPECT_NE(q->colorRow(0), nullptr);
  // Six profiles still give no more than four profile rows, 1 to 4, because 5 belongs to SOCD.
  EXPECT_NE(q->colorRow(4), nullptr);
  EXPECT_EQ(q->colorRow(5)->label()->text(), "SOCD");
}

TEST(LedEffectOptions, ShortRecordShowsDefaults) {
  // Six bytes end before the speed at byte 6 and the Caps Lock colour at byte 28, so the panel has
  // to supply values for what the record lacks.
  Effect e(std::vector<int>(6, 0));
  auto p = e.panel(1);
  EXPECT_EQ(p->speedRow()->value(), 100);
  EXPECT_EQ(p->brightnessRow()->value(), 100);
  EXPECT_EQ(p->colorRow(6)->color(), 0u) << "transparent black";
  EXPECT_FALSE(p->colorRow(6)->enableBox()->isChecked());
}

// The Touch family's drop-down names each sub-effect with a text of its own, in every language: no
// two entries a user could not tell apart.
TEST(LedEffectOptions, EveryTouchEffectHasANameOfItsOwnInEveryLanguage) {
  for (const l10n::Language language : l10n::kSupportedLanguages) {
    QWidget window;
    // The window owns both the scope and the panel and deletes them at the end of each round. The
    // language is set before the panel is created, so its texts are made in that language.
    auto* scope = new l10n::L10nScope(&window);
    scope->setLocate(language);
    Effect e(effectBytes(2, 10));  // Touch, the second splash
    auto* panel = new LedEffectOptions(e.record, 0, [](const LedEffect&) {}, &window);
    window.show();
    const LedDropDown* sub = panel->subModeRow();
    ASSERT_EQ(sub->count(), 13);
    std::set<QString> names;
    // Surrounding spaces are trimmed, as a user could not see a difference made of them. A set
    // drops duplicates, so 13 entries must leave 13 names.
    for (int i = 0; i < sub->count(); ++i) names.insert(sub->itemText(i).trimmed());
    EXPECT_EQ(names.size(), 13u) << int(language);
    EXPECT_NE(sub->currentText().trimmed(), sub->itemText(9).trimmed()) << "the second splash reads as the first";
    if (language == l10n::Language::en) EXPECT_EQ(sub->currentText(), "Multi Splash");
  }
  // The effect names are kept in static state shared by the whole process, so English is put back
  // for the tests that follow.
  LedEffectTypes::init(l10n::AppL10n(l10n::makeAppLocalizations(l10n::Language::en)));
}

TEST(LedEffectTypes, RebuiltOnlyForAnotherLocale) {
  const l10n::AppL10n en(l10n::makeAppLocalizations(l10n::Language::en));
  LedEffectTypes::init(en);
  // The count is compared with its value at this point rather than with a fixed number, because
  // tests run earlier in the same process may have built the tables already.
  const int builds = LedEffectTypes::builds();
  LedEffectTypes::init(en);
  EXPECT_EQ(LedEffectTypes::builds(), builds);
  EXPECT_EQ(LedEffectTypes::names(3).size(), 3);
  EXPECT_TRUE(LedEffectTypes::names(6).isEmpty());
  const l10n::AppL10n zh(l10n::makeAppLocalizations(l10n::Language::zh));
  LedEffectTypes::init(zh);
  EXPECT_EQ(LedEffectTypes::builds(), builds + 1);
  // Leaves the shared tables in English again.
  LedEffectTypes::init(en);
}

TEST(LedMode2Args, NamesAndDefinitions) {
  const l10n::AppL10n en(l10n::makeAppLocalizations(l10n::Language::en));
  EXPECT_EQ(LedMode2Args::argsName(en, 4), "Wave");
  EXPECT_EQ(LedMode2Args::argsName(en, 10), "Unknow color mode");
  // Mode 10 is not in the list below, so it gets the fallback text. The comparison is exact,
  // spelling included.
  EXPECT_EQ(LedMode2Args::getArg(1), QString("color_mod,\\A~indicator"));
  // The mode numbers have gaps at 5 and at 10 to 13. This is why the editor shows only its mode
  // row for modes 5 and 12.
  EXPECT_EQ(LedMode2Args::modes(), (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 14, 15}));
}

}  // namespace
