// The key labels of the demo keyboard as the user sees them: the real window at 1200 x 800 and
// 1024 x 700, the keyboard connected from its card, the key page and the light page opened from the
// side menu; every cell's label, fitted as the painter fits it with the real font metrics, stays
// inside its cell and is never empty when the cell has a name.
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app_settings.h"
#include "hidsim_control.h"
#include "shell/root_window.h"
#include "utilitys/devices/device_list.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/side_menu.h"
#include "widgets/keyboard/key_label_fit.h"
#include "widgets/keyboard/keyboard.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/welcome_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

class DemoKeyLabels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "key_labels_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
    settings_ = new QTemporaryDir();
    AppSettings::setStore(std::make_unique<QSettings>(settings_->filePath("settings.ini"), QSettings::IniFormat));
    ASSERT_TRUE(CoreLib::instance().init().waitFor(20s));
    AppSettings::init();
    AppSettings::useSpeedNotification = false;
    AppSettings::firmwareServer = "http://127.0.0.1:1/";
    ASSERT_TRUE(DeviceList::init().waitFor(10s));
    const char* profile = std::getenv("QUVO_DEMO_PROFILE");
    ASSERT_NE(profile, nullptr);
    ids_ = hidsim::load_profile(profile);
  }
  static void TearDownTestSuite() {
    DeviceConfiguration::currentDevice.reset();
    for (auto id : ids_) hidsim::unplug(id);
    process_events_until([] { return DeviceList::devices().value()->empty(); }, 10s);
    for (auto id : ids_) hidsim::remove_device(id);
    delete settings_;
  }

  static DeviceCard* keyboardCard(QWidget& window) {
    for (DeviceCard* card : window.findChildren<DeviceCard*>()) {
      if (!card->isLoading() && card->device().getProductName() == QStringLiteral("Quvo K75 Keyboard")) return card;
    }
    return nullptr;
  }

  // The keyboard view of the page named `page` (its objectName) once every cell is placed and
  // every key that has a binding carries its name.
  static Keyboard* laidOutKeyboard(QWidget& window, const char* page) {
    Keyboard* found = nullptr;
    const bool ready = process_events_until([&] {
      auto* widget = window.findChild<QWidget*>(page);
      found = widget ? widget->findChild<Keyboard*>() : nullptr;
      if (found == nullptr || !found->isVisible() || found->currentLayout().plate.isEmpty()) return false;
      const QSizeF offered(found->viewport()->size());
      if (found->currentLayout().plate != Keyboard::computeLayout(found->currentLayout().plan, offered,
                                                                  found->options().usbPortPositions,
                                                                  found->currentLayout().scale).plate) {
        return false;
      }
      int named = 0;
      for (const KeyCellPtr& holder : found->keyLayouts()) named += !(*holder->value())->label.isEmpty();
      return named > 0;
    }, 15s);
    return ready ? found : nullptr;
  }

  // Every named cell's fitted label inside its cell, none empty; answers how many were named.
  static int checkLabels(Keyboard& keyboard, const QString& where) {
    int named = 0;
    for (const KeyCellPtr& holder : keyboard.keyLayouts()) {
      const KeyLayoutPtr cell = *holder->value();
      KeyCellItem* item = keyboard.itemFor(cell.get());
      if (item == nullptr || cell->label.trimmed().isEmpty()) continue;
      ++named;
      const double scale = keyboard.currentLayout().scale;
      const QSizeF pixels(cell->size.x() * scale, cell->size.y() * scale);
      const KeyLabelFit fit = fitKeyLabel(cell->label, pixels, keyboard.isSelected(cell.get()));
      const QSizeF extent = keyLabelExtent(fit);
      const QRectF area = keyLabelArea(pixels);
      const QString what = where + " key " + QString::number(cell->value) + " \"" + cell->label + "\" in " +
                           QString::number(pixels.width()) + "x" + QString::number(pixels.height());
      EXPECT_FALSE(fit.lines.isEmpty()) << what.toStdString();
      for (const QString& line : fit.lines) EXPECT_FALSE(line.trimmed().isEmpty()) << what.toStdString();
      EXPECT_LE(extent.width(), area.width() + 1e-6) << what.toStdString() << " drawn " << fit.lines.join('|').toStdString();
      EXPECT_LE(extent.height(), area.height() + 1e-6) << what.toStdString();
      EXPECT_GE(fit.font.pixelSize(), kKeyLabelFloorPixels) << what.toStdString();
    }
    return named;
  }

  static inline QTemporaryDir* settings_ = nullptr;
  static inline std::vector<std::uint64_t> ids_;
};

struct FitCase {
  const char* label;
  QSizeF cell;
  QStringList lines;  // as drawn; empty: only "fits and is not empty"
  bool elided;
};

TEST_F(DemoKeyLabels, LabelsShrinkThenBreakThenElideButNeverVanish) {
  const std::vector<FitCase> cases{
      {"CapsLock", {120, 40}, {"CapsLock"}, false},
      {"CapsLock", {34, 40}, {"Caps", "Lock"}, false},       // two lines keep a larger font than one
      {"Right Alt", {30, 40}, {"Right", "Alt"}, false},
      {"Static\nColor Table 1\n", {200, 60}, {"Static", "Color Table 1"}, false},  // no blank third line
      {"Backspace", {21, 21}, {}, true},
      {"A\nB\nC\nD\nE", {40, 20}, {}, true},               // lines without room are left out
      {"\U0001F600x", {6, 12}, {}, true},                   // a cut keeps a whole character
  };
  for (const FitCase& c : cases) {
    const QString label = QString::fromUtf8(c.label);
    const KeyLabelFit fit = fitKeyLabel(label, c.cell, false);
    const QSizeF extent = keyLabelExtent(fit);
    const QRectF area = keyLabelArea(c.cell);
    EXPECT_EQ(fit.elided, c.elided) << c.label;
    if (!c.lines.isEmpty()) EXPECT_EQ(fit.lines, c.lines) << c.label;
    ASSERT_FALSE(fit.lines.isEmpty()) << c.label;
    for (const QString& line : fit.lines) EXPECT_FALSE(line.isEmpty()) << c.label;
    EXPECT_FALSE(fit.lines.front().front().isLowSurrogate()) << c.label;
    if (QString(fit.lines.front()).size() == 1) EXPECT_FALSE(fit.lines.front().front().isHighSurrogate()) << c.label;
    if (c.cell.width() >= 20) {  // a cell too small for one glyph still shows that glyph
      EXPECT_LE(extent.width(), area.width() + 1e-6) << c.label;
      EXPECT_LE(extent.height(), area.height() + 1e-6) << c.label;
    }
    EXPECT_GE(fit.font.pixelSize(), kKeyLabelFloorPixels) << c.label;
    EXPECT_LE(fit.font.pixelSize(), kKeyLabelPixels) << c.label;
  }
}

TEST_F(DemoKeyLabels, EveryLabelOfTheKeyAndLightPagesFitsItsCellAtBothWindowSizes) {
  for (const QSize size : {QSize(1200, 800), QSize(1024, 700)}) {
    const QString where = QString("%1x%2").arg(size.width()).arg(size.height());
    QuvoDriverApp window(makeRootPage);
    window.resize(size);
    window.show();
    DeviceCard* card = nullptr;
    ASSERT_TRUE(process_events_until([&] { return (card = keyboardCard(window)) != nullptr; }, 20s));
    auto* connect = card->findChild<QPushButton*>("mainButton");
    ASSERT_NE(connect, nullptr);
    QTest::mouseClick(connect, Qt::LeftButton);
    DeviceConfiguration* host = nullptr;
    ASSERT_TRUE(process_events_until([&] {
      host = window.findChild<DeviceConfiguration*>();
      return host != nullptr && host->loaded() && host->sideMenu() != nullptr;
    }, 20s));

    Keyboard* keys = laidOutKeyboard(window, "KeyConfig");
    ASSERT_NE(keys, nullptr) << where.toStdString();
    EXPECT_GE(checkLabels(*keys, where + " key page"), 100);

    QToolButton* light = host->sideMenu()->entry(ConfigPage::lightConfig);
    ASSERT_NE(light, nullptr);
    QTest::mouseClick(light, Qt::LeftButton);
    Keyboard* leds = laidOutKeyboard(window, "LightConfig");
    ASSERT_NE(leds, nullptr) << where.toStdString();
    EXPECT_GE(checkLabels(*leds, where + " light page"), 100);
    EXPECT_EQ(window.size(), size);
  }
}

}  // namespace
