#pragma once

// Texts as request payloads. A text travels as its text area alone; its encoding byte rides in
// the status field of the last report of a request, and a reply's status becomes the encoding
// byte of the text received:
//
//   request  [hdr status=1][area ...] ... [hdr status=encoding byte][... area]
//   reply    StringContent{ encoding_byte = reply status, text area = joined payload }
//
// A text without an encoding byte cannot be framed (the encoder refuses it). The item request of
// a text list is the empty text marked UTF-16LE: one report, no payload bytes, status 3.
//
// request.h includes this header, so every request with a StringContent payload uses it.

#include <cstdint>

#include "api/quvo_device/report_codec/request.h"
#include "api/quvo_device/structures/string_content.h"

namespace quvo::device {

inline constexpr std::uint8_t kListTextEncoding = 3;  // UTF-16LE

template <>
struct PayloadTraits<StringContent> {
  static ReportPayload to_payload(const StringContent& value) {
    return ReportPayload::text(value.bytes().into_vec(), value.encoding_byte());
  }
  static StringContent from_reply(std::uint8_t status, ByteVec payload) {
    return StringContent(RwBytes::from_vec(std::move(payload)), status);
  }
  static StringContent list_request() { return StringContent(RwBytes(), kListTextEncoding); }
};

}  // namespace quvo::device
