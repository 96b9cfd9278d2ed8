#include "api/quvo_device/structures/advanced_key_binding.h"

#include <algorithm>
#include <utility>

namespace quvo::device::advanced_key_binding {

namespace {
using Slot = AdvancedKeyBinding;
constexpr auto kBindingViews = record::Fields<Slot>::view_list<KeyData>(
    "key_datas", Slot::kFirstBinding, KeyData::kSize, KeyData::kSize, record::ListEnd::BufferEnd, Slot::kBindings);
}  // namespace

std::optional<std::vector<KeyData>> key_datas(const AdvancedKeyBinding& slot,
                                              std::optional<std::vector<KeyData>> replacements) {
  if (!replacements) return kBindingViews(slot);

  const std::size_t n = std::min<std::size_t>(replacements->size(), Slot::kBindings);
  for (std::size_t i = 0; i < n; ++i) {
    // One binding at a time: a replacement whose view passes its own buffer fails the call there,
    // and the bindings before it stay written. A short replacement or a slot past the buffer's
    // end writes nothing; that is not reported.
    ByteVec source = (*replacements)[i].bytes().into_vec();
    (void)slot.bytes().vec(Slot::kFirstBinding + KeyData::kSize * i, KeyData::kSize, std::move(source));
  }
  return replacements;
}

}  // namespace quvo::device::advanced_key_binding
