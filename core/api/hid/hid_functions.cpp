/*
 * Passes the application's HID calls on to the registry and turns several of its failure texts
 * into HidError values. Connection changes run the other way: the listener made here logs a
 * change, copies the currently set body under a lock and runs the copy on a detached thread. A
 * body must therefore be set before changes arrive, or they are only logged.
 */
#include "api/hid/hid_functions.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "api/hid/hid_error.h"
#include "api/log.h"
#include "api/process_setup.h"
#include "api/runtime/thread_end.h"

namespace quvo::hid {

namespace {

struct ChangeBody {
  std::mutex mutex;
  std::function<void(DeviceId, bool)> body;
};

// Never deleted, so the mutex stays valid even for a change that arrives while the process is
// exiting.
ChangeBody& change_body() {
  static ChangeBody* slot = new ChangeBody();  // used by detached threads
  return *slot;
}

}  // namespace

HidResult<std::vector<DeviceId>> get_device_list() {
  auto ids = list_device_uuids();
  if (!ids) return fail(quvo::HidError{ids.error()});
  return std::move(ids).value();
}

Outcome<void> sub_connection_changed(const ConnectionListener& listener) {
  log_message("sub_connection_changed called in hid_api");
  return subscribe_connection_listener(listener);
}

Outcome<void> unsub_connection_changed(const ConnectionListener& listener) {
  return unsubscribe_connection_listener(listener);
}

HidResult<void> add_report_listener(DeviceId uuid, ReportListener listener) {
  auto added = add_report_listener_entry(uuid, std::move(listener));
  if (!added) {
    log_message("add_report_listener failed: " + added.error());
    return fail(quvo::HidError{added.error()});
  }
  return {};
}

HidResult<void> remove_report_listener(DeviceId uuid, const ReportListener& listener) {
  auto removed = remove_report_listener_entry(uuid, listener);
  if (!removed) {
    log_message("remove_report_listener failed: " + removed.error());
    return fail(quvo::HidError{removed.error()});
  }
  return {};
}

// The same object is returned on every call, so a subscription made with it can later be removed
// with it.
const ConnectionListener& connection_callback() {
  static const ConnectionListener* listener = new ConnectionListener(make_connection_listener([](DeviceId uuid, bool connected) {
    log_message("CONNECTION_CALLBACK called: " + device_id_text(uuid) + (connected ? " true" : " false"));
    std::function<void(DeviceId, bool)> body;
    {
      // The lock covers only the copy. A body may thus replace itself without deadlock, and a
      // change already under way finishes with the old one.
      std::lock_guard<std::mutex> held(change_body().mutex);
      body = change_body().body;
    }
    if (!body) return;
    // Everything is captured by value because the detached thread outlives this call. Threads of
    // two quick changes may overlap, so the body can't count on their order.
    std::thread([body = std::move(body), uuid, connected] {
      try {
        body(uuid, connected);
      } catch (...) {
        // Under glibc, thread cancellation unwinds through catch (...) and must be rethrown, or
        // the process aborts. Other exceptions stop here, since one leaving the thread function
        // would terminate the program.
        if (rt::thread_ending()) throw;
        // The change thread ends; its failure is the body's to log.
      }
    }).detach();
  }));
  return *listener;
}

// Setting an empty function turns the handling of changes off again.
void set_connection_change_body(std::function<void(DeviceId, bool)> body) {
  std::lock_guard<std::mutex> held(change_body().mutex);
  change_body().body = std::move(body);
}

void init_app() {
  default_process_setup();
  auto started = start_registry();
  if (started) {
    log_message("hid_api init success");
  } else {
    log_message("hid_api init failed: " + HidError(started.error()).debug());
  }
}

// Filters (1, 2) and (3, no product) print as "[(1, 2), (3, none)]". The line is printed before
// the filters are set, so it appears even when that fails.
HidResult<std::vector<DeviceId>> request_device(const std::vector<VidPidFilter>& filters) {
  std::string line = "request_device vpid: [";
  for (std::size_t i = 0; i < filters.size(); ++i) {
    if (i != 0) line += ", ";
    line += "(" + std::to_string(filters[i].vendor_id) + ", " +
            (filters[i].product_id ? std::to_string(*filters[i].product_id) : std::string("none")) + ")";
  }
  line += "]\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  auto set = set_vid_pid_filters(filters);
  // Here the details hold the whole quoted debug form, not the bare failure text as in the
  // functions above.
  if (!set) return fail(quvo::HidError{HidError(set.error()).debug()});
  return std::vector<DeviceId>{};
}

bool is_supported() { return true; }

std::uint64_t hid_device_send_firmware() {
  log_message("Send firmware intended for quick firmware transfer on web. This is not supposed to be called on desktop");
  return 0;
}

}  // namespace quvo::hid
