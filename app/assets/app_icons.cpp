/*
 * Draws the application's icons in code, for use where the desktop's icon theme has none of the
 * wanted name. appIcon() asks the theme first and otherwise wraps a PaintedEngine, which finds the
 * drawing for its name in a table and runs it. Before that, paint() scales a 24 x 24 box to the
 * target and sets a round pen, no brush and a colour from the current palette; the drawings depend
 * on this preparation. They may change pen, brush or font freely, since paint() restores the
 * painter afterwards. An unknown name gives a plain rounded square.
 */
#include "assets/app_icons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>

namespace quvo::app {

namespace {

// Each drawing works on a 24 x 24 box with the pen and brush of the icon's colour set.
using Drawing = std::function<void(QPainter&, const QColor&)>;

void line(QPainter& p, double x1, double y1, double x2, double y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); }

// The closed outline through `points`.
QPainterPath closedPath(std::initializer_list<QPointF> points) {
  QPainterPath path;
  path.addPolygon(QPolygonF(QList<QPointF>(points)));
  // addPolygon() leaves the outline open. Closing it adds the last edge and joins it to the first
  // with a proper corner.
  path.closeSubpath();
  return path;
}

// The direction (dx, dy) is expected to have length 1, as size alone sets the scale. For the tip
// (21, 8), direction (1, 0) and size 6 the base lies at (15, 8) and the corners at (15, 12.2) and
// (15, 3.8).
void arrowHead(QPainter& p, QPointF tip, double dx, double dy, double size) {
  const QPointF side(-dy * size * 0.7, dx * size * 0.7);
  const QPointF base = tip - QPointF(dx, dy) * size;
  QPainterPath head;
  head.moveTo(tip);
  head.lineTo(base + side);
  head.lineTo(base - side);
  head.closeSubpath();
  p.fillPath(head, p.pen().color());
}

void flipped(QPainter& p, bool vertical) {
  p.save();
  if (vertical) {
    // Moving the centre of the box to the origin makes the quarter turn happen around (12, 12).
    // The left triangle ends up on top and the upright axis lies flat, so one set of coordinates
    // serves both icons.
    p.translate(12, 12);
    p.rotate(90);
    p.translate(-12, -12);
  }
  // The triangles mirror each other about x = 12: 10 pairs with 14 and 3 with 21. One is filled
  // and the other outlined, which sets the two sides apart.
  QPainterPath left, right;
  left.moveTo(10, 5);
  left.lineTo(10, 19);
  left.lineTo(3, 19);
  left.closeSubpath();
  right.moveTo(14, 5);
  right.lineTo(14, 19);
  right.lineTo(21, 19);
  right.closeSubpath();
  p.fillPath(left, p.pen().color());
  p.setBrush(Qt::NoBrush);
  p.drawPath(right);
  QPen dashed = p.pen();
  dashed.setWidthF(1);
  // Dash lengths count in pen widths, so the width of 1 set just before makes them 2 units long
  // with gaps of 2.
  dashed.setDashPattern({2, 2});
  p.setPen(dashed);
  line(p, 12, 2, 12, 22);
  // Undoes the rotation and the dashed pen together, so the caller's painter is as it was.
  p.restore();
}

// An upright battery with `bars` of its four bars filled from the bottom.
void battery(QPainter& p, int bars) {
  p.drawRoundedRect(QRectF(7, 4, 10, 18), 1.5, 1.5);
  p.fillRect(QRectF(10, 2, 4, 2), p.pen().color());
  // The lowest bar starts at y = 18 and each further one 4 units higher, so the fourth is at 6.
  // The body spans 4 to 22, which limits bars to 0 through 4.
  for (int i = 0; i < bars; ++i) p.fillRect(QRectF(9, 18 - i * 4, 6, 2.6), p.pen().color());
}

// The table is built at the first call and kept. Its keys are the same names that appIcon() looks
// up in the icon theme, so renaming an entry changes both lookups.
const std::map<QString, Drawing>& drawings() {
  static const std::map<QString, Drawing> table = {
      {"document-open",
       [](QPainter& p, const QColor&) {
         p.drawPath(closedPath({{3, 6}, {9, 6}, {11, 8}, {21, 8}, {21, 19}, {3, 19}}));
         line(p, 3, 11, 21, 11);
       }},
      {"document-save",
       [](QPainter& p, const QColor&) {
         p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
         p.drawRect(QRectF(8, 4, 8, 5));
         p.drawRect(QRectF(7, 13, 10, 7));
       }},
      {"document-save-as",
       [](QPainter& p, const QColor&) {
         p.drawRoundedRect(QRectF(3, 4, 14, 14), 2, 2);
         p.drawRect(QRectF(6, 4, 7, 4));
         line(p, 13, 20, 21, 12);
         line(p, 19, 10, 23, 14);
       }},
      {"object-rotate-right",
       [](QPainter& p, const QColor&) {
         // Three quarters of a circle, clockwise from the bottom to the right, the arrow at its end.
         QPainterPath arc;
         // Qt measures angles counter-clockwise from the right, so 270 is the bottom and a
         // negative sweep runs clockwise. The arc ends at (19, 12); the head reaches from y = 10.5
         // to 15.5 and covers that end.
         arc.arcMoveTo(QRectF(5, 5, 14, 14), 270);
         arc.arcTo(QRectF(5, 5, 14, 14), 270, -270);
         p.drawPath(arc);
         arrowHead(p, QPointF(19, 15.5), 0, 1, 5);
       }},
      {"flash-auto",
       [](QPainter& p, const QColor& ink) {
         p.fillPath(closedPath({{12, 2}, {4, 13}, {9.5, 13}, {8, 22}, {15, 10.5}, {10, 10.5}}), ink);
         // Two legs and a crossbar form the letter A beside the bolt, drawn as lines so that no
         // font is needed.
         line(p, 15, 21, 18, 14);
         line(p, 18, 14, 21, 21);
         line(p, 16.2, 18.5, 19.8, 18.5);
       }},
      {"gesture-touch",
       [](QPainter& p, const QColor& ink) {
         QPainterPath ring;
         // Starting at 200 degrees and sweeping 220 clockwise over the top ends at -20. That
         // leaves a gap of 140 degrees at the bottom, through which the stem passes.
         ring.arcMoveTo(QRectF(5, 2, 14, 14), 200);
         ring.arcTo(QRectF(5, 2, 14, 14), 200, -220);
         p.drawPath(ring);
         p.setBrush(ink);
         p.drawEllipse(QPointF(12, 9), 2.2, 2.2);
         p.setBrush(Qt::NoBrush);
         line(p, 12, 11, 12, 21);
         line(p, 12, 21, 17, 21);
       }},
      {"swap-horizontal",
       [](QPainter& p, const QColor&) {
         // The shaft ends at 16, just inside the head, whose base is at 15. Drawn up to the tip at
         // 21, its round cap would blunt the point.
         line(p, 4, 8, 16, 8);
         arrowHead(p, QPointF(21, 8), 1, 0, 6);
         line(p, 8, 16, 20, 16);
         arrowHead(p, QPointF(3, 16), -1, 0, 6);
       }},
      {"toggle-on",
       [](QPainter& p, const QColor& ink) {
         p.drawRoundedRect(QRectF(2, 7, 20, 10), 5, 5);
         p.setBrush(ink);
         p.drawEllipse(QPointF(17, 12), 3, 3);
       }},
      {"object-flip-horizontal", [](QPainter& p, const QColor&) { flipped(p, false); }},
      {"object-flip-vertical", [](QPainter& p, const QColor&) { flipped(p, true); }},
      {"edit-delete",
       [](QPainter& p, const QColor&) {
         line(p, 4, 6, 20, 6);
         p.drawRect(QRectF(9, 3, 6, 3));
         QPainterPath can;
         // This path stays open at the top, where the lid line at y = 6 completes the can.
         can.moveTo(6, 6);
         can.lineTo(7, 21);
         can.lineTo(17, 21);
         can.lineTo(18, 6);
         p.drawPath(can);
         line(p, 10, 10, 10, 17);
         line(p, 14, 10, 14, 17);
       }},
      {"drive-harddisk",
       [](QPainter& p, const QColor& ink) {
         p.drawRoundedRect(QRectF(3, 7, 18, 10), 2, 2);
         p.setBrush(ink);
         p.drawEllipse(QPointF(17, 12), 1.2, 1.2);
         line(p, 6, 12, 12, 12);
       }},
      {"media-playback-start",
       [](QPainter& p, const QColor&) {
         QPainterPath play;
         play.moveTo(7, 4);
         play.lineTo(20, 12);
         play.lineTo(7, 20);
         play.closeSubpath();
         // Filled with the pen's colour and not stroked, so the shape ends exactly at its
         // coordinates without the extra half pen width.
         p.fillPath(play, p.pen().color());
       }},
      {"media-playback-stop", [](QPainter& p, const QColor&) { p.fillRect(QRectF(6, 6, 12, 12), p.pen().color()); }},
      {"go-up",
       [](QPainter& p, const QColor&) {
         // Upload: an arrow up over a tray.
         line(p, 12, 17, 12, 8);
         arrowHead(p, QPointF(12, 3), 0, -1, 7);
         line(p, 4, 16, 4, 21);
         line(p, 4, 21, 20, 21);
         line(p, 20, 21, 20, 16);
       }},
      {"go-previous",
       [](QPainter& p, const QColor&) {
         line(p, 8, 12, 20, 12);
         arrowHead(p, QPointF(3, 12), -1, 0, 7);
       }},
      {"emblem-important",
       [](QPainter& p, const QColor&) {
         p.drawEllipse(QPointF(12, 12), 9, 9);
         line(p, 12, 7, 12, 13);
         // With the round cap of the pen a point becomes a disc as wide as the pen, here the dot
         // of the exclamation mark. A flat cap would change its shape.
         p.drawPoint(QPointF(12, 17));
       }},
      {"dialog-warning",
       [](QPainter& p, const QColor&) {
         // A warning: a triangle with an exclamation mark.
         p.drawPath(closedPath({{12, 3}, {22, 20.5}, {2, 20.5}}));
         line(p, 12, 9.5, 12, 14.5);
         p.drawPoint(QPointF(12, 17.5));
       }},
      {"input-keyboard",
       [](QPainter& p, const QColor&) {
         p.drawRoundedRect(QRectF(2, 6, 20, 12), 2, 2);
         for (double x : {6.0, 10.0, 14.0, 18.0}) p.drawPoint(QPointF(x, 10));
         line(p, 8, 14, 16, 14);
       }},
      {"remote-control",
       [](QPainter& p, const QColor& ink) {
         p.drawRoundedRect(QRectF(7, 2, 10, 20), 3, 3);
         p.drawEllipse(QPointF(12, 8), 2.5, 2.5);
         p.setBrush(ink);
         p.drawEllipse(QPointF(10, 14.5), 0.9, 0.9);
         p.drawEllipse(QPointF(14, 14.5), 0.9, 0.9);
         p.drawEllipse(QPointF(12, 18), 0.9, 0.9);
       }},
      {"weather-clear",
       [](QPainter& p, const QColor&) {
         p.drawEllipse(QPointF(12, 12), 4, 4);
         // Eight rays at steps of 45 degrees run from radius 7 to 9.5 around the centre; the first
         // goes from (19, 12) to (21.5, 12).
         for (int i = 0; i < 8; ++i) {
           const double a = i * M_PI / 4;
           line(p, 12 + 7 * std::cos(a), 12 + 7 * std::sin(a), 12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a));
         }
       }},
      {"weather-clear-night",
       [](QPainter& p, const QColor&) {
         // A crescent: the disc with a disc beside its top right taken away.
         QPainterPath disc, bite;
         disc.addEllipse(QPointF(12, 12), 8.5, 8.5);
         bite.addEllipse(QPointF(17, 8), 7.5, 7.5);
         p.drawPath(disc.subtracted(bite));
       }},
      {"brightness-auto",
       [](QPainter& p, const QColor& ink) {
         // Follows the system: a disc half light, half dark.
         p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
         QPainterPath half;
         half.moveTo(12, 3.5);
         // The arc starts at the top and sweeps 180 degrees counter-clockwise over the left side
         // to (12, 20.5). Closing the path then cuts straight up the middle, so the left half is
         // filled.
         half.arcTo(QRectF(3.5, 3.5, 17, 17), 90, 180);
         half.closeSubpath();
         p.fillPath(half, ink);
       }},
      {"preferences-desktop-locale",
       [](QPainter& p, const QColor&) {
         // Languages: a Latin letter and a Chinese character side by side.
         QFont font = p.font();
         // The size counts in units of the 24-wide box and is scaled with the painter, so the
         // letters grow with the icon; a point size would also depend on the screen's resolution.
         font.setPixelSize(13);
         font.setBold(true);
         p.setFont(font);
         p.drawText(QRectF(0, 2, 12, 14), Qt::AlignCenter, QStringLiteral("A"));
         // The escape stands in a narrow literal that is read as UTF-8, so the compiler's
         // execution character set has to be UTF-8 for the character to come out right.
         p.drawText(QRectF(10, 8, 14, 15), Qt::AlignCenter, QString::fromUtf8("\u6587"));
       }},
      {"video-display",
       [](QPainter& p, const QColor&) {
         p.drawRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
         line(p, 12, 16, 12, 20);
         line(p, 8, 20, 16, 20);
       }},
      {"input-tablet",
       [](QPainter& p, const QColor&) {
         p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
         line(p, 10, 18, 14, 18);
       }},
      {"input-gaming",
       [](QPainter& p, const QColor& ink) {
         p.drawRoundedRect(QRectF(2, 7, 20, 11), 5.5, 5.5);
         line(p, 5.5, 12.5, 9.5, 12.5);
         line(p, 7.5, 10.5, 7.5, 14.5);
         p.setBrush(ink);
         p.drawEllipse(QPointF(15.5, 11), 1, 1);
         p.drawEllipse(QPointF(18, 13.5), 1, 1);
       }},
      {"accessories-text-editor",
       [](QPainter& p, const QColor&) {
         for (double y : {6.0, 10.0, 14.0}) line(p, 3, y, 15, y);
         line(p, 3, 18, 9, 18);
         line(p, 12, 20, 21, 11);
       }},
      {"dialog-password",
       [](QPainter& p, const QColor&) {
         p.drawEllipse(QPointF(7, 12), 4, 4);
         line(p, 11, 12, 21, 12);
         line(p, 18, 12, 18, 16);
         line(p, 15, 12, 15, 15);
       }},
      {"preferences-desktop-theme",
       [](QPainter& p, const QColor& ink) {
         p.drawEllipse(QPointF(12, 12), 9, 8);
         p.setBrush(ink);
         for (const QPointF& c : {QPointF(8, 9), QPointF(12, 7), QPointF(16, 9), QPointF(9, 14)})
           p.drawEllipse(c, 1.3, 1.3);
       }},
      {"image-x-generic",
       [](QPainter& p, const QColor& ink) {
         p.drawRoundedRect(QRectF(3, 4, 18, 16), 1.5, 1.5);
         QPainterPath hills;
         hills.moveTo(4, 18);
         hills.lineTo(10, 11);
         hills.lineTo(14, 15);
         hills.lineTo(16, 13);
         hills.lineTo(20, 18);
         p.drawPath(hills);
         p.setBrush(ink);
         p.drawEllipse(QPointF(16, 8), 1.5, 1.5);
       }},
      {"text-x-script",
       [](QPainter& p, const QColor&) {
         line(p, 8, 7, 3, 12);
         line(p, 3, 12, 8, 17);
         line(p, 16, 7, 21, 12);
         line(p, 21, 12, 16, 17);
         line(p, 13.5, 5, 10.5, 19);
       }},
      {"preferences-system",
       [](QPainter& p, const QColor&) {
         p.drawEllipse(QPointF(12, 12), 3, 3);
         p.drawEllipse(QPointF(12, 12), 7, 7);
         for (int i = 0; i < 8; ++i) {
           // The teeth begin at radius 7, right on the outer ring, so ring and teeth join into a
           // gear.
           const double a = i * M_PI / 4;
           line(p, 12 + 7 * std::cos(a), 12 + 7 * std::sin(a), 12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a));
         }
       }},
      {"network-wireless",
       [](QPainter& p, const QColor& ink) {
         // drawArc() takes sixteenths of a degree, hence the factor 16. Each arc covers the
         // quarter from 45 to 135 degrees above the shared centre (12, 19), and the largest one
         // peaks at y = 7.
         for (double r : {4.0, 8.0, 12.0}) p.drawArc(QRectF(12 - r, 19 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
         p.setBrush(ink);
         p.drawEllipse(QPointF(12, 19), 1.3, 1.3);
       }},
      {"battery-alert", [](QPainter& p, const QColor&) {
         // No bars are filled, which leaves the body free for the exclamation mark.
         battery(p, 0);
         line(p, 12, 9, 12, 15);
         p.drawPoint(QPointF(12, 18.5));
       }},
      {"battery-1-bar", [](QPainter& p, const QColor&) { battery(p, 1); }},
      {"battery-2-bar", [](QPainter& p, const QColor&) { battery(p, 2); }},
      {"battery-3-bar", [](QPainter& p, const QColor&) { battery(p, 3); }},
      {"battery-full", [](QPainter& p, const QColor&) { battery(p, 4); }},
      {"new-releases",
       [](QPainter& p, const QColor&) {
         // A red twelve-pointed seal with a white exclamation mark, whatever the theme.
         QPainterPath seal;
         for (int i = 0; i < 24; ++i) {
           // The 24 corners are 15 degrees apart, alternating between radius 11 and 8.5.
           // Subtracting a quarter turn puts the first outer point at the top, at (12, 1).
           const double angle = i * M_PI / 12 - M_PI / 2;
           const double radius = i % 2 == 0 ? 11 : 8.5;
           const QPointF at(12 + radius * std::cos(angle), 12 + radius * std::sin(angle));
           // The first corner has to open the path with moveTo(); a lineTo() there would draw an
           // edge from the origin.
           i == 0 ? seal.moveTo(at) : seal.lineTo(at);
         }
         seal.closeSubpath();
         p.fillPath(seal, QColor(0xD3, 0x2F, 0x2F));
         QPen mark(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap);
         p.setPen(mark);
         line(p, 12, 7, 12, 13);
         p.drawPoint(QPointF(12, 17));
       }},
      {"applications-engineering",
       [](QPainter& p, const QColor&) {
         p.drawEllipse(QPointF(16, 8), 4, 4);
         line(p, 13, 11, 4, 20);
       }},
      {"applications-other",
       [](QPainter& p, const QColor& ink) {
         // Apps: three rows of three squares.
         for (int row = 0; row < 3; ++row) {
           // The squares start at 4, 10.5 and 17 and are 3.5 wide, so the grid ends at 20.5 and
           // keeps a margin of about 4 on both sides.
           for (int column = 0; column < 3; ++column) p.fillRect(QRectF(4 + 6.5 * column, 4 + 6.5 * row, 3.5, 3.5), ink);
         }
       }},
      {"folder",
       [](QPainter& p, const QColor&) {
         // A source folder: a folder with a pair of angle brackets on it.
         p.drawPath(closedPath({{3, 6}, {9, 6}, {11, 8}, {21, 8}, {21, 19}, {3, 19}}));
         line(p, 10, 11.5, 8, 13.5);
         line(p, 8, 13.5, 10, 15.5);
         line(p, 14, 11.5, 16, 13.5);
         line(p, 16, 13.5, 14, 15.5);
       }},
  };
  return table;
}

// Keeps nothing but the icon's name and draws afresh at each request, so size, mode and palette
// are taken as they are at that moment.
class PaintedEngine : public QIconEngine {
 public:
  explicit PaintedEngine(QString name) : name_(std::move(name)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    // The colour is read when the icon is drawn, so it follows the theme in force.
    const QPalette palette = QGuiApplication::palette();
    QColor ink = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
    // A selected icon lies on the highlight colour, so it takes the matching text colour instead
    // of the button text.
    if (mode == QIcon::Selected) ink = palette.color(QPalette::HighlightedText);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const double side = std::min(rect.width(), rect.height());
    // Centres the largest square that fits: a 48 x 32 target gives side 32, an offset of (8, 0)
    // and a scale of 1.33. The shift precedes the scaling because the offsets are in target units.
    painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
    painter->scale(side / 24.0, side / 24.0);
    QPen pen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const auto& table = drawings();
    if (auto found = table.find(name_); found != table.end()) {
      found->second(*painter, ink);
    } else {
      // A name without a drawing still leaves a visible shape, so a mistyped name shows up as a
      // rounded square and not as a gap.
      painter->drawRoundedRect(QRectF(5, 5, 14, 14), 3, 3);
    }
    painter->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap out(size);
    // A new pixmap has undefined content, so it is cleared to transparent before the strokes are
    // drawn over it.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return out;
  }

  // QIcon calls this when it needs an engine of its own; the copy belongs to the caller. The name
  // is the whole state, so it suffices for an equal engine.
  QIconEngine* clone() const override { return new PaintedEngine(name_); }
  // The key identifies the kind of engine and is therefore the same for different icons; the icon
  // itself is told apart by iconName().
  QString key() const override { return QStringLiteral("quvo-painted"); }
  QString iconName() override { return name_; }

 private:
  QString name_;
};

}  // namespace

// The QIcon takes ownership of the engine, so it is not deleted here.
QIcon paintedIcon(const QString& name) { return QIcon(new PaintedEngine(name)); }

// The choice is made when the icon is created. An icon already painted stays so if the desktop's
// theme later gains that name; a new call is needed to pick it up.
QIcon appIcon(const QString& name) {
  if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  return paintedIcon(name);
}

// The names come in the sorted order of the map. They are the ones with a drawing of their own, as
// opposed to the rounded square for unknown names.
QStringList paintedIconNames() {
  QStringList names;
  for (const auto& [name, drawing] : drawings()) names << name;
  return names;
}

}  // namespace quvo::app
