/*
 * Cuts a request payload into device reports and stamps each with its header and checksum.
 * encode_reports takes the segment size from the report id, builds one report per segment, and
 * computes the checksum before padding the report to a multiple of four. The RwBytes overload
 * turns its view into a plain payload and takes the same path. An unsupported id, or a text
 * without an encoding byte, comes back as a ReportCodecError, whose text() gives the wording for
 * the log. Nothing is kept between calls.
 */
#include "api/quvo_device/report_codec/report_frame.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quvo::device {

std::string ReportCodecError::text() const {
  switch (variant) {
    case BadReportHeaderLength: return "Bad Report Header Length: " + std::to_string(value);
    case BadReportHeader: return "Bad Report Header";
    case BadReportLength: return "Bad Report Length: " + std::to_string(value);
    case CrcError: return "CRC error, broken packet";
    case RequestResponseTimeout: return "Request response timeout";
    case ChannelError: return "Channel error";
    case UnsupportedReportId: return "Unsupported report id: " + std::to_string(value);
    case BadScreenBuffer: return "Bad Screen Buffer";
    case BadEncodingByte: return "Bad encoding byte in StringContent";
  }
  // Reached when variant holds a number outside the enumerators, which its int32_t underlying type
  // allows.
  return "Bad Report Header";
}

std::uint16_t report_checksum(std::span<const std::uint8_t> report) {
  // The sum of the little-endian 16-bit words of the report, bytes 2 and 3 (the checksum field)
  // left out, kept to 16 bits, added many bytes at a time.
  const std::uint8_t* p = report.data();
  const std::size_t n = report.size();
  // A lone byte counts as the low half of a word. With two or three bytes the first word is the
  // whole sum, as byte 2 already belongs to the checksum field.
  if (n < 2) return n == 1 ? p[0] : 0;
  std::uint32_t sum = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
  // Starting at 4 skips the checksum field and keeps i even through the 16-byte and 8-byte steps,
  // so word boundaries stay in place for the tail loop.
  std::size_t i = 4;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the even bytes and the odd ones each summed by a sum of absolute
  // differences against zero, in 64-bit lanes that cannot overflow.
  if (i + 16 <= n) {
    const __m128i low_bytes = _mm_set1_epi16(0x00FF);
    const __m128i zero = _mm_setzero_si128();
    __m128i even = zero;
    __m128i odd = zero;
    for (; i + 16 <= n; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      even = _mm_add_epi64(even, _mm_sad_epu8(_mm_and_si128(x, low_bytes), zero));
      odd = _mm_add_epi64(odd, _mm_sad_epu8(_mm_srli_epi16(x, 8), zero));
    }
    // Odd bytes are the high halves of their words, so their sum weighs 256. Words 0x0102 and
    // 0x0304 give even 6 and odd 4, together 0x0406. Cutting the lanes to 32 bits afterwards does
    // not change the result modulo 65536.
    const __m128i both = _mm_add_epi64(even, _mm_slli_epi64(odd, 8));
    sum += static_cast<std::uint32_t>(_mm_cvtsi128_si64(both)) +
           static_cast<std::uint32_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(both, both)));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kLowWords = 0x0000FFFF0000FFFFull;
    while (i + 8 <= n) {
      // Each step adds at most 2 x 0xFFFF to a lane: 16384 steps stay below 2^32.
      std::uint64_t lanes = 0;
      for (std::size_t steps = 0; steps < 16384 && i + 8 <= n; ++steps, i += 8) {
        std::uint64_t x;
        std::memcpy(&x, p + i, sizeof x);
        // Words 0 and 1 go to the low 32-bit lane, words 2 and 3 to the high one.
        lanes += (x & kLowWords) + ((x >> 16) & kLowWords);
      }
      sum += static_cast<std::uint32_t>(lanes) + static_cast<std::uint32_t>(lanes >> 32);
    }
  }
  // An odd last byte is added as a low half, as if a zero followed it.
  for (; i < n; ++i) sum += (i & 1) ? (std::uint32_t(p[i]) << 8) : p[i];
  return static_cast<std::uint16_t>(sum);
}

// With the 8-byte header, full segments make reports of 64 and 1024 bytes. Callers must test for 0
// before dividing by the result.
std::size_t segment_size(std::uint8_t report_id) {
  if (report_id == kReportIdShort) return kSegmentShort;
  if (report_id == kReportIdLong) return kSegmentLong;
  return 0;
}

std::variant<ReportList, ReportCodecError> encode_reports(std::uint8_t report_id, std::uint8_t echo,
                                                          std::uint8_t command, std::uint8_t index,
                                                          const ReportPayload& payload) {
  const std::size_t seg = segment_size(report_id);
  if (seg == 0) return ReportCodecError{ReportCodecError::UnsupportedReportId, report_id};
  if (payload.is_text && !payload.encoding) return ReportCodecError{ReportCodecError::BadEncodingByte, 0};

  const std::size_t total = payload.bytes.size();
  const std::uint8_t last_status = payload.is_text ? *payload.encoding : 0;
  ReportList list;
  list.reserve(total == 0 ? 1 : (total + seg - 1) / seg);
  std::size_t offset = 0;
  // The body runs once even for an empty payload, which yields a single report of just the header.
  do {
    const std::size_t n = std::min(total - offset, seg);
    // A payload that fills its last segment exactly gets no empty report after it: 112 bytes at 56
    // per segment give status 1, then last_status.
    const std::uint8_t status = (offset + seg < total) ? 1 : last_status;
    // For 100 bytes in short reports, the first segment has status 1 and n 56, so sta_len is
    // 0x043C and travels as 3C 04. The largest n, 1016, gives 1020 and still fits the ten bits.
    const std::uint16_t sta_len =
        static_cast<std::uint16_t>((unsigned(status) << 10) | ((n + 4) & 0x3FF));
    ByteVec report;
    // Rounded up to the padded size, so the zeros appended at the end need no reallocation.
    report.reserve((kHeaderSize + n + 3) & ~std::size_t(3));
    report.resize(kHeaderSize, 0);
    report[0] = report_id;
    report[1] = echo;
    report[4] = static_cast<std::uint8_t>(sta_len);
    report[5] = static_cast<std::uint8_t>(sta_len >> 8);
    report[6] = command;
    report[7] = index;
    report.insert(report.end(), payload.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                  payload.bytes.begin() + static_cast<std::ptrdiff_t>(offset + n));
    // Must follow the header fields and the payload, since it covers them all. The zero padding
    // added later leaves the sum unchanged.
    const std::uint16_t crc = report_checksum(report);
    report[2] = static_cast<std::uint8_t>(crc);
    report[3] = static_cast<std::uint8_t>(crc >> 8);
    while (report.size() % 4 != 0) report.push_back(0);
    list.push_back(std::move(report));
    offset += n;
  } while (offset < total);
  return list;
}

std::variant<ReportList, ReportCodecError> encode_reports(std::uint8_t report_id, std::uint8_t echo,
                                                          std::uint8_t command, std::uint8_t index,
                                                          const RwBytes& payload) {
  // Checked here as well, so that a bad id returns its error before into_vec, which may throw, is
  // called.
  if (segment_size(report_id) == 0)
    return ReportCodecError{ReportCodecError::UnsupportedReportId, report_id};
  return encode_reports(report_id, echo, command, index, ReportPayload::plain(payload.into_vec()));
}

std::string dec_list(std::span<const std::uint8_t> bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.append(", ");
    out.append(std::to_string(bytes[i]));
  }
  out.push_back(']');
  return out;
}

}  // namespace quvo::device
