// Test support: the contrast of what a window shows, measured in its grabbed pixels. For each
// visible text of a label, button, check box, tab, field, list row and editor, the contrast of its
// ink against its background; for each check box, radio button and field, its outline against the
// background around it; for each key cap that shows whole (also in a keyboard view scrolled partly
// out of sight), its label against the cap, the cap against the plate, whether its label fits
// whole, and that no mark lies over it.
//
// Background: the most common colour of the widget's visible pixels. Ink: the strongest pixels of
// the text's rectangle against it (anti-aliased glyphs reach their colour in their stems). A text
// of symbols alone is a graphic and needs 3:1.
// Outline: along each edge of the control, the strongest contrast within 3 pixels inside the edge
// against the background just outside it; the median over the edges' length, so a box that shows
// only in its corners does not pass.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGraphicsView>
#include <QRegularExpression>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>
#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "themes_apply.h"
#include "widgets/common/controls.h"
#include "widgets/common/live_text_label.h"
#include "widgets/keyboard/key_label_fit.h"
#include "widgets/keyboard/keyboard.h"

namespace quvo::app::test {

inline constexpr double kTextContrast = 4.5;
inline constexpr double kOutlineContrast = 3.0;
inline constexpr double kKeyLabelContrast = 3.0;

// Whether `label` can be drawn whole in a room of `room` at all: broken at every blank (and
// before an inner capital, after '/' or '-') into as few lines as the width allows, in the
// narrowest face at the floor size. A word wider than the room, or more lines than its height
// holds, cannot.
inline bool keyLabelCouldBeWhole(const QString& label, QSizeF room) {
  QFont font;
  font.setPixelSize(kKeyLabelFloorPixels);
  font.setWeight(QFont::Medium);
  font.setStretch(QFont::Condensed);
  const QFontMetricsF m(font);
  int lines = 0;
  for (const QString& own : label.split('\n', Qt::SkipEmptyParts)) {
    QString line;
    for (const QString& word : own.split(QRegularExpression("\\s+|(?<=[a-z])(?=[A-Z])|(?<=[/-])"), Qt::SkipEmptyParts)) {
      if (m.horizontalAdvance(word) > room.width()) return false;
      const QString longer = line.isEmpty() ? word : line + ' ' + word;
      if (m.horizontalAdvance(longer) <= room.width()) {
        line = longer;
      } else {
        ++lines;
        line = word;
      }
    }
    if (!line.isEmpty()) ++lines;
  }
  return lines == 0 || m.height() + (lines - 1) * m.lineSpacing() <= room.height();
}

// The class names and object names of `w` and up to three of its ancestors: "/Parent(name)/Class".
inline std::string widgetPath(const QWidget* w) {
  QString path;
  int depth = 0;
  for (const QObject* o = w; o != nullptr && depth < 4; o = o->parent(), ++depth) {
    const QString name = o->objectName();
    path.prepend(QString("/%1%2").arg(QString::fromLatin1(o->metaObject()->className()),
                                      name.isEmpty() ? QString() : "(" + name + ")"));
  }
  return path.toStdString();
}

// The most common colour of `r` in `image`.
inline QRgb mostCommonColour(const QImage& image, const QRect& r) {
  QHash<QRgb, int> count;
  QRgb best = 0;
  int most = -1;
  const QRect inside = r.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QRgb c = image.pixel(x, y) | 0xFF000000u;
      const int n = ++count[c];
      if (n > most) best = c, most = n;
    }
  }
  return best;
}

// The contrast against `background` of the pixel of `r` that stands out most from it: the full
// colour of what is drawn there (its smoothed edges only come closer to the background).
inline double inkContrast(const QImage& image, const QRect& r, QRgb background) {
  double best = 1;
  const QRect inside = r.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      best = std::max(best, contrastRatio(QColor(image.pixel(x, y)), QColor(background)));
    }
  }
  return best;
}

// The pixel of `r` that stands out most from `background`: the colour a text there is drawn in.
inline QColor inkColour(const QImage& image, const QRect& r, QRgb background) {
  double best = 0;
  QColor ink(background);
  const QRect inside = r.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const double c = contrastRatio(QColor(image.pixel(x, y)), QColor(background));
      if (c > best) best = c, ink = QColor(image.pixel(x, y));
    }
  }
  return ink;
}

// Whether `ink` reads as the error colour beside text in `normal`: a clear red, not a near-grey.
inline bool toldAsError(const QColor& ink, const QColor& normal) {
  const int hue = ink.hsvHue();
  const bool red = hue >= 0 && (hue <= 20 || hue >= 340);
  return red && ink.hsvSaturation() >= 76 && ink.hsvSaturation() - normal.hsvSaturation() >= 50;
}

struct ContrastShortfall {
  std::string where;   // the widget's path and its text
  std::string what;    // "text", "outline", "key label", "key cap", "elided"
  double ratio = 0;
  double needed = 0;
  std::string detail;  // how an elided label is shown
};

struct ContrastCounts {
  int texts = 0, textShortfalls = 0;
  int outlines = 0, outlineShortfalls = 0;
  int keys = 0, keyShortfalls = 0;  // key labels and caps
  int elided = 0;
  ContrastCounts& operator+=(const ContrastCounts& o) {
    texts += o.texts, textShortfalls += o.textShortfalls, outlines += o.outlines;
    outlineShortfalls += o.outlineShortfalls, keys += o.keys, keyShortfalls += o.keyShortfalls, elided += o.elided;
    return *this;
  }
};

class ContrastProbe {
 public:
  // Grabs `window` as it is drawn now and measures everything visible in it.
  explicit ContrastProbe(QWidget* window) : window_(window) {
    picture_ = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    scale_ = picture_.width() / std::max(1.0, double(window->width()));
    for (QWidget* w : window->findChildren<QWidget*>()) measure(w);
  }

  const std::vector<ContrastShortfall>& shortfalls() const { return shortfalls_; }
  const ContrastCounts& counts() const { return counts_; }
  const QImage& picture() const { return picture_; }

 private:
  // ---- pixels ----

  QRect toPicture(const QWidget* w, const QRect& r) const {
    const QPoint at = w->mapTo(window_, r.topLeft());
    return QRect(QPoint(int(at.x() * scale_), int(at.y() * scale_)), QSize(int(r.width() * scale_), int(r.height() * scale_)))
        .intersected(picture_.rect());
  }

  // The most common colour of the rectangles.
  QRgb background(const std::vector<QRect>& rects) const {
    QHash<QRgb, int> seen;
    QRgb best = 0;
    int most = -1;
    for (const QRect& r : rects) {
      for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture_.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
          const int n = ++seen[line[x] | 0xFF000000u];
          if (n > most) most = n, best = line[x] | 0xFF000000u;
        }
      }
    }
    return best;
  }

  // The contrast against `base` of the rectangles' ink. Pixels within 1.25:1 of `base` are its
  // shades (a button's gradient, a bevel); of the others, the least contrast of the strongest
  // twentieth (glyph stems, not a stray pixel of a frame or a focus mark; a thin glyph smoothed
  // over two pixels has few at its full colour). Without such pixels, the strongest.
  double strongest(const std::vector<QRect>& rects, QRgb base) const {
    QHash<QRgb, int> seen;
    for (const QRect& r : rects) {
      for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture_.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
          const QRgb c = line[x] | 0xFF000000u;
          if (c != base) ++seen[c];
        }
      }
    }
    std::vector<std::pair<double, int>> byContrast;
    int total = 0;
    double strongestShade = 1;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
      const double ratio = contrastRatio(QColor(it.key()), QColor(base));
      if (ratio < kShade) {
        strongestShade = std::max(strongestShade, ratio);
        continue;
      }
      byContrast.push_back({ratio, it.value()});
      total += it.value();
    }
    if (total < 3) return byContrast.empty() ? strongestShade : byContrast.front().first;
    std::sort(byContrast.begin(), byContrast.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const int wanted = std::max(2, total / 20);
    int counted = 0;
    for (const auto& [ratio, n] : byContrast) {
      if ((counted += n) >= wanted) return ratio;
    }
    return byContrast.back().first;
  }
  static constexpr double kShade = 1.25;

  // The contrast of a control's edge (`box`, in picture pixels) against the background just
  // outside it.
  double outline(const QRect& box, int depth = 3) const {
    const QRect outer = box.adjusted(-2, -2, 2, 2).intersected(picture_.rect());
    std::vector<QRect> ring;
    if (outer.top() < box.top()) ring.push_back(QRect(outer.left(), outer.top(), outer.width(), box.top() - outer.top()));
    if (outer.bottom() > box.bottom()) ring.push_back(QRect(outer.left(), box.bottom() + 1, outer.width(), outer.bottom() - box.bottom()));
    if (outer.left() < box.left()) ring.push_back(QRect(outer.left(), box.top(), box.left() - outer.left(), box.height()));
    if (outer.right() > box.right()) ring.push_back(QRect(box.right() + 1, box.top(), outer.right() - box.right(), box.height()));
    if (ring.empty()) return 21;
    return edgeAgainst(box, QColor(background(ring)), depth);
  }

  // Along the edges of `box`, per position, the strongest contrast against `around` within `depth`
  // pixels inside; the median over the edges' length. The rounded corners are left out.
  double edgeAgainst(const QRect& box, const QColor& around, int depth) const {
    if (box.width() < 2 * depth + 2 || box.height() < 2 * depth + 2) return 21;
    std::vector<double> along;
    auto column = [&](int x, int y0, int dy) {
      double best = 1;
      for (int d = 0; d < depth; ++d) best = std::max(best, contrastRatio(QColor(picture_.pixel(x, y0 + d * dy)), around));
      along.push_back(best);
    };
    auto row = [&](int y, int x0, int dx) {
      double best = 1;
      for (int d = 0; d < depth; ++d) best = std::max(best, contrastRatio(QColor(picture_.pixel(x0 + d * dx, y)), around));
      along.push_back(best);
    };
    const int insetX = std::max(depth, box.width() / 6), insetY = std::max(depth, box.height() / 6);
    for (int x = box.left() + insetX; x <= box.right() - insetX; ++x) column(x, box.top(), 1), column(x, box.bottom(), -1);
    for (int y = box.top() + insetY; y <= box.bottom() - insetY; ++y) row(y, box.left(), 1), row(y, box.right(), -1);
    if (along.empty()) return 21;
    std::nth_element(along.begin(), along.begin() + along.size() / 2, along.end());
    return along[along.size() / 2];
  }

  // ---- what is shown ----

  static std::string pathOf(const QWidget* w) { return widgetPath(w); }

  // Whether the widget is shown whole in the window (not scrolled partly out of view).
  bool shownWhole(QWidget* w, QRect* inPicture) const {
    if (!w->isVisible() || w->window() != window_ || w->width() <= 0 || w->height() <= 0) return false;
    const QRect clip = w->visibleRegion().boundingRect();
    if (clip.width() * clip.height() < 0.85 * w->width() * w->height()) return false;
    *inPicture = toPicture(w, w->rect());
    return !inPicture->isEmpty();
  }

  // The widget's own visible pixels (children cut out), in picture pixels.
  std::vector<QRect> ownPixels(QWidget* w, const QRect& within) const {
    std::vector<QRect> out;
    for (const QRect& r : w->visibleRegion().intersected(within)) out.push_back(toPicture(w, r));
    return out;
  }

  void text(QWidget* w, const QString& shown, const QRect& textRect, const QRect& backRect) {
    if (shown.trimmed().isEmpty() || !w->isEnabled() || textRect.isEmpty()) return;
    const std::vector<QRect> back = ownPixels(w, backRect);
    const std::vector<QRect> ink = ownPixels(w, textRect);
    if (back.empty() || ink.empty()) return;
    const QRgb base = background(back);
    const double ratio = strongest(ink, base);
    // A text of symbols alone (an arrow, a pencil, a gear) is a graphic: 3:1, as an outline.
    const bool symbols = std::none_of(shown.begin(), shown.end(), [](QChar c) { return c.isLetterOrNumber(); });
    const double needed = symbols ? kOutlineContrast : kTextContrast;
    ++counts_.texts;
    if (ratio < needed) {
      ++counts_.textShortfalls;
      shortfalls_.push_back({pathOf(w) + " \"" + shown.simplified().left(40).toStdString() + "\"", "text", ratio, needed, {}});
    }
  }

  void edge(QWidget* w, const QRect& box, const char* kind) {
    if (!w->isEnabled()) return;
    const double ratio = outline(toPicture(w, box));
    ++counts_.outlines;
    if (ratio < kOutlineContrast) {
      ++counts_.outlineShortfalls;
      shortfalls_.push_back({pathOf(w) + " " + kind, "outline", ratio, kOutlineContrast, {}});
    }
  }

  void measure(QWidget* w) {
    // A keyboard scrolled partly out of view: the caps that show whole.
    if (auto* keyboard = qobject_cast<Keyboard*>(w)) {
      if (keyboard->isVisible() && keyboard->window() == window_) measureKeys(keyboard);
      return;
    }
    QRect whole;
    if (!shownWhole(w, &whole)) return;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->pixmap().isNull() && label->movie() == nullptr) {
        const QRect inside = label->contentsRect();
        const QRect at = label->wordWrap() || label->textFormat() == Qt::RichText
                             ? inside
                             : QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                                   label->fontMetrics().size(Qt::TextShowMnemonic, label->text()), inside)
                                   .intersected(inside);
        text(label, label->text(), at, label->rect());
      }
      return;
    }
    if (auto* live = qobject_cast<LiveTextLabel*>(w)) {
      return text(live, live->text(), live->textRect().intersected(live->contentsRect()), live->rect());
    }
    if (auto* check = qobject_cast<QCheckBox*>(w)) return measureIndicator(check, QStyle::SE_CheckBoxIndicator, QStyle::SE_CheckBoxContents);
    if (auto* radio = qobject_cast<QRadioButton*>(w)) return measureIndicator(radio, QStyle::SE_RadioButtonIndicator, QStyle::SE_RadioButtonContents);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return measureButton(button);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      const QString shown = edit->text().isEmpty() ? edit->placeholderText() : edit->displayText();
      const QRect inside = edit->rect().adjusted(3, 3, -3, -3);
      text(edit, shown, inside, inside);
      if (edit->hasFrame() && qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) == nullptr &&
          qobject_cast<QComboBox*>(edit->parentWidget()) == nullptr) {
        edge(edit, edit->rect(), "field");
      }
      return;
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
      if (spin->hasFrame()) edge(spin, spin->rect(), "field");
      return;
    }
    if (auto* captioned = qobject_cast<CaptionedComboBox*>(w)) {
      // Its caption is a label of its own, measured as one.
      const QRect frame = captioned->frameRect();
      if (!captioned->isEditable()) text(captioned, captioned->currentText(), captioned->textRect(), frame.adjusted(3, 3, -3, -3));
      edge(captioned, frame, "field");
      return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      QStyleOptionComboBox opt;
      opt.initFrom(combo);
      opt.editable = combo->isEditable();
      const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
      if (!combo->isEditable()) text(combo, combo->currentText(), field, combo->rect().adjusted(3, 3, -3, -3));
      edge(combo, combo->rect(), "field");
      return;
    }
    if (auto* tabs = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < tabs->count(); ++i) {
        const QRect tab = tabs->tabRect(i);
        text(tabs, tabs->tabText(i), tab.adjusted(4, 3, -4, -3), tab.adjusted(2, 2, -2, -2));
      }
      return;
    }
    if (auto* sci = qobject_cast<QsciScintilla*>(w)) return measureEditor(sci);
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) return measureRows(view);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      text(plain->viewport(), plain->toPlainText(), plain->viewport()->rect(), plain->viewport()->rect());
      return;
    }
    if (auto* rich = qobject_cast<QTextEdit*>(w)) {
      text(rich->viewport(), rich->toPlainText(), rich->viewport()->rect(), rich->viewport()->rect());
    }
  }

  void measureIndicator(QAbstractButton* b, QStyle::SubElement indicator, QStyle::SubElement contents) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const QRect box = b->style()->subElementRect(indicator, &opt, b);
    const QRect label = b->style()->subElementRect(contents, &opt, b);
    text(b, b->text(), label, b->rect());
    edge(b, box, qobject_cast<QCheckBox*>(b) ? "check box" : "radio button");
  }

  void measureButton(QAbstractButton* b) {
    const QString shown = b->text();
    const QRect inside = b->rect().adjusted(3, 3, -3, -3);
    const bool hasIcon = !b->icon().isNull();
    auto* tool = qobject_cast<QToolButton*>(b);
    if (shown.trimmed().isEmpty() || (tool && hasIcon && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)) return;
    QRect at = inside;
    if (hasIcon) {
      const QSize icon = b->iconSize();
      if (tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon) {
        at.setTop(at.top() + icon.height());
      } else if (tool) {
        at.setLeft(at.left() + icon.width() + 2);
      } else {
        // A push button centres its icon and text together.
        const int textWidth = b->fontMetrics().horizontalAdvance(shown);
        const int start = inside.center().x() - (icon.width() + 4 + textWidth) / 2;
        at.setLeft(std::max(inside.left(), start + icon.width() + 2));
      }
    }
    text(b, shown, at, b->rect().adjusted(2, 2, -2, -2));
  }

  void measureRows(QAbstractItemView* view) {
    QAbstractItemModel* model = view->model();
    if (model == nullptr) return;
    QWidget* port = view->viewport();
    const int rows = std::min(model->rowCount(view->rootIndex()), 200);
    const int columns = std::min(model->columnCount(view->rootIndex()), 8);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const QModelIndex index = model->index(r, c, view->rootIndex());
        const QRect cell = view->visualRect(index);
        if (!port->rect().contains(cell)) continue;
        const QString shown = index.data(Qt::DisplayRole).toString();
        // The decoration sits left of the text.
        const int icon = index.data(Qt::DecorationRole).isValid() ? view->iconSize().width() + 4 : 0;
        text(port, shown, cell.adjusted(2 + std::max(icon, 0), 1, -2, -1), cell);
      }
    }
  }

  void measureEditor(QsciScintilla* sci) {
    QWidget* port = sci->viewport();
    int margins = 0;
    for (int m = 0; m < sci->margins(); ++m) margins += sci->marginWidth(m);
    const QRect all = port->rect();
    const QRect margin(all.left(), all.top(), std::min(margins, all.width()), all.height());
    const QRect body = all.adjusted(margin.width(), 0, 0, 0);
    if (sci->lines() > 0 && !sci->text().trimmed().isEmpty()) {
      text(port, sci->text(), body, body);
      if (sci->marginWidth(0) > 0) text(port, "margin", margin, margin);
    }
  }

  // Every cap of the view: its label against it, it against the plate, its label whole and clear
  // of the marks.
  void measureKeys(Keyboard* keyboard) {
    QWidget* port = keyboard->viewport();
    const QRect shown = port->visibleRegion().boundingRect();
    std::vector<KeyCapReport> caps;
    QRect all;
    for (KeyCapReport& r : keyboard->capReports()) {
      const QRect cap = r.cap.toAlignedRect();
      if (!shown.contains(cap) || cap.width() < 4 || cap.height() < 4 || !r.cell) continue;
      all |= cap;
      caps.push_back(std::move(r));
    }
    if (caps.empty()) return;
    // The plate: what shows between the caps.
    const QRect span = toPicture(port, all);
    QImage covered(span.size(), QImage::Format_Grayscale8);
    covered.fill(0);
    for (const KeyCapReport& c : caps) {
      const QRect r = toPicture(port, c.cap.toAlignedRect().adjusted(-1, -1, 1, 1)).translated(-span.topLeft());
      for (int y = std::max(0, r.top()); y <= std::min(span.height() - 1, r.bottom()); ++y) {
        uchar* line = covered.scanLine(y);
        for (int x = std::max(0, r.left()); x <= std::min(span.width() - 1, r.right()); ++x) line[x] = 1;
      }
    }
    QHash<QRgb, int> between;
    QRgb plate = 0;
    int most = 0;
    for (int y = 0; y < span.height(); ++y) {
      const uchar* mask = covered.constScanLine(y);
      const auto* line = reinterpret_cast<const QRgb*>(picture_.constScanLine(span.top() + y));
      for (int x = 0; x < span.width(); ++x) {
        if (mask[x]) continue;
        const QRgb c = line[span.left() + x] | 0xFF000000u;
        const int n = ++between[c];
        if (n > most) most = n, plate = c;
      }
    }
    for (const KeyCapReport& c : caps) {
      const std::string where = pathOf(keyboard) + " key \"" + c.cell->label.simplified().toStdString() + "\"";
      ++counts_.keys;
      const QRect inPicture = toPicture(port, c.cap.toAlignedRect());
      const QRgb capColour = background({inPicture.adjusted(2, 2, -2, -2)});
      // The cap against the plate: along its edges, the strongest of its outer 3 pixels.
      if (most > 0) {
        const double capRatio = edgeAgainst(inPicture, QColor(plate), 3);
        if (capRatio < kOutlineContrast) {
          ++counts_.keyShortfalls;
          shortfalls_.push_back({where, "key cap", capRatio, kOutlineContrast, {}});
        }
      }
      if (c.label.isEmpty()) continue;
      // A label that no arrangement fits in its cap at the floor size (a lighting mode's long name
      // on a one-unit cap) keeps its whole text in the tooltip.
      if ((c.elided || c.dropped) && keyLabelCouldBeWhole(c.cell->label, keyLabelArea(c.cap.size()).size())) {
        ++counts_.elided;
        shortfalls_.push_back({where, "elided", 0, 0, "shown as \"" + c.lines.join(' ').toStdString() + "\""});
      }
      for (const QRectF& mark : c.marks) {
        if (!mark.intersects(c.label)) continue;
        ++counts_.keyShortfalls;
        shortfalls_.push_back({where, "mark over label", 0, 0, {}});
      }
      const QRect label = c.label.toAlignedRect().intersected(c.cap.toAlignedRect());
      const double inkRatio = strongest({toPicture(port, label)}, capColour);
      if (inkRatio < kKeyLabelContrast) {
        ++counts_.keyShortfalls;
        shortfalls_.push_back({where, "key label", inkRatio, kKeyLabelContrast, {}});
      }
    }
  }

  QWidget* window_;
  QImage picture_;
  double scale_ = 1;
  std::vector<ContrastShortfall> shortfalls_;
  ContrastCounts counts_;
};

}  // namespace quvo::app::test
