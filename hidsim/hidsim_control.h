// Control interface of the simulated HID device (libquvo_hidsim.so).
//
// The simulator exports hidapi's C API (hid_enumerate, hid_open_path, hid_read_timeout, ...), so the
// library runs on it unchanged when QUVO_HIDAPI_LIBRARY names it. Tests link libquvo_hidsim.so and
// use this header in process to plug devices in and out, push input reports, read what the library
// wrote and arm faults. The library's dlopen of the simulator by path finds the instance the test
// already linked, so both see the same simulated devices.
//
// A manual run can describe its devices in a JSON file named by QUVO_HIDSIM_PROFILE (see
// load_profile); it is loaded on the simulator's first use.
//
// All functions are thread-safe. Handlers run with no simulator lock held.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quvo::hidsim {

using Bytes = std::vector<std::uint8_t>;

// The default vendor id of the device family.
inline constexpr std::uint16_t kDefaultVendorId = 0x8089;

// One HID interface of a simulated device.
struct InterfaceSpec {
  int interface_number = 0;
  Bytes report_descriptor;
  // Empty: the simulator assigns "/dev/hidraw-sim/<n>". Paths never touch the real /dev.
  std::string path;
  // The interface enumerates without a serial number (hid_device_info::serial_number is null),
  // whatever the device's serial number is.
  bool no_serial_number = false;
  std::uint16_t usage_page = 0xFF00;
  std::uint16_t usage = 0x0001;
};

// One simulated USB device.
struct DeviceSpec {
  std::uint16_t vendor_id = kDefaultVendorId;
  std::uint16_t product_id = 0x0001;
  std::uint16_t release_number = 0x0100;
  // nullopt: no interface of the device has a serial number. "" is a serial number like any other.
  std::optional<std::string> serial_number = "QSIM-0001";
  std::optional<std::string> manufacturer = "Quvo";
  std::optional<std::string> product = "Quvo Simulated Keyboard";
  std::vector<InterfaceSpec> interfaces;
  // Every interface refuses hid_open_path as a hidraw node does that the user may not open: the
  // open fails with errno EACCES and a "Permission denied" error text. The device still enumerates.
  bool open_refused = false;
};

using DeviceId = std::uint64_t;

// Ready-made report descriptors. Every report is a vendor-page (0xFF00) collection of 8-bit fields.
// Sizes count the report-id byte: 0x21 and 0x02 reports are 64 bytes, 0x22 reports 1024 bytes.
namespace descriptors {

struct VendorReport {
  std::uint8_t report_id = 0;
  std::uint16_t input_bytes = 0;    // data bytes after the id; 0: no input report with this id
  std::uint16_t output_bytes = 0;   // 0: no output report with this id
  std::uint16_t feature_bytes = 0;  // 0: no feature report with this id
};

// A vendor collection holding the given reports, in order.
Bytes vendor(const std::vector<VendorReport>& reports);

Bytes protocol_21();       // input and output report 0x21 (63 data bytes each)
Bytes protocol_22();       // input and output report 0x22 (1023 data bytes each)
Bytes protocol_21_22();    // both of them
Bytes bootloader_02();     // input and output report 0x02 (63 data bytes each)
Bytes boot_keyboard();     // a standard keyboard without report ids: none of 0x21, 0x22, 0x02
Bytes consumer_control();  // input report 0x03 only (media keys): none of 0x21, 0x22, 0x02

// Size in bytes, id byte included, of the protocol reports above.
inline constexpr std::size_t kReport21Size = 64;
inline constexpr std::size_t kReport22Size = 1024;
inline constexpr std::size_t kReport02Size = 64;

}  // namespace descriptors

// A report that the library wrote to an interface (hid_write or hid_send_output_report), byte for
// byte as written, report id first.
struct WrittenReport {
  DeviceId device = 0;
  std::string path;
  Bytes data;
  // Its number among the reports written to every interface since the last clear_written, from 0.
  std::size_t sequence = 0;
};

// Called on the writing thread for every report written to the interface, after it was recorded
// and before hid_write returns. It may push replies with push_input (to any interface).
// This is the seat of the firmware model.
using WriteHandler = std::function<void(const WrittenReport&)>;

// Misbehaviour of one interface, armed with set_faults and kept until changed.
struct Faults {
  // Every read fails (answers -1), as after an unplug; blocked reads wake up and fail.
  bool read_fails = false;
  // Every write fails (answers -1) and is not recorded.
  bool write_fails = false;
  // Every write blocks this long before it completes. kBlockForever blocks until the fault is
  // cleared (then the write completes) or the device is unplugged (then it fails).
  std::chrono::milliseconds write_delay{0};
  // hid_open_path of the interface fails.
  bool open_fails = false;
  // hid_get_report_descriptor of the interface fails.
  bool descriptor_fails = false;
};
inline constexpr std::chrono::milliseconds kBlockForever = std::chrono::milliseconds::max();

// Devices. A device is plugged in when added.
DeviceId add_device(const DeviceSpec& spec);
// Unplug: the device leaves the enumeration, its input queues are emptied, blocked reads wake up
// and fail, every handle opened on it fails from now on (also after a replug).
void unplug(DeviceId device);
// Plug an unplugged device in again: same serial number and same interface paths.
void replug(DeviceId device);
// Unplug and forget the device.
void remove_device(DeviceId device);
// Changes DeviceSpec::open_refused of a device, as installing or removing an access rule does.
void set_open_refused(DeviceId device, bool refused);
// Keeps `object` as long as the device: it is let go when the device is removed (remove_device,
// reset), with no simulator lock held. A profile's firmware models live so (load_profile).
void keep_with_device(DeviceId device, std::shared_ptr<void> object);
// Remove every device, handler and fault; empty all records. For test fixtures.
void reset();
bool is_plugged(DeviceId device);
std::vector<std::string> interface_paths(DeviceId device);
// Path of the interface at `index` of the device's spec; throws std::out_of_range.
std::string interface_path(DeviceId device, std::size_t index);

// Input. The report (report id first) joins the interface's input queue; a read takes the oldest.
// Answers false when the path names no plugged interface.
bool push_input(const std::string& path, Bytes report);
// Several reports at once, in their order: a waiting reader is woken once for all of them.
bool push_inputs(const std::string& path, std::vector<Bytes> reports);
std::size_t pending_input(const std::string& path);

// Records. What was written (written, written_reports, feature_reports_sent) and what a model
// decoded (FirmwareModel::requests and page_writes, BootloaderModel::frames) are kept up to the
// record bound, each record on its own: past it the oldest entry goes, while the counts go on
// (wait_for_written, written_total, FirmwareModel::request_count). A process that drives the
// simulator through this header keeps everything unless it sets a bound; a run of the program on
// the devices of QUVO_HIDSIM_PROFILE keeps the last kManualRunRecord of each, so that its memory
// stays flat.
inline constexpr std::size_t kKeepEverything = std::numeric_limits<std::size_t>::max();
inline constexpr std::size_t kManualRunRecord = 1024;
void set_record_bound(std::size_t entries);
std::size_t record_bound();

// Output records.
std::vector<Bytes> written(const std::string& path);
std::vector<WrittenReport> written_reports();  // every interface, in the order written
// Reports written to every interface since the last clear_written, those let go included: the
// sequence number that the next one gets.
std::size_t written_total();
void clear_written();
// Waits until the interface has had at least `count` reports written since the last
// clear_written; false on time-out.
bool wait_for_written(const std::string& path, std::size_t count,
                      std::chrono::milliseconds timeout);
// Feature reports sent with hid_send_feature_report, in order.
std::vector<Bytes> feature_reports_sent(const std::string& path);
// The answer of hid_get_feature_report for the report id data[0] of the interface.
void set_feature_report(const std::string& path, Bytes data);

// Handlers: for one interface, or for every interface of a device. nullptr removes it.
void set_write_handler(const std::string& path, WriteHandler handler);
void set_write_handler(DeviceId device, WriteHandler handler);

// Faults.
void set_faults(const std::string& path, const Faults& faults);
void clear_faults(const std::string& path);
// The next `count` calls of hid_enumerate answer nothing (null, with an error text).
void fail_next_enumerations(int count = 1);
// The next `count` calls of hid_init fail (answer -1, with a global error text).
void fail_next_inits(int count = 1);

// Observation.
struct InterfaceStats {
  std::size_t opens = 0;           // successful hid_open_path/hid_open calls
  std::size_t open_handles = 0;    // handles not yet closed
  std::size_t blocked_readers = 0; // threads waiting in hid_read/hid_read_timeout right now
  std::size_t blocked_writers = 0; // threads held in hid_write by a write_delay fault right now
};
InterfaceStats stats(const std::string& path);
// CPU time that all threads spent so far inside the device's writes and reads (hid_write,
// hid_send_output_report, hid_read, hid_read_timeout): its write handlers, the input they push,
// a reader's wait for input. A benchmark subtracts it to give the CPU time of the code that
// calls the device. Counted only while count_device_time(true) is in force (off at start): the
// counting reads the thread's CPU clock, a system call, around every write and many reads.
std::chrono::nanoseconds device_cpu_time();
void count_device_time(bool on);
// Polls `condition` until it holds; false on time-out. For tests that wait on other threads.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Loads devices from a JSON profile (the format of QUVO_HIDSIM_PROFILE) and adds them. Answers the
// new device ids; throws std::runtime_error with the reason when the file cannot be read or parsed.
//
// { "devices": [ { "vendor_id": 32905, "product_id": 1, "serial_number": "ABC" (or null),
//                  "manufacturer": "...", "product": "...", "release_number": 256,
//                  "open_refused": false,
//                  "interfaces": [ { "interface_number": 0,
//                                    "descriptor": "protocol_21" | "protocol_22" | "protocol_21_22"
//                                                | "bootloader_02" | "boot_keyboard"
//                                                | "consumer_control",
//                                    "descriptor_hex": "06 00 ff ...",   (instead of "descriptor")
//                                    "path": "/dev/hidraw-sim/x", "no_serial_number": false } ],
//                  "firmware": { "records": [ { "cmd": "0x00", "index": 0, "status": 0, "hex": "01 01" } ],
//                                "lists": [ { "cmd": "0x10", "items": [ "00 01" ], "end_status": 16 } ],
//                                "stores": [ { "cmd": "0x1A", "slot": 0, "hex": "", "capacity": 65536 } ] }
//                } ] }
// Every device gets a firmware model (firmware_model.h) holding its "firmware" object, which
// behaves like firmware (FirmwareModel::emulate_firmware) and lives as long as the device.
std::vector<DeviceId> load_profile(const std::string& file);

}  // namespace quvo::hidsim
