/*
 * Copies a key's mode and four value bytes between a library record and a plain Binding, in both
 * directions.
 */
#include "utilitys/keys/key_binding.h"

#include "bridge/core_lib.h"
#include "bridge/records.h"

namespace quvo::app {

Binding readBinding(const KeyData& data) {
  const auto mode = data.keyMode();
  const auto val = data.keyVal();
  // A value with fewer than four bytes counts as absent; bytes beyond the fourth are ignored.
  if (!mode || !val || val->size() < 4) throw BindingAbsentError("The key binding has no mode or value bytes");
  Binding b;
  b.mode = *mode;
  for (int i = 0; i < 4; ++i) b.val[i] = static_cast<std::uint8_t>((*val)[i]);
  return b;
}

void writeBinding(const KeyData& data, const Binding& binding) {
  data.keyMode(binding.mode);
  data.keyVal(QByteArray(reinterpret_cast<const char*>(binding.val.data()), 4));
}

}  // namespace quvo::app
