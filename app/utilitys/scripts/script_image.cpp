/*
 * Builds the byte image of a script slot and renders data bytes as assembler text. layout() gets
 * the block bytes from dataArea(), checks the total with fits(), then pads the code so that the
 * data ends right before the count byte. The two decoders walk their input from front to back and
 * hand what they cannot show to escape(), so no input byte is lost.
 */
#include "utilitys/scripts/script_image.h"

#include "utilitys/scripts/gbk_codec.h"

namespace quvo::app::scripts {

namespace {

void escape(QString& buffer, const Bytes& bytes, std::size_t from, std::size_t to) {
  static const char* const digits = "0123456789ABCDEF";
  for (std::size_t i = from; i < to && i < bytes.size(); ++i) {
    buffer += QLatin1Char('\\');
    buffer += QLatin1Char(digits[bytes[i] >> 4]);
    buffer += QLatin1Char(digits[bytes[i] & 0xF]);
  }
}

void appendCharacter(QString& buffer, char32_t c) {
  if (c == U'\\') {
    buffer += QLatin1String("\\\\");
    return;
  }
  buffer += QChar::fromUcs4(c);
}

}  // namespace

// Blocks {1, 2} and {3} give 03 01 01 02 02: each length follows its values, so the area can be
// walked backwards from the block count.
Bytes ScriptImage::dataArea(const std::vector<DbValues>& dbs) {
  Bytes area;
  for (auto block = dbs.rbegin(); block != dbs.rend(); ++block) {
    for (std::int64_t value : *block) area.push_back(static_cast<std::uint8_t>(value));
    area.push_back(static_cast<std::uint8_t>(block->size()));
  }
  return area;
}

bool ScriptImage::fits(std::size_t codeBytes, std::size_t dataBytes, std::int64_t slotSize) {
  // The sign is tested first: cast to unsigned, a negative slot size would become huge and any
  // program would fit.
  return slotSize >= 0 && codeBytes + dataBytes + kEndBytes <= static_cast<std::uint64_t>(slotSize);
}

std::optional<Bytes> ScriptImage::layout(const Bytes& code, const std::vector<DbValues>& dbs, std::int64_t slotSize) {
  const Bytes data = dataArea(dbs);
  if (!fits(code.size(), data.size(), slotSize)) return std::nullopt;
  Bytes image = code;
  // With S = 16, 3 code bytes and 2 data bytes, this grows the image to 9; the data takes 9 and
  // 10, the count 11, which is S - 5. fits() guarantees that the subtraction cannot wrap and that
  // no code is cut off.
  image.resize(static_cast<std::size_t>(slotSize) - kEndBytes - data.size(), 0);
  image.insert(image.end(), data.begin(), data.end());
  image.push_back(static_cast<std::uint8_t>(dbs.size()));
  return image;
}

void escapeBytes(QString& buffer, const Bytes& bytes) { escape(buffer, bytes, 0, bytes.size()); }

QString decodeGbkWithValidation(const Bytes& bytes) {
  QString out;
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t b = bytes[i];
    if (b >= 0x31 && b <= 0x7F) {
      appendCharacter(out, b);
      ++i;
    } else if (b >= 0x81 && b <= 0xFE) {
      if (i + 1 == n) {
        escape(out, bytes, i, n);
        break;
      }
      const std::uint8_t trail = bytes[i + 1];
      const std::optional<QString> decoded =
          trail >= 0x40 && trail <= 0xFE ? decodeGbkPair(b, trail) : std::nullopt;
      if (decoded) out += *decoded;
      else escape(out, bytes, i, i + 2);
      // An undecodable pair is also consumed whole, so its trail byte is not read again as a
      // character.
      i += 2;
    } else {
      escape(out, bytes, i, i + 1);
      ++i;
    }
  }
  return out;
}

QString decodeUtf16leWithValidation(const Bytes& bytes) {
  QString out;
  const std::size_t n = bytes.size();
  auto unitAt = [&](std::size_t i) { return char32_t(bytes[i] | (bytes[i + 1] << 8)); };
  for (std::size_t i = 0; i < n;) {
    if (i + 1 == n) {
      escape(out, bytes, i, n);
      break;
    }
    const char32_t u = unitAt(i);
    if ((u & 0xFC00) == 0xDC00) {
      escape(out, bytes, i, i + 2);
      i += 2;
    } else if ((u & 0xFC00) == 0xD800) {
      if (n - i < 4) {
        escape(out, bytes, i, n);
        break;
      }
      const char32_t low = unitAt(i + 2);
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      if ((low & 0xFC00) == 0xDC00) appendCharacter(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      else escape(out, bytes, i, i + 4);
      i += 4;
    } else if (u == U'"' || u == 0xFEFF) {
      // A quote would end the string of the definition line, and a byte-order mark is dropped by
      // text conversions on the way: both are written as their bytes.
      escape(out, bytes, i, i + 2);
      i += 2;
    } else {
      appendCharacter(out, u);
      i += 2;
    }
  }
  return out;
}

}  // namespace quvo::app::scripts
