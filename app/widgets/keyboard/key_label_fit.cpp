#include "widgets/keyboard/key_label_fit.h"

#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <optional>
#include <vector>

namespace quvo::app {

namespace {

QFont labelFont(int pixels, bool bold, int stretch = QFont::Unstretched) {
  QFont f;
  f.setPixelSize(pixels);
  f.setWeight(bold ? QFont::Bold : QFont::Medium);
  if (stretch != QFont::Unstretched) f.setStretch(stretch);
  return f;
}

// The label's own lines, blank ones left out.
QStringList ownLines(const QString& label) {
  QStringList lines;
  for (const QString& line : label.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) lines.push_back(trimmed);
  }
  return lines;
}

// The places a line may break: at a blank (which goes), before an upper-case letter that follows a
// lower-case one, or after '/' or '-'. Each piece with whether a blank stood before it.
struct Piece {
  QString text;
  bool blankBefore = false;
};
std::vector<Piece> pieces(const QString& line) {
  std::vector<Piece> out;
  QString current;
  bool blank = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar at = line[i];
    if (at.isSpace()) {
      if (!current.isEmpty()) out.push_back({current, blank}), current.clear();
      blank = true;
      continue;
    }
    if (i > 0 && !current.isEmpty()) {
      const QChar before = line[i - 1];
      if ((before.isLower() && at.isUpper()) || before == QLatin1Char('/') || before == QLatin1Char('-')) {
        out.push_back({current, blank}), current.clear();
        blank = false;
      }
    }
    current += at;
  }
  if (!current.isEmpty()) out.push_back({current, blank});
  if (!out.empty()) out.front().blankBefore = false;
  return out;
}

QString joined(const std::vector<Piece>& all, std::size_t from, std::size_t to) {
  QString s;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from && all[i].blankBefore) s += QLatin1Char(' ');
    s += all[i].text;
  }
  return s;
}

// `line` in lines no wider than `width`: itself, else broken in two as evenly as it goes, else
// in as many as it takes. Empty when a piece alone is too wide.
QStringList wrapLine(const QString& line, const QFontMetricsF& metrics, double width) {
  if (metrics.horizontalAdvance(line) <= width) return {line};
  const std::vector<Piece> all = pieces(line);
  if (all.size() < 2) return {};
  QStringList best;
  double widest = 0;
  for (std::size_t cut = 1; cut < all.size(); ++cut) {
    const QString first = joined(all, 0, cut), second = joined(all, cut, all.size());
    const double w = std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
    if (best.isEmpty() || w < widest) best = {first, second}, widest = w;
  }
  if (widest <= width) return best;
  QStringList out;
  std::size_t start = 0;
  for (std::size_t end = 1; end <= all.size(); ++end) {
    if (end < all.size() && metrics.horizontalAdvance(joined(all, start, end + 1)) <= width) continue;
    const QString piece = joined(all, start, end);
    if (metrics.horizontalAdvance(piece) > width) return {};
    out.push_back(piece);
    start = end;
  }
  return out;
}

// Every line wrapped to the width; empty when one cannot be.
QStringList wrapped(const QStringList& lines, const QFontMetricsF& metrics, double width) {
  QStringList out;
  for (const QString& line : lines) {
    const QStringList w = wrapLine(line, metrics, width);
    if (w.isEmpty()) return {};
    out += w;
  }
  return out;
}

double blockHeight(const QFontMetricsF& metrics, qsizetype lines) {
  return lines <= 0 ? 0 : metrics.height() + double(lines - 1) * metrics.lineSpacing();
}

bool fitsIn(const QStringList& lines, const QFontMetricsF& metrics, QSizeF area) {
  if (blockHeight(metrics, lines.size()) > area.height()) return false;
  return std::all_of(lines.begin(), lines.end(),
                     [&](const QString& l) { return metrics.horizontalAdvance(l) <= area.width(); });
}

KeyLabelFit fitUncached(const QString& label, QSizeF area, bool bold) {
  KeyLabelFit fit;
  const QStringList own = ownLines(label);
  if (own.isEmpty()) {
    fit.font = labelFont(kKeyLabelPixels, bold);
    return fit;
  }
  // From the largest size down; at the floor last the narrower faces of the family (or the face
  // drawn narrower), semi-condensed then condensed.
  std::vector<QFont> fonts;
  for (int size = kKeyLabelPixels; size >= kKeyLabelFloorPixels; --size) fonts.push_back(labelFont(size, bold));
  fonts.push_back(labelFont(kKeyLabelFloorPixels, bold, QFont::SemiCondensed));
  fonts.push_back(labelFont(kKeyLabelFloorPixels, bold, QFont::Condensed));
  for (const QFont& font : fonts) {
    fit.font = font;
    const QFontMetricsF metrics(fit.font);
    if (fitsIn(own, metrics, area)) {
      fit.lines = own;
      return fit;
    }
    const QStringList broken = wrapped(own, metrics, area.width());
    if (!broken.isEmpty() && fitsIn(broken, metrics, area)) {
      fit.lines = broken;
      return fit;
    }
  }
  // At the floor: as many lines as there is room for, each elided to the width.
  fit.elided = true;
  fit.font = labelFont(kKeyLabelFloorPixels, bold);
  const QFontMetricsF metrics(fit.font);
  QStringList lines;
  for (const QString& line : own) {
    const QStringList w = wrapLine(line, metrics, area.width());
    lines += w.isEmpty() ? QStringList{line} : w;
  }
  qsizetype room = 1;
  while (room < lines.size() && blockHeight(metrics, room + 1) <= area.height()) ++room;
  fit.dropped = room < lines.size();
  lines = lines.mid(0, room);
  for (QString& line : lines) {
    if (metrics.horizontalAdvance(line) <= area.width()) continue;
    QString cut = metrics.elidedText(line, Qt::ElideRight, area.width());
    if (cut.isEmpty()) cut = line.left(line.size() > 1 && line[0].isHighSurrogate() ? 2 : 1);
    line = cut;
  }
  fit.lines = lines;
  return fit;
}

// How much narrower than the face as drawn: 0 for the face itself.
int condensed(const KeyLabelFit& fit) {
  const int stretch = fit.font.stretch();
  return stretch == QFont::AnyStretch ? 0 : QFont::Unstretched - stretch;
}

// A candidate place of the label and how well the label fits there.
struct Placement {
  QRectF room;
  KeyLabelFit fit;
  bool better(const Placement& other) const {
    if (fit.elided != other.fit.elided) return !fit.elided;
    if (fit.font.pixelSize() != other.fit.font.pixelSize()) return fit.font.pixelSize() > other.fit.font.pixelSize();
    return condensed(fit) < condensed(other.fit);
  }
};

constexpr double kGap = 1;

}  // namespace

QRectF keyLabelArea(QSizeF px) {
  // A little room at the edges so that no glyph touches the rounded outline.
  const double margin = std::clamp(std::min(px.width(), px.height()) * 0.05, 1.0, 3.0);
  return QRectF(QPointF(margin, margin), QSizeF(std::max(0.0, px.width() - 2 * margin),
                                                std::max(0.0, px.height() - 2 * margin)));
}

KeyLabelFit fitKeyLabelIn(const QString& label, QSizeF room, bool bold) {
  // Cells repaint often with the same label and size; the fonts' metrics are the cost.
  static QHash<QString, KeyLabelFit> cache;
  const QString key = QStringLiteral("%1x%2%3").arg(room.width()).arg(room.height()).arg(bold ? 'b' : 'm') +
                      QLatin1Char('\n') + label;
  if (const auto found = cache.constFind(key); found != cache.constEnd()) return *found;
  if (cache.size() >= 4096) cache.clear();
  return *cache.insert(key, fitUncached(label, room, bold));
}

KeyLabelFit fitKeyLabel(const QString& label, QSizeF pixels, bool bold) {
  return fitKeyLabelIn(label, keyLabelArea(pixels).size(), bold);
}

QSizeF keyLabelExtent(const KeyLabelFit& fit) {
  const QFontMetricsF metrics(fit.font);
  double widest = 0;
  for (const QString& l : fit.lines) widest = std::max(widest, metrics.horizontalAdvance(l));
  return QSizeF(widest, blockHeight(metrics, fit.lines.size()));
}

KeyCapLayout layoutKeyCap(const QString& label, const std::vector<KeyOverlayPtr>& overlays, QSizeF pixels, bool bold) {
  KeyCapLayout out;
  const QRectF cell(QPointF(0, 0), pixels);
  // A cell of no width or height draws nothing: no label, and its marks no room.
  if (!(pixels.width() > 0 && pixels.height() > 0)) {
    out.marks.assign(overlays.size(), QRectF());
    return out;
  }
  const QRectF area = keyLabelArea(pixels);
  out.marks.assign(overlays.size(), cell);
  // The corner marks, at the corners of the label's area.
  std::optional<QRectF> top, bottom;
  QSizeF centre;
  std::vector<std::size_t> centred;
  for (std::size_t i = 0; i < overlays.size(); ++i) {
    const KeyOverlay& o = *overlays[i];
    const MarkPlace place = o.place();
    if (place == MarkPlace::cover) continue;
    const QSizeF size = o.markSize(pixels, area.size()).boundedTo(area.size());
    if (place == MarkPlace::topRight) {
      out.marks[i] = QRectF(area.right() - size.width(), area.top(), size.width(), size.height());
      top = top ? top->united(out.marks[i]) : out.marks[i];
    } else if (place == MarkPlace::bottomLeft) {
      out.marks[i] = QRectF(area.left(), area.bottom() - size.height(), size.width(), size.height());
      bottom = bottom ? bottom->united(out.marks[i]) : out.marks[i];
    } else {
      centre = centre.expandedTo(size);
      centred.push_back(i);
    }
  }
  // The rooms the label may take: below the top mark and above the bottom one; beside both; or
  // one of each.
  std::vector<QRectF> rooms;
  const double belowTop = top ? top->bottom() + kGap : area.top();
  const double aboveBottom = bottom ? bottom->top() - kGap : area.bottom();
  const double leftOfTop = top ? top->left() - kGap : area.right();
  const double rightOfBottom = bottom ? bottom->right() + kGap : area.left();
  rooms.push_back(QRectF(QPointF(area.left(), belowTop), QPointF(area.right(), aboveBottom)));
  if (top || bottom) {
    rooms.push_back(QRectF(QPointF(rightOfBottom, area.top()), QPointF(leftOfTop, area.bottom())));
    if (top && bottom) {
      rooms.push_back(QRectF(QPointF(rightOfBottom, belowTop), QPointF(area.right(), area.bottom())));
      rooms.push_back(QRectF(QPointF(area.left(), area.top()), QPointF(leftOfTop, aboveBottom)));
    }
  }
  const bool hasCentre = !centred.empty() && !centre.isEmpty();
  const bool hasLabel = !ownLines(label).isEmpty();
  if (!hasLabel) {
    if (hasCentre) {
      const QRectF mark(rooms.front().center() - QPointF(centre.width() / 2, centre.height() / 2), centre);
      for (std::size_t i : centred) out.marks[i] = mark;
    }
    out.fit = fitKeyLabelIn(QString(), area.size(), bold);
    return out;
  }
  // Each room alone, and with a centred mark below the label or beside it.
  struct Option {
    QRectF room, labelRoom;
    int centreAt;  // 0 none, 1 below, 2 beside
  };
  std::vector<Option> options;
  for (const QRectF& room : rooms) {
    if (room.width() <= 0 || room.height() <= 0) continue;
    if (!hasCentre) {
      options.push_back({room, room, 0});
      continue;
    }
    options.push_back({room, room.adjusted(0, 0, 0, -(centre.height() + kGap)), 1});
    options.push_back({room, room.adjusted(0, 0, -(centre.width() + kGap), 0), 2});
  }
  std::optional<Placement> best;
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const QSizeF room = options[i].labelRoom.size();
    if (room.width() <= 0 || room.height() <= 0) continue;
    Placement p{options[i].labelRoom, fitKeyLabelIn(label, room, bold)};
    if (!best || p.better(*best)) best = p, chosen = i;
  }
  if (!best) {
    // No room clear of the marks: the label's own area, as a cell without marks.
    best = Placement{area, fitKeyLabelIn(label, area.size(), bold)};
    options.assign(1, Option{area, area, 0});
    chosen = 0;
  }
  out.fit = best->fit;
  const QSizeF extent = keyLabelExtent(out.fit);
  const Option& o = options[chosen];
  const QPointF middle = o.room.center();
  if (o.centreAt == 1) {
    const double height = extent.height() + kGap + centre.height();
    const double topY = middle.y() - height / 2;
    out.labelRect = QRectF(middle.x() - extent.width() / 2, topY, extent.width(), extent.height());
    const QRectF mark(middle.x() - centre.width() / 2, topY + extent.height() + kGap, centre.width(), centre.height());
    for (std::size_t i : centred) out.marks[i] = mark;
  } else if (o.centreAt == 2) {
    const double width = extent.width() + kGap + centre.width();
    const double leftX = middle.x() - width / 2;
    out.labelRect = QRectF(leftX, middle.y() - extent.height() / 2, extent.width(), extent.height());
    const QRectF mark(leftX + extent.width() + kGap, middle.y() - centre.height() / 2, centre.width(), centre.height());
    for (std::size_t i : centred) out.marks[i] = mark;
  } else {
    const QPointF c = o.labelRoom.center();
    out.labelRect = QRectF(c.x() - extent.width() / 2, c.y() - extent.height() / 2, extent.width(), extent.height());
  }
  return out;
}

}  // namespace quvo::app
