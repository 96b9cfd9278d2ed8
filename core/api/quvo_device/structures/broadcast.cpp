/*
 * Cuts a broadcast payload into items and reads the type, length and data of each. The type byte
 * decides the layout: low types have a length fixed by their range, the others carry a length byte
 * after the type. The walk and the length query share one length rule. Items are views on the
 * payload, and those found before the walk stops are still answered.
 */
#include "api/quvo_device/structures/broadcast.h"

#include <array>

#include "api/log.h"

namespace quvo::device::broadcast {

namespace {

constexpr std::uint8_t kTypeStop = 0x00;
constexpr std::uint8_t kTypeKeyPressLenUm = 0xE1;
constexpr std::uint8_t kFirstLengthByteType = 0xE0;

struct NamedType {
  std::uint8_t type;
  std::string_view name;
};

// Used for names alone: a type not listed here, such as 0x20, is called "Unknown" but still has a
// length from its range.
constexpr std::array<NamedType, 23> kTypeNames{{
    {0x00, "BRD_STOP"},
    {0x01, "BRD_TYPE_SYS_CMD"},
    {0x02, "BRD_TYPE_SYS_KB_LED"},
    {0x03, "BRD_TYPE_SYS_KEY_LAY"},
    {0x04, "BRD_TYPE_SYS_CPU_LOAD"},
    {0x05, "BRD_TYPE_SYS_PROFILE"},
    {0x10, "BRD_TYPE_KB_KEY_PRESS"},
    {0x11, "BRD_TYPE_KB_KEY_RELEASE"},
    {0x12, "BRD_TYPE_KB_VALUE_SK_ADD"},
    {0x13, "BRD_TYPE_KB_VALUE_SK_DEL"},
    {0x14, "BRD_TYPE_KB_VALUE_GK_ADD"},
    {0x15, "BRD_TYPE_KB_VALUE_GK_DEL"},
    {0x16, "BRD_TYPE_KB_VALUE_JOYSTICK_ADD"},
    {0x17, "BRD_TYPE_KB_VALUE_JOYSTICK_DEL"},
    {0x18, "BRD_TYPE_KB_VALUE_JOYSTICK_HAT"},
    {0x80, "BRD_TYPE_SYS_TIME_MS"},
    {0x81, "BRD_TYPE_MU_DATA"},
    {0xC0, "BRD_TYPE_SYS_TIME"},
    {0xC1, "BRD_TYPE_SYS_CON"},
    {0xC2, "BRD_TYPE_MO_DATA"},
    {0xC3, "BRD_TYPE_POINT"},
    {0xE0, "BRD_TYPE_EX"},
    {0xE1, "BRD_TYPE_KEY_PRESS_LEN_UM"},
}};

// Length of a fixed-layout item, or 0 for the types that carry a length byte.
constexpr std::uint8_t fixed_len(std::uint8_t type) {
  // The type byte counts towards these lengths, so 0x10 leaves 1 data byte, 0x80 leaves 2 and 0xC0
  // leaves 4.
  if (type < 0x80) return 2;
  if (type < 0xC0) return 3;
  if (type < 0xE0) return 5;
  return 0;
}

// The true length of an item in bytes (a length byte of 0xFF gives 256), or absent.
std::optional<std::uint64_t> true_len(const RwBytes& view, std::uint8_t type) {
  if (type < kFirstLengthByteType) return fixed_len(type);
  std::optional<std::uint8_t> n = view.u8(1);
  if (!n) return std::nullopt;
  // The length byte counts what follows the type byte, itself included: 5 means 6 bytes in all, 4
  // of them data. Adding in 64 bits keeps 0xFF from wrapping to 0.
  return std::uint64_t{*n} + 1;
}

}  // namespace

std::string_view type_name(std::uint8_t type) {
  for (const NamedType& t : kTypeNames) {
    if (t.type == type) return t.name;
  }
  return "Unknown";
}

std::optional<std::uint8_t> item_len(const BroadCastData& item) {
  const RwBytes& view = item.bytes();
  std::optional<std::uint8_t> type = view.u8(0);
  if (!type) return std::nullopt;
  std::optional<std::uint64_t> n = true_len(view, *type);
  if (!n) return std::nullopt;
  return static_cast<std::uint8_t>(*n);  // held in 8 bits: 256 reads 0
}

std::optional<bool> should_skip_first_byte(const BroadCastData& item) {
  std::optional<std::uint8_t> type = item.bytes().u8(0);
  if (!type) return std::nullopt;
  return *type >= kFirstLengthByteType;
}

std::string type_str(const BroadCastData& item) {
  std::optional<std::uint8_t> type = item.bytes().u8(0);
  // An empty item throws here, whereas the length and data queries answer absent.
  if (!type) throw FatalError("Can not get type in BroadCastData::type_str");
  return std::string(type_name(*type));
}

std::optional<ByteVec> item_data(const BroadCastData& item, std::optional<ByteVec> value) {
  const RwBytes& view = item.bytes();
  std::optional<std::uint8_t> type = view.u8(0);
  if (!type) {
    log_message("BroadCastData::data: len is None");
    return std::nullopt;
  }
  std::uint64_t count = 0;
  if (*type < kFirstLengthByteType) {
    count = fixed_len(*type) - 1u;
  } else {
    std::optional<std::uint8_t> n = view.u8(1);
    if (!n) {
      log_message("BroadCastData::data: len is None");
      return std::nullopt;
    }
    // Without this exit the unsigned subtraction below would wrap to 4294967295.
    if (*n == 0) return std::nullopt;  // the count would be minus one
    count = *n - 1u;
  }
  std::optional<std::uint8_t> again = view.u8(0);
  if (!again) {
    log_message("BroadCastData::data: should_skip_first_byte is None");
    return std::nullopt;
  }
  // Data begins after the type byte, or after the length byte where there is one: type 0xE1 with
  // length byte 5 gives 4 bytes from offset 2.
  const std::uint64_t start = *again >= kFirstLengthByteType ? 2 : 1;
  return view.vec(start, count, std::move(value));
}

std::vector<BroadCastData> split(const BroadCast& payload) {
  std::vector<BroadCastData> items;
  const RwBytes& view = payload.bytes();
  const std::uint64_t total = view.len();
  std::uint64_t p = 0;
  while (p < total) {
    std::optional<RwBytes> rest = view.ref_at(p, total - p);
    if (!rest) {
      log_message("BroadCast::data: ref bytes is None");
      break;
    }
    std::optional<std::uint8_t> type = rest->u8(0);
    std::optional<std::uint64_t> n = type ? true_len(*rest, *type) : std::nullopt;
    if (!n) {
      log_message("BroadCast::data: len is None");
      break;
    }
    // A length byte of 0xFF makes an item of 256 bytes, whose 8-bit `len` reads 0: the walk
    // steps over all 256 so that it always advances.
    std::optional<RwBytes> item = view.ref_at(p, *n);
    // An item reaching past the payload ends the walk and is dropped, for example type 0xC0 with 3
    // bytes left where 5 are needed.
    if (!item) {
      log_message("BroadCast::data: ref bytes is None");
      break;
    }
    std::optional<std::uint8_t> item_type = item->u8(0);
    // The stop type is tested after its 2-byte view is cut, so a lone 0x00 as the last byte leaves
    // through the branch above instead.
    if (item_type == kTypeStop) {
      log_message("BroadCast::data: end");
      break;
    }
    items.emplace_back(std::move(*item));
    // This item is kept, but whatever follows it in the payload is not parsed.
    if (item_type == kTypeKeyPressLenUm) break;
    // The step is at least 1, so the loop ends. A length byte of 0 steps onto that very byte,
    // which then reads as the stop type.
    p += *n;
  }
  return items;
}

}  // namespace quvo::device::broadcast
