// The error kinds a call into the core library can raise on the application side.
#pragma once

#include <stdexcept>
#include <string>

namespace quvo::app {

// Base of every failure the bridge client raises.
class BridgeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The error reply of a HID function: its details text.
class HidError : public BridgeError {
 public:
  explicit HidError(std::string details) : BridgeError("HidError: " + details), details_(std::move(details)) {}
  const std::string& details() const { return details_; }
  bool operator==(const HidError& other) const { return details_ == other.details_; }

 private:
  std::string details_;
};

// A panic reply of the library (its message), or a call that broke down before it was sent.
class CorePanicError : public BridgeError {
 public:
  using BridgeError::BridgeError;
};

// A reply the client cannot interpret: an error reply without an error type, an unknown action.
class BridgeCallError : public BridgeError {
 public:
  using BridgeError::BridgeError;
};

// A reply with the stream-closed action.
class StreamClosedError : public BridgeError {
 public:
  StreamClosedError() : BridgeError("The stream was closed") {}
};

// Use of a wrapper whose library object was handed over.
class DisposedHandleError : public BridgeError {
 public:
  using BridgeError::BridgeError;
};

// Wrong order of use: not initialised, initialised twice, interface mismatch, writer misuse.
class BridgeStateError : public BridgeError {
 public:
  using BridgeError::BridgeError;
};

// The library file cannot be found or opened, or lacks an export.
class LibraryLoadError : public BridgeError {
 public:
  using BridgeError::BridgeError;
};

// A reply or a callback argument that is shorter than its type or malformed.
class BridgeFormatError : public BridgeError {
 public:
  using BridgeError::BridgeError;
};

// A reply read outside its bytes: a value past its end, a negative count, an enumeration index
// beyond the enumeration.
class BridgeRangeError : public BridgeFormatError {
 public:
  using BridgeFormatError::BridgeFormatError;
};

// The failure of an application callback, as it travels to the library.
class CoreError : public BridgeError {
 public:
  using BridgeError::BridgeError;
};

// The current call stack, one frame a line (for failure texts).
std::string current_stack_trace();

}  // namespace quvo::app
