#pragma once

// A table form for the plain scalar rows of record types: each case names one row and carries
// its offset and width, so one loop can check the field rule on every row of a record.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "api/quvo_device/bytes/shared_bytes.h"

namespace quvo::test {

struct ScalarRow {
  std::string name;
  std::uint64_t offset;
  std::uint64_t width;
  std::function<std::optional<std::uint64_t>(const device::RwBytes&, std::optional<std::uint64_t>)> call;
};

template <const auto& Row>
ScalarRow scalar_row() {
  using R = std::remove_cvref_t<decltype(Row)>;
  using Owner = typename R::Owner;
  using T = typename R::Result::value_type;
  return {std::string(Owner::kPrefix) + "_" + std::string(Row.name), Row.offset, sizeof(T),
          [](const device::RwBytes& view, std::optional<std::uint64_t> v) -> std::optional<std::uint64_t> {
            std::optional<T> given;
            if (v) given = static_cast<T>(*v);
            const std::optional<T> got = Row(Owner(view), given);
            if (!got) return std::nullopt;
            return static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(*got));
          }};
}

inline device::ByteVec whole_buffer(const device::RwBytes& view) {
  return device::RwBytes(view.shared(), 0, view.buffer_len()).into_vec();
}

// The plain field rule on one row, for a record whose view starts 3 bytes into its buffer and is
// only 1 byte long: a write stores the value little-endian at 3 + offset and reads it back, and
// touches no other byte; one byte short of the buffer's end the row is absent, with or without a
// value, and the buffer stays as it was.
inline void expect_field_rule(const ScalarRow& row) {
  SCOPED_TRACE(row.name);
  constexpr std::uint64_t kLead = 3;
  const std::uint64_t end = kLead + row.offset + row.width;
  const std::uint64_t value = 0x8877665544332211ull & (row.width == 8 ? ~0ull : (1ull << (8 * row.width)) - 1);

  const device::RwBytes fits = device::RwBytes::from_vec(device::ByteVec(end + 2, 0x5A));
  const device::RwBytes view(fits.shared(), kLead, 1);
  EXPECT_EQ(row.call(view, value), value);
  EXPECT_EQ(row.call(view, std::nullopt), value);
  device::ByteVec expected(end + 2, 0x5A);
  for (std::uint64_t i = 0; i < row.width; ++i) {
    expected[kLead + row.offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  EXPECT_EQ(whole_buffer(fits), expected);

  const device::RwBytes short_buffer = device::RwBytes::from_vec(device::ByteVec(end - 1, 0x5A));
  const device::RwBytes short_view(short_buffer.shared(), kLead, 64);
  EXPECT_EQ(row.call(short_view, std::nullopt), std::nullopt);
  EXPECT_EQ(row.call(short_view, value), std::nullopt);
  EXPECT_EQ(whole_buffer(short_buffer), device::ByteVec(end - 1, 0x5A));
}

}  // namespace quvo::test
