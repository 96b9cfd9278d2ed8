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
  std::vector<ByteVec> sources;
  sources.reserve(n);
  for (std::size_t i = 0; i < n; ++i) sources.push_back((*replacements)[i].bytes().into_vec());
  for (std::size_t i = 0; i < n; ++i) {
    // A short replacement or a slot past the buffer's end writes nothing; that is not reported.
    (void)slot.bytes().vec(Slot::kFirstBinding + KeyData::kSize * i, KeyData::kSize, std::move(sources[i]));
  }
  return replacements;
}

}  // namespace quvo::device::advanced_key_binding
