/*
 * Turns text reads and writes into device requests and their replies back into texts. Family
 * texts, the name read and the password lock use the text form, where the encoding travels with
 * the bytes; a name write sends bare bytes instead. Input checks run before the request, so a
 * refused name length or password causes no traffic.
 */
#include "api/quvo_device/device_api/text_ops.h"

#include "api/log.h"
#include "api/quvo_device/bytes/text_encoding.h"
#include "api/quvo_device/device_api/operation.h"
#include "api/quvo_device/report_codec/request.h"

namespace quvo::device {

namespace {

// The read request of a text: the empty text marked UTF-16LE (one report, status field 3).
StringContent empty_text() { return StringContent(RwBytes(), kListTextEncoding); }

// `text` is held by reference across the suspension, so callers must await the task in the
// expression that creates it; a temporary such as empty_text() dies when that expression ends.
rt::Task<std::optional<StringContent>> text_request(op::Target target, std::uint8_t command,
                                                    std::uint8_t index, const StringContent& text) {
  co_return co_await request_checked<StringContent>(target.device, target.report_id, kEchoHost, command,
                                                    index, text);
}

}  // namespace

std::uint8_t text_command(TextFamily family) {
  switch (family) {
    case TextFamily::Passwords: return cmd::kPasswords;
    case TextFamily::Strings: return cmd::kStrings;
    case TextFamily::ScriptNames: return cmd::kScriptNames;
  }
  // Reached only by a value cast from outside the three enumerators.
  return cmd::kStrings;
}

rt::Task<std::vector<StringContent>> get_texts(DeviceId device, TextFamily family) {
  co_return co_await op::read_list<StringContent>(op::Target::of(device), text_command(family));
}

rt::Task<std::optional<StringContent>> set_text(DeviceId device, TextFamily family, std::uint8_t index,
                                                StringContent value) {
  co_return co_await text_request(op::Target::of(device), text_command(family), index, value);
}

rt::Task<std::optional<std::pair<std::string, std::uint64_t>>> get_device_name(DeviceId device) {
  auto reply = co_await text_request(op::Target::of(device), cmd::kDeviceName, 0, empty_text());
  if (!reply) co_return std::nullopt;
  const RwBytes& area = reply->bytes();
  // The reply's status is the encoding: 2 and 3 decode, anything else gives the empty name.
  std::string name;
  if (auto encoding = reply->encoding_byte()) name = area.str(*encoding, 0).value_or(std::string());
  // The length counts bytes, not characters, and is answered even when the name did not decode.
  co_return std::make_pair(std::move(name), area.len());
}

rt::Task<std::optional<std::string>> set_device_name(DeviceId device, std::string name, std::uint64_t len) {
  if (len > kMaxDeviceNameBytes) {
    log_message("Device name length too large: " + std::to_string(len));
    co_return std::nullopt;
  }
  ByteVec bytes = rw_bytes_from_str(Encoding::Utf16Le, name).into_vec();
  const op::Target target = op::Target::of(device);
  // Cuts by bytes, two per UTF-16 unit: "Keyboard" with `len` 6 goes out as "Key", with 20 it
  // gains four zero bytes.
  bytes.resize(len, 0);
  auto reply = co_await op::checked(target, cmd::kDeviceName, 0, std::move(bytes));
  if (!reply) co_return std::nullopt;
  // This reply is plain bytes without an encoding byte, so the encoding is fixed here.
  auto text = RwBytes::from_vec(std::move(*reply)).str(kEncodingUtf16Le, 0);
  if (!text || text->empty()) co_return std::nullopt;
  co_return text;
}

rt::Task<std::optional<bool>> lock_with_password(DeviceId device, bool lock, StringContent password) {
  // An absent encoding byte also compares unequal and is refused.
  if (password.encoding_byte() != kPasswordEncoding) {
    log_message("Password must be ASCII");
    co_return std::nullopt;
  }
  // Bytes are counted, so two two-byte characters already reach the minimum of 4.
  const std::uint64_t n = password.bytes().len();
  if (n < kPasswordMinBytes || n > kPasswordMaxBytes) {
    log_message("Password length must be between 4 and 32");
    co_return std::nullopt;
  }
  auto reply = co_await text_request(op::Target::of(device), lock ? cmd::kLock : cmd::kUnlock, 0, password);
  co_return reply.has_value();
}

}  // namespace quvo::device
