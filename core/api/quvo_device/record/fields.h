#pragma once

// Field rows of the record model.
//
// A record type declares each field as one `static constexpr` row, built with the helpers of
// `record::Fields<Owner>`:
//
//   struct KeyInfo : record::Record<KeyInfo> {
//     using Record::Record;
//     static constexpr std::string_view kTypeName = "KeyInfo";
//     static constexpr std::string_view kPrefix = "KeyInfo";
//     using F = record::Fields<KeyInfo>;
//     static constexpr auto valid      = F::u8("valid", 0);                 // plain u8 at 0
//     static constexpr auto key_site_x = F::u16("key_site_x", 4);           // plain u16 LE at 4
//     static constexpr auto key_fn     = F::view_list<KeyData>("key_fn", 16, 8, 8,
//                                          record::ListEnd::ViewLen);       // views at 16 + 8i
//     static constexpr auto key_data   = F::indexed_view<KeyData, std::uint32_t>(
//                                          "key_data", 16, 8, 8, 4);       // slot 0..3, owned repl.
//   };
//
// A row is a callable object: `KeyInfo::valid(rec, 5)` writes and reads back, `KeyInfo::valid(rec)`
// reads. Each row type tells its C++ shape through three members, from which the bridge row of
// the accessor is derived:
//   using Owner  = the record type;
//   using Result = what the accessor answers;
//   using Args   = record::Args<...>, the arguments after the record, in wire order;
// plus `name` (the API suffix: the function is `<kPrefix>_<name>`) and `lock` (the object lock of
// the call: field accessors take the write lock even to read). `record::accessor<Row>` is the
// accessor as a plain function `Result(const Owner&, Args...)`.
//
// Kinds and their answer rules:
//   u8/u16/i16/u32 ......... scalar at a fixed offset; write then read back (Answer::ReadBack) or
//                            answer the given value (Answer::Given); absent past the buffer's end.
//   indexed<T, Index> ...... scalar in slot base + stride * index; index >= count answers absent
//                            without touching the buffer (count 0: only the buffer bounds it).
//   bytes .................. byte list at an offset, fixed count or up to the buffer's end; a
//                            write answers the given list itself.
//   text ................... terminated text with a fixed encoding byte (2, 3 or 4).
//   bits<Storage, Value> ... bit field (masked nibble, packed flags) inside one stored word:
//                            read shifts it down; write replaces only its bits and answers the
//                            given value; past the end: absent, or the `missing` failure text.
//   scaled<Stored, Value> .. stored word converted by decode/encode functions on the way out/in;
//                            a write answers the given value.
//   view<Child> ............ child record over ref_at(offset, size); absent (with the
//                            out-of-bounds log line) when it does not fit the buffer.
//   indexed_view<Child, I> . child in slot base + stride * index; with an owned replacement the
//                            child's bytes are copied into the slot (fixed length `size`) and the
//                            replacement itself is answered.
//   view_list<Child> ....... children at base + stride * i, in order, until one does not fit the
//                            buffer, `max_count` is reached, or (ListEnd::ViewLen) the next one
//                            would pass the parent view's own len.
//   method<Fn> ............. anything else: `Fn(const Owner&, args...)`, whose signature gives
//                            Result and Args. Use it for rules that no kind above states.
// Every row except `method` takes the buffer lock exactly once per call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device::record {

template <class... A>
struct Args {
  static constexpr std::size_t size = sizeof...(A);
  using Tuple = std::tuple<A...>;
};

enum class Answer { ReadBack, Given };
enum class ListEnd { BufferEnd, ViewLen };

namespace detail {
// base + stride * index as a position; false when it does not fit in 64 bits.
inline bool slot_position(std::uint64_t base, std::uint64_t stride, std::uint64_t index, std::uint64_t* out) {
  std::uint64_t step;
  if (__builtin_mul_overflow(stride, index, &step)) return false;
  return checked_add(base, step, out);
}
}  // namespace detail

template <class O, class T>
struct Scalar {
  using Owner = O;
  using Result = std::optional<T>;
  using Args = record::Args<std::optional<T>>;
  std::string_view name;
  std::uint64_t offset;
  Answer answer = Answer::ReadBack;
  Lock lock = Lock::Write;

  Result operator()(const Owner& r, std::optional<T> v = std::nullopt) const {
    return r.bytes().with_field(offset, sizeof(T), [&](std::uint8_t* at) {
      if (v) RwBytes::store_le(at, *v);
      return (v && answer == Answer::Given) ? *v : RwBytes::load_le<T>(at);
    });
  }
};

template <class O, class T, class Index>
struct Indexed {
  using Owner = O;
  using Result = std::optional<T>;
  using Args = record::Args<Index, std::optional<T>>;
  std::string_view name;
  std::uint64_t base;
  std::uint64_t stride;
  std::uint64_t count;  // number of slots; 0: bounded by the buffer only
  Answer answer = Answer::ReadBack;
  Lock lock = Lock::Write;

  Result operator()(const Owner& r, Index index, std::optional<T> v = std::nullopt) const {
    const auto i = static_cast<std::uint64_t>(index);
    if (count != 0 && i >= count) return std::nullopt;
    std::uint64_t k;
    if (!detail::slot_position(base, stride, i, &k)) return std::nullopt;
    return Scalar<O, T>{name, k, answer, lock}(r, v);
  }
};

template <class O>
struct Bytes {
  using Owner = O;
  using Result = std::optional<ByteVec>;
  using Args = record::Args<std::optional<ByteVec>>;
  std::string_view name;
  std::uint64_t offset;
  std::optional<std::uint64_t> count;  // absent: up to the end of the shared buffer
  Lock lock = Lock::Write;

  Result operator()(const Owner& r, std::optional<ByteVec> v = std::nullopt) const {
    return r.bytes().vec(offset, count, std::move(v));
  }
};

template <class O>
struct Text {
  using Owner = O;
  using Result = std::optional<std::string>;
  using Args = record::Args<std::optional<std::string>>;
  std::string_view name;
  std::uint64_t offset;
  std::uint8_t encoding;
  Lock lock = Lock::Write;

  Result operator()(const Owner& r, std::optional<std::string> v = std::nullopt) const {
    return r.bytes().str(encoding, offset, std::move(v));
  }
};

template <class O, class Storage, class Value>
struct Bits {
  using Owner = O;
  using Result = std::optional<Value>;
  using Args = record::Args<std::optional<Value>>;
  std::string_view name;
  std::uint64_t offset;
  unsigned shift;
  unsigned width;
  const char* missing = nullptr;  // failure text when the word is past the end; null: absent
  Lock lock = Lock::Write;

  Result operator()(const Owner& r, std::optional<Value> v = std::nullopt) const {
    const std::uint64_t mask = ((std::uint64_t{1} << width) - 1) << shift;
    std::optional<Storage> old = r.bytes().with_field(offset, sizeof(Storage), [&](std::uint8_t* at) {
      const Storage word = RwBytes::load_le<Storage>(at);
      if (v) {
        const std::uint64_t stored = (std::uint64_t(word) & ~mask) | ((std::uint64_t(*v) << shift) & mask);
        RwBytes::store_le(at, static_cast<Storage>(stored));
      }
      return word;
    });
    if (!old) {
      if (missing) throw FatalError(missing);
      return std::nullopt;
    }
    if (v) return v;
    return static_cast<Value>((std::uint64_t(*old) & mask) >> shift);
  }
};

template <class O, class Stored, class Value>
struct Scaled {
  using Owner = O;
  using Result = std::optional<Value>;
  using Args = record::Args<std::optional<Value>>;
  std::string_view name;
  std::uint64_t offset;
  Value (*decode)(Stored);
  Stored (*encode)(Value);
  Lock lock = Lock::Write;

  Result operator()(const Owner& r, std::optional<Value> v = std::nullopt) const {
    return r.bytes().with_field(offset, sizeof(Stored), [&](std::uint8_t* at) {
      if (v) {
        RwBytes::store_le(at, encode(*v));
        return *v;
      }
      return decode(RwBytes::load_le<Stored>(at));
    });
  }
};

template <class O, class Child>
struct View {
  using Owner = O;
  using Result = std::optional<Child>;
  using Args = record::Args<>;
  std::string_view name;
  std::uint64_t offset;
  std::uint64_t size;
  Lock lock = Lock::Write;

  Result operator()(const Owner& r) const {
    std::optional<RwBytes> v = r.bytes().ref_at(offset, size);
    if (!v) return std::nullopt;
    return Child(std::move(*v));
  }
};

template <class O, class Child, class Index>
struct IndexedView {
  using Owner = O;
  using Result = std::optional<Child>;
  using Args = record::Args<Index, std::optional<Child>>;
  std::string_view name;
  std::uint64_t base;
  std::uint64_t stride;
  std::uint64_t size;
  std::uint64_t count;  // number of slots; 0: bounded by the buffer only
  Lock lock = Lock::Write;

  // Without a replacement: the child view at the slot. With one (taken over): its view bytes are
  // copied out first (failing when its window passes its own buffer), then written into the slot
  // as a fixed-length byte list of `size` bytes; a shorter child or a slot past the buffer's end
  // writes nothing. The replacement itself is answered in both cases.
  Result operator()(const Owner& r, Index index, std::optional<Child> replacement = std::nullopt) const {
    const auto i = static_cast<std::uint64_t>(index);
    if (count != 0 && i >= count) return std::nullopt;
    std::uint64_t k;
    if (!detail::slot_position(base, stride, i, &k)) return std::nullopt;
    if (!replacement) {
      std::optional<RwBytes> v = r.bytes().ref_at(k, size);
      if (!v) return std::nullopt;
      return Child(std::move(*v));
    }
    ByteVec source = replacement->bytes().into_vec();
    (void)r.bytes().vec(k, size, std::move(source));
    return replacement;
  }
};

template <class O, class Child>
struct ViewList {
  using Owner = O;
  using Result = std::vector<Child>;
  using Args = record::Args<>;
  std::string_view name;
  std::uint64_t base;
  std::uint64_t stride;
  std::uint64_t size;
  ListEnd end = ListEnd::BufferEnd;
  std::uint64_t max_count = 0;  // 0: no fixed maximum
  Lock lock = Lock::Write;

  Result operator()(const Owner& r) const {
    Result out;
    const RwBytes& view = r.bytes();
    for (std::uint64_t i = 0; max_count == 0 || i < max_count; ++i) {
      std::uint64_t k, last;
      if (!detail::slot_position(base, stride, i, &k)) break;
      if (end == ListEnd::ViewLen && (!checked_add(k, size, &last) || last > view.len())) break;
      std::optional<RwBytes> v = view.ref_at(k, size);
      if (!v) break;
      out.emplace_back(std::move(*v));
      if (stride == 0) break;  // a zero stride would repeat the same view forever
    }
    return out;
  }
};

namespace detail {
template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class F>
struct FnTraits;
template <class R, class O, class... A>
struct FnTraits<R (*)(const O&, A...)> {
  using Result = R;
  using Owner = O;
  using Args = record::Args<A...>;
};
}  // namespace detail

template <class O, auto Fn>
struct Method {
  using Owner = O;
  using Traits = detail::FnTraits<decltype(Fn)>;
  using Result = typename Traits::Result;
  using Args = typename Traits::Args;
  std::string_view name;
  Lock lock = Lock::Write;

  // Trailing optional arguments may be left out, as with the other kinds: `T::row(rec)` reads.
  template <class... A>
  Result operator()(const Owner& r, A&&... a) const {
    static_assert(sizeof...(A) <= Args::size, "too many arguments for this row");
    return call(r, std::make_index_sequence<Args::size - sizeof...(A)>{}, std::forward<A>(a)...);
  }

 private:
  template <std::size_t... I, class... A>
  Result call(const Owner& r, std::index_sequence<I...>, A&&... a) const {
    static_assert((detail::is_optional_v<std::tuple_element_t<sizeof...(A) + I, typename Args::Tuple>> && ...),
                  "only trailing optional arguments may be left out");
    return Fn(r, std::forward<A>(a)..., std::tuple_element_t<sizeof...(A) + I, typename Args::Tuple>{}...);
  }
};

// Row builders for one record type. `Owner` may be incomplete where the rows are declared.
template <class O>
struct Fields {
  static constexpr Scalar<O, std::uint8_t> u8(std::string_view name, std::uint64_t offset,
                                              Answer a = Answer::ReadBack) {
    return {name, offset, a};
  }
  static constexpr Scalar<O, std::uint16_t> u16(std::string_view name, std::uint64_t offset,
                                                Answer a = Answer::ReadBack) {
    return {name, offset, a};
  }
  static constexpr Scalar<O, std::int16_t> i16(std::string_view name, std::uint64_t offset,
                                               Answer a = Answer::ReadBack) {
    return {name, offset, a};
  }
  static constexpr Scalar<O, std::uint32_t> u32(std::string_view name, std::uint64_t offset,
                                                Answer a = Answer::ReadBack) {
    return {name, offset, a};
  }
  template <class T, class Index>
  static constexpr Indexed<O, T, Index> indexed(std::string_view name, std::uint64_t base, std::uint64_t stride,
                                                std::uint64_t count, Answer a = Answer::ReadBack) {
    return {name, base, stride, count, a};
  }
  static constexpr Bytes<O> bytes(std::string_view name, std::uint64_t offset,
                                  std::optional<std::uint64_t> count = std::nullopt) {
    return {name, offset, count};
  }
  static constexpr Text<O> text(std::string_view name, std::uint64_t offset, std::uint8_t encoding) {
    return {name, offset, encoding};
  }
  template <class Storage, class Value>
  static constexpr Bits<O, Storage, Value> bits(std::string_view name, std::uint64_t offset, unsigned shift,
                                                unsigned width, const char* missing = nullptr) {
    return {name, offset, shift, width, missing};
  }
  template <class Stored, class Value>
  static constexpr Scaled<O, Stored, Value> scaled(std::string_view name, std::uint64_t offset,
                                                   Value (*decode)(Stored), Stored (*encode)(Value)) {
    return {name, offset, decode, encode};
  }
  template <class Child>
  static constexpr View<O, Child> view(std::string_view name, std::uint64_t offset, std::uint64_t size) {
    return {name, offset, size};
  }
  template <class Child, class Index>
  static constexpr IndexedView<O, Child, Index> indexed_view(std::string_view name, std::uint64_t base,
                                                             std::uint64_t stride, std::uint64_t size,
                                                             std::uint64_t count) {
    return {name, base, stride, size, count};
  }
  template <class Child>
  static constexpr ViewList<O, Child> view_list(std::string_view name, std::uint64_t base, std::uint64_t stride,
                                                std::uint64_t size, ListEnd end = ListEnd::BufferEnd,
                                                std::uint64_t max_count = 0) {
    return {name, base, stride, size, end, max_count};
  }
  template <auto Fn>
  static constexpr Method<O, Fn> method(std::string_view name, Lock lock = Lock::Write) {
    return {name, lock};
  }
};

// A row as a plain function: Result(const Owner&, Args...). The bridge binds its accessor rows
// to these.
namespace detail {
template <const auto& Row, class A = typename std::remove_cvref_t<decltype(Row)>::Args>
struct Invoker;
template <const auto& Row, class... A>
struct Invoker<Row, record::Args<A...>> {
  using R = std::remove_cvref_t<decltype(Row)>;
  static typename R::Result call(const typename R::Owner& owner, A... a) { return Row(owner, std::move(a)...); }
};
}  // namespace detail

template <const auto& Row>
inline constexpr auto accessor = &detail::Invoker<Row>::call;

}  // namespace quvo::device::record
