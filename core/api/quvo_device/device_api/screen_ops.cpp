#include "api/quvo_device/device_api/screen_ops.h"

#include "api/log.h"
#include "api/quvo_device/attachment/attach.h"
#include "api/quvo_device/report_codec/device_codecs.h"
#include "api/quvo_device/report_codec/request.h"

namespace quvo::device {

rt::Task<ByteVec> pull_screen_buffer(DeviceId device, std::uint32_t len) {
  if (len > kMaxScreenPull) {
    // Refused before anything is allocated: the buffer is resized under the decoder's lock.
    log_message("Pull screen buffer: Length too large: " + std::to_string(len));
    co_return ByteVec{};
  }
  DecoderPtr decoder = find_decoder(device);
  if (!decoder) {
    log_message("No codec found for device");
    co_return ByteVec{};
  }
  ByteVec copy;
  {
    // Placing a packet takes the same lock, so the copy holds every packet whole or not at all.
    auto held = co_await decoder->lock().async_lock(rt::ObjectLock::Mode::Write);
    decoder->resize_screen_buffer(len);
    decoder->get_screen_buffer(copy);
  }
  const std::uint8_t report_id = quvo_device_get_report_id(device);
  auto encoded = encode_reports(report_id, kEchoHost, cmd::kScreenBuffer, 0, ReportPayload::plain({}));
  if (auto* error = std::get_if<ReportCodecError>(&encoded)) {
    log_message("Pull screen buffer: Encode report failed: " + error->text());
  } else if (!co_await send_reports(device, std::move(std::get<ReportList>(encoded)))) {
    log_message("Pull screen buffer: Send report failed");
  }
  co_return copy;
}

}  // namespace quvo::device
