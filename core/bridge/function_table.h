// The function table: how a library function becomes reachable by id.
//
// A function is one ROW, declared once and bound once:
//
//   1. DECLARE it in a header under core/include/quvo/rows/ (one header per group of rows; add
//      your own file, nobody edits a central list). The declaration uses only the wire types of
//      quvo/wire.h, so the application includes the same header for its client and both sides
//      compute the same interface hash. Every header there is collected automatically into the
//      generated quvo/all_rows.h (CMake globs the folder when it configures).
//
//        #pragma once
//        #include "quvo/wire.h"
//        //       id   name (C++ and API)       module        mode    error    Result(Args...)
//        QUVO_ROW(546, debug_log,               "log",        Sync,   NoError, Void(Text))
//        QUVO_ROW(667, validate_data_length,    "utility",    Pooled, UtilityError, Void(Bytes, Usize, Text))
//
//      Functions whose API name exists in several modules use QUVO_ROW_NAMED(id, unique_ident,
//      api_name, ...). Ids are explicit; a duplicate id is a compile error in the hash unit.
//
//   2. BIND it, in a .cpp of the library (core/api/** or core/bridge/**, any file of yours):
//
//        #include "bridge/function_table.h"
//        #include "quvo/rows/<your group>.h"
//        QUVO_BIND(debug_log, +[](std::string text) { quvo::debug_log(text); })
//
//      The body is a function pointer, a member-function pointer (the object is the first
//      argument), or a captureless lambda written with a leading '+'. Its parameters are the
//      library's C++ forms of the row's arguments, in order; the adapter decodes, checks that the
//      argument buffer was consumed exactly, takes owned objects out of their pools, locks lent
//      objects in creation order, runs the body, encodes the result, and turns every exception
//      into the call's Panic reply (releasing every lock and count).
//
// Wire type -> C++ form (arguments: what the body parameter may be; results: what it returns):
//   Bool, U8, U16, I16, U32, I32, U64, Usize, F64   bool, std::uint8_t, ..., std::uint64_t, double
//   DeviceId                                        quvo::u128 (== quvo::DeviceId)
//   Text                                            std::string (strict UTF-8; results: any string_view-able)
//   Bytes                                           std::vector<std::uint8_t> (results: anything span-able)
//   Opt<W>, List<W>, Tuple<W...>, Map<K, V>         std::optional, std::vector, std::tuple/std::pair, std::map
//   Enum<wire::ScreenLayer> (InputEventType, Encoding)  the index; the body may take any enum type
//   Read<Obj::X>                                    const V&  (shared lock for the call)
//   Write<Obj::X>                                   V&  or const V& (exclusive lock for the call)
//   Owned<Obj::X>, Opt<Owned<..>>, List<Owned<..>>  V, std::optional<V>, std::vector<V> (taken out
//                                                   of the pool; refused while still shared)
//   Object<Obj::X> (results only)                   V: entered in pool X, the reply carries
//                                                   the handle and X's size hint
//   HostFn                                          bridge::ProgressFunction (a progress function)
//   Void                                            void
// V is whatever C++ type the library keeps in the pool of X (quvo::device::KeyInfo, the callback
// classes of bridge/callbacks.h, ...). Pools are checked: an object of another type is a Panic.
//
// Errors: a row that declares HidError, ReportCodecError, UtilityError or NoValue may return
// quvo::Expected<T, E> (api/base/values.h): success -> [0][T], failure -> [1][E]. E is
// quvo::HidError (any type with `details`), the protocol's ReportCodecError (`variant`, `value`),
// quvo::UtilityError, or anything for NoValue.
//
// Examples:
//
// (a) synchronous, by-value arguments and a result
//       QUVO_ROW(580, quvo_device_from_uuid, "device", Sync, NoError, DeviceId(DeviceId))
//       QUVO_BIND(quvo_device_from_uuid, +[](quvo::u128 id) { return id; })
//
// (b) a record field accessor pointing at the record model's field declaration
//     (core/api/quvo_device/record/fields.h): the accessor row is Opt<X>(Write<Obj::Rec>, Opt<X>)
//       QUVO_ROW(258, KeyInfo_key_width, "structures", Sync, NoError,
//                Opt<U16>(Write<Obj::KeyInfo>, Opt<U16>))
//       QUVO_BIND_FIELD(KeyInfo_key_width, quvo::device::KeyInfo::key_width)
//     QUVO_BIND_FIELD checks that the field's lock matches the row's passing mode and that the
//     owner's prefix and the field's name make the row's name. The record's
//     own functions bind the same way, e.g.
//       QUVO_ROW(248, KeyInfo_deep_clone, "structures", Sync, NoError, Object<Obj::KeyInfo>(Read<Obj::KeyInfo>))
//       QUVO_BIND(KeyInfo_deep_clone, &record::Common<KeyInfo>::deep_clone)
//       QUVO_ROW(259, KeyInfo_new, "structures", Sync, NoError, Object<Obj::KeyInfo>(Owned<Obj::RwBytes>))
//       QUVO_BIND(KeyInfo_new, &record::Common<KeyInfo>::new_)
//     Lent objects: Read (shared lock), Write (exclusive lock); owned: Owned (the host's handle
//     is consumed; refused while the object has other counts, and nothing is lost when the call
//     fails before the body runs).
//
// (c) a pooled function (runs on the worker pool; the reply is posted)
//       QUVO_ROW(576, now_millis, "utility", Pooled, NoError, U64())
//       QUVO_BIND(now_millis, +[]() -> std::uint64_t { ... })
//
// (d) an asynchronous function: the body returns quvo::rt::Task<T> (an asio awaitable); it runs
//     as a detached task on the runtime, lent objects are locked by awaiting, and its result is
//     posted when the task ends
//       QUVO_ROW(600, quvo_device_get_key_infos, "device", Async, NoError,
//                List<Object<Obj::KeyInfo>>(DeviceId))
//       QUVO_BIND(quvo_device_get_key_infos, &quvo::device::get_key_infos)
//         // rt::Task<std::vector<KeyInfo>> get_key_infos(quvo::u128 device);
//
// (e) a function taking a callback object (owned, or lent for reading), and calling one
//       QUVO_ROW(574, let_core_log_to_host, "log", Sync, NoError, Void(Owned<Obj::SafeCallbackString>))
//       QUVO_BIND(let_core_log_to_host, +[](quvo::bridge::SafeCallbackString callback) { ... })
//     The callback classes (bridge/callbacks.h): SafeCallbackString, SafeCallback2u128bool,
//     SafeCallback2u128Vecu8, SafeCallback2u8bool, SafeCallbackVecu8, SafeCallbackf64,
//     SafeCallbackDeviceStatus, SafeCallbackInputEvent, and ProgressFunction (wire HostFn).
//     Copies share one callable (`same_as` tells two copies of one callback apart from others).
//     Calling one posts the call to the application and waits for its answer (the flag):
//       bool taken = callback.call(u128_id, true);                  // blocking; not on a runtime worker
//       bool taken = co_await callback.call_async(u128_id, true);   // inside a runtime task
//     Both throw bridge::CallbackFailed when the call cannot be posted, or the application
//     reports an error or answers malformed bytes. DeviceStatus and InputEvent callbacks take the
//     library's record value and hand the application a new object of its own.
//
// Keep compile time in mind: this header pulls in the adapter templates. Put rows of one group in
// one .cpp and split large groups over several files.
#pragma once

#include <string_view>
#include <type_traits>

#include "api/quvo_device/record/record.h"
#include "bridge/adapter.h"
#include "bridge/callbacks.h"
#include "api/base/values.h"
#include "quvo/wire.h"

namespace quvo::bridge {

template <class W>
struct FirstArgLock {
  static constexpr device::record::Lock value = device::record::Lock::None;
};
template <wire::Obj T>
struct FirstArgLock<wire::Read<T>> {
  static constexpr device::record::Lock value = device::record::Lock::Read;
};
template <wire::Obj T>
struct FirstArgLock<wire::Write<T>> {
  static constexpr device::record::Lock value = device::record::Lock::Write;
};

template <class Row>
struct FirstArg {
  template <class First = void, class... Rest>
  struct Pick {
    using type = First;
  };
  using type = typename Row::template apply_args<Pick>::type;
};

// Whether a bound field makes the row's name: <owner's prefix>_<field name>.
template <class Field>
constexpr bool makes_row_name(std::string_view row_name, const Field& field) {
  constexpr std::string_view prefix = Field::Owner::kPrefix;
  return row_name.size() == prefix.size() + 1 + field.name.size() && row_name.starts_with(prefix) &&
         row_name[prefix.size()] == '_' && row_name.ends_with(field.name);
}

}  // namespace quvo::bridge

// Binds an accessor row to a field declaration of the record model.
#define QUVO_BIND_FIELD(ROW, FIELD)                                                                              \
  static_assert(FIELD.lock ==                                                                                    \
                    ::quvo::bridge::FirstArgLock<typename ::quvo::bridge::FirstArg<::quvo::rows::ROW>::type>::value, \
                "the field's lock does not match the row's passing mode");                                       \
  static_assert(::quvo::bridge::makes_row_name(::quvo::rows::ROW::name, FIELD),                                 \
                "the field's name and its owner's prefix do not make the row's name");                           \
  QUVO_BIND(ROW, ::quvo::device::record::accessor<FIELD>)
