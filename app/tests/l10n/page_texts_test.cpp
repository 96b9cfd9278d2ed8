// Every page of the demo keyboard in every language: no text a user reads is the English text
// of a key that the language words otherwise.
#include "shell/app_window_fixture.h"

#include <algorithm>
#include <set>

using namespace quvo::app;
using namespace quvo::app::test;

namespace {

// ---- Every text that has a translation shows it ------------------------------------------------

// Every text a user reads on `root`: labels, buttons, tabs, group titles, combo items.
QStringList shownTexts(QWidget* root) {
  QStringList texts;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root)) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << QString(button->text()).replace("&&", "&");
    if (auto* group = qobject_cast<QGroupBox*>(w)) texts << group->title();
    if (auto* tabs = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    }
  }
  for (QString& t : texts) t = t.trimmed();
  return texts;
}

// Texts a page shows as they stand in every language, though a text key of the same English
// wording has a translation elsewhere.
struct FixedText {
  const char* page;
  std::set<QString> texts;
  const char* why;
};
const FixedText kFixedTexts[] = {
    {"AmbientLightConfig",
     {"Ambient Light Configuration", "Brightness:", "Speed:", "Mode", "Sync", "Breath", "Rainbow", "Solid", "Indicator",
      "Brightness", "Key Depth", "Type Speed", "Off", "Caps Lock", "Scroll Lock", "Num Lock", "SOCD", "Brightness Mode",
      "Left to Right", "Right to Left", "Color", "Color 1", "Color 2"},
     "the ambient light page's titles, modes and sub-modes are fixed English texts"},
    {"ScriptAssets",
     {"Instruction", "Register", "Key", "Media", "Modifier", "No description"},
     "the instruction panel's operand labels are fixed English texts"},
    {"AdvancedKey", {"SOCD"}, "the kinds' short names (DKS, MT, SOCD, TK) stand in every language beside their names"},
};

bool isFixedText(const QString& page, const QString& text) {
  return std::any_of(std::begin(kFixedTexts), std::end(kFixedTexts),
                     [&](const FixedText& f) { return page == QLatin1String(f.page) && f.texts.count(text) != 0; });
}

TEST_F(ShellPages, EveryPageShowsTheTranslationOfEveryTextThatHasOne) {
  ASSERT_NE(openKeyboard(), nullptr);
  std::vector<ConfigPage> pages;
  for (int p = 0; p <= static_cast<int>(ConfigPage::osServiceCfg); ++p) {
    if (host()->sideMenu()->entry(static_cast<ConfigPage>(p)) != nullptr) pages.push_back(static_cast<ConfigPage>(p));
  }
  ASSERT_GE(pages.size(), 10u);
  const std::pair<Language, const char*> languages[] = {
      {Language::es, "Español"}, {Language::ru, "Русский"}, {Language::vi, "Tiếng Việt"}, {Language::zh, "中文"}};
  for (const auto& [language, label] : languages) {
    chooseLanguage(label);
    ASSERT_TRUE(process_events_until([&, language = language] { return window_->l10nScope()->language() == language; }, 10s));
    // English texts that this language words otherwise.
    std::map<QString, std::string> untranslated;
    for (l10n::TextKey key : l10n::allTextKeys()) {
      const QString english = QString::fromUtf8(l10n::englishText(key));
      const QString own = QString::fromUtf8(l10n::tableText(language, key));
      if (own != english && !english.trimmed().isEmpty()) untranslated[english.trimmed()] = std::string(l10n::keyName(key));
    }
    const l10n::AppL10n texts = l10n::AppL10n::of(window_.get());
    for (ConfigPage page : pages) {
      QWidget* shown = showPage(page);
      ASSERT_NE(shown, nullptr) << label << " page " << int(page);
      // Loaded: nothing says "Loading..." any more (some pages wait for the device).
      process_events_until([&] { return !shownTexts(host()).contains(texts.loading()); }, 5s);
      QTest::qWait(100);
      for (const QString& text : shownTexts(host())) {
        if (isFixedText(shown->objectName(), text)) continue;
        const auto found = untranslated.find(text);
        EXPECT_TRUE(found == untranslated.end())
            << label << ", page " << shown->objectName().toStdString() << ": \"" << text.toStdString()
            << "\" is the English text of " << (found != untranslated.end() ? found->second : "");
      }
    }
  }
}

}  // namespace
