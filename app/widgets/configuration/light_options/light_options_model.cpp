/*
 * Reduces several LED records to one set of editable values and spreads an edit over them. Reads
 * go through fold(), which yields a value only if the whole selection agrees; rows() uses the
 * common mode and colour mode to decide what can be edited. Writes go to each selected record
 * first and then to the owner's callback, so the owner gets the selection fully updated.
 */
#include "widgets/configuration/light_options/light_options_model.h"

#include "utilitys/led/led_tables.h"

namespace quvo::app {

namespace {

// Tokens are compared exactly, case included. Unmatched ones become Unknown and stay in the row
// list, where the panel shows them as text.
LedRow rowOfToken(const QString& token) {
  if (token == QLatin1String("color_mod")) return LedRow::ColorMode;
  if (token == QLatin1String("\\A")) return LedRow::Indicator;
  if (token == QLatin1String("speed")) return LedRow::Speed;
  if (token == QLatin1String("event")) return LedRow::Event;
  if (token == QLatin1String("light_time")) return LedRow::LightTime;
  if (token == QLatin1String("dark_time")) return LedRow::DarkTime;
  if (token == QLatin1String("color")) return LedRow::Color;
  if (token == QLatin1String("color_table")) return LedRow::ColorTable;
  return LedRow::Unknown;
}

// Indicator and Event share one byte. Color is not a single byte and gives none here;
// commonColor() reads it.
std::optional<int> readField(const LedData& d, LedRow row) {
  std::optional<std::uint8_t> v;
  switch (row) {
    case LedRow::Mode: v = d.ledMode(); break;
    case LedRow::ColorMode: v = d.colorMode(); break;
    case LedRow::Indicator:
    case LedRow::Event: v = d.event(); break;
    case LedRow::Speed: v = d.speed(); break;
    case LedRow::LightTime: v = d.lightingTime(); break;
    case LedRow::DarkTime: v = d.darkTime(); break;
    case LedRow::ColorTable: v = d.colorTableNumber(); break;
    default: break;
  }
  if (!v) return std::nullopt;
  return int(*v);
}

// Mirrors readField(); a row without a byte field is ignored.
void writeField(const LedData& d, LedRow row, std::uint8_t value) {
  switch (row) {
    case LedRow::Mode: d.ledMode(value); break;
    case LedRow::ColorMode: d.colorMode(value); break;
    case LedRow::Indicator:
    case LedRow::Event: d.event(value); break;
    case LedRow::Speed: d.speed(value); break;
    case LedRow::LightTime: d.lightingTime(value); break;
    case LedRow::DarkTime: d.darkTime(value); break;
    case LedRow::ColorTable: d.colorTableNumber(value); break;
    default: break;
  }
}

}  // namespace

LightOptionsModel::LightOptionsModel(int colorTableCount, LedSelection selection, Changed onChanged)
    : colorTableCount_(colorTableCount), selection_(std::move(selection)), onChanged_(std::move(onChanged)) {}

// Stops at the first record that lacks the value or differs: 3, 3, 5 gives none, 3, 3 gives 3. An
// empty selection also gives none.
template <class Get>
std::optional<int> LightOptionsModel::fold(Get get) const {
  std::optional<int> out;
  for (const auto& [index, data] : selection_) {
    const std::optional<int> v = get(data);
    if (!v || (out && *out != *v)) return std::nullopt;
    out = v;
  }
  return out;
}

std::optional<int> LightOptionsModel::common(LedRow row) const {
  return fold([row](const LedData& d) { return readField(d, row); });
}

// Packs the three channels into 24 bits so that fold() can compare them as one int. For example
// (255, 128, 0) becomes 0xFF8000, returned as 0xFFFF8000.
std::optional<quint32> LightOptionsModel::commonColor() const {
  const std::optional<int> rgb = fold([](const LedData& d) -> std::optional<int> {
    const auto c = d.color();
    if (!c) return std::nullopt;
    return (int(std::get<0>(*c)) << 16) | (int(std::get<1>(*c)) << 8) | int(std::get<2>(*c));
  });
  if (!rgb) return std::nullopt;
  return 0xFF000000u | quint32(*rgb);
}

// The mode row is present even with nothing selected, so a mode can still be chosen when the LEDs
// differ. Without a common, known mode it stands alone.
std::vector<LedRowSpec> LightOptionsModel::rows() const {
  std::vector<LedRowSpec> out{{LedRow::Mode, QString()}};
  const std::optional<int> mode = common(LedRow::Mode);
  if (selection_.empty() || !mode || !LedMode2Args::getArg(*mode)) return out;
  for (const QString& token : LedMode2Args::tokens(*mode)) {
    const LedRow row = rowOfToken(token);
    out.push_back({row, token});
    if (row != LedRow::ColorMode) continue;
    // If the LEDs have different colour modes, neither comparison below holds and no colour or
    // table row follows.
    const std::optional<int> colorMode = common(LedRow::ColorMode);
    if (colorMode == 0) out.push_back({LedRow::Color, QString()});
    if (colorMode == 1 || colorMode == 2) out.push_back({LedRow::ColorTable, QString()});
  }
  return out;
}

// The value is cut to a byte, so callers must keep it within 0 to 255; 256 would be stored as 0.
void LightOptionsModel::write(LedRow row, int value) {
  for (const auto& [index, data] : selection_) writeField(data, row, static_cast<std::uint8_t>(value));
  changed();
}

// The alpha byte is dropped: 0x80FF4000 is stored as (255, 64, 0).
void LightOptionsModel::writeColor(quint32 argb) {
  const LedData::Rgb rgb{static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                         static_cast<std::uint8_t>(argb)};
  for (const auto& [index, data] : selection_) data.color(rgb);
  changed();
}

void LightOptionsModel::changed() {
  if (onChanged_) onChanged_(selection_);
}

}  // namespace quvo::app
