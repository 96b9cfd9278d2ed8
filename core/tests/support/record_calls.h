#pragma once

// Calling record functions by id, as the application does, and comparing each field row of a
// record type with its bridge function.
//
//   std::uint64_t h = enter(Obj::KeyInfo, KeyInfo(RwBytes::from_vec(bytes)));   // count 1
//   Args a; lend(a, Obj::KeyInfo, h).u8(0);     // a lent handle: +1 count, given back by the call
//   Reply r = Reply::of(call_sync(262, a));
//   expect_row_conforms<KeyInfo::valid>(262, Obj::KeyInfo);

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/record/fields.h"
#include "bridge/dispatch.h"
#include "bridge/pools.h"
#include "fake_host.h"
#include "quvo/boundary.h"
#include "scalar_rows.h"

namespace quvo::test {

using device::ByteVec;
using device::RwBytes;
using wire::Obj;

inline ByteVec iota_bytes(std::size_t n, std::uint8_t first = 0) {
  ByteVec v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

// A reply split into its action byte and a read cursor over the rest.
struct Reply {
  std::uint8_t action = 0xFF;
  Bytes payload;
  std::size_t pos = 0;

  static Reply of(const Bytes& raw) {
    Reply r;
    if (!raw.empty()) {
      r.action = raw[0];
      r.payload.assign(raw.begin() + 1, raw.end());
    }
    return r;
  }
  bool ok() const { return action == QUVO_REPLY_SUCCESS; }
  bool panicked() const { return action == QUVO_REPLY_PANIC; }
  template <class T>
  T scalar() {
    T v{};
    EXPECT_LE(pos + sizeof(T), payload.size());
    if (pos + sizeof(T) <= payload.size()) std::memcpy(&v, payload.data() + pos, sizeof(T));
    pos += sizeof(T);
    return v;
  }
  bool flag() { return scalar<std::uint8_t>() != 0; }
  std::int32_t count() { return scalar<std::int32_t>(); }
  Bytes list() {
    const auto n = static_cast<std::size_t>(count());
    const std::size_t from = std::min(pos, payload.size());
    const std::size_t to = std::min(pos + n, payload.size());
    pos += n;
    return Bytes(payload.begin() + static_cast<std::ptrdiff_t>(from), payload.begin() + static_cast<std::ptrdiff_t>(to));
  }
  std::string text() {
    const Bytes b = list();
    return std::string(b.begin(), b.end());
  }
  // A Panic reply's text without the stack that follows it once a module's start ran.
  std::string panic_message() {
    const std::string t = text();
    return t.substr(0, t.find("\nstack backtrace"));
  }
  // A new object: its handle, then the size hint of record types.
  std::uint64_t handle() {
    const auto h = scalar<std::uint64_t>();
    EXPECT_EQ(scalar<std::int32_t>(), 80);
    return h;
  }
  bool at_end() const { return pos == payload.size(); }
};

template <class V>
std::uint64_t enter(Obj type, V value) {
  return bridge::create_object(type, std::move(value));
}

template <class V>
V& value_of(Obj type, std::uint64_t handle) {
  return bridge::object_value<V>(*bridge::pool(type).look_up(handle));
}

// A lent handle: the application adds the count that the call gives back.
inline Args& lend(Args& a, Obj type, std::uint64_t handle) {
  bridge::pool(type).increment(handle);
  return a.u64(handle);
}

// ---- Values in their bridge form -------------------------------------------------------------

inline void put(Args& a, std::uint8_t v) { a.u8(v); }
inline void put(Args& a, std::uint16_t v) { a.u16(v); }
inline void put(Args& a, std::uint32_t v) { a.u32(v); }
inline void put(Args& a, const ByteVec& v) { a.bytes(v); }
template <class T>
void put(Args& a, const std::optional<T>& v) {
  a.u8(v ? 1 : 0);
  if (v) put(a, *v);
}

template <class T>
T sample();
template <>
inline std::uint8_t sample() { return 0xA5; }
template <>
inline std::uint16_t sample() { return 0xA1B2; }
template <>
inline std::uint32_t sample() { return 0xA1B2C3D4; }
template <>
inline ByteVec sample() { return ByteVec{0xA1, 0xA2, 0xA3, 0xA4, 0xA5}; }

template <class T>
Bytes success_with(const std::optional<T>& v) {
  Args a;
  a.u8(QUVO_REPLY_SUCCESS);
  put(a, v);
  return a.data();
}

// ---- The row test ----------------------------------------------------------------------------

template <class R>
struct IsScalarRow : std::false_type {};
template <class O, class T>
struct IsScalarRow<device::record::Scalar<O, T>> : std::true_type {};

// One field row of a record type against its bridge function: the names agree; a plain scalar
// row follows the field rule (scalar_rows.h); and for buffers of several lengths, read and write,
// the bridge answers exactly what the row answers (or fails with its text) and leaves the same
// bytes.
template <const auto& Row>
void expect_row_conforms(std::string_view bridge_name, std::int32_t id, Obj type) {
  using R = std::remove_cvref_t<decltype(Row)>;
  using Owner = typename R::Owner;
  using Result = typename R::Result;
  using T = typename Result::value_type;
  const std::string name = std::string(Owner::kPrefix) + "_" + std::string(Row.name);
  SCOPED_TRACE(name);
  EXPECT_EQ(name, bridge_name);
  EXPECT_EQ(Row.lock, device::record::Lock::Write);
  if constexpr (IsScalarRow<R>::value) expect_field_rule(scalar_row<Row>());

  for (std::size_t size : {0, 3, 13, 41, 120}) {
    for (bool write : {false, true}) {
      SCOPED_TRACE(testing::Message() << "size " << size << (write ? " write" : " read"));
      const ByteVec start = iota_bytes(size, 0x10);
      const Owner direct(RwBytes::from_vec(start));
      const Owner via(RwBytes::from_vec(start));
      std::optional<T> value;
      if (write) value = sample<T>();
      std::optional<Result> expected;
      std::string failure;
      try {
        expected = Row(direct, value);
      } catch (const device::FatalError& e) {
        failure = e.what();
      }
      const std::uint64_t h = enter(type, via);
      Args a;
      lend(a, type, h);
      put(a, value);
      if (expected) {
        EXPECT_EQ(call_sync(id, a), success_with(*expected));
      } else {
        // A row that fails answers the failed-call reply with its text.
        Reply r = Reply::of(call_sync(id, a));
        EXPECT_TRUE(r.panicked());
        EXPECT_EQ(r.text(), failure);
      }
      EXPECT_EQ(whole_buffer(via.bytes()), whole_buffer(direct.bytes()));
      bridge::pool(type).decrement(h);
    }
  }
}

struct RowCase {
  const char* name;
  void (*check)(std::string_view, std::int32_t, Obj);
  std::int32_t id;
  Obj type;
};

// ---- Layout tables ---------------------------------------------------------------------------

// A function id with the API name it must carry.
struct NamedId {
  std::int32_t id;
  std::string_view name;
};

inline void expect_names(std::initializer_list<NamedId> ids) {
  for (const NamedId& n : ids) {
    const bridge::DispatchEntry* entry = bridge::find_entry(n.id);
    if (entry == nullptr) {
      ADD_FAILURE() << "no function " << n.id << " (" << n.name << ")";
      continue;
    }
    EXPECT_EQ(entry->name, n.name) << "id " << n.id;
  }
}

// One plain field as a record's layout gives it: the accessor's id and name, the field's offset
// in the record and its width in bytes (1, 2 or 4).
struct FieldAt {
  std::int32_t id;
  std::string_view name;
  std::uint64_t offset;
  unsigned width;
};

// Each field, called by its id through the bridge on a record of type V whose view starts 3 bytes
// into its buffer and is 1 byte long: the id carries the field's name; a read answers the bytes at
// view offset + offset, little-endian; a write stores its value there, answers it and changes no
// other byte; over a buffer that ends one byte short of the field, a read and a write answer absent
// and nothing is written.
template <class V>
void expect_field_layout(Obj type, std::initializer_list<FieldAt> fields) {
  constexpr std::uint64_t kLead = 3;
  for (const FieldAt& f : fields) {
    SCOPED_TRACE(f.name);
    expect_names({{f.id, f.name}});
    const auto call = [&](std::uint64_t handle, const std::optional<Bytes>& value) {
      Args a;
      lend(a, type, handle).u8(value ? 1 : 0);
      if (value) a.raw(value->data(), value->size());
      return call_sync(f.id, a);
    };
    const auto present = [](const Bytes& v) {
      Bytes out{QUVO_REPLY_SUCCESS, 1};
      out.insert(out.end(), v.begin(), v.end());
      return out;
    };
    const Bytes absent{QUVO_REPLY_SUCCESS, 0};
    const std::uint64_t at = kLead + f.offset;

    const ByteVec start = iota_bytes(at + f.width + 2, 0x40);
    const RwBytes buffer = RwBytes::from_vec(start);
    const std::uint64_t h = enter(type, V(RwBytes(buffer.shared(), kLead, 1)));
    EXPECT_EQ(call(h, std::nullopt), present(Bytes(start.begin() + at, start.begin() + at + f.width)));
    const Bytes value = iota_bytes(f.width, 0xA1);
    EXPECT_EQ(call(h, value), present(value));
    ByteVec expected = start;
    std::copy(value.begin(), value.end(), expected.begin() + at);
    EXPECT_EQ(whole_buffer(buffer), expected);
    bridge::pool(type).decrement(h);

    const ByteVec short_start(at + f.width - 1, 0x5A);
    const RwBytes short_buffer = RwBytes::from_vec(short_start);
    const std::uint64_t s = enter(type, V(RwBytes(short_buffer.shared(), kLead, 64)));
    EXPECT_EQ(call(s, std::nullopt), absent);
    EXPECT_EQ(call(s, value), absent);
    EXPECT_EQ(whole_buffer(short_buffer), short_start);
    bridge::pool(type).decrement(s);
  }
}

// For a record's field list F(PREFIX, OBJ, ID, FIELD, W...): one RowCase per row.
#define QUVO_TEST_ROW_CASE(PREFIX, OBJ, ID, FIELD, ...)                                              \
  ::quvo::test::RowCase{::quvo::rows::PREFIX##_##FIELD::name.data(),                                 \
                        &::quvo::test::expect_row_conforms<::quvo::device::OBJ::FIELD>, ID,          \
                        ::quvo::wire::Obj::OBJ},

}  // namespace quvo::test
