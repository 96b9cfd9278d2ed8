#pragma once

// Texts, the device name and the password lock.
//
// The stored texts come in three families that differ only in their command: passwords (0x16),
// text strings (0x17) and script names (0x19). Each is read as an indexed list and written one
// index at a time in the text form (the text area as payload, the encoding byte in the status
// field of the last report; a reply's status becomes the encoding byte of the text received).
//
// The name (0x01) is read in the text form but written as plain UTF-16LE bytes, made exactly
// `len` bytes long. Lock (0x05) and unlock (0x06) send a UTF-8 password of 4 to 32 bytes; the
// request path never writes the payload of these commands, nor of 0x16, to a log line.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/hid/device_id.h"
#include "api/quvo_device/structures/string_content.h"
#include "api/runtime/runtime.h"

namespace quvo::device {

// The three text families.
enum class TextFamily : std::uint8_t { Passwords, Strings, ScriptNames };
std::uint8_t text_command(TextFamily family);

// Every stored text of the family, index 0 upward; element k answers index k.
rt::Task<std::vector<StringContent>> get_texts(DeviceId device, TextFamily family);

// Stores `value` under `index`; the device's answer as a new text, or nothing. A value without an
// encoding byte is not sent.
rt::Task<std::optional<StringContent>> set_text(DeviceId device, TextFamily family, std::uint8_t index,
                                                StringContent value);

// The name and the byte length of the payload the device sent (the `len` of the next write).
rt::Task<std::optional<std::pair<std::string, std::uint64_t>>> get_device_name(DeviceId device);

// Writes the name as UTF-16LE cut or zero-padded to `len` bytes; the device's answer decoded as
// UTF-16LE, nothing when it holds no text.
rt::Task<std::optional<std::string>> set_device_name(DeviceId device, std::string name, std::uint64_t len);

inline constexpr std::uint8_t kPasswordEncoding = 4;  // UTF-8
// The most a name write sends: what the name record holds (a USB string's 126 UTF-16 code units
// plus terminator, rounded up). A longer `len` is refused before anything is allocated.
inline constexpr std::uint64_t kMaxDeviceNameBytes = 256;
inline constexpr std::uint64_t kPasswordMinBytes = 4;
inline constexpr std::uint64_t kPasswordMaxBytes = 32;

// Lock (true) or unlock (false) with a copy of the caller's password. Nothing when the password
// was refused before anything was sent; false when the device gave no accepted reply.
rt::Task<std::optional<bool>> lock_with_password(DeviceId device, bool lock, StringContent password);

}  // namespace quvo::device
