#include "widgets/keyboard/key_label_fit.h"

#include <QFontMetricsF>

#include <algorithm>
#include <vector>

namespace quvo::app {

namespace {

QFont labelFont(int pixels, bool bold) {
  QFont f;
  f.setPixelSize(pixels);
  f.setWeight(bold ? QFont::Bold : QFont::Medium);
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

// The most even break of one line into two: at a blank, or before an upper-case letter that
// follows a lower-case one ("CapsLock"), or after '/' or '-'. Empty when there is no such place.
QStringList twoLines(const QString& line, const QFontMetricsF& metrics) {
  QStringList best;
  double widest = 0;
  for (qsizetype i = 1; i < line.size(); ++i) {
    const QChar before = line[i - 1], at = line[i];
    qsizetype cut = -1, resume = -1;
    if (at.isSpace()) {
      cut = i, resume = i + 1;
    } else if ((before.isLower() && at.isUpper()) || before == QLatin1Char('/') || before == QLatin1Char('-')) {
      cut = resume = i;
    }
    if (cut < 0) continue;
    const QString first = line.left(cut).trimmed(), second = line.mid(resume).trimmed();
    if (first.isEmpty() || second.isEmpty()) continue;
    const double w = std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
    if (best.isEmpty() || w < widest) best = {first, second}, widest = w;
  }
  return best;
}

double blockHeight(const QFontMetricsF& metrics, qsizetype lines) {
  return lines <= 0 ? 0 : metrics.height() + double(lines - 1) * metrics.lineSpacing();
}

bool fitsIn(const QStringList& lines, const QFontMetricsF& metrics, QSizeF area) {
  if (blockHeight(metrics, lines.size()) > area.height()) return false;
  return std::all_of(lines.begin(), lines.end(),
                     [&](const QString& l) { return metrics.horizontalAdvance(l) <= area.width(); });
}

KeyLabelFit fitUncached(const QString& label, QSizeF pixels, bool bold) {
  KeyLabelFit fit;
  const QStringList own = ownLines(label);
  const QSizeF area = keyLabelArea(pixels).size();
  for (int size = kKeyLabelPixels; size >= kKeyLabelFloorPixels; --size) {
    fit.font = labelFont(size, bold);
    const QFontMetricsF metrics(fit.font);
    if (fitsIn(own, metrics, area)) {
      fit.lines = own;
      return fit;
    }
    if (own.size() == 1) {
      const QStringList wrapped = twoLines(own.front(), metrics);
      if (!wrapped.isEmpty() && fitsIn(wrapped, metrics, area)) {
        fit.lines = wrapped;
        return fit;
      }
    }
  }
  // At the floor: as many lines as there is room for, each elided to the width.
  fit.elided = true;
  const QFontMetricsF metrics(fit.font);
  QStringList lines = own;
  if (own.size() == 1 && blockHeight(metrics, 2) <= area.height()) {
    if (const QStringList wrapped = twoLines(own.front(), metrics); !wrapped.isEmpty()) lines = wrapped;
  }
  qsizetype room = 1;
  while (room < lines.size() && blockHeight(metrics, room + 1) <= area.height()) ++room;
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

}  // namespace

QRectF keyLabelArea(QSizeF px) {
  // A little room at the edges so that no glyph touches the rounded outline.
  const double margin = std::clamp(std::min(px.width(), px.height()) * 0.08, 1.0, 4.0);
  return QRectF(QPointF(margin, margin), QSizeF(std::max(0.0, px.width() - 2 * margin),
                                                std::max(0.0, px.height() - 2 * margin)));
}

KeyLabelFit fitKeyLabel(const QString& label, QSizeF pixels, bool bold) {
  // Cells repaint often with the same label and size; the fonts' metrics are the cost.
  struct Entry {
    QString label;
    QSizeF pixels;
    bool bold;
    KeyLabelFit fit;
  };
  static std::vector<Entry> cache;
  for (const Entry& e : cache) {
    if (e.bold == bold && e.pixels == pixels && e.label == label) return e.fit;
  }
  if (cache.size() >= 1024) cache.clear();
  cache.push_back(Entry{label, pixels, bold, fitUncached(label, pixels, bold)});
  return cache.back().fit;
}

QSizeF keyLabelExtent(const KeyLabelFit& fit) {
  const QFontMetricsF metrics(fit.font);
  double widest = 0;
  for (const QString& l : fit.lines) widest = std::max(widest, metrics.horizontalAdvance(l));
  return QSizeF(widest, blockHeight(metrics, fit.lines.size()));
}

}  // namespace quvo::app
