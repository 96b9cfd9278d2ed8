// The interface hash: FNV-1a (32 bit) over the canonical text of every declared row in id order,
// followed by the opaque types with their size hints. Include it in one translation unit per
// deliverable; it pulls in every row header through the generated quvo/all_rows.h.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "quvo/all_rows.h"
#include "quvo/wire.h"

namespace quvo::wire {

namespace detail {

template <int Id>
constexpr std::uint32_t mix_row(std::uint32_t hash) {
  if constexpr (kRowDeclared<Id>) {
    std::string text;
    RowById<Id>::type::canon(text);
    return fnv1a(text, hash);
  } else {
    return hash;
  }
}

template <int... Ids>
constexpr std::uint32_t mix_rows(std::uint32_t hash, std::integer_sequence<int, Ids...>) {
  ((hash = mix_row<Ids + 1>(hash)), ...);
  return hash;
}

constexpr std::uint32_t mix_objects(std::uint32_t hash) {
  for (std::size_t i = 0; i < kObjCount; ++i) {
    std::string text;
    const auto type = static_cast<Obj>(i);
    put(text, obj_name(type));
    put(text, ":");
    put_number(text, obj_size_hint(type));
    put(text, "\n");
    hash = fnv1a(text, hash);
  }
  return hash;
}

template <int... Ids>
std::string rows_text(std::integer_sequence<int, Ids...>) {
  std::string text;
  (
      [&] {
        if constexpr (kRowDeclared<Ids + 1>) RowById<Ids + 1>::type::canon(text);
      }(),
      ...);
  return text;
}

}  // namespace detail

inline constexpr std::int32_t kInterfaceHash = static_cast<std::int32_t>(detail::mix_objects(
    detail::mix_rows(2166136261u, std::make_integer_sequence<int, kMaxFunctionId>{})));

// The canonical text of every declared row, in id order (for diagnostics and tests).
inline std::string interface_rows_text() {
  return detail::rows_text(std::make_integer_sequence<int, kMaxFunctionId>{});
}

}  // namespace quvo::wire
