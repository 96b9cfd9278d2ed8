#include "api/quvo_device/report_codec/request.h"

#include "api/log.h"
#include "api/quvo_device/report_codec/device_codecs.h"
#include "api/runtime/call_order.h"
#include "api/runtime/timing.h"

namespace quvo::device {

std::uint8_t header_status(const HidReportHeader& header) {
  auto sta_len = header.bytes().read_u16(4);
  return sta_len ? static_cast<std::uint8_t>(*sta_len >> 10) : 0;
}

namespace {

// Writes the reports through the device's writer and awaits them. A request of the shared runtime
// writes them itself when the device is idle (no hand-off); a caller blocked in block_on has them
// written on a runtime thread, so that a write that does not return still fails it at the time
// limit. Once the time limit resumes the request elsewhere, this initiation (and what it captured
// by reference) may go while the write still runs: the writer keeps what it needs.
rt::Task<Expected<void, HidError>> write_through(DeviceWriter& writer, DeviceId uuid, std::uint32_t lane,
                                                 ReportList reports, const std::function<void()>& queued) {
  auto failure = std::make_shared<std::optional<HidError>>();
  // A named awaitable: no temporary with a destructor may live inside a co_await expression.
  auto initiated = asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&writer, uuid, lane, &reports, &queued, failure](auto handler) {
        // The turn of the device operation that the request belongs to passes as its reports
        // join their lane (rt::CallOrder): the operation's next call may go on from there.
        rt::Turn* const turn = rt::turn_of(asio::get_associated_executor(handler));
        const std::function<void()> joined = [&queued, turn] {
          if (queued) queued();
          if (turn) turn->pass();
        };
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        // Only the handler and the outcome are captured: no allocation for the function object.
        writer.submit(uuid, lane, std::move(reports), joined,
                      [resume, failure](std::optional<HidError> outcome, bool here) {
                        *failure = std::move(outcome);
                        auto on = asio::get_associated_executor(*resume);
                        if (here) {
                          asio::defer(on, [resume]() mutable { (*resume)(); });  // this thread, next
                        } else {
                          asio::post(on, [resume]() mutable { (*resume)(); });
                        }
                      });
      },
      asio::use_awaitable);
  co_await std::move(initiated);
  if (*failure) co_return fail(std::move(**failure));
  co_return Expected<void, HidError>{};
}

}  // namespace

rt::Task<Expected<void, HidError>> send_reports(DeviceId uuid, ReportList reports) {
  if (reports.empty()) co_return Expected<void, HidError>{};
  DecoderPtr decoder = find_decoder(uuid);
  DeviceWriter alone;  // a device without a decoder: its reports go out on their own
  DeviceWriter& writer = decoder ? decoder->writer() : alone;
  const ByteVec& first = reports.front();
  const WaiterKey lane{first[0], first[6], first[7]};
  const std::function<void()> nothing_to_register;
  // A named awaitable: no temporary with a destructor may live inside a co_await expression.
  auto writing = write_through(writer, uuid, lane.value(), std::move(reports), nothing_to_register);
  co_return co_await std::move(writing);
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
  auto encoded = encode_reports(report_id, echo, c, index, payload);
  if (auto* error = std::get_if<ReportCodecError>(&encoded)) {
    // Its waiter closes at once, and its key's queue exists from now on.
    decoder->register_waiter(key);
    log_message("Request with header: Encode report failed: " + error->text());
    co_return delivery;
  }
  ReportList reports = std::move(std::get<ReportList>(encoded));
  WaiterReceiver receiver;
  if (rt::on_shared_worker()) {
    // The waiter is registered as the reports join their lane: the device receives the requests
    // of one key in the order of their waiters.
    const std::function<void()> register_waiter = [&] { receiver = decoder->register_waiter(key); };
    auto writing = write_through(decoder->writer(), uuid, key.value(), std::move(reports), register_waiter);
    const auto sent = co_await std::move(writing);
    if (!sent) {
      log_message("Request with header: Send report failed");
      co_return delivery;
    }
  } else {
    // A caller blocked in block_on waits once: a runtime thread writes while the caller already
    // waits for the reply; the writes start the reply's time limit when done, or end the wait
    // when one fails.
    auto writes_done = std::make_shared<std::function<void(bool)>>();
    decoder->writer().submit(
        uuid, key.value(), std::move(reports),
        [&] {
          receiver = decoder->register_waiter(key);
          receiver.expect_writes();
          *writes_done = receiver.writes_done();
        },
        [writes_done](std::optional<HidError> failure, bool) { (*writes_done)(!failure); });
  }
  auto result = co_await receiver.wait(rt::timing().reply.load());
  if (result.outcome == WaiterReceiver::Outcome::WriteFailed) {
    log_message("Request with header: Send report failed");
    co_return delivery;
  }
  delivery.stage = Delivery::Stage::Silent;
  switch (result.outcome) {
    case WaiterReceiver::Outcome::Value:
      delivery.stage = Delivery::Stage::Answered;
      delivery.packet = std::move(result.packet);
      co_return delivery;
    case WaiterReceiver::Outcome::Timeout: log_message("request_response Timeout " + key.text()); break;
    case WaiterReceiver::Outcome::Dropped: log_message("rx Error"); break;
    case WaiterReceiver::Outcome::WriteFailed: break;  // answered above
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
