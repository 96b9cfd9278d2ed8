// The image a script slot of S bytes holds: the code from offset 0, zeros, the data blocks from
// the last defined down to the first (each its bytes, then its length byte), the block count at
// S - 5. The image is S - 4 bytes long; the last four bytes of the slot are not part of it.
// The decoders show a data block's bytes as text in the assembler's string syntax.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "utilitys/scripts/instr.h"

namespace quvo::app::scripts {

// The values of one data block (only their low 8 bits reach the image).
using DbValues = std::vector<std::int64_t>;

class ScriptImage {
 public:
  // The end of a slot that holds no program: the block count and the four bytes beyond the image.
  static constexpr std::size_t kEndBytes = 5;
  // Every block's values then its length, from the last block to the first.
  static Bytes dataArea(const std::vector<DbValues>& dbs);
  // The size rule: C + D + 5 <= S.
  static bool fits(std::size_t codeBytes, std::size_t dataBytes, std::int64_t slotSize);
  // The image, or nothing when the program does not fit.
  static std::optional<Bytes> layout(const Bytes& code, const std::vector<DbValues>& dbs, std::int64_t slotSize);
};

// Bytes as GBK text: 0x31-0x7F as characters (the backslash doubled), valid pairs as their
// character, every other byte escaped.
QString decodeGbkWithValidation(const Bytes& bytes);
// Bytes as UTF-16LE text: units and surrogate pairs as characters (the backslash doubled),
// lone surrogates and a trailing odd byte escaped.
QString decodeUtf16leWithValidation(const Bytes& bytes);
// Appends each byte as a backslash and two upper-case hexadecimal digits.
void escapeBytes(QString& buffer, const Bytes& bytes);

}  // namespace quvo::app::scripts
