// Paints the gamepad input icons of the gamepad page into a folder (the build's assets/icons/):
// 40 x 40 PNG files with a transparent background, one per named Xbox input. They are drawn on key
// caps, in one colour, the keys' text colour (white in both themes), except the face buttons,
// which keep the colours of a controller's buttons with their letter in white or black, whichever
// reads on it.
//
//   gamepad_icons <folder>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

// Each entry of the table in main pairs a file name with a callable that runs one of the shape
// painters below. The loop gives every entry a fresh image and painter, so pens, brushes, fonts
// and composition modes left behind by one icon never reach the next. The painters compose: a
// joystick uses both arrow and letters, and the other labelled shapes use letters. Shapes are
// placed with literal pixel coordinates around the centre (20, 20), so changing kSize alone would
// shift centred text but not the shapes.
constexpr int kSize = 40;
const QColor kInk(Qt::white);

// The order matters: the first four values index the dx/dy tables and the arms of dpad. The value
// none has no entry there, so it must be dealt with before any lookup.
enum class Dir { left, right, down, up, none };

// Fills a triangle whose tip lies len from c, with y growing downwards. For c = (11, 20), left and
// len 8, the tip is (3, 20) and the base corners are (9.4, 15.2) and (9.4, 24.8).
void arrow(QPainter& p, QPointF c, Dir d, double len) {
  if (d == Dir::none) return;
  static const double dx[] = {-1, 1, 0, 0}, dy[] = {0, 0, 1, -1};
  const int i = static_cast<int>(d);
  const QPointF tip = c + QPointF(dx[i], dy[i]) * len;
  // The direction turned by a quarter, so adding and subtracting it gives the two base corners on
  // either side of the axis.
  const QPointF side(-dy[i] * len * 0.6, dx[i] * len * 0.6);
  QPainterPath head;
  head.moveTo(tip);
  head.lineTo(c + QPointF(dx[i], dy[i]) * (len * 0.2) + side);
  head.lineTo(c + QPointF(dx[i], dy[i]) * (len * 0.2) - side);
  head.closeSubpath();
  p.fillPath(head, kInk);
}

void letters(QPainter& p, const QRectF& box, const QString& text, int size, QColor color) {
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(size);
  p.setFont(f);
  p.setPen(color);
  p.drawText(box, Qt::AlignCenter, text);
}

// With press false, d must be a real direction, because it indexes dx and dy before arrow can turn
// none away. With press true, d is not read.
void joystick(QPainter& p, const QString& side, Dir d, bool press) {
  p.setPen(QPen(kInk, 2.5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(20, 20), 15, 15);
  if (press) {
    p.setBrush(kInk);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(20, 20), 10, 10);
    // The letters are cut out of the pressed stick: the key shows through.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // Clear mode erases wherever the glyphs cover, so the pen colour has no effect on the result.
    letters(p, QRectF(0, 0, kSize, kSize), side + "3", 11, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    return;
  }
  letters(p, QRectF(0, 0, kSize, kSize), side, 12, kInk);
  const QPointF c(20, 20);
  static const double dx[] = {-1, 1, 0, 0}, dy[] = {0, 0, 1, -1};
  const int i = static_cast<int>(d);
  // For left, the arrow is centred on (11, 20) and its tip reaches x = 3, just across the ring's
  // outer edge at 3.75.
  arrow(p, c + QPointF(dx[i], dy[i]) * 9, d, 8);
}

void trigger(QPainter& p, const QString& text) {
  QPainterPath shape;
  shape.moveTo(8, 34);
  shape.lineTo(8, 16);
  // The control points at y = 4 only pull the curve: its top is at (16 + 12 + 12 + 16) / 8 = 7.
  shape.cubicTo(8, 4, 32, 4, 32, 16);
  shape.lineTo(32, 34);
  shape.closeSubpath();
  p.setPen(QPen(kInk, 2.5));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
  letters(p, QRectF(0, 12, kSize, 22), text, 11, kInk);
}

void bumper(QPainter& p, const QString& text) {
  p.setPen(QPen(kInk, 2.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(4, 11, 32, 18), 8, 8);
  letters(p, QRectF(4, 11, 32, 18), text, 11, kInk);
}

// Takes one of the four directions; none would index past the end of arms.
void dpad(QPainter& p, Dir d) {
  QPainterPath plus;
  plus.addRect(15, 4, 10, 32);
  plus.addRect(4, 15, 32, 10);
  // Under the winding rule the central square, covered by both bars, counts as inside.
  // simplified() then merges the bars into one outline without inner edges.
  plus.setFillRule(Qt::WindingFill);
  // The cross outlined, the pressed arm filled.
  p.setPen(QPen(kInk, 2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(plus.simplified());
  // In the order of Dir: left, right, down, up. Each arm stops at the central square from 15 to
  // 25.
  static const QRectF arms[] = {QRectF(4, 15, 11, 10), QRectF(25, 15, 11, 10), QRectF(15, 25, 10, 11),
                                QRectF(15, 4, 10, 11)};
  p.fillRect(arms[static_cast<int>(d)], kInk);
}

void faceButton(QPainter& p, const QString& text, QColor color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(QPointF(20, 20), 16, 16);
  // Lightness is the mean of the largest and smallest channel. The Y colour gives (249 + 37) / 510
  // = 0.56 and gets black; B gives (198 + 40) / 510 = 0.47 and gets white, as do A and X.
  letters(p, QRectF(0, 0, kSize, kSize), text, 18, color.lightnessF() > 0.55 ? Qt::black : Qt::white);
}

// Sets no brush and relies on a new painter having none; a brush left set would fill the ring.
void menu(QPainter& p) {
  p.setPen(QPen(kInk, 2.5));
  p.drawEllipse(QPointF(20, 20), 15, 15);
  for (int y : {14, 20, 26}) p.drawLine(QPointF(13, y), QPointF(27, y));
}

void view(QPainter& p) {
  p.setPen(QPen(kInk, 2.5));
  p.drawEllipse(QPointF(20, 20), 15, 15);
  p.setPen(QPen(kInk, 2));
  p.drawRect(QRectF(11, 12, 12, 10));
  p.drawRect(QRectF(17, 18, 12, 10));
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object, which picks its platform plugin when constructed.
  // Offscreen lets the tool run without a display, while text drawing still gets the fonts it
  // needs.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: gamepad_icons <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) return 1;
  using Draw = std::function<void(QPainter&)>;
  const std::pair<const char*, Draw> icons[] = {
      {"left-joystick-left", [](QPainter& p) { joystick(p, "L", Dir::left, false); }},
      {"left-joystick-right", [](QPainter& p) { joystick(p, "L", Dir::right, false); }},
      {"left-joystick-down", [](QPainter& p) { joystick(p, "L", Dir::down, false); }},
      {"left-joystick-up", [](QPainter& p) { joystick(p, "L", Dir::up, false); }},
      {"right-joystick-left", [](QPainter& p) { joystick(p, "R", Dir::left, false); }},
      {"right-joystick-right", [](QPainter& p) { joystick(p, "R", Dir::right, false); }},
      {"right-joystick-down", [](QPainter& p) { joystick(p, "R", Dir::down, false); }},
      {"right-joystick-up", [](QPainter& p) { joystick(p, "R", Dir::up, false); }},
      {"left-joystick-press", [](QPainter& p) { joystick(p, "L", Dir::none, true); }},
      {"right-joystick-press", [](QPainter& p) { joystick(p, "R", Dir::none, true); }},
      {"left-trigger", [](QPainter& p) { trigger(p, "LT"); }},
      {"right-trigger", [](QPainter& p) { trigger(p, "RT"); }},
      {"left-bumper", [](QPainter& p) { bumper(p, "LB"); }},
      {"right-bumper", [](QPainter& p) { bumper(p, "RB"); }},
      {"dpad-up", [](QPainter& p) { dpad(p, Dir::up); }},
      {"dpad-down", [](QPainter& p) { dpad(p, Dir::down); }},
      {"dpad-left", [](QPainter& p) { dpad(p, Dir::left); }},
      {"dpad-right", [](QPainter& p) { dpad(p, Dir::right); }},
      {"menu", menu},
      {"view", view},
      {"a-filled", [](QPainter& p) { faceButton(p, "A", QColor(0x2e, 0x7d, 0x32)); }},
      {"b-filled", [](QPainter& p) { faceButton(p, "B", QColor(0xc6, 0x28, 0x28)); }},
      {"x-filled", [](QPainter& p) { faceButton(p, "X", QColor(0x15, 0x65, 0xc0)); }},
      {"y-filled", [](QPainter& p) { faceButton(p, "Y", QColor(0xf9, 0xa8, 0x25)); }},
  };
  for (const auto& [name, draw] : icons) {
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so the background must be cleared before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    // The first failed write ends the run with 1; icons saved before it stay in the folder.
    if (!image.save(folder + "/" + name + ".png")) {
      std::fprintf(stderr, "cannot write %s\n", name);
      return 1;
    }
  }
  return 0;
}
