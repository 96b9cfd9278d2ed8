// Host values posted by the library, as the application keeps them after the posting function
// returned: everything copied, except handed-over byte lists, which are kept in place and released
// through their release function when the last copy of the value is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quvo/boundary.h"

namespace quvo::app {

// A byte list of a host value: a copy, or the library's storage handed over to the host.
class HostBytes {
 public:
  HostBytes(const HostBytes&) = delete;
  HostBytes& operator=(const HostBytes&) = delete;
  ~HostBytes();

  static std::shared_ptr<HostBytes> copy_of(const std::uint8_t* data, std::size_t length);
  // Takes over storage whose release function is called once, by the destructor.
  static std::shared_ptr<HostBytes> adopt(std::uint8_t* data, std::size_t length, void* record,
                                          void (*release)(void*, void*));

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  HostBytes() = default;
  std::vector<std::uint8_t> copy_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  void* record_ = nullptr;
  void (*release_)(void*, void*) = nullptr;
};

struct HostValue {
  std::int32_t kind = QUVO_HOST_NULL;
  bool flag = false;
  std::int64_t integer = 0;  // kinds 2 and 3
  double f64 = 0;
  std::string text;
  std::vector<HostValue> list;
  std::shared_ptr<HostBytes> bytes;  // kinds 7 and 8

  bool is_integer() const { return kind == QUVO_HOST_I32 || kind == QUVO_HOST_I64; }
  bool is_bytes() const { return kind == QUVO_HOST_BYTES_COPIED || kind == QUVO_HOST_BYTES_HANDED_OVER; }
  // A readable form for failure texts ("[1, 42, \"text\", bytes(3)]").
  std::string describe() const;

  // Takes what the posting function was given: copies, and adopts handed-over byte lists.
  static HostValue take(const QuvoHostValue& value);
};

}  // namespace quvo::app
