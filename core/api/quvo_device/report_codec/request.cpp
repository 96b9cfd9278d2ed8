#include "api/quvo_device/report_codec/request.h"

#include "api/log.h"
#include "api/quvo_device/report_codec/device_codecs.h"
#include "api/quvo_device/report_codec/hid_output.h"
#include "api/runtime/timing.h"

namespace quvo::device {

std::uint8_t header_status(const HidReportHeader& header) {
  auto sta_len = header.bytes().read_u16(4);
  return sta_len ? static_cast<std::uint8_t>(*sta_len >> 10) : 0;
}

rt::Task<Expected<void, HidError>> send_reports(DeviceId uuid, ReportList reports) {
  for (auto& report : reports) {
    if (report.size() > 6 && !is_quiet_command(report[6], false))
      log_message("Sending report: " + report_text(report));

    // The write runs on the pool so that a write that hangs cannot hold a runtime thread; the
    // request gives up on it when the write timer runs out first.
    auto done = std::make_shared<rt::OneShot<Expected<void, HidError>>>();
    auto bytes = std::make_shared<ByteVec>(std::move(report));
    rt::Runtime::instance().post_pool([uuid, bytes, done] { done->set(write_report(uuid, *bytes)); });
    auto outcome = co_await done->wait_for(rt::timing().report_write);
    if (!outcome) {
      log_message("Send report Timeout");
      co_return fail(HidError{"Send report Timeout"});
    }
    if (!*outcome) {
      // The HID layer's details are already its debug form.
      log_message("Send report failed: " + outcome->error().details);
      co_return fail(HidError{"Send report failed"});
    }
  }
  co_return Expected<void, HidError>{};
}

rt::Task<Delivery> deliver_request(DeviceId uuid, std::uint8_t report_id, std::uint8_t echo,
                                   std::uint8_t c, std::uint8_t index, ReportPayload payload) {
  Delivery delivery;
  DecoderPtr decoder = find_decoder(uuid);
  if (!decoder) {
    log_message("No codec found for device");
    co_return delivery;
  }
  const WaiterKey key{report_id, c, index};
  WaiterReceiver receiver;
  {
    auto held = co_await decoder->lock().async_lock(rt::ObjectLock::Mode::Write);
    receiver = decoder->register_waiter(key);
  }
  auto encoded = encode_reports(report_id, echo, c, index, payload);
  if (auto* error = std::get_if<ReportCodecError>(&encoded)) {
    log_message("Request with header: Encode report failed: " + error->text());
    co_return delivery;
  }
  const auto sent = co_await send_reports(uuid, std::move(std::get<ReportList>(encoded)));
  if (!sent) {
    log_message("Request with header: Send report failed");
    co_return delivery;
  }
  delivery.stage = Delivery::Stage::Silent;
  auto result = co_await receiver.wait(rt::timing().reply);
  switch (result.outcome) {
    case WaiterReceiver::Outcome::Value:
      delivery.stage = Delivery::Stage::Answered;
      delivery.packet = std::move(result.packet);
      co_return delivery;
    case WaiterReceiver::Outcome::Timeout:
      log_message("request_response Timeout " + key.text());
      break;
    case WaiterReceiver::Outcome::Dropped: log_message("rx Error"); break;
  }
  log_message("Request with header: No response from device");
  co_return delivery;
}

rt::Task<std::optional<Packet>> request_packet(DeviceId uuid, std::uint8_t report_id,
                                               std::uint8_t echo, std::uint8_t c,
                                               std::uint8_t index, ReportPayload payload) {
  Delivery delivery = co_await deliver_request(uuid, report_id, echo, c, index, std::move(payload));
  co_return std::move(delivery.packet);
}

bool ListRead::may_continue() {
  if (done_) return false;
  if (failures_ > kListMaxFailures) {
    log_message("Request all index: Too many consecutive failures for cmd " + hex_byte(cmd_));
    done_ = true;
    return false;
  }
  return true;
}

bool ListRead::on_reply(std::optional<std::uint8_t> status) {
  if (!status) {
    log_message("Request all index: No response from device " + hex_byte(cmd_) + " " + hex_byte(index_));
    ++failures_;
    return false;
  }
  failures_ = 0;
  if (!is_success_status(*status)) {
    log_message("Request all index: Response from device with bad status " + hex_byte(cmd_) + " " +
                hex_byte(index_) + " " + hex_byte(*status));
    done_ = true;
    return false;
  }
  if (index_ == kListLastIndex) {
    log_message("Request all index: Reached end of index " + hex_byte(cmd_) + " ");
    done_ = true;
  } else {
    ++index_;
  }
  return true;
}

void ListRead::finish(std::size_t items) {
  log_message("Request all index: Done with " + std::to_string(items) + " elements");
}

}  // namespace quvo::device
