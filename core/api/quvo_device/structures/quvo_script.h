#pragma once

// Script slots (command 0x1A).
//
// `QuvoScript` is the image of one slot: a plain view with no fields of its own.
// `QuvoScriptPacket` is one packet of an addressed read:
//
//   offset 0  address  u32 LE: position in the slot at which `data` begins
//          4  data     every byte from offset 4 to the end of the shared buffer

#include <cstdint>
#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct QuvoScript;

namespace quvo_script {
// The view's length in bytes.
std::uint64_t len(const QuvoScript& script);
}  // namespace quvo_script

struct QuvoScript : record::Record<QuvoScript> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "QuvoScript";
  static constexpr std::string_view kPrefix = "QuvoScript";

  using F = record::Fields<QuvoScript>;
  static constexpr auto len = F::method<&quvo_script::len>("len", record::Lock::Read);
};

struct QuvoScriptPacket : record::Record<QuvoScriptPacket> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "QuvoScriptPacket";
  static constexpr std::string_view kPrefix = "QuvoScriptPacket";

  using F = record::Fields<QuvoScriptPacket>;
  static constexpr auto address = F::u32("address", 0);
  static constexpr auto data = F::bytes("data", 4);
};

inline std::uint64_t quvo_script::len(const QuvoScript& script) { return script.bytes().len(); }

}  // namespace quvo::device
