// The demo devices driven through the real window at the two window sizes of a small screen: every
// page keeps the window's size, every field is at least a line of its font tall, every text is
// whole (not wider or higher than its widget, not out of the widgets around it, not under a
// button), in every language, and no dialog the pages open is larger than the window. Also the
// themes' text contrast, in both themes, and the glyphs and icons the pages draw.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>

#include "app_settings.h"
#include "assets/app_icons.h"
#include "bridge/core_lib.h"
#include "hidsim_control.h"
#include "l10n/app_l10n.h"
#include "l10n/l10n_scope.h"
#include "l10n/language_tables.h"
#include "l10n/text_key.h"
#include "shell/root_window.h"
#include "themes_apply.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/fonts/font_families.h"
#include "utilitys/keys/key_overlays.h"
#include "utilitys/scripts/instructions.h"
#include "widgets/common/color_picker/color_picker.h"
#include "widgets/common/key_options.h"
#include "widgets/common/live_text_label.h"
#include "widgets/common/navigator.h"
#include "widgets/configuration/advanced_key/advanced_key_page.h"
#include "widgets/configuration/key/key_options/keyboard_key_options.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/side_menu.h"
#include "widgets/keyboard/keyboard.h"
#include "support/dialog_answers.h"
#include "support/sim_device.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/settings_page.h"
#include "widgets/welcome/welcome_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

using quvo::app::testing::demoDevice;

using test::ensureApplication;

// ---- Themes ----------------------------------------------------------------------------------------

TEST(Themes, TextRolesReadAgainstTheirBackgroundsInBothThemesForAnySeed) {
  ensureApplication();
  const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
      {QPalette::WindowText, QPalette::Window},       {QPalette::Text, QPalette::Base},
      {QPalette::Text, QPalette::AlternateBase},      {QPalette::WindowText, QPalette::AlternateBase},
      {QPalette::ButtonText, QPalette::Button},       {QPalette::ToolTipText, QPalette::ToolTipBase},
      {QPalette::HighlightedText, QPalette::Highlight}, {QPalette::PlaceholderText, QPalette::Base},
      {QPalette::Link, QPalette::Window},              {QPalette::Link, QPalette::Base},
  };
  const QColor before = Themes::primaryColor();
  for (const QColor seed : {QColor(0x21, 0x96, 0xF3), QColor(Qt::yellow), QColor(Qt::black), QColor(Qt::white),
                            QColor(0x80, 0x80, 0x80), QColor(0xE9, 0x1E, 0x63), QColor(0x4C, 0xAF, 0x50)}) {
    Themes::setPrimaryColor(seed);
    for (const Theme& theme : {Themes::lightMode(), Themes::darkMode()}) {
      for (const auto& [text, background] : pairs) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
          const double ratio = contrastRatio(theme.palette.color(group, text), theme.palette.color(group, background));
          EXPECT_GE(ratio, kMinTextContrast) << (theme.dark ? "dark" : "light") << " seed " << seed.name().toStdString()
                                             << " roles " << text << " on " << background;
        }
      }
    }
  }
  Themes::setPrimaryColor(before);
  EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

TEST(Themes, TheThemeInForceIsTheApplicationsSoDialogsFollowIt) {
  ensureApplication();
  QTemporaryDir dir;
  AppSettings::setStore(std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat));
  QuvoDriverApp window;
  for (int mode : {2, 1}) {
    QuvoDriverApp::setThemeMode(mode);
    const Theme theme = *QuvoDriverApp::theme().value();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), theme.palette.color(QPalette::Window));
    QDialog dialog(&window);
    EXPECT_EQ(dialog.palette().color(QPalette::WindowText), theme.palette.color(QPalette::WindowText));
    EXPECT_EQ(dialog.palette().color(QPalette::Window), theme.palette.color(QPalette::Window));
    // A widget with a style sheet of its own resolves its colours from the application's palette.
    QWidget styled(&window);
    styled.setStyleSheet("QWidget { border: 1px solid red; }");
    QLabel text("text", &styled);
    styled.ensurePolished();
    text.ensurePolished();
    EXPECT_GE(contrastRatio(text.palette().color(QPalette::WindowText), theme.palette.color(QPalette::Window)),
              kMinTextContrast)
        << "mode " << mode;
  }
  AppSettings::setStore(nullptr);
}

// ---- Glyphs and icons --------------------------------------------------------------------------------

// Whether every character of `text` has a glyph in the fonts the application draws with.
bool drawable(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  const auto runs = layout.glyphRuns();
  if (runs.isEmpty()) return false;
  for (const QGlyphRun& run : runs) {
    for (quint32 glyph : run.glyphIndexes()) {
      if (glyph == 0) return false;
    }
  }
  return true;
}

bool blank(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 0) return false;
    }
  }
  return true;
}

TEST(Glyphs, TheArrowKeysAndTheGuideButtonHaveGlyphsAndEveryIconIsDrawnWithoutAnIconTheme) {
  ensureApplication();
  QFont font = QApplication::font();
  font.setPixelSize(14);
  for (const char* text : {"\u23F4", "\u23F5", "\u23F6", "\u23F7", "\U0001F349"}) {
    EXPECT_TRUE(drawable(QString::fromUtf8(text), font)) << "no glyph for " << text;
  }
  QIcon::setThemeName(QString());
  QIcon::setThemeSearchPaths({});
  QStringList names = paintedIconNames();
  names << "not-an-icon-name";
  for (const QString& name : names) {
    const QIcon icon = appIcon(name);
    ASSERT_FALSE(icon.isNull()) << name.toStdString();
    EXPECT_FALSE(blank(icon.pixmap(24, 24).toImage())) << name.toStdString();
    EXPECT_FALSE(blank(icon.pixmap(24, 24, QIcon::Disabled).toImage())) << name.toStdString();
  }
}

// Every line of `text` has its glyphs in `font`.
bool drawableLines(const QString& text, const QFont& font) {
  for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
    if (!drawable(line, font)) return false;
  }
  return true;
}

// The Chinese texts find their characters in the fonts the widgets start from: the language menu's
// entries, the language button ("A" and the character for writing), the Chinese table and the help
// of the script instructions, whose texts are Chinese in every language.
TEST(Glyphs, TheLanguageMenuTheLanguageButtonAndTheChineseTextsHaveGlyphs) {
  ensureApplication();
  const QFont before = QApplication::font();
  useCjkFallbackForTheApplication();
  ASSERT_FALSE(cjkFallbackFamilies().isEmpty()) << "no installed font has the Chinese characters";
  QTemporaryDir dir;
  AppSettings::setStore(std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat));
  QuvoDriverApp window(makeRootPage);
  window.resize(1024, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  struct Row {
    std::string what;
    QString text;
    QFont font;
  };
  std::vector<Row> rows;
  auto* language = window.findChild<QToolButton*>("languageButton");
  ASSERT_NE(language, nullptr);
  rows.push_back({"the language button", language->text(), language->font()});
  // The menu as the button opens it.
  const auto menuRead = quvo::app::test::answerNext([&](QWidget* shown) {
    auto* menu = qobject_cast<QMenu*>(shown);
    if (menu == nullptr) return false;
    if (rows.size() == 1) {
      for (QAction* action : menu->actions()) rows.push_back({"the language menu", action->text(), menu->font()});
    }
    menu->close();
    return true;
  });
  QTest::mouseClick(language, Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return rows.size() > 1; }, 5s)) << "the language menu did not open";
  EXPECT_EQ(rows.size(), 6u);

  const QFont font = QApplication::font();
  for (const l10n::TableEntry& entry : l10n::tableEntries(l10n::Language::zh))
    rows.push_back({"the Chinese text " + std::string(l10n::keyName(entry.key)), QString::fromUtf8(entry.text), font});
  for (const scripts::InstrInfo& instr : scripts::Instructions::instrs()) {
    if (auto help = scripts::Instructions::instrDescs(instr.opcode))
      rows.push_back({"the help of " + instr.name.toStdString(), *help, font});
  }
  rows.push_back({"the mark of an uncalibrated key", QString::fromUtf8("未校"), overlayFont()});

  for (const Row& row : rows) {
    EXPECT_TRUE(drawableLines(row.text, row.font)) << row.what << " \"" << row.text.toStdString() << "\" falls back to the box";
  }
  AppSettings::setStore(nullptr);
  QApplication::setFont(before);
}

// ---- The window ----------------------------------------------------------------------------------------

struct Case {
  QSize size;
  bool dark;
};

std::string describe(const QWidget* w) {
  QString path;
  for (const QObject* o = w; o != nullptr; o = o->parent()) {
    path.prepend(QString("/%1(%2)").arg(QString::fromLatin1(o->metaObject()->className()), o->objectName()));
    if (qobject_cast<const DeviceConfiguration*>(o) != nullptr) break;
  }
  return path.toStdString();
}

// The visible fields below `root` that are lower than a line of their font.
std::vector<std::string> lowFields(QWidget* root) {
  std::vector<std::string> out;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    bool field = qobject_cast<QLineEdit*>(w) != nullptr || qobject_cast<QAbstractSpinBox*>(w) != nullptr ||
                 qobject_cast<QComboBox*>(w) != nullptr;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      auto* tool = qobject_cast<QToolButton*>(w);
      field = !button->text().isEmpty() && !(tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly);
    }
    if (field && w->height() < w->fontMetrics().height()) {
      out.push_back(describe(w) + " " + std::to_string(w->height()) + " < " + std::to_string(w->fontMetrics().height()));
    }
  }
  return out;
}

// The visible scroll areas below `root` that scroll sideways: the page is wider than the window.
std::vector<std::string> sidewaysScrolls(QWidget* root) {
  std::vector<std::string> out;
  for (QAbstractScrollArea* area : root->findChildren<QAbstractScrollArea*>()) {
    const QScrollBar* bar = area->horizontalScrollBar();
    if (!area->isVisible() || !bar->isVisible() || bar->maximum() <= bar->minimum()) continue;
    // Lines of text scroll sideways in their editor; it is the page around them that must fit.
    if (area->inherits("QsciScintilla") || qobject_cast<QPlainTextEdit*>(area) || qobject_cast<QTextEdit*>(area)) continue;
    out.push_back(describe(area) + " scrolls " + std::to_string(bar->maximum() - bar->minimum()) + " px");
  }
  return out;
}

// ---- Texts that do not fit ----------------------------------------------------------------------

// The width the widest line of `text` takes in `metrics`.
int widestLine(const QString& text, const QFontMetrics& metrics) {
  int widest = 0;
  for (const QString& line : text.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// A button's text as it is drawn: "&&" is one "&", a single "&" marks the mnemonic.
QString drawnText(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove('&');
  text.replace('\x01', '&');
  return text;
}

// Why the text of `w` is not whole where it is shown, or nothing when it is. A label that does
// not wrap must be as wide as its text; one that wraps as high as its lines; a button as wide as
// its text and icon. Widgets that draw no text of their own are skipped.
std::optional<std::string> cutText(QWidget* w) {
  const auto px = [](int v) { return std::to_string(v); };
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty() || !label->pixmap().isNull() || label->movie() != nullptr) return std::nullopt;
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (rich) return std::nullopt;
    if (label->wordWrap()) {
      const int needed = label->heightForWidth(label->width());
      if (needed > label->height() + 1) return "wraps to " + px(needed) + " px in " + px(label->height());
      // A line may break at a blank and after a hyphen or a slash.
      for (const QString& word : label->text().split(QRegularExpression("\\s+|(?<=[-/])"), Qt::SkipEmptyParts)) {
        // Characters of Chinese break anywhere; a word of a spaced language must fit its line.
        if (word.size() > 1 && word.front().script() == QChar::Script_Han) continue;
        if (label->fontMetrics().horizontalAdvance(word) > room.width() + 1)
          return "word \"" + word.toStdString() + "\" wider than " + px(room.width());
      }
      return std::nullopt;
    }
    const int wide = widestLine(label->text(), label->fontMetrics()) + std::max(0, label->indent());
    if (wide > room.width() + 1) return "text " + px(wide) + " px in " + px(room.width());
    const int lines = int(label->text().count('\n')) + 1;
    const int high = (lines - 1) * label->fontMetrics().lineSpacing() + label->fontMetrics().height();
    if (high > room.height() + 1) return "lines " + px(high) + " px in " + px(room.height());
    return std::nullopt;
  }
  if (auto* live = qobject_cast<LiveTextLabel*>(w)) {
    const QRect room = live->contentsRect(), needed = live->textRect();
    if (needed.width() > room.width() + 1) return "text " + px(needed.width()) + " px in " + px(room.width());
    if (needed.height() > room.height() + 1) return "lines " + px(needed.height()) + " px in " + px(room.height());
    return std::nullopt;
  }
  auto* button = qobject_cast<QAbstractButton*>(w);
  if (button == nullptr || button->text().isEmpty()) return std::nullopt;
  if (auto* tool = qobject_cast<QToolButton*>(button); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
    return std::nullopt;
  const QString text = drawnText(button->text());
  const QFontMetrics metrics = button->fontMetrics();
  const int lines = int(text.count('\n')) + 1;
  const int high = (lines - 1) * metrics.lineSpacing() + metrics.height();
  if (auto* push = qobject_cast<QPushButton*>(button)) {
    QStyleOptionButton option;
    option.initFrom(push);
    option.text = push->text();
    option.icon = push->icon();
    option.iconSize = push->iconSize();
    option.features = push->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
    if (push->menu() != nullptr) option.features |= QStyleOptionButton::HasMenu;
    const QRect room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
    const int icon = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
    const int wide = widestLine(text, metrics) + icon;
    if (wide > room.width() + 1) return "text " + px(wide) + " px in " + px(room.width());
    if (high > room.height() + 2) return "lines " + px(high) + " px in " + px(room.height());
    return std::nullopt;
  }
  // Tool buttons, check boxes and radio buttons ask for their text's room in their size hint.
  const QSize hint = button->sizeHint();
  if (button->width() + 2 < hint.width()) return "needs " + px(hint.width()) + " px, has " + px(button->width());
  if (button->height() + 2 < std::min(hint.height(), high)) return "needs " + px(hint.height()) + " px high, has " + px(button->height());
  return std::nullopt;
}

// Whether `w` lies inside every widget around it up to the window, or up to the scroll area that
// can bring it into view: a part outside is cut away.
std::optional<std::string> outsideItsParents(QWidget* w) {
  for (QWidget* around = w->parentWidget(); around != nullptr; around = around->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(around->parentWidget());
    if (area != nullptr && area->viewport() == around) break;  // scrolled into view
    const QRect in(w->mapTo(around, QPoint(0, 0)), w->size());
    if (!around->rect().contains(in.adjusted(1, 1, -1, -1)))
      return "reaches out of " + std::string(around->metaObject()->className()) + "(" + around->objectName().toStdString() +
             ") " + std::to_string(around->width()) + "x" + std::to_string(around->height()) + " at " +
             std::to_string(in.x()) + "," + std::to_string(in.y()) + " " + std::to_string(in.width()) + "x" +
             std::to_string(in.height());
    if (around->isWindow()) break;
  }
  return std::nullopt;
}

bool showsText(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return !label->text().isEmpty() && label->pixmap().isNull();
  if (auto* live = qobject_cast<LiveTextLabel*>(w)) return !live->text().isEmpty();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return !button->text().isEmpty();
  return false;
}

QString shownText(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* live = qobject_cast<LiveTextLabel*>(w)) return live->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  return {};
}

// Where in the window the text of a label is drawn: its lines, aligned in its contents.
QRect labelTextRect(QLabel* label, QWidget* window) {
  const QRect room = label->contentsRect();
  QSize size(widestLine(label->text(), label->fontMetrics()), label->fontMetrics().height());
  if (label->wordWrap()) size = QSize(room.width(), std::min(room.height(), label->heightForWidth(label->width())));
  size = size.boundedTo(room.size());
  const QRect at = QStyle::alignedRect(label->layoutDirection(), label->alignment(), size, room);
  return QRect(label->mapTo(window, at.topLeft()), at.size());
}

// The visible texts below `root` that are cut: too wide or too high for their widget, reaching
// out of the widgets around them, or with a button lying over them.
std::vector<std::string> cutTexts(QWidget* root) {
  std::vector<std::string> out;
  std::vector<QWidget*> texts;
  std::vector<QAbstractButton*> buttons;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) buttons.push_back(button);
    if (!showsText(w)) continue;
    texts.push_back(w);
    const std::string quoted = " \"" + shownText(w).left(40).toStdString() + "\" ";
    if (auto why = cutText(w)) out.push_back(describe(w) + quoted + *why);
    if (auto why = outsideItsParents(w)) out.push_back(describe(w) + quoted + *why);
  }
  QWidget* window = root->window();
  for (QWidget* w : texts) {
    auto* label = qobject_cast<QLabel*>(w);
    auto* live = qobject_cast<LiveTextLabel*>(w);
    if (label == nullptr && live == nullptr) continue;
    const QRect text = label ? labelTextRect(label, window)
                             : QRect(live->mapTo(window, live->textRect().topLeft()), live->textRect().size());
    for (QAbstractButton* button : buttons) {
      if (button->isAncestorOf(w) || w->isAncestorOf(button) || button->window() != w->window()) continue;
      // A label stacked above its sibling button (a caption across the button's edge) is drawn over it.
      if (QWidget* parent = w->parentWidget(); parent != nullptr && parent == button->parentWidget() &&
                                                 parent->children().indexOf(w) > parent->children().indexOf(button)) {
        continue;
      }
      // Only the part of the button its parents show (a list scrolled down hides its first buttons).
      QRect over(button->mapTo(window, QPoint(0, 0)), button->size());
      for (QWidget* up = button->parentWidget(); up != nullptr && up != window; up = up->parentWidget()) {
        over &= QRect(up->mapTo(window, QPoint(0, 0)), up->size());
      }
      const QRect both = text.intersected(over);
      if (both.width() > 1 && both.height() > 1)
        out.push_back(describe(w) + " \"" + shownText(w).left(40).toStdString() + "\" lies under " + describe(button));
    }
  }
  return out;
}

// Runs `open`, which shows a dialog (and may wait in it), and answers the size of the first modal
// dialog shown meanwhile; the dialog is rejected.
struct SeenDialog {
  QSize size;
  QString name;
  bool buttonsInside = true;
  bool followsTheme = true;
};

using Inspect = std::function<void(QDialog*)>;

std::optional<SeenDialog> dialogOf(const std::function<void()>& open, const Theme& theme, Inspect inspect) {
  std::optional<SeenDialog> seen;
  int shownFor = 0;
  const auto answered = quvo::app::test::answerNext([&](QWidget* shown) {
    auto* dialog = qobject_cast<QDialog*>(shown);
    if (dialog == nullptr || QApplication::activeModalWidget() != dialog) return false;
    if (++shownFor < 5) return false;  // laid out and drawn first
    if (!seen) {
      if (inspect) inspect(dialog);
      SeenDialog s{dialog->frameGeometry().size(), dialog->objectName()};
      for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (!b->isVisible()) continue;
        const QRect at(b->mapTo(dialog, QPoint(0, 0)), b->size());
        if (!dialog->rect().contains(at)) s.buttonsInside = false;
      }
      s.followsTheme = dialog->palette().color(QPalette::Window) == theme.palette.color(QPalette::Window);
      seen = s;
    }
    dialog->reject();
    return true;
  });
  open();
  process_events_until([&] { return answered.closed(); }, 10s);
  return seen;
}

class WindowSizes : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    static QTemporaryDir settings;
    ASSERT_NO_FATAL_FAILURE(quvo::app::testing::startDemoApplication(settings.filePath("settings.ini"), ids_));
    ASSERT_TRUE(process_events_until([] { return demoDevice("Quvo K75 Keyboard") && demoDevice("Quvo R1 Receiver"); }, 20s));
  }

  void SetUp() override {
    AppSettings::darkMode = GetParam().dark ? 2 : 1;
    window_ = std::make_unique<QuvoDriverApp>(makeRootPage);
    window_->resize(GetParam().size);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_EQ(window_->size(), GetParam().size);
  }
  void TearDown() override {
    window_.reset();
    QCoreApplication::processEvents();
  }

  Theme theme() const { return *QuvoDriverApp::theme().value(); }
  Navigator* navigator() const { return window_->findChild<Navigator*>(); }
  DeviceConfiguration* host() const { return qobject_cast<DeviceConfiguration*>(navigator()->top()); }
  DeviceCard* card(const QString& product) const {
    for (DeviceCard* c : window_->findChildren<DeviceCard*>()) {
      auto* name = c->findChild<QLabel*>("productName");
      if (name && name->text() == product) return c;
    }
    return nullptr;
  }

  // Waits until the page has drawn what it loads (no busy bar) and the window has laid it out.
  void settle(QWidget* page) {
    process_events_until([&] {
      for (QProgressBar* bar : page->findChildren<QProgressBar*>()) {
        if (bar->isVisible() && bar->maximum() == 0) return false;
      }
      return true;
    }, 15s);
    QTest::qWait(settleWait_);
  }

  // The window's size and the fields, on what the window shows now.
  void checkWindow(const std::string& where) {
    EXPECT_EQ(window_->size(), GetParam().size) << where << ": the window changed its size";
    // A layout still settling on a slow machine may show a scroll bar for a moment: what stays counts.
    process_events_until([&] {
      return lowFields(window_.get()).empty() && sidewaysScrolls(window_.get()).empty() && cutTexts(window_.get()).empty();
    }, 5s);
    if (const char* folder = std::getenv("QUVO_SCREENSHOT_DIR")) {
      QString name = QString::fromStdString(where).replace(QRegularExpression("[^A-Za-z0-9]+"), "-");
      const std::string_view code = l10n::languageCode(window_->l10nScope()->language());
      const QString language = QString::fromLatin1(code.data(), qsizetype(code.size()));
      window_->grab().save(QString("%1/%2-%3-%4.png").arg(folder, language, name).arg(GetParam().size.width()));
    }
    for (const std::string& low : lowFields(window_.get())) ADD_FAILURE() << where << ": low field " << low;
    for (const std::string& wide : sidewaysScrolls(window_.get())) ADD_FAILURE() << where << ": sideways " << wide;
    for (const std::string& cut : cutTexts(window_.get())) ADD_FAILURE() << where << ": cut " << cut;
  }

  void checkDialog(const std::string& where, const std::function<void()>& open, Inspect inspect = {}) {
    if (!dialogs_) return;
    const std::optional<SeenDialog> seen = dialogOf(open, theme(), std::move(inspect));
    ASSERT_TRUE(seen.has_value()) << where << ": no dialog";
    const QSize room = window_->size();
    EXPECT_LE(seen->size.width(), room.width()) << where << " " << seen->name.toStdString();
    EXPECT_LE(seen->size.height(), room.height()) << where << " " << seen->name.toStdString();
    EXPECT_TRUE(seen->buttonsInside) << where << ": a button of " << seen->name.toStdString() << " is cut";
    EXPECT_TRUE(seen->followsTheme) << where << ": " << seen->name.toStdString() << " keeps another theme";
  }

  // Opens the device's host and shows each page of its side menu in turn.
  void walk(const QString& product) {
    DeviceCard* c = nullptr;
    ASSERT_TRUE(process_events_until([&] { return (c = card(product)) && !c->isLoading(); }, 30s)) << product.toStdString();
    QTest::mouseClick(c->findChild<QPushButton*>("mainButton"), Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] { return host() != nullptr && host()->loaded(); }, 20s))
        << product.toStdString() << ": the host did not load";
    if (host()->pageWidget()) settle(host()->pageWidget());
    checkWindow(product.toStdString() + " host");
    checkSideMenu(product.toStdString());
    for (int p = 0; p <= int(ConfigPage::osServiceCfg); ++p) {
      const ConfigPage page = ConfigPage(p);
      SideMenu* menu = host()->sideMenu();
      ASSERT_NE(menu, nullptr);
      QToolButton* entry = menu->entry(page);
      if (entry == nullptr) continue;
      const std::string where = product.toStdString() + " page " + std::to_string(p) + " " + entry->text().toStdString();
      QTest::mouseClick(entry, Qt::LeftButton);
      ASSERT_TRUE(process_events_until([&] { return host()->pageWidget() && host()->selectedPage() == page; }, 10s));
      QWidget* shown = host()->pageWidget();
      settle(shown);
      checkWindow(where);
      onPage(page, shown, where);
    }
    navigator()->pop();
    process_events_until([&] { return host() == nullptr; }, 10s);
  }

  // The side menu shows both group titles, whatever the device offers under them.
  void checkSideMenu(const std::string& where) {
    SideMenu* menu = host()->sideMenu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QToolButton* b : menu->findChildren<QToolButton*>("group")) {
      if (b->isVisible()) titles << b->text();
    }
    const l10n::AppL10n texts = l10n::AppL10n::of(menu);
    EXPECT_TRUE(titles.contains(texts.configuration()) && titles.contains(texts.assets()))
        << where << ": " << titles.join(", ").toStdString();
  }

  // Makes a binding of `kind` on keys no binding uses, looks at its key step and its editor, and
  // deletes it again, so that every walk finds a free slot.
  void makeBinding(advanced_key::AdvancedKey* advanced, const QString& kind, const std::string& where) {
    QPushButton* choose = nullptr;
    // The menu of kinds is there once the page has read the device.
    ASSERT_TRUE(process_events_until([&] { return (choose = advanced->findChild<QPushButton*>("kind" + kind)) != nullptr; }, 15s))
        << where;
    QTest::mouseClick(choose, Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] { return advanced->model().sidePanel() == AdvancedKeyModel::Side::entry; }, 5s))
        << where << ": no key step";
    settle(advanced);
    checkWindow(where + " key step");
    checkEntryStep(advanced, "AdvancedKey" + kind + "Entry", where);
    std::set<int> used;
    for (const AdvancedKeyInfoPtr& info : advanced->model().advKeyInfos()) {
      used.insert(info->srcKeyId);
      if (auto* socd = dynamic_cast<const SOCD*>(info.get())) used.insert(socd->pairKeyId);
    }
    for (int key = 1; key < 80 && advanced->model().mainPanel() != AdvancedKeyModel::Main::editor; ++key) {
      if (used.count(key) != 0) continue;
      advanced->clickKey(key);
      QCoreApplication::processEvents();
    }
    const QString name = "AdvancedKey" + kind;
    QWidget* editor = nullptr;
    ASSERT_TRUE(process_events_until([&] { return (editor = advanced->findChild<QWidget*>(name)) != nullptr; }, 5s))
        << where << ": no editor";
    settle(advanced);
    checkWindow(where + " editor");
    QPushButton* remove = nullptr;
    const QString deleteText = l10n::AppL10n::of(editor).delete_();
    for (QPushButton* b : editor->findChildren<QPushButton*>()) remove = b->text() == deleteText ? b : remove;
    ASSERT_NE(remove, nullptr) << where;
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] { return advanced->findChild<QWidget*>(name) == nullptr; }, 5s)) << where;
    settle(advanced);
    checkWindow(where + " after the editor closed");
  }

  // The key-assignment step of a kind: its Cancel button lies beside the step's title.
  void checkEntryStep(QWidget* page, const QString& name, const std::string& where) {
    QWidget* entry = page->findChild<QWidget*>(name);
    ASSERT_NE(entry, nullptr) << where;
    auto* title = entry->findChild<QWidget*>("WidgetContainerHeader")->findChild<QLabel*>();
    QPushButton* cancel = entry->findChild<QPushButton*>();
    ASSERT_TRUE(title && cancel) << where;
    const QRect titleAt(title->mapTo(entry, QPoint(0, 0)), title->size());
    const QRect cancelAt(cancel->mapTo(entry, QPoint(0, 0)), cancel->size());
    EXPECT_FALSE(titleAt.intersects(cancelAt)) << where << ": Cancel lies over the step's title";
    EXPECT_TRUE(entry->rect().contains(cancelAt)) << where << ": Cancel lies out of the step";
  }

  void setLanguage(l10n::Language language) {
    if (window_->l10nScope()->language() == language) return;
    const int before = window_->refreshCount();
    QuvoDriverApp::setLocate(language);
    ASSERT_TRUE(process_events_until([&] {
      return window_->l10nScope()->language() == language && window_->refreshCount() > before;
    }, 10s)) << "language " << int(language);
  }

  // The start page once its cards have loaded again.
  void checkStartPage(const std::string& tag) {
    process_events_until([&] { return card("Quvo K75 Keyboard") && !card("Quvo K75 Keyboard")->isLoading(); }, 10s);
    settle(window_.get());
    checkWindow("start page" + tag);
    // The walk changed the keyboard: its card says so, whole.
    DeviceCard* keyboard = card("Quvo K75 Keyboard");
    auto* unsaved = keyboard ? keyboard->findChild<QLabel*>("unsavedMark") : nullptr;
    ASSERT_NE(unsaved, nullptr) << "start page" << tag << ": no unsaved mark";
    EXPECT_EQ(cutText(unsaved), std::nullopt) << "start page" << tag;
  }

  // Both demo devices, the start page and the settings page.
  void walkAll(const std::string& tag) {
    walk("Quvo K75 Keyboard");
    if (::testing::Test::HasFatalFailure()) return;
    checkStartPage(tag);
    walk("Quvo R1 Receiver");
    if (::testing::Test::HasFatalFailure()) return;
    auto* settings = window_->findChild<QToolButton*>("settingsButton");
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings, Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] { return qobject_cast<AppSettingsPage*>(navigator()->top()) != nullptr; }, 10s));
    settle(navigator()->top());
    checkWindow("settings page" + tag);
    navigator()->pop();
    process_events_until([&] { return qobject_cast<AppSettingsPage*>(navigator()->top()) == nullptr; }, 10s);
  }

  void onPage(ConfigPage page, QWidget* shown, const std::string& where) {
    if (page == ConfigPage::lightConfig || page == ConfigPage::colorTable) {
      ColorPicker* picker = nullptr;
      for (ColorPicker* p : shown->findChildren<ColorPicker*>()) picker = picker ? picker : (p->isVisible() ? p : nullptr);
      if (picker == nullptr) return;
      checkDialog(where + " colour dialog", [&] { QTest::mouseClick(picker->swatch(), Qt::LeftButton); });
    }
    if (page == ConfigPage::keyConfig && dialogs_) {
      auto* field = new KeyboardKeyOptions("Key", "mgg", {0, 4, 5}, {}, shown);
      std::optional<std::pair<int, int>> keyboardFit;
      checkDialog(
          where + " key picker", [&] { field->openDialog(); },
          [&](QDialog* dialog) {
            auto* keys = dialog->findChild<Keyboard*>();
            auto* scroll = dialog->findChild<QScrollArea*>();
            if (keys && scroll) keyboardFit = {keys->width(), scroll->viewport()->width()};
          });
      ASSERT_TRUE(keyboardFit.has_value());
      EXPECT_LE(keyboardFit->first, keyboardFit->second) << where << ": the key picker's keyboard is cut";
      delete field;
    }
    if (page == ConfigPage::deviceOption) {
      // The page's texts are longest in other languages: it fits the window in each.
      for (l10n::Language language : languages_) {
        const int before = window_->refreshCount();
        QuvoDriverApp::setLocate(language);
        ASSERT_TRUE(process_events_until([&] {
          return window_->l10nScope()->language() == language && window_->refreshCount() > before;
        }, 10s)) << where << " language " << int(language);
        settle(host()->pageWidget());
        checkWindow(where + " in language " + std::to_string(int(language)));
      }
      shown = host()->pageWidget();
      if (auto* lock = shown->findChild<QPushButton*>("deviceLock")) {
        checkDialog(where + " lock dialog", [&] { lock->click(); });
      }
      if (auto* reset = shown->findChild<QPushButton*>("factoryReset")) {
        checkDialog(where + " factory reset", [&] { reset->click(); });
      }
    }
    if (page == ConfigPage::advancedKey) {
      auto* advanced = qobject_cast<advanced_key::AdvancedKey*>(shown);
      ASSERT_NE(advanced, nullptr);
      // The demo's SOCD binding: its tile names the rule, whole, on as many lines as its square
      // needs.
      QLabel* rule = nullptr;
      const QString socd3 = l10n::AppL10n::of(advanced).socd_3();
      const auto namesTheRule = [&](QLabel* l) { return QString(l->text()).replace(QLatin1Char('\n'), QLatin1Char(' ')) == socd3; };
      ASSERT_TRUE(process_events_until([&] {
        for (QLabel* l : advanced->findChildren<QLabel*>()) rule = namesTheRule(l) && l->isVisible() ? l : rule;
        return rule != nullptr;
      }, 10s)) << where << ": no tile of the SOCD binding";
      EXPECT_EQ(cutText(rule), std::nullopt) << where;
      for (const char* kind : {"MT", "DKS", "SOCD", "TK"}) {
        makeBinding(advanced, kind, where + " " + kind);
        if (HasFatalFailure()) return;
      }
    }
    if (page == ConfigPage::script) {
      QWidget* help = nullptr;
      ASSERT_TRUE(process_events_until([&] { return (help = shown->findChild<QLabel*>("instrHelp")) && help->isVisible(); }, 10s))
          << where << ": no instruction help";
      const QRect at(help->mapTo(window_.get(), QPoint(0, 0)), help->size());
      EXPECT_TRUE(window_->rect().adjusted(0, 0, 0, -16).contains(at))
          << where << ": the instruction help is not inside the window, clear of its bottom edge";
      EXPECT_EQ(cutText(help), std::nullopt) << where;
    }
  }

  static inline std::vector<hidsim::DeviceId> ids_;
  std::unique_ptr<QuvoDriverApp> window_;
  // The languages Device Options is checked in, beside the one it opens in.
  std::vector<l10n::Language> languages_;
  // Whether the walk opens the pages' dialogs too.
  bool dialogs_ = true;
  // How long a page is left to lay itself out after it has loaded, before it is looked at; the
  // checks wait longer while what they find changes.
  int settleWait_ = 300;
};

TEST_P(WindowSizes, EveryPageKeepsTheWindowItsFieldsALineHighAndItsDialogsInside) {
  walk("Quvo K75 Keyboard");
  checkStartPage("");
  walk("Quvo R1 Receiver");
  // The settings page.
  auto* settings = window_->findChild<QToolButton*>("settingsButton");
  ASSERT_NE(settings, nullptr);
  QTest::mouseClick(settings, Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return qobject_cast<AppSettingsPage*>(navigator()->top()) != nullptr; }, 10s));
  settle(navigator()->top());
  checkWindow("settings page");
  if (auto* seed = navigator()->top()->findChild<ColorPicker*>("colorSeed")) {
    checkDialog("settings page colour dialog", [&] { QTest::mouseClick(seed->swatch(), Qt::LeftButton); });
  }
  if (const char* folder = std::getenv("QUVO_SCREENSHOT_DIR")) {
    window_->grab().save(QString("%1/settings-%2x%3.png").arg(folder).arg(GetParam().size.width()).arg(GetParam().size.height()));
  }
}

TEST_P(WindowSizes, DeviceOptionsFitsTheWindowInEveryLanguage) {
  languages_ = {l10n::Language::es, l10n::Language::ru, l10n::Language::vi, l10n::Language::zh, l10n::Language::en};
  walk("Quvo K75 Keyboard");
  walk("Quvo R1 Receiver");
}

// The texts of the other languages are longer, or drawn with other fonts: every page shows them
// whole in each.
class WindowTexts : public WindowSizes {};

TEST_P(WindowTexts, EveryPageShowsItsTextsWholeInEveryLanguage) {
  dialogs_ = false;
  settleWait_ = 50;
  for (l10n::Language language : {l10n::Language::es, l10n::Language::ru, l10n::Language::vi, l10n::Language::zh}) {
    setLanguage(language);
    if (HasFatalFailure()) break;
    walkAll(" in language " + std::to_string(int(language)));
    if (HasFatalFailure()) break;
  }
  setLanguage(l10n::Language::en);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowSizes,
                         ::testing::Values(Case{QSize(1200, 800), false}, Case{QSize(1024, 700), true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::to_string(info.param.size.width()) + "x" +
                                  std::to_string(info.param.size.height()) + (info.param.dark ? "Dark" : "Light");
                         });

// Both sizes show the wide form of every page, the larger one with more room everywhere: the texts
// of the other languages are walked at the smaller one.
INSTANTIATE_TEST_SUITE_P(SmallerSize, WindowTexts, ::testing::Values(Case{QSize(1024, 700), true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::to_string(info.param.size.width()) + "x" + std::to_string(info.param.size.height());
                         });

}  // namespace
