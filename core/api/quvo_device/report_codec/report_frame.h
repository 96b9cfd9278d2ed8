#pragma once

// The device report layout shared by both directions:
//
//   [report_id][echo][crc lo][crc hi][sta_len lo][sta_len hi][cmd][index][payload ...][pad to 4]
//
// sta_len holds the payload length plus 4 in bits 0-9 and a 6-bit status in bits 10-15. A payload
// that does not fit one report is cut into segments that repeat report id, command and index;
// every segment but the last carries status 1.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "api/log.h"
#include "api/quvo_device/bytes/shared_bytes.h"

namespace quvo::device {

inline constexpr std::uint8_t kReportIdShort = 0x21;
inline constexpr std::uint8_t kReportIdLong = 0x22;
inline constexpr std::uint8_t kEchoHost = 0x13;
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kSegmentShort = 56;
inline constexpr std::size_t kSegmentLong = 1016;

// Command numbers carried in byte 6.
namespace cmd {
inline constexpr std::uint8_t kDeviceInfo = 0x00;
inline constexpr std::uint8_t kDeviceName = 0x01;
inline constexpr std::uint8_t kSystemInfo = 0x02;
inline constexpr std::uint8_t kOptionBytes = 0x03;
inline constexpr std::uint8_t kRfConfig = 0x04;
inline constexpr std::uint8_t kLock = 0x05;
inline constexpr std::uint8_t kUnlock = 0x06;
inline constexpr std::uint8_t kSaveAll = 0x0D;
inline constexpr std::uint8_t kSystemCommand = 0x0E;
inline constexpr std::uint8_t kKeyInfo = 0x10;
inline constexpr std::uint8_t kLedInfo = 0x11;
inline constexpr std::uint8_t kColorTable = 0x12;
inline constexpr std::uint8_t kTouchSensitivity = 0x13;
inline constexpr std::uint8_t kAnalogKey = 0x14;
inline constexpr std::uint8_t kHallValues = 0x15;
inline constexpr std::uint8_t kPasswords = 0x16;
inline constexpr std::uint8_t kStrings = 0x17;
inline constexpr std::uint8_t kScriptNames = 0x19;
inline constexpr std::uint8_t kScripts = 0x1A;
inline constexpr std::uint8_t kAnalogKey2 = 0x1C;
inline constexpr std::uint8_t kAdvancedKeys = 0x1D;
inline constexpr std::uint8_t kKeyStatus = 0x1E;
inline constexpr std::uint8_t kDisplayAssets = 0x20;
inline constexpr std::uint8_t kLcdBoot = 0x21;
inline constexpr std::uint8_t kLcdMain = 0x22;
inline constexpr std::uint8_t kLcdSleep = 0x23;
inline constexpr std::uint8_t kScreenBuffer = 0x25;
inline constexpr std::uint8_t kLedEffect = 0x26;
inline constexpr std::uint8_t kLedStatus = 0x27;
inline constexpr std::uint8_t kGamePad = 0x28;
inline constexpr std::uint8_t kAmbientLed = 0x2A;
inline constexpr std::uint8_t kBroadcast = 0xFF;
}  // namespace cmd

// The error of the report codec. `number` is how it travels through the bridge; `value` carries
// the byte count of variants 0 and 2 and the report id of variant 6.
struct ReportCodecError {
  enum Variant : std::int32_t {
    BadReportHeaderLength = 0,
    BadReportHeader = 1,
    BadReportLength = 2,
    CrcError = 3,
    RequestResponseTimeout = 4,
    ChannelError = 5,
    UnsupportedReportId = 6,
    BadScreenBuffer = 7,
    BadEncodingByte = 8,
  };
  Variant variant = BadReportHeader;
  std::uint64_t value = 0;

  std::string text() const;
  bool operator==(const ReportCodecError&) const = default;
};

// One request payload as the encoder sees it: the bytes, and for a text payload its encoding
// byte, which travels as the status of the last segment.
struct ReportPayload {
  ByteVec bytes;
  bool is_text = false;
  std::optional<std::uint8_t> encoding;  // only read when is_text

  static ReportPayload plain(ByteVec b) { return {std::move(b), false, std::nullopt}; }
  static ReportPayload text(ByteVec b, std::optional<std::uint8_t> enc) {
    return {std::move(b), true, enc};
  }
};

using ReportList = std::vector<ByteVec>;

// Sum of the report's little-endian 16-bit words modulo 65536, the crc field counted as zero.
std::uint16_t report_checksum(std::span<const std::uint8_t> report);

// Payload bytes per report for a report id (56 or 1016), 0 for any other id.
std::size_t segment_size(std::uint8_t report_id);

// Frames one request payload into its reports, in sending order.
std::variant<ReportList, ReportCodecError> encode_reports(std::uint8_t report_id, std::uint8_t echo,
                                                          std::uint8_t cmd, std::uint8_t index,
                                                          const ReportPayload& payload);

// Same for a byte view: its bytes as a plain payload (into_vec may throw FatalError).
std::variant<ReportList, ReportCodecError> encode_reports(std::uint8_t report_id, std::uint8_t echo,
                                                          std::uint8_t cmd, std::uint8_t index,
                                                          const RwBytes& payload);

// Header field helpers over raw report bytes (the caller checks the length).
inline std::uint16_t sta_len_of(std::span<const std::uint8_t> r) {
  return static_cast<std::uint16_t>(r[4] | (r[5] << 8));
}
inline std::uint16_t len_of(std::span<const std::uint8_t> r) { return sta_len_of(r) & 0x3FF; }
inline std::uint8_t status_of(std::span<const std::uint8_t> r) {
  return static_cast<std::uint8_t>(sta_len_of(r) >> 10);
}

// Log text helpers: hex_list, append_hex_list, hex_list_size and hex_byte (api/log.h), and
// "[65, 66, 255]" (decimal).
std::string dec_list(std::span<const std::uint8_t> bytes);

// Commands whose payload never appears in a log line (lock, unlock, passwords).
inline bool is_secret_command(std::uint8_t c) {
  return c == cmd::kLock || c == cmd::kUnlock || c == cmd::kPasswords;
}

}  // namespace quvo::device
