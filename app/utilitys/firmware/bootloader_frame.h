// The report-2 frames of the bootloader exchange:
//   byte 0 report id 0x02 | byte 1 command (requests) or status (replies) | byte 2 payload length n
//   | bytes 3..2+n payload | byte 3+n checksum, the low 8 bits of the sum of the bytes before it.
// With a catalogue whose hid_err_for_size is 1, a reply's status is its byte 2. 16-bit values in
// replies are big-endian.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

#include "utilitys/firmware/firmware_config.h"

namespace quvo::app::firmware::frame {

inline constexpr std::uint8_t kReportId = 0x02;
inline constexpr std::uint8_t kRequestInfo = 0x00;
inline constexpr std::uint8_t kEraseFlash = 0x04;
inline constexpr std::uint8_t kEnterBootloader = 0xFF;
// The fixed guard bytes of ENTER_BOOTLOADER.
inline constexpr std::uint8_t kBootloaderGuard[2] = {0x55, 0xAA};
inline constexpr int kMaxFrame = 64;
inline constexpr int kChunk = 32;

std::uint8_t checksum(const QByteArray& bytes, int count);
// 02, command, payload length, payload, checksum.
QByteArray request(std::uint8_t command, const QByteArray& payload = {});
inline QByteArray requestInfo() { return request(kRequestInfo); }
inline QByteArray checkFw(int code) { return request(static_cast<std::uint8_t>(code)); }
QByteArray enterBootloader();

// `value` in `width` bytes, low-order bytes of the value.
QByteArray number(std::uint64_t value, int width, bool bigEndian);
QByteArray eraseFlash(const FirmwareConfig& config, std::uint32_t imageLength);
QByteArray verify(const FirmwareConfig& config, std::uint32_t imageLength);
QByteArray writeData(const FirmwareConfig& config, std::uint32_t offset, const QByteArray& chunk);
inline QByteArray executeApp(int code) { return request(static_cast<std::uint8_t>(code)); }

// Reply fields; bytes past the end read as 0 (-1 for the status of an empty reply).
int byteAt(const QByteArray& reply, int index);
int status(const QByteArray& reply, bool statusInByte2 = false);
int u16be(const QByteArray& reply, int at);
// The checksum at byte 3+n matches the bytes before it (n = byte 2).
bool checksumOk(const QByteArray& reply);
// Whether `reply` can answer `request`: a report-2 frame and, where replies carry the command in
// byte 1 (a catalogue whose hid_err_for_size is 1), the request's command. Other replies carry no
// command: they are told apart by order alone.
bool answers(const QByteArray& reply, const QByteArray& request, bool commandInByte1);
// The API codes of a REQUEST_INFO reply: bytes 11 to 2+n.
QByteArray apiList(const QByteArray& reply);
// The bytes from 3 on, read as character codes.
QString text(const QByteArray& reply);

// "02 00 00 02": two lower-case hex digits a byte.
QString hexBytes(const QByteArray& bytes);
// "[2, 0, 0, 2]".
QString listBytes(const QByteArray& bytes);

}  // namespace quvo::app::firmware::frame
