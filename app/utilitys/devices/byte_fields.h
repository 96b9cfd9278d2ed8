// A record's one-byte field as the option rows edit it: an int, or nothing where the field is absent.
#pragma once

#include <cstdint>
#include <optional>

namespace quvo::app {

inline std::optional<int> widen(std::optional<std::uint8_t> v) { return v ? std::optional<int>(*v) : std::nullopt; }
inline std::optional<std::uint8_t> narrow(std::optional<int> v) {
  return v ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*v)) : std::nullopt;
}

}  // namespace quvo::app
