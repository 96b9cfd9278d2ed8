// The logic of the colour-table page: the device's tables, the swatch labels in four notations
// and the "#RRGGBB" clipboard form. Every change writes its whole table to the device at once.
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/devices/record_sends.h"

namespace quvo::app {

enum class ColorFormat { hex = 0, rgb = 1, hsv = 2, hsl = 3 };

struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb8&) const = default;
};

struct ColorNotation {
  // The swatch label of a colour in a notation.
  static QString label(Rgb8 color, ColorFormat format);
  // "#RRGGBB", upper case.
  static QString hex(Rgb8 color);
  // A clipboard text "#" and six hexadecimal digits; none for any other text.
  static std::optional<Rgb8> parse(const QString& text);
  // `text` left-padded to n characters, two blanks for every missing one.
  static QString pad(const QString& text, int n);
};

class ColorTableAssetsModel {
 public:
  ColorTableAssetsModel(QuvoDevice device, std::function<void()> configChanged);

  // Reads the tables once; `done` runs when they are in (also when the device gave none).
  void load(const QObject* context, std::function<void()> done);

  const std::optional<std::vector<ColorTable>>& tables() const { return tables_; }
  std::size_t colorCount(int table) const;
  Rgb8 color(int table, int index) const;

  ColorFormat format = ColorFormat::hex;
  std::optional<int> hoveredTable;
  std::optional<int> hoveredColor;

  // Sets a colour and writes its table.
  void setColor(int table, int index, Rgb8 color);
  // Applies a clipboard text to a colour; false (nothing written) for a text of another form.
  bool paste(int table, int index, const QString& text);
  // The hovered colour's clipboard text; none without one.
  std::optional<QString> copyHovered() const;
  bool pasteHovered(const QString& text);

 private:
  std::optional<QuvoColorData> view(int table, int index) const;
  void write(int table);

  QuvoDevice device_;
  std::function<void()> configChanged_;
  std::optional<std::vector<ColorTable>> tables_;
  std::vector<std::vector<QuvoColorData>> colors_;
  RecordSends sends_;
};

}  // namespace quvo::app
