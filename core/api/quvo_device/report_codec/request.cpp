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

namespace {

constexpr const char* kSendTimeout = "Send report Timeout";
constexpr const char* kSendFailed = "Send report failed";

// The reports written on the runtime thread that runs the request (a caller blocked in block_on
// hands them to a runtime thread), while the request is suspended, so that a write that outlasts
// its time limit can fail the request from the deadline thread: the request then resumes
// elsewhere and the writing thread, once its write returns, drops the rest.
// A runtime worker that stays stuck in such a write is replaced, so the runtime keeps its threads,
// and one worker leaves again once the write has returned.
struct WriteJob {
  DeviceId uuid = 0;
  ReportList reports;
  // The device's turn, held until the last write has returned (also after a time limit ended the
  // request): the requests behind a hung write wait for the turn without holding a thread.
  std::optional<WriterTurn> turn;
  std::mutex mutex;
  bool done = false;
  std::optional<HidError> failure;
  std::function<void(bool here)> resume;

  // Ends the job once; `here` when on the writing thread itself (no hand-off).
  bool finish(std::optional<HidError> outcome, bool here) {
    std::function<void(bool)> r;
    {
      std::lock_guard held(mutex);
      if (done) return false;
      done = true;
      failure = std::move(outcome);
      r = std::move(resume);
    }
    r(here);
    return true;
  }
};

std::shared_ptr<WriteJob> new_job(DeviceId uuid, ReportList reports, std::optional<WriterTurn> turn) {
  auto job = std::make_shared<WriteJob>();
  job->uuid = uuid;
  job->reports = std::move(reports);
  if (turn) job->turn.emplace(std::move(*turn));
  return job;
}

// Runs on a worker of the shared runtime (inline from a request there, or handed to it).
void write_reports(std::shared_ptr<WriteJob> job) {
  for (const ByteVec& report : job->reports) {
    if (report.size() > 6 && !is_quiet_command(report[6], false)) log_report_line("Sending report: ", report);
    auto ticket = rt::Deadlines::instance().arm(
        std::chrono::steady_clock::now() + rt::timing().report_write.load(), [job] {
          job->finish(HidError{kSendTimeout}, false);
          rt::Runtime::instance().replace_stuck_worker();
        });
    auto written = write_report(job->uuid, report);
    if (!rt::Deadlines::instance().disarm(ticket)) {
      job->turn.reset();  // the time limit ended the request; the device is free again
      rt::Runtime::instance().stuck_worker_returned();  // the replacement made for this one leaves
      return;
    }
    if (!written) {
      // The HID layer's details are already its debug form.
      log_message("Send report failed: " + written.error().details);
      job->turn.reset();
      job->finish(HidError{kSendFailed}, true);
      return;
    }
  }
  job->turn.reset();
  job->finish(std::nullopt, true);
}

// Writes the reports in the device's `turn` (none when the device has no decoder), which the
// writes give back when they are done.
rt::Task<Expected<void, HidError>> write_in_turn(DeviceId uuid, ReportList reports, std::optional<WriterTurn> turn) {
  if (reports.empty()) co_return Expected<void, HidError>{};
  auto job = new_job(uuid, std::move(reports), std::move(turn));
  // A named awaitable: no temporary with a destructor may live inside a co_await expression.
  auto initiated = asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [job](auto handler) {
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        // Only the handler is captured (its executor is the request's): no allocation for the
        // function object.
        job->resume = [resume](bool here) {
          auto on = asio::get_associated_executor(*resume);
          if (here) {
            asio::defer(on, [resume]() mutable { (*resume)(); });  // this thread, next
          } else {
            asio::post(on, [resume]() mutable { (*resume)(); });
          }
        };
        // Once the time limit resumes the request elsewhere, this initiation (and what it
        // captured) may go while the write still runs: the job is handed over by value.
        if (rt::on_shared_worker()) {
          write_reports(job);
        } else {
          // A caller blocked in block_on cannot leave a write that does not return: a thread of
          // the runtime writes, so the time limit still fails the request on the caller.
          asio::post(rt::Runtime::instance().io(), [job] { write_reports(job); });
        }
      },
      asio::use_awaitable);
  co_await std::move(initiated);
  std::lock_guard held(job->mutex);
  if (job->failure) co_return fail(std::move(*job->failure));
  co_return Expected<void, HidError>{};
}

// A caller blocked in block_on hands its writes to a runtime thread and waits for the reply at
// once: the writes arm the reply's time limit when they are done or end the wait when one fails,
// so the caller is woken once.
void hand_writes(DeviceId uuid, ReportList reports, std::optional<WriterTurn> turn, WaiterReceiver& receiver) {
  auto job = new_job(uuid, std::move(reports), std::move(turn));
  receiver.expect_writes();
  // finish() runs this on the thread that set the failure, with the job still held there.
  job->resume = [done = receiver.writes_done(), raw = job.get()](bool) { done(!raw->failure); };
  asio::post(rt::Runtime::instance().io(), [job] { write_reports(job); });
}

}  // namespace

rt::Task<Expected<void, HidError>> send_reports(DeviceId uuid, ReportList reports) {
  DecoderPtr decoder = find_decoder(uuid);
  std::optional<WriterTurn> turn;
  if (decoder) {
    if (!co_await decoder->writer().acquire(rt::timing().report_write.load())) co_return fail(HidError{kSendTimeout});
    turn.emplace(&decoder->writer());
  }
  co_return co_await write_in_turn(uuid, std::move(reports), std::move(turn));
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
    // The waiter is registered inside the device's turn, so the device receives the requests of
    // one key in the order of their waiters.
    if (!co_await decoder->writer().acquire(rt::timing().report_write.load())) {
      log_message("Request with header: Send report failed");
      co_return delivery;
    }
    std::optional<WriterTurn> turn;
    turn.emplace(&decoder->writer());
    // Registered before the reports are built: a request that cannot be encoded still leaves its
    // key's queue, with its waiter closed in it.
    receiver = decoder->register_waiter(key);
    auto encoded = encode_reports(report_id, echo, c, index, payload);
    if (auto* error = std::get_if<ReportCodecError>(&encoded)) {
      log_message("Request with header: Encode report failed: " + error->text());
      co_return delivery;
    }
    ReportList reports = std::move(std::get<ReportList>(encoded));
    if (rt::on_shared_worker()) {
      const auto sent = co_await write_in_turn(uuid, std::move(reports), std::move(turn));
      if (!sent) {
        log_message("Request with header: Send report failed");
        co_return delivery;
      }
    } else {
      hand_writes(uuid, std::move(reports), std::move(turn), receiver);
    }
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
    case WaiterReceiver::Outcome::Timeout:
      log_message("request_response Timeout " + key.text());
      break;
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
