// The firmware of a simulated device: it decodes and checks every report the library writes,
// joins segments, and answers by (command, index) with framed, checksummed, segmented replies.
//
//   auto dev = hidsim::add_device(spec);
//   hidsim::FirmwareModel fw(dev);            // installs itself as the device's write handler
//   fw.set_record(0x00, 0, info_bytes);       // single records
//   fw.set_list(0x10, {key0, key1});          // indexed lists end with status 0x10
//   fw.set_store(0x1A, 0, script, 65536);     // addressed stores (length probe, reads, writes)
//   fw.set_text_list(0x17, {{2, gbk}, {3, utf16}});  // texts, each with its encoding as status
//   fw.set_fault(0x11, 3, {.silent = 1});     // misbehaviour per (command, index)
//   fw.unplug_after_requests(4);              // the 4th request from now unplugs the device
//   fw.set_screen(pixels, 1000);              // screen-buffer pulls (0x25) answered with packets
//   fw.broadcast({0x02, 0x01});               // device broadcasts on demand
//   fw.emulate_firmware();                    // save, restart, reset and profile switches
//
// Every decoded request is recorded for assertions, up to the record bound (hidsim_control.h).
// Replies go to the interface the request was written to. The model is thread-safe; destroying it
// removes the write handler and waits for the writes it is answering on other threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hidsim_control.h"

namespace quvo::hidsim {

// Framing shared by the model and by tests that build reports by hand.
namespace frame {
std::uint16_t checksum(const Bytes& report);
// Frames one payload into reports (segments of 56 or 1016 bytes, status 1 on all but the last,
// `last_status` on the last), each zero-extended to `pad_to` bytes (0: to a multiple of 4).
std::vector<Bytes> encode(std::uint8_t report_id, std::uint8_t echo, std::uint8_t cmd,
                          std::uint8_t index, std::uint8_t last_status, const Bytes& payload,
                          std::size_t pad_to = 0);
std::size_t report_size(std::uint8_t report_id);  // 64 or 1024 (0 for other ids)
}  // namespace frame

class FirmwareModel {
 public:
  // One decoded request (all its segments joined).
  struct Request {
    std::uint8_t report_id = 0;
    std::uint8_t cmd = 0;
    std::uint8_t index = 0;
    std::uint8_t status = 0;  // status field of the last segment (a text's encoding byte)
    Bytes payload;
    std::size_t segments = 0;
    std::string path;
  };

  // An answer: status and payload.
  struct Reply {
    std::uint8_t status = 0;
    Bytes payload;
  };

  // Misbehaviour for one (command, index).
  struct Fault {
    int silent = 0;                         // ignore this many requests (-1: all of them)
    std::chrono::milliseconds delay{0};     // answer this late
    std::optional<std::uint8_t> status;     // answer with this status instead
    bool corrupt_crc = false;               // break the checksum of the reply's first segment
    int corrupt_segment = -1;               // break the checksum of that segment of the reply
    std::optional<std::uint32_t> wrong_address;  // addressed reads answer this address
    bool short_probe = false;               // the length probe answers 2 payload bytes
    int skip_requests = 0;                  // the first N requests are answered normally

    static Fault silence(int n) {
      Fault f;
      f.silent = n;
      return f;
    }
  };

  // A custom answer for a command; nothing: fall back to the stored records.
  using Handler = std::function<std::optional<Reply>(const Request&)>;

  explicit FirmwareModel(DeviceId device);
  ~FirmwareModel();
  FirmwareModel(const FirmwareModel&) = delete;
  FirmwareModel& operator=(const FirmwareModel&) = delete;

  DeviceId device() const { return device_; }

  // Stored records. A request with payload to a stored record replaces it (answer: status 0,
  // the new record); without payload it reads it.
  void set_record(std::uint8_t cmd, std::uint8_t index, Bytes payload, std::uint8_t status = 0);
  std::optional<Bytes> record(std::uint8_t cmd, std::uint8_t index) const;
  // An indexed list: indexes 0..n-1 answer the items, every later one `end_status`. A request
  // with payload to an item replaces that item (answer: status 0, the new item).
  void set_list(std::uint8_t cmd, std::vector<Bytes> items, std::uint8_t end_status = 0x10);
  std::optional<Bytes> list_item(std::uint8_t cmd, std::uint8_t index) const;
  bool has_list(std::uint8_t cmd) const;
  // The items of an indexed list (empty when there is none).
  std::vector<Bytes> list(std::uint8_t cmd) const;
  // Text lists (passwords 0x16, texts 0x17, script names 0x19): item i answers with its own
  // encoding byte as the reply status; indexes past the list answer `end_status`. A request with
  // a payload writes item i: the text becomes the payload and the encoding the request's status
  // field; it is answered with status 0 and the text. A write past the list answers `end_status`.
  struct TextItem {
    std::uint8_t encoding = 3;
    Bytes text;
    bool operator==(const TextItem&) const = default;
  };
  void set_text_list(std::uint8_t cmd, std::vector<TextItem> items, std::uint8_t end_status = 0x10);
  std::vector<TextItem> text_list(std::uint8_t cmd) const;
  // Every index of the command answers this payload.
  void answer_every_index(std::uint8_t cmd, Bytes payload, std::uint8_t status = 0);
  void set_handler(std::uint8_t cmd, Handler handler);
  // The handler of a command (empty when there is none), so a new one can pass requests on.
  Handler handler(std::uint8_t cmd) const;

  // Addressed stores (commands 0x1A and 0x20): length probe, packet reads at an address, page
  // writes recorded as (address, chunk). Writes past `capacity` answer status 0x11.
  void set_store(std::uint8_t cmd, std::uint8_t slot, Bytes data, std::size_t capacity = 1 << 20);
  Bytes store(std::uint8_t cmd, std::uint8_t slot) const;
  // Reads answer at most this many data bytes per packet (default 1000).
  void set_read_chunk(std::size_t bytes);
  // Reads at or past this address get no answer (the device "stops").
  void set_read_stop(std::uint8_t cmd, std::uint8_t slot, std::uint32_t address);
  std::vector<std::pair<std::uint32_t, Bytes>> page_writes(std::uint8_t cmd, std::uint8_t slot) const;

  // ---- Display assets (command 0x20) --------------------------------------------------------
  // Storage `slot` (0 the built-in pictures, 1 the user's) as a whole area of `area` bytes: the
  // entries, then zero bytes. The length probe answers the area size, reads come in packets
  // (set_read_chunk), writes are recorded (page_writes) and refused past the area with 0x11.
  static constexpr std::size_t kDisplayAreaSize = 65536;
  void set_display_assets(std::uint8_t slot, const Bytes& entries, std::size_t area = kDisplayAreaSize);
  // One write packet to the storage fails (status 0x3F, nothing stored) after `accepted` more
  // were taken. Reads that stop are set_read_stop, a silent packet a Fault with skip_requests.
  void fail_display_assets_write(std::uint8_t slot, std::size_t accepted = 0);

  // Script slots (command 0x1A): the slot holds exactly `size` bytes (`data` copied in, the rest
  // zero). The length probe answers the size and reads answer the slot's bytes, as for set_store;
  // writes store the part that lies inside the slot, acknowledge (and drop) the zero padding of
  // the last page beyond it, and are recorded in page_writes. store() gives the slot's bytes.
  void set_script_slot(std::uint8_t slot, std::size_t size, Bytes data = {});

  // Script names are the text list of command 0x19 (set_text_list(kScriptNamesCmd, ...)).
  static constexpr std::uint8_t kScriptNamesCmd = 0x19;
  // The demo's scripts: four names (slot 1's of full length, slot 3's without text), slot 0 a
  // short key script, slot 1 an image starting with the unassigned opcode 0x0F, slots 2 and 3
  // zeros; every slot 1024 bytes.
  void set_demo_scripts();
  // A name record: `text` (ASCII) as UTF-16LE in a text area of `area` bytes, encoding 3.
  static TextItem script_name(const std::string& text, std::size_t area = kScriptNameArea);
  static constexpr std::size_t kScriptNameArea = 32;

  // The screen: every pull (command 0x25) is answered, instead of a reply, by packets of command
  // 0x25 carrying [u32 address][at most `packet_bytes` screen bytes] from address 0 to the end.
  void set_screen(Bytes content, std::size_t packet_bytes = 1000);
  // A moving screen of width x height RGB565 pixels: every pull streams the next frame (a
  // colour gradient with a bar that travels one column per pull).
  void set_moving_screen(std::uint16_t width, std::uint16_t height, std::size_t packet_bytes = 1000);
  // The frame a moving screen of that size shows after `pulls` pulls.
  static Bytes moving_screen_frame(std::uint16_t width, std::uint16_t height, std::size_t pulls);

  void set_fault(std::uint8_t cmd, std::uint8_t index, Fault fault);
  void clear_faults();
  // The device is unplugged when the `k`-th request from now arrives: that request is recorded
  // but never answered. 0 disarms it.
  void unplug_after_requests(std::size_t k);

  // Sends a broadcast (echo 0, command 0xFF) on the first interface that has the report id.
  void broadcast(const Bytes& items, std::uint8_t report_id = 0x21);
  // Sends raw reports on the first interface that has the report id, now or `after` that long
  // (from another thread: the caller goes on at once).
  void send_raw(std::uint8_t report_id, const std::vector<Bytes>& reports,
                std::chrono::milliseconds after = std::chrono::milliseconds(0));
  // Frames and sends an unsolicited reply.
  void send_reply(std::uint8_t report_id, std::uint8_t cmd, std::uint8_t index, const Reply& reply);

  // Behaves like the device's firmware from now on, with the present records, lists and stores as
  // its factory state: 0x0D with the guard A5 5A keeps the working memory as saved; 0x0E restart
  // (0x01), factory reset (0xFE) and bootloader entry (0xFF) answer 0, then the device leaves and
  // returns after `kRestartAbsence` with its saved memory (reset: the factory state); a system
  // information write (0x02) that changes the selected profile broadcasts the profile item (0x05).
  // A wrong guard answers kGuardRefused.
  // The lock: 0x05 (encoding 4 in the status field, the text area as payload) stores the password
  // and locks the device at once; the payload 01 00 00 00 00 removes it. While locked, 0x00 answers
  // the API list [0x06] and every command but 0x00, 0x06 and 0x0E answers 0x3F; 0x06 with the
  // stored text unlocks until the next restart, the sixth wrong one in a row resets the device
  // (its password included). A restart locks it again while a password is stored.
  // 0x1E answers 0 and broadcasts a press (0x10) of every key whose bit is set, then its release
  // (0x11) 100 ms later (set_tap_hold changes that).
  void emulate_firmware();
  void set_tap_hold(std::chrono::milliseconds hold);
  // The bootloader entry (0x0E 0xFF) is answered 0 and handed to `entry` with the interface the
  // answer goes out on, instead of the plain restart (a device whose bootloader is simulated).
  void set_bootloader_entry(std::function<void(const std::string& reply_path)> entry);
  static constexpr std::chrono::milliseconds kRestartAbsence{300};
  static constexpr std::uint8_t kGuardRefused = 0x12;

  // The recorded requests (the latest ones, up to the record bound), and how many were decoded
  // since the last clear_requests, those let go included.
  std::vector<Request> requests() const;
  std::size_t request_count() const;
  void clear_requests();
  // Reports whose checksum or echo the model refused.
  std::size_t bad_reports() const;
  // Waits until at least `n` requests were decoded.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;

  struct State;

 private:
  DeviceId device_;
  std::shared_ptr<State> state_;
};

}  // namespace quvo::hidsim
