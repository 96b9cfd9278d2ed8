// The declarative vocabulary of the function table, shared by the library and the application.
//
// A row names one library function: id, name, module, call mode, error type and signature.
// Its types are wire types (below), not C++ types of either side: the library binds each row to
// a body over its own C++ types (core/bridge/function_table.h), the application maps the same
// wire types to its own. Both compute the interface hash from the canonical text of the rows,
// so the two deliverables agree by construction.
//
// Rows are declared in headers under quvo/rows/ with QUVO_ROW; core/bridge/function_table.h
// describes declaring and binding them, with examples. The application computes the hash by
// including quvo/interface_hash.h (it needs the generated folder QUVO_GENERATED_INCLUDE_DIR of
// core/bridge/rows.cmake on its include path).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quvo/boundary.h"

namespace quvo::wire {

// ---- Compile-time text -----------------------------------------------------------------------

template <std::size_t N>
struct FixedString {
  char data[N]{};
  constexpr FixedString(const char (&text)[N]) { std::copy_n(text, N, data); }
  constexpr std::string_view view() const { return {data, N - 1}; }
};

// ---- Call modes ------------------------------------------------------------------------------

enum class Exec : std::uint8_t {
  Sync,    // runs on the caller's thread inside core_dispatch_sync
  Pooled,  // decoded on the caller's thread, runs on the worker pool, reply posted
  Async,   // decoded on the caller's thread, runs as a task on the runtime, reply posted
};

// ---- Opaque object types ---------------------------------------------------------------------

enum class Obj : std::uint8_t {
#define QUVO_WIRE_OBJ_ENUM(Name) Name,
  QUVO_OPAQUE_TYPES(QUVO_WIRE_OBJ_ENUM)
#undef QUVO_WIRE_OBJ_ENUM
};

inline constexpr std::size_t kObjCount = 0
#define QUVO_WIRE_OBJ_COUNT(Name) +1
    QUVO_OPAQUE_TYPES(QUVO_WIRE_OBJ_COUNT)
#undef QUVO_WIRE_OBJ_COUNT
    ;

constexpr std::string_view obj_name(Obj type) {
  switch (type) {
#define QUVO_WIRE_OBJ_NAME(Name) \
  case Obj::Name:                \
    return #Name;
    QUVO_OPAQUE_TYPES(QUVO_WIRE_OBJ_NAME)
#undef QUVO_WIRE_OBJ_NAME
  }
  return {};
}

// The size hint sent with every handle of a type.
constexpr std::int32_t obj_size_hint(Obj type) {
  switch (type) {
    case Obj::StringContent: return 88;
    case Obj::DeviceStatus: return 152;
    case Obj::InputEvent: return 128;
    case Obj::ReportDecoder: return 336;
    case Obj::SafeCallback2u128Vecu8:
    case Obj::SafeCallback2u8bool:
    case Obj::SafeCallback2u128bool:
    case Obj::SafeCallbackDeviceStatus:
    case Obj::SafeCallbackf64:
    case Obj::SafeCallbackInputEvent:
    case Obj::SafeCallbackString:
    case Obj::SafeCallbackVecu8: return 72;
    default: return 80;
  }
}

// ---- Wire types ------------------------------------------------------------------------------
// Each has `static constexpr void canon(std::string&)` appending its canonical name.

namespace detail {
constexpr void put(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(c);  // (append() is not constant-evaluable under the sanitizers)
}
constexpr void put_number(std::string& out, std::int64_t value) {
  if (value < 0) {
    out.push_back('-');
    value = -value;
  }
  char digits[20]{};
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}
}  // namespace detail

#define QUVO_WIRE_SCALAR(Type, Text) \
  struct Type {                      \
    static constexpr void canon(std::string& out) { detail::put(out, Text); } \
  };
QUVO_WIRE_SCALAR(Void, "()")
QUVO_WIRE_SCALAR(Bool, "bool")
QUVO_WIRE_SCALAR(U8, "u8")
QUVO_WIRE_SCALAR(U16, "u16")
QUVO_WIRE_SCALAR(I16, "i16")
QUVO_WIRE_SCALAR(U32, "u32")
QUVO_WIRE_SCALAR(I32, "i32")
QUVO_WIRE_SCALAR(U64, "u64")
QUVO_WIRE_SCALAR(Usize, "usize")
QUVO_WIRE_SCALAR(F64, "f64")
QUVO_WIRE_SCALAR(DeviceId, "u128")  // 128-bit device id, as decimal text
QUVO_WIRE_SCALAR(Text, "text")      // i32 byte count + UTF-8
QUVO_WIRE_SCALAR(Bytes, "bytes")    // i32 count + bytes
QUVO_WIRE_SCALAR(HostFn, "hostfn")  // u64 host-object handle of an application function
#undef QUVO_WIRE_SCALAR

template <class T>
struct Opt {
  static constexpr void canon(std::string& out) {
    detail::put(out, "opt<");
    T::canon(out);
    detail::put(out, ">");
  }
};

template <class T>
struct List {
  static constexpr void canon(std::string& out) {
    detail::put(out, "list<");
    T::canon(out);
    detail::put(out, ">");
  }
};

template <class... T>
struct Tuple {
  static constexpr void canon(std::string& out) {
    detail::put(out, "(");
    bool first = true;
    ((detail::put(out, first ? "" : ","), first = false, T::canon(out)), ...);
    detail::put(out, ")");
  }
};

template <class K, class V>
struct Map {
  static constexpr void canon(std::string& out) {
    detail::put(out, "map<");
    K::canon(out);
    detail::put(out, ",");
    V::canon(out);
    detail::put(out, ">");
  }
};

// Objects. As an argument: Read (lent, shared lock), Write (lent, exclusive lock) or Owned
// (handed over, taken out of its pool). As a result: Object (a new handle with its size hint).
template <Obj T>
struct Read {
  static constexpr Obj type = T;
  static constexpr void canon(std::string& out) {
    detail::put(out, "&");
    detail::put(out, obj_name(T));
  }
};
template <Obj T>
struct Write {
  static constexpr Obj type = T;
  static constexpr void canon(std::string& out) {
    detail::put(out, "&mut ");
    detail::put(out, obj_name(T));
  }
};
template <Obj T>
struct Owned {
  static constexpr Obj type = T;
  static constexpr void canon(std::string& out) {
    detail::put(out, "own ");
    detail::put(out, obj_name(T));
  }
};
template <Obj T>
struct Object {
  static constexpr Obj type = T;
  static constexpr void canon(std::string& out) {
    detail::put(out, "obj ");
    detail::put(out, obj_name(T));
  }
};

// Enumerations without data travel as their i32 index.
enum class ScreenLayer : std::int32_t { bootup, main, sleep };
enum class InputEventType : std::int32_t { mouseMove, mouseWheel, keyPress, keyRelease, buttonPress, buttonRelease };
enum class Encoding : std::int32_t { Gb18030, Utf16Le, Utf8 };

template <class E>
struct EnumInfo;
template <>
struct EnumInfo<ScreenLayer> {
  static constexpr std::string_view name = "ScreenLayer";
  static constexpr std::int32_t count = 3;
};
template <>
struct EnumInfo<InputEventType> {
  static constexpr std::string_view name = "InputEventType";
  static constexpr std::int32_t count = 6;
};
template <>
struct EnumInfo<Encoding> {
  static constexpr std::string_view name = "Encoding";
  static constexpr std::int32_t count = 3;
};

template <class E>
struct Enum {
  using type = E;
  static constexpr void canon(std::string& out) {
    detail::put(out, "enum ");
    detail::put(out, EnumInfo<E>::name);
    detail::put(out, "/");
    detail::put_number(out, EnumInfo<E>::count);
  }
};

// Error types of the rows that can fail (the payload of an Error reply).
struct NoError {
  static constexpr void canon(std::string& out) { detail::put(out, "-"); }
};
struct NoValue {  // an error reply with nothing after the action byte
  static constexpr void canon(std::string& out) { detail::put(out, "()"); }
};
struct HidError {  // its details text
  static constexpr void canon(std::string& out) { detail::put(out, "HidError"); }
};
struct ReportCodecError {  // i32 variant index + payload
  static constexpr void canon(std::string& out) { detail::put(out, "ReportCodecError"); }
};
struct UtilityError {  // i32 variant index + payload
  static constexpr void canon(std::string& out) { detail::put(out, "UtilityError"); }
};

// ---- Rows ------------------------------------------------------------------------------------

template <int Id, FixedString Name, FixedString Module, Exec Mode, class Error, class Signature>
struct Row;

template <int Id, FixedString Name, FixedString Module, Exec Mode, class Error, class Result, class... Args>
struct Row<Id, Name, Module, Mode, Error, Result(Args...)> {
  static constexpr int id = Id;
  static constexpr std::string_view name = Name.view();
  static constexpr std::string_view module = Module.view();
  static constexpr Exec mode = Mode;
  using error = Error;
  using result = Result;
  template <template <class...> class F>
  using apply_args = F<Args...>;
  static constexpr std::size_t arg_count = sizeof...(Args);

  // "<id> <module>::<name> <mode> (<args>) -> <result> ! <error>"
  static constexpr void canon(std::string& out) {
    detail::put_number(out, Id);
    detail::put(out, " ");
    detail::put(out, module);
    detail::put(out, "::");
    detail::put(out, name);
    detail::put(out, Mode == Exec::Sync ? " sync (" : Mode == Exec::Pooled ? " pooled (" : " async (");
    bool first = true;
    ((detail::put(out, first ? "" : ","), first = false, Args::canon(out)), ...);
    detail::put(out, ") -> ");
    Result::canon(out);
    detail::put(out, " ! ");
    Error::canon(out);
    detail::put(out, "\n");
  }
};

// Every declared row is also reachable by its id (only in translation units that include every
// row header, as the generated quvo/all_rows.h does).
template <int Id>
struct RowById {};

template <int Id>
inline constexpr bool kRowDeclared = requires { typename RowById<Id>::type; };

inline constexpr int kMaxFunctionId = 668;

constexpr std::uint32_t fnv1a(std::string_view text, std::uint32_t hash = 2166136261u) {
  for (char c : text) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace quvo::wire

// Declares one row. NAME is the function's API name (and the C++ name of the row type,
// quvo::rows::NAME); the signature, last, is written as Result(Arg, Arg, ...) in wire types.
// The row is declared inside quvo::wire, so every wire name is found unqualified.
#define QUVO_ROW(ID, NAME, MODULE, MODE, ERROR, ...) QUVO_ROW_NAMED(ID, NAME, NAME, MODULE, MODE, ERROR, __VA_ARGS__)

// The same for functions whose API name is shared by several modules (init_app, ...): IDENT is
// the unique C++ name, NAME the API name.
#define QUVO_ROW_NAMED(ID, IDENT, NAME, MODULE, MODE, ERROR, ...)                                     \
  namespace quvo::wire::decl {                                                                       \
  struct IDENT : ::quvo::wire::Row<ID, #NAME, MODULE, ::quvo::wire::Exec::MODE, ERROR, __VA_ARGS__> {}; \
  }                                                                                                  \
  namespace quvo::rows {                                                                             \
  using IDENT = ::quvo::wire::decl::IDENT;                                                           \
  }                                                                                                  \
  template <>                                                                                        \
  struct quvo::wire::RowById<ID> {                                                                   \
    using type = ::quvo::wire::decl::IDENT;                                                          \
  };
