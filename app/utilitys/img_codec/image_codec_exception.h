// The failure of the display image codec: a message and, optionally, the values involved.
// Its text is "ImageCodecException: <message>" followed by " (<details>)" when there are details.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace quvo::app {

class ImageCodecException : public std::exception {
 public:
  explicit ImageCodecException(std::string message, std::optional<std::string> details = std::nullopt)
      : message_(std::move(message)), details_(std::move(details)) {
    text_ = "ImageCodecException: " + message_;
    if (details_) text_ += " (" + *details_ + ")";
  }
  const std::string& message() const { return message_; }
  const std::optional<std::string>& details() const { return details_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string message_;
  std::optional<std::string> details_;
  std::string text_;
};

}  // namespace quvo::app
