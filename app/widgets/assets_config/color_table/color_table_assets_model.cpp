/*
 * Holds the colour tables read from the device and keeps two parallel lists: tables_ has the
 * records that are sent back, colors_ the colour objects of each record. Reads and edits go
 * through view(), which checks both indexes; an edit changes the colour object and then sends the
 * whole record through write(). Clipboard texts take the same path by way of ColorNotation.
 */
#include "widgets/assets_config/color_table/color_table_assets_model.h"

#include "base/console.h"

namespace quvo::app {

// The result can be longer than n, as a missing character counts for two blanks: pad("7", 3) gives
// four blanks and "7".
QString ColorNotation::pad(const QString& text, int n) {
  const int missing = n - static_cast<int>(text.size());
  return missing > 0 ? QString(missing * 2, ' ') + text : text;
}

QString ColorNotation::hex(Rgb8 c) {
  return QString("#%1%2%3")
      .arg(c.r, 2, 16, QChar('0'))
      .arg(c.g, 2, 16, QChar('0'))
      .arg(c.b, 2, 16, QChar('0'))
      .toUpper();
}

QString ColorNotation::label(Rgb8 c, ColorFormat format) {
  const QColor color(c.r, c.g, c.b);
  // Two decimals, padded to six: 0.5 becomes "0.50" with four blanks before it, while a hue of
  // 120.00 already fills the width.
  auto num = [](double v) { return pad(QString::number(v, 'f', 2), 6); };
  auto hue = [](double h) { return h < 0 ? 0.0 : h * 360.0; };  // grey has no hue
  switch (format) {
    case ColorFormat::hex: return hex(c);
    case ColorFormat::rgb:
      return "R:" + pad(QString::number(c.r), 3) + "\nG:" + pad(QString::number(c.g), 3) + "\nB:" +
             pad(QString::number(c.b), 3);
    case ColorFormat::hsv:
      return "H:" + num(hue(color.hsvHueF())) + "\nS:" + num(color.hsvSaturationF()) + "\nV:" + num(color.valueF());
    case ColorFormat::hsl:
      return "H:" + num(hue(color.hslHueF())) + "\nS:" + num(color.hslSaturationF()) + "\nL:" +
             num(color.lightnessF());
  }
  return {};
}

// The length test admits exactly six characters after '#'. The "FF" put before them makes a
// leading sign or "0x" invalid, which toUInt would accept at the start of a number; the casts then
// drop it: 0xFF12AB34 gives 12, AB, 34.
std::optional<Rgb8> ColorNotation::parse(const QString& text) {
  if (!text.startsWith('#') || text.size() != 7) return std::nullopt;
  bool ok = false;
  const uint value = ("FF" + text.mid(1)).toUInt(&ok, 16);
  if (!ok) {
    consolePrint("FormatException: Invalid radix-16 number: " + text.mid(1));
    return std::nullopt;
  }
  return Rgb8{std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

ColorTableAssetsModel::ColorTableAssetsModel(QuvoDevice device, std::function<void()> configChanged)
    : device_(device), configChanged_(std::move(configChanged)) {}

void ColorTableAssetsModel::load(const QObject* context, std::function<void()> done) {
  device_.getColorTables().then(context, [this, done = std::move(done)](const Future<std::vector<ColorTable>>& read) {
    // A failed read stores an empty list, not nullopt, so that tables() can tell "loaded, nothing
    // there" from "still loading".
    tables_ = read.hasError() ? std::vector<ColorTable>{} : read.result();
    colors_.clear();
    // A table without data still gets an empty row, which keeps the indexes of colors_ and tables_
    // equal.
    for (const ColorTable& table : *tables_) colors_.push_back(table.data().value_or(std::vector<QuvoColorData>{}));
    if (done) done();
  });
}

std::size_t ColorTableAssetsModel::colorCount(int table) const {
  return table >= 0 && std::size_t(table) < colors_.size() ? colors_[std::size_t(table)].size() : 0;
}

std::optional<QuvoColorData> ColorTableAssetsModel::view(int table, int index) const {
  if (index < 0 || std::size_t(index) >= colorCount(table)) return std::nullopt;
  return colors_[std::size_t(table)][std::size_t(index)];
}

// An index out of range gives black, and a missing channel counts as 0.
Rgb8 ColorTableAssetsModel::color(int table, int index) const {
  const auto v = view(table, index);
  if (!v) return {};
  return Rgb8{v->r().value_or(0), v->g().value_or(0), v->b().value_or(0)};
}

// The setters act on a copy of the colour object while write() sends the record in tables_, so
// this relies on the objects sharing the storage of their table. An index out of range changes and
// sends nothing.
void ColorTableAssetsModel::setColor(int table, int index, Rgb8 c) {
  const auto v = view(table, index);
  if (!v) return;
  v->r(c.r);
  v->g(c.g);
  v->b(c.b);
  write(table);
}

bool ColorTableAssetsModel::paste(int table, int index, const QString& text) {
  const auto c = ColorNotation::parse(text);
  // Checked here because setColor() ignores a bad index silently, and the caller needs to know
  // whether anything changed.
  if (!c || !view(table, index)) return false;
  setColor(table, index, *c);
  return true;
}

std::optional<QString> ColorTableAssetsModel::copyHovered() const {
  if (!hoveredTable || !hoveredColor || !view(*hoveredTable, *hoveredColor)) return std::nullopt;
  return ColorNotation::hex(color(*hoveredTable, *hoveredColor));
}

bool ColorTableAssetsModel::pasteHovered(const QString& text) {
  if (!hoveredTable || !hoveredColor) return false;
  return paste(*hoveredTable, *hoveredColor, text);
}

// The table index must be valid, since tables_ is accessed unchecked; setColor() has tested it
// through view().
void ColorTableAssetsModel::write(int table) {
  // One table at a time, the latest colours winning (the library may run unawaited calls in any
  // order).
  sends_.post(table, [device = device_, record = (*tables_)[std::size_t(table)], table](OrderedSends::Answered answered) {
    device.setColorTable(static_cast<std::uint8_t>(table), record.deepClone()).then([answered](const auto&) { answered(); });
  });
  // Runs without waiting for the answer of the device.
  if (configChanged_) configChanged_();
}

}  // namespace quvo::app
