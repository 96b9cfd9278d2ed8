// Small value types that library functions use in their bridge-facing signatures: the 128-bit
// device id, a result-or-error type, and the HID and utility error values. (The report codec's
// error value is the protocol's own ReportCodecError; the bridge encodes it as it stands.)
// Deliberately light: include it from any API header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quvo {

using u128 = unsigned __int128;

// Decimal text of a 128-bit value: no sign, no leading zeros, "0" for zero.
std::string u128_to_string(u128 value);

// ---- Expected: a value or an error -----------------------------------------------------------

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E>
class Expected {
 public:
  using value_type = T;
  using error_type = E;

  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class G>
  Expected(Unexpected<G> error) : state_(std::in_place_index<1>, std::move(error.error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Expected() = default;
  template <class G>
  Expected(Unexpected<G> error) : error_(std::move(error.error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return *std::move(error_); }

 private:
  std::optional<E> error_;
};

// ---- Error values ----------------------------------------------------------------------------

// Failure of a HID function: crosses the bridge as its details text.
struct HidError {
  std::string details;

  // The form used in log lines: HidError { details: "..." }
  std::string debug_text() const;
  bool operator==(const HidError&) const = default;
};

// Failure of the utility functions. Crosses as the variant index, then its payload.
struct UtilityError {
  enum class Kind : std::int32_t {
    Io = 0,               // text
    Format = 1,           // text
    Unavailable = 2,      // nothing
    InvalidArgument = 3,  // text
    ValueOutOfRange = 4,  // u128
    Utf8Conversion = 5,   // text: "UTF-8转换失败: ..."
    DataLength = 6,       // text: "<name> 数据长度错误: 期望 <n>, 实际 <m>"
    Internal = 7,         // text
  };

  Kind kind = Kind::Internal;
  std::string text;
  u128 value = 0;  // ValueOutOfRange

  bool operator==(const UtilityError&) const = default;
};

}  // namespace quvo
