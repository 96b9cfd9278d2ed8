// The text of a failure carried by an exception pointer, for console lines and snack bars.
#pragma once

#include <QString>

#include <exception>

namespace quvo::app {

inline QString errorText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return "unknown error";
}

}  // namespace quvo::app
