/*
 * Builds the request frames for a bootloader and takes its replies apart. Most requests go through
 * request(), while writeData lays out its own frame because its checksum is optional. Numbers
 * inside payloads are encoded by number() in the byte order the catalogue selects. Replies are
 * read through byteAt, so a short reply yields zeros rather than a read past its end.
 */
#include "utilitys/firmware/bootloader_frame.h"

#include <QStringList>

namespace quvo::app::firmware::frame {

// A count beyond the array stops at its end. For 02 00 00 the result is 02, which makes the
// complete info request 02 00 00 02.
std::uint8_t checksum(const QByteArray& bytes, int count) {
  std::uint32_t sum = 0;
  for (int i = 0; i < count && i < bytes.size(); ++i) sum += static_cast<std::uint8_t>(bytes[i]);
  return static_cast<std::uint8_t>(sum & 0xFF);
}

QByteArray request(std::uint8_t command, const QByteArray& payload) {
  QByteArray out;
  // The length byte keeps only the low 8 bits of the size, so a payload may have at most 255
  // bytes.
  out.append(char(kReportId)).append(char(command)).append(char(payload.size())).append(payload);
  out.append(char(checksum(out, out.size())));
  return out;
}

QByteArray enterBootloader() {
  // The finished frame is 02 FF 02 55 AA 02: the five bytes before the checksum add up to 0x202,
  // of which 02 remains.
  return request(kEnterBootloader, QByteArray(reinterpret_cast<const char*>(kBootloaderGuard), 2));
}

QByteArray number(std::uint64_t value, int width, bool bigEndian) {
  QByteArray out(width, '\0');
  for (int i = 0; i < width; ++i) {
    // Bytes from the ninth on are zero, because shifting a 64-bit value by 64 or more is
    // undefined. 0x1234 in 4 bytes becomes 34 12 00 00, or 00 00 12 34 when big-endian.
    const auto byte = static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
    out[bigEndian ? width - 1 - i : i] = byte;
  }
  return out;
}

QByteArray eraseFlash(const FirmwareConfig& config, std::uint32_t imageLength) {
  return request(kEraseFlash, number(imageLength, 4, config.bigEndian()));
}

// The number sent is 16 less than imageLength. The subtraction is unsigned, so imageLength must be
// at least 16.
QByteArray verify(const FirmwareConfig& config, std::uint32_t imageLength) {
  return request(static_cast<std::uint8_t>(config.commands().verify()),
                 number(imageLength - 16, 4, config.bigEndian()));
}

QByteArray writeData(const FirmwareConfig& config, std::uint32_t offset, const QByteArray& chunk) {
  const int addressLength = config.addr_len.value_or(0);
  const bool flag = config.withFlagByte();
  QByteArray out;
  out.reserve(kMaxFrame);
  // The length byte counts offset, flag and image bytes but not the checksum: a 4-byte offset, the
  // flag and 32 image bytes give 37, and 41 bytes for the whole frame with its checksum.
  out.append(char(kReportId))
      .append(char(config.commands().writeData()))
      .append(char(chunk.size() + addressLength + (flag ? 1 : 0)));
  out.append(number(offset, addressLength, config.bigEndian()));
  if (flag) out.append(char(0x01));
  out.append(chunk);
  if (config.withWriteChecksum()) out.append(char(checksum(out, out.size())));
  return out;
}

int byteAt(const QByteArray& reply, int index) {
  return index >= 0 && index < reply.size() ? static_cast<std::uint8_t>(reply[index]) : 0;
}

// The -1 keeps a reply too short to hold a status apart from a real status of 0.
int status(const QByteArray& reply, bool statusInByte2) {
  const int index = statusInByte2 ? 2 : 1;
  return index < reply.size() ? byteAt(reply, index) : -1;
}

int u16be(const QByteArray& reply, int at) { return (byteAt(reply, at) << 8) | byteAt(reply, at + 1); }

bool checksumOk(const QByteArray& reply) {
  if (reply.size() < 3) return false;
  const int n = byteAt(reply, 2);
  // The checksum byte itself must have arrived; bytes after it are ignored.
  if (3 + n >= reply.size()) return false;
  return checksum(reply, 3 + n) == byteAt(reply, 3 + n);
}

bool answers(const QByteArray& reply, const QByteArray& request, bool commandInByte1) {
  if (byteAt(reply, 0) != kReportId) return false;
  return !commandInByte1 || byteAt(reply, 1) == byteAt(request, 1);
}

QByteArray apiList(const QByteArray& reply) {
  // The end excludes the checksum and is cut to what was received: n = 12 gives end 15, so bytes
  // 11 to 14 are returned.
  const int end = std::min<int>(3 + byteAt(reply, 2), reply.size());
  return end > 11 ? reply.mid(11, end - 11) : QByteArray();
}

QString text(const QByteArray& reply) {
  QString out;
  for (int i = 3; i < reply.size(); ++i) out.append(QChar(byteAt(reply, i)));
  return out;
}

QString hexBytes(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

QString listBytes(const QByteArray& bytes) {
  QStringList parts;
  for (int i = 0; i < bytes.size(); ++i) parts << QString::number(byteAt(bytes, i));
  return "[" + parts.join(", ") + "]";
}

}  // namespace quvo::app::firmware::frame
