// One key's binding on one function layer as plain bytes: the mode and the four value bytes of a
// KeyData record, read once from the library's record.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

namespace quvo::app {

class KeyData;

struct Binding {
  std::uint8_t mode = 0;
  std::array<std::uint8_t, 4> val{};
  bool operator==(const Binding&) const = default;

  // The four value bytes packed little-endian.
  std::int64_t packed() const {
    return std::int64_t(val[0]) | (std::int64_t(val[1]) << 8) | (std::int64_t(val[2]) << 16) |
           (std::int64_t(val[3]) << 24);
  }
};

// The record lacks its mode or value bytes.
class BindingAbsentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads mode and value bytes; raises BindingAbsentError when either is absent.
Binding readBinding(const KeyData& data);
// Writes mode and value bytes (the reserved bytes stay as they are).
void writeBinding(const KeyData& data, const Binding& binding);

// The advanced-key link: mode 31, the slot in b0.
inline constexpr std::uint8_t kAdvancedKeyMode = 31;

}  // namespace quvo::app
