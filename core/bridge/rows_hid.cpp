// Bodies of the HID module's rows.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "api/hid/hid_functions.h"
#include "api/log.h"
#include "bridge/function_table.h"
#include "quvo/rows/hid.h"

namespace {

using namespace quvo;
using bridge::SafeCallback2u128bool;
using bridge::SafeCallback2u128Vecu8;

// Connects the HID module to the bridge's rows. Callback objects arriving from the application are
// turned into listeners that the hid registry can hold, and results are turned back into wire
// tuples or HidError. Report listeners go through one process-wide table, so that adding and
// removing resolve to the same listener; connection listeners are rebuilt on each call and matched
// by a subscriber number instead. Connection changes and report writes are handed to a thread of
// their own, while the shorter queries answer directly. The device_ forms of the subscription and
// list rows hide errors that the hid_api_ forms return.
template <class T>
using HidExpected = Expected<T, HidError>;

// The connection calls report an Outcome, whose error is wrapped here in a HidError so that their
// rows can answer HidExpected.
HidExpected<void> as_hid_error(const hid::Outcome<void>& outcome) {
  if (!outcome) return fail(HidError{outcome.error()});
  return {};
}

// ---- Report listeners ---------------------------------------------------------------------

// The registry's listener for one application callback object. The same callback object always
// maps to the same listener, so that adding it twice gives two entries and removing it finds one.
struct CallbackReportListener {
  // Kept beside the function because same_as needs the original callback object to recognise a
  // later add or remove.
  SafeCallback2u128Vecu8 callback;
  hid::ReportListenerFn call;
};

class ReportListenerTable {
 public:
  // Returns the listener already made for this callback, or makes one if create is set. With
  // create false an unknown callback gives null and leaves the table unchanged, which is how
  // removal learns that there is nothing to take out.
  hid::ReportListener listener_for(const SafeCallback2u128Vecu8& callback, bool create) {
    // Held over the sweep, the search and the insertion together, so two threads adding the same
    // callback at once end up with one listener rather than two.
    std::lock_guard<std::mutex> held(mutex_);
    // Entries whose last owner has gone are dropped on each lookup; no other code shrinks the
    // vector.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const auto& e) { return e.expired(); }),
                   entries_.end());
    for (const auto& weak : entries_) {
      // The lock() result still has to be tested after the sweep: another thread can release the
      // last owner in between, since releasing a listener does not take this mutex.
      if (auto entry = weak.lock(); entry && entry->callback.same_as(callback)) {
        // The aliasing constructor shares ownership of the whole entry while pointing at its call
        // member. Repeated lookups therefore yield the same pointer, and holding it keeps the
        // callback alive too.
        return hid::ReportListener(entry, &entry->call);
      }
    }
    if (!create) return nullptr;
    auto entry = std::make_shared<CallbackReportListener>();
    entry->callback = callback;
    // Captures a plain pointer on purpose: a shared_ptr stored inside the entry's own function
    // would own the entry in a cycle, and it would never expire. The pointer stays valid because
    // the function lives in the entry it points to.
    entry->call = [cb = entry.get()](u128 id, std::span<const std::uint8_t> bytes) { cb->callback.call(id, bytes); };
    entries_.push_back(entry);
    return hid::ReportListener(entry, &entry->call);
  }

 private:
  std::mutex mutex_;
  // Weak: a listener lives as long as the registry keeps an entry of it.
  std::vector<std::weak_ptr<CallbackReportListener>> entries_;
};

ReportListenerTable& report_listener_table() {
  // Allocated once and never destroyed, so calls made while the process is shutting down still
  // find a usable table and mutex.
  static ReportListenerTable* table = new ReportListenerTable();
  return *table;
}

rt::Task<HidExpected<void>> add_report_listener(u128 device, const SafeCallback2u128Vecu8& callback) {
  // The table's mutex is already released when the registry is called. The returned listener is
  // the only owner of a fresh entry until the registry stores it.
  co_return hid::add_report_listener(device, report_listener_table().listener_for(callback, true));
}

rt::Task<HidExpected<void>> remove_report_listener(u128 device, const SafeCallback2u128Vecu8& callback) {
  hid::ReportListener listener = report_listener_table().listener_for(callback, false);
  if (!listener) co_return HidExpected<void>{};  // never added: nothing to remove
  co_return hid::remove_report_listener(device, listener);
}

// ---- Connection listeners -----------------------------------------------------------------

// The listener is known by the application function behind the callback, so that unsubscribing
// with another callback object made from the same function removes the subscription.
hid::ConnectionListener connection_listener(SafeCallback2u128bool callback) {
  // Read before the callback is moved into the lambda. Written inside the call below, it could be
  // evaluated after the move, as argument order is unspecified.
  const std::uintptr_t subscriber = callback.host_identity();
  return hid::make_connection_listener(
      [callback = std::move(callback)](u128 id, bool connected) { callback.call(id, connected); }, subscriber);
}

rt::Task<HidExpected<void>> sub_connection_changed(SafeCallback2u128bool callback) {
  auto listener = connection_listener(std::move(callback));
  // Not a coroutine: the listener is built on the calling thread and the lambda holds its own
  // copy, so it lives until the work has run.
  return rt::await_blocking([listener] { return as_hid_error(hid::sub_connection_changed(listener)); },
                           rt::BlockingPlace::OwnThread);
}

rt::Task<HidExpected<void>> unsub_connection_changed(SafeCallback2u128bool callback) {
  auto listener = connection_listener(std::move(callback));
  return rt::await_blocking([listener] { return as_hid_error(hid::unsub_connection_changed(listener)); },
                           rt::BlockingPlace::OwnThread);
}

// The device module's forms: failures are logged, never answered. (Not coroutines themselves:
// the blocking work is handed over before any coroutine frame exists, and the logging coroutine
// takes everything as parameters.)
rt::Task<void> log_if_failed(rt::Task<bool> done, std::string line) {
  const bool ok = co_await std::move(done);
  if (!ok) log_message(line);
  co_return;
}

// The bool conversion happens inside the blocking work, so the error's details are dropped there
// and a failure shows up only as the fixed log line.
rt::Task<void> device_sub_connection_changed(SafeCallback2u128bool callback) {
  log_message("sub_connection_changed called");
  auto listener = connection_listener(std::move(callback));
  return log_if_failed(rt::await_blocking([listener] { return bool(hid::sub_connection_changed(listener)); },
                                          rt::BlockingPlace::OwnThread),
                       "sub_connection_changed failed");
}

rt::Task<void> device_unsub_connection_changed(SafeCallback2u128bool callback) {
  auto listener = connection_listener(std::move(callback));
  return log_if_failed(rt::await_blocking([listener] { return bool(hid::unsub_connection_changed(listener)); },
                                          rt::BlockingPlace::OwnThread),
                       "unsub_connection_changed failed");
}

// ---- Reports and queries ------------------------------------------------------------------

rt::Task<HidExpected<void>> send_report(u128 device, std::vector<std::uint8_t> data) {
  // A failed write tells the connection listeners, which wait for the application.
  return rt::await_blocking([device, data = std::move(data)] { return hid::send_report(device, data); },
                           rt::BlockingPlace::OwnThread);
}

using ReportInfoTuple = std::tuple<std::uint8_t, std::uint64_t, std::vector<std::uint32_t>>;
using DescriptorTuple =
    std::tuple<std::vector<ReportInfoTuple>, std::vector<ReportInfoTuple>, std::vector<ReportInfoTuple>>;

// The three lists have the same type, so their position alone tells them apart: input, output,
// feature. A report with id 1, size 8 and usages {48, 49} becomes the tuple (1, 8, {48, 49}), and
// an empty list stays an empty vector.
DescriptorTuple to_wire(const hid::HidReportDescriptor& d) {
  auto list = [](const std::vector<hid::HidReportInfo>& reports) {
    std::vector<ReportInfoTuple> out;
    for (const auto& r : reports) out.emplace_back(r.report_id, static_cast<std::uint64_t>(r.size), r.usages);
    return out;
  };
  return {list(d.input_reports), list(d.output_reports), list(d.feature_reports)};
}

// Answers synchronously, unlike the Task rows around it. The error is passed on unchanged, and
// conversion happens only on success.
HidExpected<DescriptorTuple> get_collections(u128 device) {
  auto collections = hid::hid_device_get_collections(device);
  if (!collections) return fail(collections.error());
  return to_wire(collections.value());
}

rt::Task<HidExpected<std::vector<u128>>> get_device_list() { co_return hid::get_device_list(); }

rt::Task<std::uint64_t> send_firmware(u128, std::vector<std::uint8_t>, std::uint8_t, std::uint8_t, std::uint8_t,
                                      std::uint8_t, std::uint8_t, std::uint8_t, bridge::SafeCallbackf64) {
  co_return hid::hid_device_send_firmware();
}

rt::Task<std::vector<u128>> device_get_device_list() {
  auto list = hid::get_device_list();
  // A failed listing becomes an empty vector, so callers of this form cannot tell a failure from
  // having no devices; get_device_list keeps the error.
  co_return list ? std::move(list.value()) : std::vector<u128>{};
}

rt::Task<void> init_app() {
  hid::init_app();
  co_return;
}

rt::Task<bool> is_supported() { co_return hid::is_supported(); }

rt::Task<HidExpected<std::vector<u128>>> request_device(std::vector<std::tuple<std::uint16_t, std::optional<std::uint16_t>>> pairs) {
  std::vector<hid::VidPidFilter> filters;
  // A pair without a product id keeps its empty optional in the filter. An empty list of pairs is
  // passed on as an empty filter list.
  for (const auto& [vendor_id, product_id] : pairs) filters.push_back(hid::VidPidFilter{vendor_id, product_id});
  co_return hid::request_device(filters);
}

using RefusedTuple = std::tuple<std::uint16_t, std::uint16_t, std::optional<std::string>, std::vector<std::string>>;

rt::Task<std::vector<RefusedTuple>> get_refused_devices() {
  std::vector<RefusedTuple> out;
  // The loop variable is a non-const reference so that the name and paths can be moved out instead
  // of copied; each item is left hollow after its turn.
  for (hid::RefusedDevice& device : hid::refused_devices())
    out.emplace_back(device.vendor_id, device.product_id, std::move(device.product_name), std::move(device.paths));
  co_return out;
}

}  // namespace

// Pairs each row name with the function serving it. Both send_report rows share one body, whereas
// the hid_api_ and device_ names lead to different error handling and are not interchangeable.
QUVO_BIND(hid_api_get_refused_devices, &get_refused_devices)
QUVO_BIND(hid_api_get_device_list, &get_device_list)
QUVO_BIND(device_get_device_list, &device_get_device_list)
QUVO_BIND(hid_device_add_report_listener, &add_report_listener)
QUVO_BIND(hid_device_available, &hid::hid_device_available)
QUVO_BIND(hid_device_get_collections, &get_collections)
QUVO_BIND(hid_device_get_product_name, &hid::hid_device_get_product_name)
QUVO_BIND(hid_device_has_report_id, &hid::hid_device_has_report_id)
QUVO_BIND(hid_device_new, +[](u128 id) { return id; })
QUVO_BIND(hid_device_pid, &hid::hid_device_pid)
QUVO_BIND(hid_device_remove_report_listener, &remove_report_listener)
QUVO_BIND(hid_device_send_firmware, &send_firmware)
QUVO_BIND(hid_device_send_report, &send_report)
QUVO_BIND(hid_device_send_report_slice, &send_report)
QUVO_BIND(hid_device_vid, &hid::hid_device_vid)
QUVO_BIND(hid_error_new, +[](std::string details) { return details; })
QUVO_BIND(hid_report_descriptor_new, +[]() { return DescriptorTuple{}; })
QUVO_BIND(hid_api_init_app, &init_app)
QUVO_BIND(is_supported, &is_supported)
QUVO_BIND(request_device, &request_device)
QUVO_BIND(hid_api_sub_connection_changed, &sub_connection_changed)
QUVO_BIND(hid_api_unsub_connection_changed, &unsub_connection_changed)
QUVO_BIND(device_sub_connection_changed, &device_sub_connection_changed)
QUVO_BIND(device_unsub_connection_changed, &device_unsub_connection_changed)
