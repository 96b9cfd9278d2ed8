#include "utilitys/keys/key_overlays.h"

#include <QFontDatabase>
#include <QPainter>

#include "utilitys/fonts/font_families.h"
#include "utilitys/keys/key_style.h"

namespace quvo::app {

QFont overlayFont() {
  static const QFont font = [] {
    QFont f;
    if (QFontDatabase::families().contains(QStringLiteral("Visby CF"))) f.setFamily(QStringLiteral("Visby CF"));
    f = withCjkFallback(f);  // the marks of the Chinese texts
    f.setPixelSize(12);
    f.setWeight(QFont::ExtraBold);
    return f;
  }();
  return font;
}

void AdvKeyOverlay::paint(QPainter& painter, const QRectF& cell, const KeyboardTheme&) const {
  painter.setFont(overlayFont());
  painter.setPen(Qt::white);
  painter.drawText(cell.adjusted(2, 1, -3, -1), Qt::AlignTop | Qt::AlignRight, tag_);
}

void AnalogkeyNotCalibratedOverlay::paint(QPainter& painter, const QRectF& cell, const KeyboardTheme& theme) const {
  painter.setFont(overlayFont());
  painter.setPen(theme.error);
  painter.drawText(cell.adjusted(3, 1, -2, -1), Qt::AlignBottom | Qt::AlignLeft, text_);
}

}  // namespace quvo::app
