/*
 * Appends the installed ones of a fixed list of Chinese families to a font's family list and makes
 * the result the application's font; the font database needs a QGuiApplication to exist first.
 */
#include "utilitys/fonts/font_families.h"

#include <QApplication>
#include <QFontDatabase>

namespace quvo::app {

QStringList cjkFallbackFamilies() {
  // The install script brings the first; the others serve where a machine has them instead.
  static const char* const wanted[] = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "WenQuanYi Zen Hei",
                                       "Droid Sans Fallback"};
  const QStringList installed = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
  QStringList out;
  for (const char* name : wanted) {
    if (installed.contains(QString::fromLatin1(name), Qt::CaseInsensitive)) out << QString::fromLatin1(name);
  }
  return out;
}

QFont withCjkFallback(QFont font) {
  QStringList families = font.families();
  if (families.isEmpty()) families << font.family();
  for (const QString& family : cjkFallbackFamilies()) {
    // Skipping names already there keeps the font's own order and makes a second pass over the
    // same font change nothing.
    if (!families.contains(family, Qt::CaseInsensitive)) families << family;
  }
  font.setFamilies(families);
  return font;
}

void useCjkFallbackForTheApplication() { QApplication::setFont(withCjkFallback(QApplication::font())); }

}  // namespace quvo::app
