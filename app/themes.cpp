#include "themes_apply.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "app_settings.h"
#include "themes_outlined_style.h"

namespace quvo::app {

namespace {

std::optional<QColor>& primarySlot() {
  static std::optional<QColor> color;
  // The seed goes back to the default when the settings restore theirs.
  static const StateListenerPtr<std::int64_t> follower = AppSettings::restoredColorSeed().listen(
      [](const std::optional<std::int64_t>& seed) {
        if (seed) color = Themes::colorFromArgb(*seed);
      },
      false);
  return color;
}

QColor mix(const QColor& a, const QColor& b, double share_of_b) {
  auto channel = [&](int x, int y) { return static_cast<int>(x + (y - x) * share_of_b + 0.5); };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

bool keeps(const QColor& color, std::initializer_list<QColor> against, double ratio) {
  for (const QColor& background : against) {
    if (contrastRatio(color, background) < ratio) return false;
  }
  return true;
}

// `color` moved step by step toward `toward` until it keeps `ratio` against every one of `against`
// (black or white always keeps the text contrast, so the walk ends).
QColor legibleOn(const QColor& color, const QColor& toward, std::initializer_list<QColor> against,
                 double ratio = kTextContrastAim) {
  for (int step = 0; step <= 20; ++step) {
    const QColor tried = mix(color, toward, step / 20.0);
    if (keeps(tried, against, ratio)) return tried;
  }
  return toward;
}

// White or near black, whichever reads better on `background`.
QColor inkOn(const QColor& background, const QColor& darkInk) {
  return contrastRatio(QColor(Qt::white), background) >= contrastRatio(darkInk, background) ? QColor(Qt::white)
                                                                                            : darkInk;
}

Theme makeTheme(bool dark) {
  Theme theme;
  theme.dark = dark;
  theme.seed = Themes::primaryColor();
  const QColor seed = QColor(theme.seed.red(), theme.seed.green(), theme.seed.blue());
  const QColor black(0x1C, 0x1B, 0x1F);
  const QColor surface = dark ? mix(black, seed, 0.08) : mix(QColor(0xFF, 0xFB, 0xFE), seed, 0.05);
  const QColor raised = dark ? mix(surface, seed, 0.14) : mix(surface, seed, 0.10);
  const QColor text = dark ? QColor(0xE6, 0xE1, 0xE5) : black;
  // The accent marks selections and links: readable on the page, and its own text on it.
  const QColor accent = dark ? legibleOn(mix(seed, QColor(Qt::white), 0.35), QColor(Qt::white), {surface, raised})
                             : legibleOn(seed, QColor(Qt::black), {surface, raised, QColor(Qt::white)});
  // The outline of controls and frames (Mid): visible around a field, a check box, a card, on the
  // window and base (surface) and on buttons and alternate rows (raised); with a tenth to spare for
  // the smoothed pixels of a round outline.
  const QColor outline = legibleOn(mix(text, surface, 0.55), text, {surface, raised}, kMinOutlineContrast * 1.1);
  QPalette p(text, raised, dark ? mix(raised, QColor(Qt::white), 0.2) : QColor(Qt::white),
             dark ? mix(surface, QColor(Qt::black), 0.5) : mix(surface, text, 0.35), outline, text,
             dark ? QColor(Qt::white) : QColor(Qt::black), surface, surface);
  p.setColor(QPalette::AlternateBase, raised);
  p.setColor(QPalette::ToolTipBase, raised);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Shadow, QColor(Qt::black));
  p.setColor(QPalette::PlaceholderText, legibleOn(mix(text, surface, 0.45), text, {surface, raised}));
  p.setColor(QPalette::Highlight, accent);
  QColor onAccent = inkOn(accent, black);
  if (contrastRatio(onAccent, accent) < kMinTextContrast) onAccent = inkOn(accent, QColor(Qt::black));
  p.setColor(QPalette::HighlightedText, onAccent);
  p.setColor(QPalette::Link, accent);
  p.setColor(QPalette::LinkVisited, accent);
  const QColor faded = mix(text, surface, 0.6);
  for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, faded);
  }
  theme.palette = p;
  return theme;
}

// The palette last put in force by applyTheme, and whether it is being put in force now.
std::optional<QPalette> g_applied;
bool g_applying = false;
std::optional<bool> g_platformDark;

// Keeps the application's own palette changes from reading as a change of the platform's
// brightness: installed anew before each change, so it sees the event before other filters.
class OwnPaletteChange : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    return g_applying && watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange;
  }
};

double luminance(const QColor& color) {
  auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

}  // namespace

QColor Themes::colorFromArgb(std::int64_t argb) {
  const auto v = static_cast<std::uint32_t>(argb);
  return QColor(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF),
                static_cast<int>((v >> 24) & 0xFF));
}

QColor Themes::primaryColor() {
  auto& color = primarySlot();
  if (!color) color = colorFromArgb(AppSettings::colorSeed);
  return *color;
}

void Themes::setPrimaryColor(const QColor& color) { primarySlot() = color; }
Theme Themes::lightMode() { return makeTheme(false); }
Theme Themes::darkMode() { return makeTheme(true); }

bool platformBrightnessIsDark() {
  // While the theme's palette is in force the platform's stays as it was last seen; a palette set
  // by anyone else is the platform's.
  const QPalette now = QGuiApplication::palette();
  if (!g_platformDark || !g_applied || now != *g_applied) g_platformDark = now.color(QPalette::Window).lightness() < 128;
  return *g_platformDark;
}

void applyTheme(const Theme& theme) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  // Windows, dialogs and popups take the application's palette; so do widgets with a style sheet of
  // their own, which would otherwise draw the default palette's text on the theme's background.
  platformBrightnessIsDark();  // the platform's brightness, seen before the theme covers it
  static QPointer<OwnPaletteChange> filter;
  if (filter.isNull()) filter = new OwnPaletteChange(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(filter);
  g_applied = theme.palette;
  g_applying = true;
  // Outlines in the theme's colour (a style put in force may bring a palette of its own: the
  // theme's is set after it).
  useOutlinedStyle();
  QApplication::setPalette(theme.palette);
  QToolTip::setPalette(theme.palette);
  g_applying = false;
  g_applied = QGuiApplication::palette();
  // A widget a style sheet styles (its own or an ancestor's) resolves its colours, and the
  // palette(...) colours of its sheet, from the application's palette when it is polished: it is
  // polished again, so it shows the new theme. Polishing a widget polishes what lies below it: only
  // the outermost styled widgets have their sheets set again.
  const auto styledAbove = [](const QWidget* widget) {
    for (const QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
      if (!w->styleSheet().isEmpty()) return true;
    }
    return false;
  };
  for (QWidget* widget : QApplication::allWidgets()) {
    if (!widget->styleSheet().isEmpty() && !styledAbove(widget)) widget->setStyleSheet(widget->styleSheet());
  }
}

QColor readableVariant(const QColor& colour, std::initializer_list<QColor> backgrounds, double ratio) {
  if (keeps(colour, backgrounds, ratio)) return colour;
  const QColor hsl = colour.toHsl();
  const double hue = std::max(0.0, double(hsl.hslHueF()));
  const double saturation = hsl.hslSaturationF(), lightness = hsl.lightnessF();
  // The nearest lightness on either side that reads; a step of a two-hundredth is finer than a
  // channel's unit at full saturation.
  for (int step = 1; step <= 200; ++step) {
    for (double sign : {-1.0, 1.0}) {
      const double l = lightness + sign * step / 200.0;
      if (l < 0 || l > 1) continue;
      // Judged as it is drawn, in whole channel steps.
      const QColor tried = QColor::fromRgba(QColor::fromHslF(hue, saturation, l, colour.alphaF()).rgba());
      if (keeps(tried, backgrounds, ratio)) return tried;
    }
  }
  return keeps(QColor(Qt::black), backgrounds, ratio) ? QColor(Qt::black) : QColor(Qt::white);
}

namespace {

// On the window, fields, buttons (their shading reaches toward the Light colour) and alternate rows.
QColor onBackgroundsOf(const QPalette& palette, const QColor& colour) {
  return readableVariant(colour, {palette.color(QPalette::Window), palette.color(QPalette::Base),
                                  palette.color(QPalette::Button), palette.color(QPalette::Light),
                                  palette.color(QPalette::AlternateBase)});
}

bool darkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

}  // namespace

QColor warningColor(const QPalette& palette) {
  return onBackgroundsOf(palette, darkPalette(palette) ? QColor(Qt::yellow) : QColor(0xFF, 0x98, 0x00));
}

QColor errorColor(const QPalette& palette) {
  // Error lines stand on the window, fields, buttons and dialogs (the Light end of a button's
  // shading is left out: against it a readable red would turn almost white, and an error would no
  // longer be told from the text around it).
  const QColor error = darkPalette(palette) ? QColor(0xFF, 0xB4, 0xAB) : QColor(0xB3, 0x26, 0x1E);
  return readableVariant(error, {palette.color(QPalette::Window), palette.color(QPalette::Base),
                                 palette.color(QPalette::Button), palette.color(QPalette::AlternateBase)});
}

QColor textOn(const QColor& background) { return inkOn(background, QColor(Qt::black)); }

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace quvo::app
