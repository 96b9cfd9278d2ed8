// The colours the themes give read in the pixels the widgets draw: text at least 4.5:1 against its
// background, the outline of a control at least 3:1 against the background around it, in both
// themes, for the default seed and a few others.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QPointer>
#include <QSettings>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "app_settings.h"
#include "bridge/core_lib.h"
#include "hidsim_control.h"
#include "l10n/l10n_scope.h"
#include "shell/root_window.h"
#include "support/contrast_probe.h"
#include "support/demo_app.h"
#include "themes_apply.h"
#include "utilitys/keys/keyboard_globals.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/firmware/firmware_upgrade_service.h"
#include "widgets/common/palette_follow.h"
#include "widgets/configuration/advanced_key/advanced_key_panels.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/side_menu.h"
#include "widgets/common/navigator.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/welcome_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

using quvo::app::test::inkContrast;
using quvo::app::test::mostCommonColour;

// The seeds: the default blue, and seeds that make light, dark, saturated and grey accents.
const QColor kSeeds[] = {QColor(0x21, 0x96, 0xF3), QColor(Qt::yellow), QColor(0xE9, 0x1E, 0x63), QColor(0x80, 0x80, 0x80),
                         QColor(0x4C, 0xAF, 0x50)};

// ---- Measuring the pixels ---------------------------------------------------------------------------

// The colour most pixels of `area` have: the background a text stands on.


// The contrast of the outline of `box` against `around`: on each side, the best pixel of the
// middle half of a band of two pixels at the edge; the least of the four sides (an outline shows
// all round).
double outlineContrast(const QImage& image, const QRect& box, QRgb around) {
  const int w = box.width(), h = box.height();
  const QRect sides[] = {
      QRect(box.left() + w / 4, box.top(), w / 2, 2), QRect(box.left() + w / 4, box.bottom() - 1, w / 2, 2),
      QRect(box.left(), box.top() + h / 4, 2, h / 2), QRect(box.right() - 1, box.top() + h / 4, 2, h / 2)};
  double least = 21;
  for (const QRect& side : sides) least = std::min(least, inkContrast(image, side, around));
  return least;
}

// ---- The controls -----------------------------------------------------------------------------------

enum class Measure { text, outline };

// A control made in a host window of the theme in force, and the part of the window's picture that
// is measured: the text's area (its background is the colour most of it has), or the control's box
// (measured against the host's background just outside it).
struct ControlCase {
  const char* name;
  Measure measure;
  std::function<QWidget*(QWidget* host)> make;
  std::function<QRect(QWidget* control)> area;
};

void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }

QRect whole(QWidget* w) { return QRect(QPoint(0, 0), w->size()); }

QRect checkIndicator(QWidget* w) {
  QStyleOptionButton option;
  option.initFrom(w);
  const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
  return w->style()->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, w);
}

// The text of a push button with an icon at its left: the part right of the icon, inside the frame.
QRect buttonText(QWidget* w) {
  auto* button = static_cast<QPushButton*>(w);
  const QFontMetrics fm(button->font());
  const int text = fm.horizontalAdvance(button->text());
  const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
  const int left = button->width() / 2 - (icon + text) / 2 + icon;
  const bool leftAligned = button->styleSheet().contains("text-align: left");
  const int from = leftAligned ? icon + 6 : left;
  return QRect(from, 4, std::min(text + 4, button->width() - from - 4), button->height() - 8);
}

std::optional<QuvoDevice> g_shownDevice;
StateData<DeviceConnectionInfo> g_noInfo;

const ControlCase kControls[] = {
    {"uncheckedCheckBox", Measure::outline, [](QWidget* host) -> QWidget* { return new QCheckBox("RT Mode", host); },
     checkIndicator},
    {"uncheckedRadioButton", Measure::outline, [](QWidget* host) -> QWidget* { return new QRadioButton("RGB", host); },
     checkIndicator},
    {"lineEdit", Measure::outline, [](QWidget* host) -> QWidget* { return new QLineEdit("#FF0000", host); }, whole},
    {"spinBox", Measure::outline, [](QWidget* host) -> QWidget* { return new QSpinBox(host); }, whole},
    {"comboBox", Measure::outline,
     [](QWidget* host) -> QWidget* {
       auto* combo = new QComboBox(host);
       combo->addItems({"Static", "Wave"});
       return combo;
     },
     whole},
    {"editableComboBox", Measure::outline,
     [](QWidget* host) -> QWidget* {
       auto* combo = new QComboBox(host);
       combo->setEditable(true);
       combo->addItems({"Static", "Wave"});
       return combo;
     },
     whole},
    {"chosenKindOfTheAdvancedKeyMenu", Measure::text,
     [](QWidget* host) -> QWidget* { return (new AdvancedKeyMenu(1, {}, host))->button(1); },
     // The kind's name, a label on the button beside the box of its icon and short name.
     [](QWidget* button) {
       auto* title = button->findChild<QLabel*>("kindTitle");
       return title ? title->geometry() : QRect();
     }},
    {"saveButtonMarkedUnsaved", Measure::text,
     [](QWidget* host) -> QWidget* {
       g_shownDevice = QuvoDevice(u128(7));
       DeviceConfiguration::currentDevice = g_shownDevice;
       DeviceList::hasUnsavedChanges().set(std::set<u128>{u128(7)});
       auto* menu = new SideMenu({}, {0x10}, g_noInfo, ConfigPage::keyConfig, false, host);
       return menu->findChild<QPushButton*>("save");
     },
     buttonText},
    {"errorText", Measure::text,
     [](QWidget* host) -> QWidget* {
       auto* label = new QLabel("Device need reboot to apply", host);
       followErrorText(label);
       return label;
     },
     whole},
    {"buttonFilledWithTheErrorColour", Measure::text,
     [](QWidget* host) -> QWidget* {
       auto* button = new QPushButton("Delete", host);
       followErrorFill(button);
       return button;
     },
     buttonText},
    {"selectedProfileTile", Measure::text,
     [](QWidget* host) -> QWidget* { return new ProfileButton("Profile 1", true, [] {}, host); },
     [](QWidget* w) { return whole(w).adjusted(10, 15, -10, -15); }},
};

struct Shade {
  QColor seed;
  bool dark;
};

void PrintTo(const Shade& s, std::ostream* out) { *out << s.seed.name().toStdString() << (s.dark ? " dark" : " light"); }

class ThemeColours : public ::testing::TestWithParam<ControlCase> {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "theme_colours_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
  }
  void TearDown() override {
    DeviceConfiguration::currentDevice.reset();
    DeviceList::hasUnsavedChanges().set(std::set<u128>{});
  }
};

TEST_P(ThemeColours, ReadInBothThemesForEverySeed) {
  const ControlCase& c = GetParam();
  const QColor before = Themes::primaryColor();
  for (const QColor& seed : kSeeds) {
    for (const bool dark : {false, true}) {
      Themes::setPrimaryColor(seed);
      applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
      QWidget host;
      new l10n::L10nScope(&host);
      auto* row = new QHBoxLayout(&host);
      row->setContentsMargins(12, 12, 12, 12);
      QWidget* control = c.make(&host);
      ASSERT_NE(control, nullptr);
      QWidget* top = control;
      while (top->parentWidget() != &host) top = top->parentWidget();
      row->addWidget(top);
      host.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
      // Unfocused: a focused field is outlined in the highlight, which reads more than the outline.
      if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
      QCoreApplication::processEvents();
      const QImage picture = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
      QRect area = c.area(control);
      area.moveTopLeft(control->mapTo(&host, area.topLeft()));
      const Shade shade{seed, dark};
      if (c.measure == Measure::text) {
        const double ratio = inkContrast(picture, area, mostCommonColour(picture, area));
        EXPECT_GE(ratio, kMinTextContrast) << ::testing::PrintToString(shade);
      } else {
        const QRgb around = picture.pixel(area.left() - 2, area.center().y());
        const double ratio = outlineContrast(picture, area, around);
        EXPECT_GE(ratio, kMinOutlineContrast) << ::testing::PrintToString(shade);
      }
    }
  }
  Themes::setPrimaryColor(before);
}

INSTANTIATE_TEST_SUITE_P(Controls, ThemeColours, ::testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The demo keyboard's pages ----------------------------------------------------------------------

class ThemeColoursOnPages;

// A part of a page of the demo keyboard, measured as in ThemeColours. `open` shows the page and
// answers the widget measured; the theme is then switched under it through every shade.
struct PagePart {
  const char* name;
  Measure measure;
  std::function<QWidget*(ThemeColoursOnPages&)> open;
  std::function<QRect(QWidget*)> area;
};

void PrintTo(const PagePart& p, std::ostream* out) { *out << p.name; }

class ThemeColoursOnPages : public ::testing::TestWithParam<PagePart> {
 public:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(quvo::app::testing::startDemoApplicationOnce());
  }

  void SetUp() override {
    AppSettings::darkMode = 1;
    window_ = std::make_unique<QuvoDriverApp>(makeRootPage);
    window_->resize(1200, 800);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    window_.reset();
    QuvoDriverApp::setThemeColor(Themes::colorFromArgb(AppSettings::colorSeed));
    QCoreApplication::processEvents();
  }

  Navigator* navigator() const { return window_->findChild<Navigator*>(); }
  DeviceConfiguration* host() const { return qobject_cast<DeviceConfiguration*>(navigator()->top()); }

  // The keyboard's host on `page`, once the page has loaded.
  QWidget* openPage(ConfigPage page) {
    DeviceCard* card = nullptr;
    const auto keyboardCard = [&] {
      for (DeviceCard* c : window_->findChildren<DeviceCard*>()) {
        auto* name = c->findChild<QLabel*>("productName");
        if (name && name->text() == "Quvo K75 Keyboard" && !c->isLoading()) card = c;
      }
      return card != nullptr;
    };
    if (!process_events_until(keyboardCard, 30s)) return nullptr;
    QTest::mouseClick(card->findChild<QPushButton*>("mainButton"), Qt::LeftButton);
    if (!process_events_until([&] { return host() != nullptr && host()->loaded(); }, 20s)) return nullptr;
    return showPage(page);
  }

  // `page` in the open host, once the page has loaded.
  QWidget* showPage(ConfigPage page) {
    QToolButton* entry = host()->sideMenu()->entry(page);
    if (entry == nullptr) return nullptr;
    QTest::mouseClick(entry, Qt::LeftButton);
    if (!process_events_until([&] { return host()->pageWidget() && host()->selectedPage() == page; }, 10s)) return nullptr;
    return host()->pageWidget();
  }

  // The screen page, after the key page: the screen's items can be chosen once the number of fn
  // layers is known, which the key page reads.
  QWidget* openScreenPage() {
    QWidget* keys = openPage(ConfigPage::keyConfig);
    if (keys == nullptr || !process_events_until([] { return fnLayerCount.has_value(); }, 15s)) return nullptr;
    return showPage(ConfigPage::screenConfig);
  }

  // The first visible widget below `root` that `match` accepts, once the page has stopped making
  // it anew (pages rebuild their parts while they load).
  template <class W>
  W* waitFor(QWidget* root, const std::function<bool(W*)>& match) {
    if (root == nullptr) return nullptr;
    QPointer<QWidget> alive(root);
    W* found = nullptr;
    int same = 0;
    process_events_until([&] {
      if (!alive) return true;
      W* now = nullptr;
      for (W* w : root->findChildren<W*>()) {
        if (now == nullptr && w->isVisible() && match(w)) now = w;
      }
      same = now != nullptr && now == found ? same + 1 : 0;
      found = now;
      QTest::qWait(50);
      return same >= 5;
    }, 15s);
    return alive && same >= 5 ? found : nullptr;
  }

  // The window's picture once `area` of it stops changing (the theme's followers make their
  // colours again over a turn or two of the event loop; live parts elsewhere may keep changing).
  QImage settledPicture(const QRect& area) {
    const auto grab = [&] { return window_->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    QImage last, now = grab();
    int same = 0;
    process_events_until([&] {
      last = now;
      QTest::qWait(30);
      now = grab();
      same = now.copy(area) == last.copy(area) ? same + 1 : 0;
      return same >= 2;
    }, 10s);
    return now;
  }

  std::unique_ptr<QuvoDriverApp> window_;
};

QRect inset(QWidget* w, int by) { return QRect(QPoint(0, 0), w->size()).adjusted(by, by, -by, -by); }

const PagePart kPageParts[] = {
    {"selectedSideMenuEntry", Measure::text,
     [](ThemeColoursOnPages& t) -> QWidget* {
       return t.openPage(ConfigPage::keyConfig) ? t.host()->sideMenu()->entry(ConfigPage::keyConfig) : nullptr;
     },
     [](QWidget* w) { return QRect(20, 3, w->width() - 24, w->height() - 6); }},
    {"modTapKeyInTheActiveList", Measure::text,
     [](ThemeColoursOnPages& t) -> QWidget* {
       return t.waitFor<QLabel>(t.openPage(ConfigPage::advancedKey), [](QLabel* l) {
         return l->text() == "J" && l->parentWidget()->objectName() == "AdvancedKeyTile";
       });
     },
     [](QWidget* w) { return inset(w, 3); }},
    {"colourTableLabel", Measure::text,
     [](ThemeColoursOnPages& t) -> QWidget* {
       return t.waitFor<QLabel>(t.openPage(ConfigPage::colorTable), [](QLabel* l) { return l->text() == "#B400FF"; });
     },
     [](QWidget* w) { return QRect(4, w->height() - 26, w->width() - 8, 22); }},
    {"screenFnButton", Measure::text,
     [](ThemeColoursOnPages& t) -> QWidget* {
       QWidget* page = t.openScreenPage();
       auto* tile = t.waitFor<QWidget>(page, [](QWidget* w) { return w->objectName() == "layerItem"; });
       if (tile == nullptr) return nullptr;
       QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, tile->height() - 8));
       return t.waitFor<QPushButton>(page, [](QPushButton* b) { return b->objectName() == "fnLayer"; });
     },
     [](QWidget* w) { return inset(w, 4); }},
    {"selectedScreenLayer", Measure::text,
     [](ThemeColoursOnPages& t) -> QWidget* {
       QWidget* page = t.openScreenPage();
       auto* tile = t.waitFor<QWidget>(page, [](QWidget* w) { return w->objectName() == "layerItem"; });
       if (tile == nullptr) return nullptr;
       QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, tile->height() - 8));
       QCoreApplication::processEvents();
       return t.waitFor<QWidget>(page, [](QWidget* w) { return w->objectName() == "layerItem"; });
     },
     [](QWidget* w) { return QRect(60, 20, w->width() - 120, w->height() - 24); }},
    {"uncheckedGamepadOption", Measure::outline,
     [](ThemeColoursOnPages& t) -> QWidget* {
       return t.waitFor<QCheckBox>(t.openPage(ConfigPage::gamepadConfig), [](QCheckBox* b) { return !b->isChecked(); });
     },
     checkIndicator},
};

TEST_P(ThemeColoursOnPages, ReadInBothThemesForSomeSeeds) {
  const PagePart& part = GetParam();
  QPointer<QWidget> shown = part.open(*this);
  ASSERT_FALSE(shown.isNull()) << part.name;
  for (const QColor& seed : {kSeeds[0], kSeeds[2]}) {
    for (const bool dark : {false, true}) {
      QuvoDriverApp::setThemeColor(seed);
      QuvoDriverApp::setThemeMode(dark ? 2 : 1);
      QRect area = part.area(shown);
      area.moveTopLeft(shown->mapTo(window_.get(), area.topLeft()));
      const QImage picture = settledPicture(area.adjusted(-4, -4, 4, 4));
      ASSERT_FALSE(shown.isNull()) << part.name;
      const Shade shade{seed, dark};
      if (part.measure == Measure::text) {
        EXPECT_GE(inkContrast(picture, area, mostCommonColour(picture, area)), kMinTextContrast) << ::testing::PrintToString(shade);
      } else {
        const QRgb around = picture.pixel(area.left() - 2, area.center().y());
        EXPECT_GE(outlineContrast(picture, area, around), kMinOutlineContrast) << ::testing::PrintToString(shade);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, ThemeColoursOnPages, ::testing::ValuesIn(kPageParts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
