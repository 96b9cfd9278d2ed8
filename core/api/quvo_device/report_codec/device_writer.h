#pragma once

// The writer of one device: the reports of its requests go out one at a time, in lanes. A lane
// holds the requests of one (report id, command, index) in the order in which they were queued,
// each written whole before the next (the device joins a request's segments by that key, and
// answers the requests of a key in the order it received them, which is the order of their reply
// waiters). Lanes take turns, one report each: a long write and the short requests beside it all
// make progress, their reports interleaving on the wire. Requests of different keys begin in the
// order in which they were queued, also when one waited in its lane behind a request of its key
// (only a request part-way written takes its next turn at the back).
//
// One thread writes for a device at a time, on the runtime: the thread of the request that found
// the device idle (no hand-off; once its own reports are out, it hands what is left to the
// runtime and goes back to its request), or a runtime thread the work was handed to. A request
// never waits for another's turn; it waits only for the device to take reports.
//
// Time limit (`timing().report_write`): a request whose reports are not all written fails with
// "Send report Timeout" once the device has taken no report for that long while the request
// waited, that is when the write in progress has not returned for that long (a hung device). A
// slow device that keeps taking reports fails nobody, nor does a wait for a thread of a busy
// runtime while no write is in progress. A hung write holds the writing thread only
// (the runtime stands in for it until the write returns), never a thread per request.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "api/base/values.h"
#include "api/hid/device_id.h"
#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/report_codec/report_frame.h"

namespace quvo::device {

class DeviceWriter {
 public:
  // Called once when a request's reports are all written (no failure) or when it failed; `here`
  // when it runs on the thread that queued the request, before submit() returned.
  using Done = std::function<void(std::optional<HidError> failure, bool here)>;

  DeviceWriter();
  DeviceWriter(const DeviceWriter&) = delete;
  DeviceWriter& operator=(const DeviceWriter&) = delete;

  // Queues the reports of one request in `lane` and writes them (see the file comment).
  // `queued` runs under the writer's lock as the request joins its lane (the request registers
  // its reply waiter there, so that the waiters of a key are in the order of the writes).
  void submit(DeviceId uuid, std::uint32_t lane, ReportList reports, const std::function<void()>& queued, Done done);

  struct Shared;
  struct Job;

 private:
  // Shared with the time limits of the requests and the thread that writes, which may outlive
  // the writer (a write that returns after its device left).
  std::shared_ptr<Shared> shared_;
};

}  // namespace quvo::device
