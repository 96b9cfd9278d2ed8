// The live text line against the label it stands in for (a plain-text QLabel of the same size
// that wraps): the same pixels in all five languages and both themes for a run of readings, on the
// screen after each repaint and when drawn whole; a new reading repaints only the digits that
// changed; on screens of 1.25, 1.5 and 2 device pixels per pixel, what it repaints leaves the screen
// as a whole repaint does; its text is its accessible name. The screens are the offscreen
// platform's, scaled each by its own factor; their pixels are read from the window's backing store.
#include <QAccessible>
#include <QApplication>
#include <QBackingStore>
#include <QFile>
#include <QFontDatabase>
#include <QRawFont>
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>

#include "l10n/app_l10n.h"
#include "l10n/language_tables.h"
#include "support/sim_device.h"
#include "themes_apply.h"
#include "utilitys/fonts/font_families.h"
#include "widgets/common/live_text_label.h"

using namespace quvo::app;
using namespace std::chrono_literals;

namespace live_text_label_test {

constexpr QSize kLine(200, 60);

// The press depth line of the analog key page as a label drew it.
QLabel* labelLine(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFixedSize(kLine);
  label->setWordWrap(true);
  label->setAutoFillBackground(true);
  return label;
}

LiveTextLabel* liveLine(QWidget* parent) {
  auto* line = new LiveTextLabel(parent);
  line->setFixedSize(kLine);
  line->setWordWrap(true);
  line->setAutoFillBackground(true);
  return line;
}

QString depthText(const l10n::AppL10n& texts, double mm) {
  return texts.press_deepth() + ' ' + QString::number(mm, 'f', 3) + QStringLiteral("mm");
}

QImage pixels(const QPixmap& picture) { return picture.toImage().convertToFormat(QImage::Format_RGB32); }

// How many pixels differ (all of them when the sizes do).
int differing(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height() + 1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  }
  return n;
}

// The regions a widget was asked to paint.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
    return false;
  }
  std::vector<QRegion> regions;
};

// What the screen shows of `widget`: its device pixels in its window's backing store (the
// raster store keeps its image between paints).
QImage onScreen(QWidget* widget) {
  QWidget* window = widget->window();
  QPaintDevice* store = window->backingStore()->paintDevice();
  if (store->devType() != QInternal::Image) return {};
  const qreal ratio = window->devicePixelRatio();
  const QRectF at(widget->mapTo(window, QPoint(0, 0)), widget->size());
  return static_cast<QImage*>(store)
      ->copy(QRectF(at.topLeft() * ratio, at.size() * ratio).toAlignedRect())
      .convertToFormat(QImage::Format_RGB32);
}

// The screen of that name.
QScreen* screenNamed(const char* name) {
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->name() == QLatin1String(name)) return screen;
  }
  return nullptr;
}

// Both lines in one window on `screen` (by default the one of a device pixel per pixel), the label
// above, as the application's font and theme draw them.
struct Lines {
  explicit Lines(QScreen* screen = screenNamed("one")) {
    window.move(screen->geometry().topLeft() + QPoint(20, 20));
    auto* column = new QVBoxLayout(&window);
    label = labelLine(&window);
    live = liveLine(&window);
    column->addWidget(label);
    column->addWidget(live);
    log = new PaintLog(live);
  }
  void show(bool dark) {
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Shows `text` on both and waits until the live line has repainted on the screen (a text it
  // already shows repaints nothing).
  void set(const QString& text) {
    const std::size_t before = log->regions.size();
    const bool changes = text != live->text();
    label->setText(text);
    live->setText(text);
    if (changes) ASSERT_NO_FATAL_FAILURE(waitForPaint(before)) << text.toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(log->regions.size(), before + (changes ? 1 : 0)) << text.toStdString();
  }
  // Repaints all of the live line.
  void repaintWhole() {
    const std::size_t before = log->regions.size();
    live->update();
    ASSERT_NO_FATAL_FAILURE(waitForPaint(before));
  }
  void waitForPaint(std::size_t before) {
    ASSERT_TRUE(process_events_until([&] { return log->regions.size() > before; }, 10s));
  }

  QWidget window;
  QLabel* label;
  LiveTextLabel* live;
  PaintLog* log;
};

// DejaVu Sans with a "1" narrower than its other digits, as a family of its own ("Quvo Narrow"):
// a font whose digits are not all as wide. Empty where DejaVu Sans is not installed.
QString narrowOneFamily() {
  QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArray font = file.readAll();
  const auto u16 = [&](qsizetype at) { return int(quint8(font[at]) << 8 | quint8(font[at + 1])); };
  const auto u32 = [&](qsizetype at) { return qsizetype(u16(at)) << 16 | u16(at + 2); };
  const auto table = [&](const char* tag) -> std::pair<qsizetype, qsizetype> {
    for (int i = 0; i < u16(4); ++i) {
      const qsizetype record = 12 + 16 * i;
      if (font.mid(record, 4) == tag) return {u32(record + 8), u32(record + 12)};
    }
    return {-1, 0};
  };
  const auto [hhea, hheaLength] = table("hhea");
  const auto [hmtx, hmtxLength] = table("hmtx");
  const auto [name, nameLength] = table("name");
  const quint32 one = QRawFont(font, 13).glyphIndexesForString(QStringLiteral("1")).value(0);
  if (hhea < 0 || hmtx < 0 || name < 0 || one == 0 || int(one) >= u16(hhea + 34)) return {};
  const qsizetype advance = hmtx + 4 * qsizetype(one);
  const int narrower = u16(advance) * 6 / 10;
  font[advance] = char(narrower >> 8);
  font[advance + 1] = char(narrower & 0xFF);
  // The family's name in its one-byte and its UTF-16 records, each as long as before.
  QByteArray names = font.mid(name, nameLength);
  names.replace("DejaVu Sans", "Quvo Narrow");
  const auto wide = [](const char* text) {
    QByteArray out;
    for (const char* c = text; *c; ++c) out.append('\0').append(*c);
    return out;
  };
  names.replace(wide("DejaVu Sans"), wide("Quvo Narrow"));
  font.replace(name, nameLength, names);
  const QStringList families = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFontFromData(font));
  return families.value(0);
}

constexpr const char* kScaledScreens = "one=1;quarter=1.25;half=1.5;two=2";

class LiveTextLabelTest : public ::testing::Test {
 protected:
  // The program's application, on four screens side by side, each with its own scale.
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      static QTemporaryDir dir;
      QFile config(dir.filePath(QStringLiteral("screens.json")));
      ASSERT_TRUE(config.open(QIODevice::WriteOnly));
      QByteArray screens;
      int x = 0;
      for (const char* name : {"one", "quarter", "half", "two"}) {
        screens += QStringLiteral(R"(%1{"name": "%2", "x": %3, "y": 0, "width": 1000, "height": 800,
                                       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})")
                       .arg(screens.isEmpty() ? "" : ",", name)
                       .arg(x)
                       .toUtf8();
        x += 1000;
      }
      config.write("{\"screens\": [" + screens + "]}");
      config.close();
      qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.fileName()).toLocal8Bit());
      qputenv("QT_SCREEN_SCALE_FACTORS", kScaledScreens);
    }
    test::ensureApplication();
    useCjkFallbackForTheApplication();
  }
  void TearDown() override { applyTheme(Themes::lightMode()); }
};

// Readings as the travel brings them: steps of one digit or several, the same reading, a reading
// one digit longer and back.
const double kReadings[] = {0.0, 0.05, 0.1, 1.234, 1.235, 1.299, 1.3, 2.0, 2.0, 3.999, 4.0, 0.001, 10.0, 12.75, 0.5};

// In the application's font, and in a large one whose digits' ink differs more from digit to digit.
TEST_F(LiveTextLabelTest, ShowsWhatTheLabelShowedInEveryLanguageAndTheme) {
  for (const bool dark : {false, true}) {
    for (const int size : {0, 22}) {
    Lines lines;
    if (size > 0) {
      QFont large = QApplication::font();
      large.setPixelSize(size);
      lines.window.setFont(large);
    }
    ASSERT_NO_FATAL_FAILURE(lines.show(dark));
    ASSERT_EQ(lines.window.devicePixelRatio(), 1);
    for (const l10n::Language language : l10n::kSupportedLanguages) {
      const l10n::AppL10n texts(l10n::makeAppLocalizations(language));
      for (const double mm : kReadings) {
        const QString text = depthText(texts, mm);
        const std::string where = std::string(dark ? "dark " : "light ") + std::to_string(size) + " px " + text.toStdString();
        ASSERT_NO_FATAL_FAILURE(lines.set(text)) << where;
        const QImage expected = pixels(lines.label->grab());
        EXPECT_EQ(differing(onScreen(lines.live), onScreen(lines.label)), 0) << where << ": on the screen";
        EXPECT_EQ(differing(pixels(lines.live->grab()), expected), 0) << where << ": drawn whole";
        EXPECT_EQ(lines.live->text(), text);
      }
      // In the application's font the label shows the whole line: none of it goes uncompared.
      if (size == 0) EXPECT_LE(lines.label->heightForWidth(kLine.width()), kLine.height()) << l10n::languageCode(language);
    }
    }
  }
}

// A reading repaints the digits that changed, not the caption before them nor the unit after.
TEST_F(LiveTextLabelTest, ANewReadingRepaintsOnlyTheDigitsThatChanged) {
  Lines lines;
  ASSERT_NO_FATAL_FAILURE(lines.show(false));
  const l10n::AppL10n english(l10n::makeAppLocalizations(l10n::Language::en));
  const QFontMetrics metrics(lines.live->font());
  ASSERT_NO_FATAL_FAILURE(lines.set(depthText(english, 1.234)));
  struct Step {
    double mm;
    int first, last;  // the characters of "d.ddd" that change
  } const steps[] = {{1.235, 4, 4}, {1.245, 3, 3}, {1.256, 3, 4}, {2.256, 0, 0}, {2.999, 2, 4}};
  for (const Step& step : steps) {
    const QString text = depthText(english, step.mm);
    ASSERT_NO_FATAL_FAILURE(lines.set(text));
    const QRect painted = lines.log->regions.back().boundingRect();
    // Where the pen stands before the first changed character and after the last, two pixels of
    // the glyphs' edges aside.
    const int number = int(english.press_deepth().size()) + 1;
    EXPECT_GE(painted.left(), metrics.horizontalAdvance(text.left(number + step.first)) - 2) << step.mm;
    EXPECT_LE(painted.right(), metrics.horizontalAdvance(text.left(number + step.last + 1)) + 2) << step.mm;
    EXPECT_EQ(differing(onScreen(lines.live), onScreen(lines.label)), 0) << step.mm;
  }
}

// On scaled screens a repaint of the changed digits leaves the screen as a repaint of the whole
// line does; on a screen of whole device pixels per pixel, also as the label shows it.
TEST_F(LiveTextLabelTest, RepaintedDigitsLeaveTheScreenAsAWholeRepaintOnScaledScreens) {
  for (const char* name : {"quarter", "half", "two"}) {
    QScreen* scaled = screenNamed(name);
    ASSERT_NE(scaled, nullptr) << name;
    Lines lines(scaled);
    ASSERT_NO_FATAL_FAILURE(lines.show(false));
    ASSERT_EQ(lines.window.screen(), scaled) << name;
    const bool whole = scaled->devicePixelRatio() == std::floor(scaled->devicePixelRatio());
    for (const l10n::Language language : {l10n::Language::en, l10n::Language::es, l10n::Language::zh}) {
      const l10n::AppL10n texts(l10n::makeAppLocalizations(language));
      for (const double mm : {0.0, 0.05, 1.234, 1.239, 3.876, 3.976, 10.0, 9.5}) {
        const QString text = depthText(texts, mm);
        const std::string where = std::string(name) + " " + text.toStdString();
        ASSERT_NO_FATAL_FAILURE(lines.set(text)) << where;
        const QImage repainted = onScreen(lines.live);
        ASSERT_NO_FATAL_FAILURE(lines.repaintWhole()) << where;
        EXPECT_EQ(differing(repainted, onScreen(lines.live)), 0) << where;
        if (whole) EXPECT_EQ(differing(repainted, onScreen(lines.label)), 0) << where << ": the label";
      }
    }
  }
}

// Where the digits are not all as wide, a new reading is laid out anew: the digits after a "1"
// move, as they do on the label.
TEST_F(LiveTextLabelTest, DigitsOfOtherWidthsAreLaidOutAnew) {
  const QString family = narrowOneFamily();
  if (family.isEmpty()) GTEST_SKIP() << "DejaVu Sans is not installed";
  Lines lines;
  QFont narrow = QApplication::font();
  narrow.setFamilies({family});
  lines.window.setFont(narrow);
  const QFontMetricsF metrics(lines.live->font());
  ASSERT_LT(metrics.horizontalAdvance(u'1'), metrics.horizontalAdvance(u'0'));
  ASSERT_NO_FATAL_FAILURE(lines.show(false));
  const l10n::AppL10n english(l10n::makeAppLocalizations(l10n::Language::en));
  for (const double mm : {0.0, 1.0, 1.111, 2.222, 1.212, 2.121, 0.1, 0.0}) {
    ASSERT_NO_FATAL_FAILURE(lines.set(depthText(english, mm)));
    EXPECT_EQ(differing(onScreen(lines.live), onScreen(lines.label)), 0) << mm;
  }
}

TEST_F(LiveTextLabelTest, ItsTextIsItsAccessibleName) {
  Lines lines;
  ASSERT_NO_FATAL_FAILURE(lines.show(false));
  ASSERT_NO_FATAL_FAILURE(lines.set(QStringLiteral("Press Deepth 1.234mm")));
  ASSERT_NO_FATAL_FAILURE(lines.set(QStringLiteral("Press Deepth 1.235mm")));
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(lines.live);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::StaticText);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Press Deepth 1.235mm"));
}

}  // namespace live_text_label_test
