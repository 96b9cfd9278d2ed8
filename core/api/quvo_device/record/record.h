#pragma once

// The record model shared by every device record type.
//
// A record is exactly one `RwBytes` view and nothing else: it keeps no copy of any field, every
// read and write goes to the shared buffer at a fixed position relative to the view's offset, and
// sub-records are views on the same buffer. A record type is a class derived from
// `record::Record<Self>` that names itself and declares one row per field (record/fields.h):
//
//   struct ByteArray : record::Record<ByteArray> {
//     using Record::Record;
//     static constexpr std::string_view kTypeName = "ByteArray";  // bridge type / debug name
//     static constexpr std::string_view kPrefix = "ByteArray";    // prefix of its API functions
//     using F = record::Fields<ByteArray>;
//     static constexpr auto data = F::bytes("data", 0);            // offset 0, to the buffer's end
//   };
//
// The six common functions of a top-level record (`_new`, `_empty`, `_auto_accessor_get_bytes`,
// `_auto_accessor_set_bytes`, `_deep_clone`, `_into_vec`) are the same for every type and live
// in `record::Common<T>` below, each with the object lock that its call takes. Sub-records have
// only the two byte-view functions.

#include <string>
#include <string_view>
#include <utility>

#include "api/quvo_device/bytes/shared_bytes.h"

namespace quvo::device::record {

// The lock a call takes on the record (or view) object it works on.
enum class Lock { None, Read, Write };

template <class Self>
class Record {
 public:
  // A record over a new empty buffer (offset 0, len 0).
  Record() = default;
  explicit Record(RwBytes bytes) noexcept : bytes_(std::move(bytes)) {}

  const RwBytes& bytes() const noexcept { return bytes_; }
  void set_bytes(RwBytes bytes) noexcept { bytes_ = std::move(bytes); }

  // "<TypeName> { bytes: RwBytes { ... } }"
  std::string debug_string() const {
    std::string s(Self::kTypeName);
    s += " { bytes: ";
    s += bytes_.debug_string();
    s += " }";
    return s;
  }

 private:
  RwBytes bytes_;
};

// The common functions of every record type. `kLock` of each is the object lock of its call.
template <class T>
struct Common {
  // `_new`: wraps the given view itself (no copy, no length check).
  static constexpr Lock kNewLock = Lock::None;
  static T new_(RwBytes bytes) { return T(std::move(bytes)); }

  // `_empty` (pooled call mode): a record over a new empty buffer.
  static constexpr Lock kEmptyLock = Lock::None;
  static T empty() { return T(RwBytes()); }

  // `_auto_accessor_get_bytes`: a view sharing the record's buffer, offset and len.
  static constexpr Lock kGetBytesLock = Lock::Read;
  static RwBytes get_bytes(const T& r) { return r.bytes(); }

  // `_auto_accessor_set_bytes`: replaces the record's view; the old view's reference is released.
  static constexpr Lock kSetBytesLock = Lock::Write;
  static void set_bytes(T& r, RwBytes bytes) { r.set_bytes(std::move(bytes)); }

  // `_deep_clone`: a record over a copy of the whole shared buffer, same offset and len. State
  // that a record keeps beside its view (StringContent's encoding byte) is copied with it.
  static constexpr Lock kDeepCloneLock = Lock::Read;
  static T deep_clone(const T& r) {
    T copy(r);
    copy.set_bytes(r.bytes().deep_clone());
    return copy;
  }

  // `_into_vec`: the view's bytes; throws FatalError when the window passes the buffer's end.
  static constexpr Lock kIntoVecLock = Lock::Read;
  static ByteVec into_vec(const T& r) { return r.bytes().into_vec(); }
};

}  // namespace quvo::device::record
