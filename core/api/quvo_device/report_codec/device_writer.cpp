#include "api/quvo_device/report_codec/device_writer.h"

#include <pthread.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/log.h"
#include "api/quvo_device/report_codec/hid_output.h"
#include "api/quvo_device/report_codec/report_decoder.h"
#include "api/runtime/deadlines.h"
#include "api/runtime/runtime.h"
#include "api/runtime/timing.h"

namespace quvo::device {

namespace {
using Clock = std::chrono::steady_clock;
constexpr const char* kSendTimeout = "Send report Timeout";
constexpr const char* kSendFailed = "Send report failed";

// A report write is a cancellation point of its thread, and it may run inside the frame of a task,
// which cannot let a thread's end through (rt::ThreadEnded): a cancellation of the thread takes
// effect at its next cancellation point after the write instead (a runtime worker's next wait for
// work).
Expected<void, HidError> write_without_cancellation(DeviceId uuid, const ByteVec& report) {
  int before = PTHREAD_CANCEL_ENABLE;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &before);
  struct Restore {
    int state;
    ~Restore() { pthread_setcancelstate(state, nullptr); }
  } restore{before};
  return write_report(uuid, report);
}
}  // namespace

struct DeviceWriter::Job {
  DeviceId uuid = 0;
  std::uint32_t lane = 0;
  ReportList reports;
  Done done;
  // Under Shared::mutex:
  std::size_t next = 0;  // the next report to write
  std::uint64_t queued = 0;  // its place among the requests queued to the device
  bool finished = false;
  rt::Deadlines::Ticket ticket;
};

struct DeviceWriter::Shared : std::enable_shared_from_this<DeviceWriter::Shared> {
  std::mutex mutex;
  // A lane's requests, oldest first; the front one is being written. A lane with requests is in
  // `turns` unless its report is being written right now.
  std::unordered_map<std::uint32_t, std::deque<std::shared_ptr<Job>>> lanes;
  std::deque<std::uint32_t> turns;
  std::uint64_t queued = 0;  // requests queued so far
  bool writing = false;   // a thread writes for the device, or the work was handed to one
  bool in_write = false;  // ... and is inside a write now
  bool stood_in = false;  // the runtime stands in for the thread stuck in that write
  Clock::time_point progress;  // the device last took a report, or the write in progress began

  // A request whose time limit came: fails it unless the device took a report meanwhile.
  void on_deadline(const std::shared_ptr<Job>& job);
  // Writes until nothing is queued; with `own`, only until that request's reports are out.
  void write_queued(const std::shared_ptr<Job>& own);

  // The lane's next turn (under `mutex`), its front request `front`: at the back while that
  // request is part-way written (the lanes take turns one report each); a request not begun yet
  // goes before the lanes whose request was queued after it and has not begun either, so that the
  // requests of different keys begin in the order in which they were queued.
  void take_turn(std::uint32_t lane, const Job& front) {
    auto at = turns.end();
    if (front.next == 0) {
      at = std::find_if(turns.begin(), turns.end(), [&](std::uint32_t other) {
        const auto found = lanes.find(other);
        if (found == lanes.end() || found->second.empty()) return false;
        const Job& waiting = *found->second.front();
        return waiting.next == 0 && waiting.queued > front.queued;
      });
    }
    turns.insert(at, lane);
  }

  // Marks a request finished (under `mutex`); answers whether it was still open.
  static bool finish(Job& job) {
    if (job.finished) return false;
    job.finished = true;
    rt::Deadlines::instance().disarm(job.ticket);
    return true;
  }
  void arm(const std::shared_ptr<Job>& job, Clock::time_point when) {
    job->ticket = rt::Deadlines::instance().arm(
        when, [weak = weak_from_this(), weak_job = std::weak_ptr<Job>(job)] {
          auto shared = weak.lock();
          auto job = weak_job.lock();
          if (shared && job) shared->on_deadline(job);
        });
  }
};

DeviceWriter::DeviceWriter() : shared_(std::make_shared<Shared>()) {}

void DeviceWriter::submit(DeviceId uuid, std::uint32_t lane, ReportList reports,
                          const std::function<void()>& queued, Done done) {
  auto job = std::make_shared<Job>();
  job->uuid = uuid;
  job->lane = lane;
  job->reports = std::move(reports);
  job->done = std::move(done);
  const bool nothing = job->reports.empty();
  bool start = false;
  {
    std::lock_guard held(shared_->mutex);
    if (queued) queued();
    if (!nothing) {
      job->queued = shared_->queued++;
      auto& requests = shared_->lanes[lane];
      requests.push_back(job);
      if (requests.size() == 1) shared_->turns.push_back(lane);
      const auto now = Clock::now();
      if (!shared_->writing) {
        shared_->writing = true;
        shared_->progress = now;
        start = true;
      }
      shared_->arm(job, now + rt::timing().report_write.load());
    }
  }
  if (nothing) {
    job->done(std::nullopt, true);
    return;
  }
  if (!start) return;
  if (rt::on_shared_worker()) {
    shared_->write_queued(job);
  } else {
    // A caller blocked in block_on cannot leave a write that does not return: a thread of the
    // runtime writes, so the time limit still fails the request on the caller.
    asio::post(rt::Runtime::instance().io(), [shared = shared_] { shared->write_queued(nullptr); });
  }
}

void DeviceWriter::Shared::on_deadline(const std::shared_ptr<Job>& job) {
  bool stand_in = false;
  {
    std::lock_guard held(mutex);
    if (job->finished) return;
    const auto limit = std::chrono::duration_cast<Clock::duration>(rt::timing().report_write.load());
    if (!in_write) {
      // No write is in progress: the writing waits for a thread of a busy runtime, the device is
      // not hung.
      arm(job, Clock::now() + limit);
      return;
    }
    if (Clock::now() - progress < limit) {
      arm(job, progress + limit);  // the device took a report meanwhile: it is not hung
      return;
    }
    finish(*job);
    stand_in = in_write && !stood_in;
    if (stand_in) stood_in = true;
  }
  if (stand_in) rt::Runtime::instance().replace_stuck_worker();
  job->done(HidError{kSendTimeout}, false);
}

void DeviceWriter::Shared::write_queued(const std::shared_ptr<Job>& own) {
  // Holds the writer while its thread writes: the device's writer and its requests may go
  // meanwhile (a detached device).
  const auto self = shared_from_this();
  for (;;) {
    std::shared_ptr<Job> job;
    const ByteVec* report = nullptr;
    {
      std::lock_guard held(mutex);
      if (own && own->finished && !turns.empty()) {
        // This request's reports are out: the rest is written on the runtime, and the request
        // goes on with its reply.
        asio::post(rt::Runtime::instance().io(), [self] { self->write_queued(nullptr); });
        return;
      }
      while (!turns.empty() && !job) {
        const std::uint32_t lane = turns.front();
        turns.pop_front();
        auto& requests = lanes[lane];
        while (!requests.empty() && requests.front()->finished) requests.pop_front();  // timed out
        if (requests.empty()) {
          lanes.erase(lane);
        } else {
          job = requests.front();
        }
      }
      if (!job) {
        writing = false;
        return;
      }
      in_write = true;
      progress = Clock::now();  // the limit runs from here: waiting for a thread is no hang
      report = &job->reports[job->next];
    }
    if (report->size() > 6 && !is_quiet_command((*report)[6], false)) log_report_line("Sending report: ", *report);
    const auto written = write_without_cancellation(job->uuid, *report);
    bool returned_from_stuck = false;
    bool ended = false;
    {
      std::lock_guard held(mutex);
      in_write = false;
      progress = Clock::now();
      returned_from_stuck = std::exchange(stood_in, false);
      if (!job->finished && (!written || ++job->next == job->reports.size())) ended = finish(*job);
      // The lane takes its next turn, if anything of it is left.
      auto& requests = lanes[job->lane];
      while (!requests.empty() && requests.front()->finished) requests.pop_front();
      if (requests.empty()) {
        lanes.erase(job->lane);
      } else {
        take_turn(job->lane, *requests.front());
      }
    }
    if (returned_from_stuck) rt::Runtime::instance().stuck_worker_returned();
    if (!ended) continue;
    if (!written) {
      // The HID layer's details are already its debug form.
      log_message("Send report failed: " + written.error().details);
      job->done(HidError{kSendFailed}, job == own);
    } else {
      job->done(std::nullopt, job == own);
    }
  }
}

}  // namespace quvo::device
