#pragma once

// One slot of the device's advanced-key table (command 0x1D, 48 bytes): its kind, four key
// bindings and twelve option bytes whose meaning depends on the kind.
//
//   0 mode u8   1 bind_key u8   2 res0 u8   3 res1 u8   4 + 8i binding i (i < 4)   36 + i func_opt i (i < 12)
//
// The bindings are `KeyData` views on this record's buffer. A replacement binding is copied in
// (its bytes taken out first, so one viewing this same buffer works) and answered itself.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"
#include "api/quvo_device/structures/key_data.h"

namespace quvo::device {

struct AdvancedKeyBinding;

namespace advanced_key_binding {
// Without a list: the views of the four bindings, ending at the first that does not fit the
// buffer. With a list: the first four replacements are copied into bindings 0 to 3 and the whole
// list is answered. Each replacement's bytes are taken out just before its binding is written, so
// a replacement whose view passes its own buffer fails the call with the bindings before it
// written.
std::optional<std::vector<KeyData>> key_datas(const AdvancedKeyBinding& slot,
                                              std::optional<std::vector<KeyData>> replacements);
}  // namespace advanced_key_binding

struct AdvancedKeyBinding : record::Record<AdvancedKeyBinding> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "AdvancedKeyBinding";
  static constexpr std::string_view kPrefix = "AdvancedKeyBinding";
  static constexpr std::uint64_t kFirstBinding = 4;
  static constexpr std::uint64_t kBindings = 4;

  using F = record::Fields<AdvancedKeyBinding>;
  static constexpr auto mode = F::u8("mode", 0);
  static constexpr auto bind_key = F::u8("bind_key", 1);
  static constexpr auto res0 = F::u8("res0", 2);
  static constexpr auto res1 = F::u8("res1", 3);
  static constexpr auto func_opt = F::indexed<std::uint8_t, std::uint64_t>("func_opt", 36, 1, 12);
  static constexpr auto key_data = F::indexed_view<KeyData, std::uint32_t>(
      "key_data", kFirstBinding, KeyData::kSize, KeyData::kSize, kBindings);
  static constexpr auto key_datas = F::method<&advanced_key_binding::key_datas>("key_datas");
};

}  // namespace quvo::device
