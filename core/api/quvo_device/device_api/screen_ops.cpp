#include "api/quvo_device/device_api/screen_ops.h"

#include <algorithm>
#include <cstring>

#include "api/log.h"
#include "api/quvo_device/attachment/attach.h"
#include "api/quvo_device/report_codec/device_codecs.h"
#include "api/quvo_device/report_codec/request.h"

namespace quvo::device {

namespace {

// The pull itself: `place` copies the resized buffer (exactly len bytes) under the decoder's
// lock. False when nothing was copied (len refused, no decoder).
template <class Place>
rt::Task<bool> pull(DeviceId device, std::uint32_t len, const DecoderPtr& decoder, Place place) {
  {
    // Placing a packet takes the same lock, so the copy holds every packet whole or not at all.
    auto held = co_await decoder->lock().async_lock(rt::ObjectLock::Mode::Write);
    decoder->resize_screen_buffer(len);
    place(decoder->screen_buffer());
  }
  const std::uint8_t report_id = quvo_device_get_report_id(device);
  auto encoded = encode_reports(report_id, kEchoHost, cmd::kScreenBuffer, 0, ReportPayload::plain({}));
  if (auto* error = std::get_if<ReportCodecError>(&encoded)) {
    log_message("Pull screen buffer: Encode report failed: " + error->text());
  } else if (!co_await send_reports(device, std::move(std::get<ReportList>(encoded)))) {
    log_message("Pull screen buffer: Send report failed");
  }
  co_return true;
}

// The decoder of a pull of `len` bytes, or null (with its log line) when there is none to pull.
DecoderPtr decoder_for_pull(DeviceId device, std::uint32_t len) {
  if (len > kMaxScreenPull) {
    // Refused before anything is allocated: the buffer is resized under the decoder's lock.
    log_message("Pull screen buffer: Length too large: " + std::to_string(len));
    return nullptr;
  }
  DecoderPtr decoder = find_decoder(device);
  if (!decoder) log_message("No codec found for device");
  return decoder;
}

}  // namespace

rt::Task<ByteVec> pull_screen_buffer(DeviceId device, std::uint32_t len) {
  DecoderPtr decoder = decoder_for_pull(device, len);
  if (!decoder) co_return ByteVec{};
  ByteVec copy;
  co_await pull(device, len, decoder, [&](const ByteVec& screen) { copy = screen; });
  co_return copy;
}

rt::Task<ScreenPull> pull_screen_buffer_reusing(DeviceId device, std::uint32_t len, std::size_t prefix) {
  ScreenPull out;
  DecoderPtr decoder = decoder_for_pull(device, len);
  if (!decoder) co_return out;
  out.len = len;
  out.home = decoder->screen_reply();
  out.storage = out.home->lend(prefix + len);
  co_await pull(device, len, decoder, [&](const ByteVec& screen) {
    if (out.storage != nullptr) {
      if (!screen.empty()) std::memcpy(out.storage + prefix, screen.data(), screen.size());
    } else {
      out.copy = screen;
    }
  });
  co_return out;
}

}  // namespace quvo::device
