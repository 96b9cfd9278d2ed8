/*
 * Turns a posted library value into one the application can keep, and prints it for error texts.
 * HostValue::take copies scalars and text by kind and recurses into list elements. Byte lists go
 * to HostBytes, which either owns a copy or holds the library's storage until its destructor
 * releases it.
 */
#include "bridge/detail/host_value.h"

#include <cstring>

namespace quvo::app {

HostBytes::~HostBytes() {
  if (release_ != nullptr) release_(nullptr, record_);
}

std::shared_ptr<HostBytes> HostBytes::copy_of(const std::uint8_t* data, std::size_t length) {
  std::shared_ptr<HostBytes> out(new HostBytes());
  if (length > 0 && data != nullptr) out->copy_.assign(data, data + length);
  // Set after the assign, because filling the vector allocates its storage.
  out->data_ = out->copy_.data();
  out->size_ = out->copy_.size();
  return out;
}

std::shared_ptr<HostBytes> HostBytes::adopt(std::uint8_t* data, std::size_t length, void* record,
                                            void (*release)(void*, void*)) {
  std::shared_ptr<HostBytes> out(new HostBytes());
  out->data_ = data;
  // Null data counts as empty, but the record and release function are still kept, so the
  // destructor calls a given release function all the same.
  out->size_ = data != nullptr ? length : 0;
  out->record_ = record;
  out->release_ = release;
  return out;
}

HostValue HostValue::take(const QuvoHostValue& value) {
  HostValue out;
  out.kind = value.kind;
  switch (value.kind) {
    case QUVO_HOST_FLAG: out.flag = value.value.flag; break;
    case QUVO_HOST_I32: out.integer = value.value.i32; break;
    case QUVO_HOST_I64: out.integer = value.value.i64; break;
    case QUVO_HOST_DOUBLE: out.f64 = value.value.f64; break;
    case QUVO_HOST_TEXT:
      if (value.value.text != nullptr) out.text = value.value.text;
      break;
    case QUVO_HOST_LIST:
      // A negative count reserves nothing and skips the loop, giving an empty list. Element
      // pointers are dereferenced unchecked and must not be null.
      out.list.reserve(static_cast<std::size_t>(value.value.list.count > 0 ? value.value.list.count : 0));
      for (intptr_t i = 0; i < value.value.list.count; ++i) out.list.push_back(take(*value.value.list.values[i]));
      break;
    case QUVO_HOST_BYTES_COPIED: {
      const intptr_t n = value.value.copied.length;
      out.bytes = HostBytes::copy_of(value.value.copied.bytes, n > 0 ? static_cast<std::size_t>(n) : 0);
      break;
    }
    case QUVO_HOST_BYTES_HANDED_OVER: {
      const auto& h = value.value.handed_over;
      out.bytes = HostBytes::adopt(h.bytes, h.length > 0 ? static_cast<std::size_t>(h.length) : 0, h.release_record,
                                   h.release);
      break;
    }
    // Null and unlisted kinds keep just the kind number, with the other fields at their defaults.
    default: break;
  }
  return out;
}

std::string HostValue::describe() const {
  switch (kind) {
    case QUVO_HOST_NULL: return "null";
    case QUVO_HOST_FLAG: return flag ? "true" : "false";
    case QUVO_HOST_I32:
    case QUVO_HOST_I64: return std::to_string(integer);
    // std::to_string prints six decimals, so 1.5 becomes 1.500000.
    case QUVO_HOST_DOUBLE: return std::to_string(f64);
    case QUVO_HOST_TEXT: return "\"" + text + "\"";
    case QUVO_HOST_LIST: {
      std::string out = "[";
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ", ";
        out += list[i].describe();
      }
      return out + "]";
    }
    case QUVO_HOST_BYTES_COPIED:
    case QUVO_HOST_BYTES_HANDED_OVER: return "bytes(" + std::to_string(bytes ? bytes->size() : 0) + ")";
    default: return "kind " + std::to_string(kind);
  }
}

}  // namespace quvo::app
