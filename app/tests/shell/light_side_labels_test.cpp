// The lights of the keyboard's second side (the under-glow strip of the demo keyboard) on the light
// page in the application window: at 1200 x 800 and 1024 x 700 and in every language each light
// names its function whole, and a light of that drawn size holds every name the light modes and
// colour modes give, as the keyboard view fits labels.
#include <QPointer>

#include "shell/app_window_fixture.h"
#include "utilitys/led/led_tables.h"
#include "widgets/configuration/light/light_config_page.h"
#include "widgets/keyboard/key_label_fit.h"

using namespace quvo::app;
using namespace quvo::app::test;

namespace {

class LightSideLabels : public ShellPages {
 protected:
  // The shown view of the second side once it is laid out for its size and its first light's
  // label begins with `firstLine`.
  Keyboard* settledSide(const QString& firstLine) const {
    Keyboard* view = nullptr;
    const bool settled = process_events_until([&] {
      LightConfig* light = page<LightConfig>();
      view = light ? light->keyboard() : nullptr;
      if (!view || !view->isVisible() || light->model().currentSide() != 1 || view->currentLayout().plate.isEmpty()) return false;
      if (view->currentLayout().plate != view->layoutFor(QSizeF(view->viewport()->size())).plate) return false;
      const std::vector<KeyCapReport> caps = view->capReports();
      return !caps.empty() && caps.front().cell->label.startsWith(firstLine + "\n");
    }, 15s);
    return settled ? view : nullptr;
  }

  static QString squeezed(QString s) { return s.remove(QRegularExpression("\\s")); }
};

TEST_F(LightSideLabels, EveryLightOfTheSecondSideNamesItsFunctionWhole) {
  ASSERT_NE(openKeyboard(), nullptr);
  ASSERT_NE(showPage(ConfigPage::lightConfig), nullptr);
  LightConfig* light = page<LightConfig>();
  ASSERT_TRUE(process_events_until([&] { return light->keyboard() && light->dragbox() && light->dragbox()->flipButton(); }, 15s));
  click(light->dragbox()->flipButton());
  ASSERT_TRUE(process_events_until([&] { return light->model().currentSide() == 1 && light->keyboard(); }, 5s));
  // The first light takes the colour mode with the longest names, as a user sets it.
  Keyboard* view = light->keyboard();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->capReports().front().cap.center().toPoint());
  LedDropDown* colorMode = nullptr;
  ASSERT_TRUE(process_events_until([&] {
    return light->lightOptions() && light->lightOptions()->model().selection().size() == 1 &&
           (colorMode = dynamic_cast<LedDropDown*>(light->lightOptions()->row(LedRow::ColorMode)));
  }, 5s));
  colorMode->choose(1);

  const std::pair<const char*, const char*> languages[] = {
      {"English", "en"}, {"Español", "es"}, {"Русский", "ru"}, {"Tiếng Việt", "vi"}, {"中文", "zh"}};
  for (const QSize size : {QSize(1200, 800), QSize(1024, 700)}) {
    window_->resize(size);
    for (const auto& [language, code] : languages) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " " + language);
      chooseLanguage(QString::fromUtf8(language));
      ASSERT_TRUE(process_events_until([&] { return l10n::AppL10n::of(window_.get()).localeName() == code; }, 10s));
      // The demo's first light of that side breathes once.
      view = settledSide(LedMode2Args::argsName(l10n::AppL10n::of(window_.get()), 3));
      ASSERT_NE(view, nullptr);
      const std::vector<KeyCapReport> caps = view->capReports();
      ASSERT_EQ(caps.size(), 12u);
      QSizeF smallest = caps.front().cap.size();
      for (const KeyCapReport& cap : caps) {
        EXPECT_FALSE(cap.elided || cap.dropped) << "light " << cap.cell->value << " \"" << cap.cell->label.toStdString()
                                                << "\" drawn \"" << cap.lines.join('|').toStdString() << "\"";
        EXPECT_EQ(squeezed(cap.lines.join("")), squeezed(cap.cell->label)) << "light " << cap.cell->value;
        smallest = smallest.boundedTo(cap.cap.size());
      }
      // Every name a light can take fits such a light whole, in the bold of a selected one too.
      const l10n::AppL10n now = l10n::AppL10n::of(window_.get());
      for (const auto& [mode, name] : LedMode2Args::getArgs(now)) {
        for (const auto& [colour, colourName] : ColorMod::getColorModes(now)) {
          const QString label = name + "\n" + colourName + "\n";
          const KeyLabelFit fit = fitKeyLabel(label, smallest, true);
          EXPECT_FALSE(fit.elided || fit.dropped) << label.toStdString() << " in " << smallest.width() << " x " << smallest.height();
        }
      }
    }
  }
}

}  // namespace
