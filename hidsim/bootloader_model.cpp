/*
 * Simulates a device whose firmware can be replaced, by answering the report-2 frames a host
 * writes. A frame reaches on_frame, which records it, picks the application or bootloader command
 * set by the device it was written to, applies the configured faults and queues the padded answer.
 * Commands that change the mode start a detached thread, which later unplugs one simulated device
 * and plugs in the other. Handlers, threads and public methods share one State behind its mutex;
 * plug and the two answer functions expect that mutex to be held already.
 */
#include "bootloader_model.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

#include "bounded_record.h"
#include "firmware_model.h"

namespace quvo::hidsim {

namespace {

constexpr std::size_t kFrameSize = descriptors::kReport02Size;

Bytes be16(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }

// Bytes past the end count as zero, so a short payload still gives a number; width must not exceed
// 8. For 00 10 00 00 and width 4 the result is 0x1000 little-endian and 0x100000 big-endian.
std::uint64_t read_number(const Bytes& bytes, std::size_t at, std::size_t width, bool big_endian) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const std::uint64_t byte = at + i < bytes.size() ? bytes[at + i] : 0;
    value |= byte << (8 * (big_endian ? width - 1 - i : i));
  }
  return value;
}

}  // namespace

std::uint8_t BootloaderModel::checksum(const Bytes& bytes, std::size_t count) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < count && i < bytes.size(); ++i) sum += bytes[i];
  return static_cast<std::uint8_t>(sum & 0xFF);
}

struct BootloaderModel::State {
  Config config;
  mutable std::mutex mutex;
  Mode mode = Mode::application;
  // True from the moment a restart is accepted until the other device is plugged in; it keeps a
  // repeated command from starting a second switch thread.
  bool switching = false;
  // Set by the destructor. Switch threads hold the State alive beyond the model, so they must
  // check this before touching devices.
  bool closed = false;
  std::uint16_t version = 0;
  Bytes flash;
  bool verified = false;
  std::deque<Bytes> frames;  // the last ones, up to the record bound
  // Counts WRITE_DATA frames that got past the silence and unplug faults, including those then
  // refused. Neither an erase nor clear_frames resets it.
  std::size_t writes = 0;
  Faults faults;
  DeviceId app = 0;
  DeviceId boot = 0;
  std::unique_ptr<FirmwareModel> app_firmware;  // the 0x21 protocol of the application device

  // An empty success for command 0x02 is 02 00 00 02, or 02 02 00 04 with hid_err_for_size. In
  // that second layout the command takes byte 1 and no length is sent.
  Bytes reply(std::uint8_t status, const Bytes& payload, std::uint8_t command) const {
    Bytes out;
    if (config.hid_err_for_size) {
      out = {0x02, command, status};
    } else {
      out = {0x02, status, static_cast<std::uint8_t>(payload.size())};
    }
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(checksum(out, out.size()));
    return out;  // padded to the report size when sent
  }

  // Low byte first, unlike the report-2 replies: version 0x0841 is stored as 41 08. The API list
  // starts after the 12 fixed bytes.
  Bytes device_info_record() const {
    Bytes record(12, 0);
    record[0] = static_cast<std::uint8_t>(config.model_code);
    record[1] = static_cast<std::uint8_t>(config.model_code >> 8);
    record[2] = static_cast<std::uint8_t>(version);
    record[3] = static_cast<std::uint8_t>(version >> 8);
    record.insert(record.end(), config.api_list.begin(), config.api_list.end());
    return record;
  }

  bool image_is_expected() const {
    return !config.expected_image || flash == *config.expected_image;
  }
};

namespace {

using State = BootloaderModel::State;

void on_frame(const std::shared_ptr<State>& state, const WrittenReport& written);

void install_handler(const std::shared_ptr<State>& state, DeviceId device) {
  // A weak reference, so the installed handler does not keep the State alive once the model is
  // gone.
  std::weak_ptr<State> weak = state;
  // Only the report-2 interface: the 0x21 interface keeps its firmware model.
  const auto paths = interface_paths(device);
  set_write_handler(paths.back(), [weak](const WrittenReport& w) {
    if (auto s = weak.lock()) on_frame(s, w);
  });
}

DeviceSpec spec_for(const BootloaderModel::Config& config, BootloaderModel::Mode mode) {
  DeviceSpec spec;
  spec.vendor_id = config.vendor_id;
  spec.product_id = config.product_id;
  spec.serial_number = config.serial_number;
  const bool application = mode == BootloaderModel::Mode::application;
  spec.product = application ? config.product : config.bootloader_product;
  if (application && config.application_has_protocol_21) {
    InterfaceSpec protocol;
    protocol.report_descriptor = descriptors::protocol_21();
    spec.interfaces.push_back(protocol);
  }
  // Must stay the last interface, because install_handler takes the last path of the device. Its
  // number is 1 behind the 0x21 interface, otherwise 0.
  InterfaceSpec report2;
  report2.interface_number = static_cast<int>(spec.interfaces.size());
  report2.report_descriptor = descriptors::bootloader_02();
  spec.interfaces.push_back(report2);
  return spec;
}

// Plugs the device of `mode` in (creating it the first time). Caller holds the state lock.
void plug(const std::shared_ptr<State>& state, BootloaderModel::Mode mode) {
  const bool application = mode == BootloaderModel::Mode::application;
  DeviceId& id = application ? state->app : state->boot;
  // An adopted device gets no report-2 handler and is not replugged the first time; later switches
  // find its id set and take the replug branch.
  if (id == 0 && application && state->config.application_device != 0) {
    id = state->config.application_device;  // plugged in already, with its own firmware model
  } else if (id == 0) {
    id = add_device(spec_for(state->config, mode));
    if (application && state->config.application_has_protocol_21) {
      state->app_firmware = std::make_unique<FirmwareModel>(id);
    }
    install_handler(state, id);
  } else {
    replug(id);
  }
  // Written again at each return to the application, so the record shows the version an upgrade
  // has just set.
  if (application && state->app_firmware) state->app_firmware->set_record(0x00, 0, state->device_info_record());
  state->mode = mode;
}

// The device restarts into the other mode a moment after its last answer was read.
void switch_later(const std::shared_ptr<State>& state, const std::string& reply_path, BootloaderModel::Mode to) {
  std::thread([state, reply_path, to] {
    // The result is ignored: if nobody reads the answer within two seconds, the restart happens
    // anyway. The lock is taken only after both waits, so frames are still answered meanwhile.
    wait_until([&] { return pending_input(reply_path) == 0; }, std::chrono::seconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard held(state->mutex);
    if (state->closed) return;
    unplug(to == BootloaderModel::Mode::application ? state->boot : state->app);
    plug(state, to);
    state->switching = false;
  }).detach();
}

std::optional<Bytes> application_answer(const std::shared_ptr<State>& state, std::uint8_t command,
                                        const Bytes& payload, const std::string& path) {
  const auto& config = state->config;
  if (command == BootloaderModel::kRequestInfo) {
    Bytes info = be16(state->version);
    const Bytes code = be16(config.model_code);
    info.insert(info.end(), code.begin(), code.end());
    info.insert(info.end(), 4, 0);
    info.insert(info.end(), config.api_list.begin(), config.api_list.end());
    return state->reply(0, info, command);
  }
  if (command == BootloaderModel::kEnterBootloader) {
    // The whole payload must equal the guard, so extra bytes are refused as well.
    if (payload != config.guard) return state->reply(1, {}, command);
    if (!state->switching) {
      state->switching = true;
      switch_later(state, path, BootloaderModel::Mode::bootloader);
    }
    return state->reply(0, {}, command);
  }
  return state->reply(1, {}, command);
}

// Returns nothing when the device stays silent. The caller has limited n to the bytes after the
// three-byte header, which keeps the payload slice in range.
std::optional<Bytes> bootloader_answer(const std::shared_ptr<State>& state, std::uint8_t command,
                                       const Bytes& frame, std::size_t n, const std::string& path) {
  const auto& config = state->config;
  const Bytes payload(frame.begin() + 3, frame.begin() + 3 + static_cast<long>(n));
  // Handled ahead of the general checksum test, since for this command alone the check depends on
  // hid_checksum.
  if (command == config.write_data) {
    // With a limit of 2, two frames are processed and the third unplugs the device. The count then
    // stays at 2, so after a replug the next write unplugs it again unless the faults were
    // changed.
    if (state->faults.unplug_after_writes && state->writes >= *state->faults.unplug_after_writes) {
      const DeviceId device = state->boot;
      std::thread([device] { unplug(device); }).detach();
      return std::nullopt;
    }
    if (state->faults.silent_after_writes && state->writes >= *state->faults.silent_after_writes) {
      return std::nullopt;
    }
    ++state->writes;
    if (config.hid_checksum && (frame.size() <= 3 + n || frame[3 + n] != BootloaderModel::checksum(frame, 3 + n))) {
      return state->reply(1, {}, command);
    }
    // The data follows the address and, with encrypt_flag, one byte that must be 0x01. With a
    // 4-byte address and no flag, n = 36 leaves 32 data bytes.
    const std::size_t head = static_cast<std::size_t>(config.addr_len) + (config.encrypt_flag ? 1 : 0);
    if (n < head || (config.encrypt_flag && payload[config.addr_len] != 0x01)) return state->reply(1, {}, command);
    const std::size_t address = read_number(payload, 0, config.addr_len, config.big_endian);
    const std::size_t length = n - head;
    // Gaps are filled with 0xFF: 32 bytes written at 0x40 into empty flash make it 0x60 long, with
    // 0xFF in the first 64 bytes. Blocks may therefore arrive in any order.
    if (state->flash.size() < address + length) state->flash.resize(address + length, 0xFF);
    std::copy(payload.begin() + static_cast<long>(head), payload.end(), state->flash.begin() + static_cast<long>(address));
    return state->reply(0, {}, command);
  }
  if (frame.size() <= 3 + n || frame[3 + n] != BootloaderModel::checksum(frame, 3 + n)) return state->reply(1, {}, command);
  if (command == BootloaderModel::kRequestInfo) {
    return state->reply(2, Bytes(config.identification.begin(), config.identification.end()), command);
  }
  if (command == config.check_fw) {
    Bytes info = be16(state->version);
    const Bytes code = be16(config.model_code);
    info.insert(info.end(), code.begin(), code.end());
    return state->reply(0, info, command);
  }
  if (command == BootloaderModel::kEraseFlash) {
    state->flash.clear();
    state->verified = false;
    return state->reply(0, {}, command);
  }
  if (command == config.verify) {
    // The host must send the image size less 16, so 4080 for a 4096-byte image. The test for at
    // least 16 comes first to keep the unsigned subtraction from wrapping. A failed attempt also
    // withdraws an earlier success.
    const std::uint64_t told = read_number(payload, 0, 4, config.big_endian);
    const std::size_t expected = config.expected_image ? config.expected_image->size() : state->flash.size();
    state->verified = expected >= 16 && told == expected - 16 && state->image_is_expected();
    return state->reply(state->verified ? 0 : 3, {}, command);
  }
  if (command == config.execute_app) {
    // Without a successful verify the device still restarts, but with its old version. No answer
    // is sent in either case.
    if (state->verified) state->version = config.new_version;
    if (!state->switching) {
      state->switching = true;
      switch_later(state, path, BootloaderModel::Mode::application);
    }
    return std::nullopt;
  }
  return state->reply(1, {}, command);
}

void on_frame(const std::shared_ptr<State>& state, const WrittenReport& written) {
  const Bytes& frame = written.data;
  if (frame.size() < 3 || frame[0] != 0x02) return;
  std::optional<Bytes> answer;
  {
    std::lock_guard held(state->mutex);
    if (state->closed) return;
    keep(state->frames, frame);
    const std::uint8_t command = frame[1];
    // A length byte larger than the frame is cut down: 200 in a 64-byte frame becomes 61. No
    // checksum byte is left then, so commands that check it are refused.
    const std::size_t n = std::min<std::size_t>(frame[2], frame.size() - 3);
    const bool from_bootloader = written.device == state->boot;
    if (from_bootloader) {
      answer = bootloader_answer(state, command, frame, n, written.path);
    } else {
      answer = application_answer(state, command, Bytes(frame.begin() + 3, frame.begin() + 3 + static_cast<long>(n)),
                                  written.path);
    }
    if (answer) {
      // Only the reported status changes; the command has already taken effect, so an erase told
      // to fail has still cleared the flash. This must precede the padding, while the last byte is
      // still the checksum.
      if (auto chosen = state->faults.status_for.find(command); chosen != state->faults.status_for.end()) {
        (*answer)[state->config.hid_err_for_size ? 2 : 1] = chosen->second;
        answer->back() = BootloaderModel::checksum(*answer, answer->size() - 1);
      }
      answer->resize(std::max(answer->size(), kFrameSize), 0);
    }
  }
  if (answer) push_input(written.path, std::move(*answer));
}

}  // namespace

// Only the device of the starting mode is created here; the other one follows at the first switch
// to it.
BootloaderModel::BootloaderModel(Config config) : state_(std::make_shared<State>()) {
  state_->config = std::move(config);
  state_->version = state_->config.version;
  std::lock_guard held(state_->mutex);
  plug(state_, state_->config.start_in_bootloader ? Mode::bootloader : Mode::application);
}

BootloaderModel::~BootloaderModel() {
  std::unique_ptr<FirmwareModel> firmware;
  DeviceId app = 0, boot = 0;
  {
    std::lock_guard held(state_->mutex);
    state_->closed = true;
    // Moved out so that it is destroyed after the lock is released, because its destructor waits
    // for writes still being answered.
    firmware = std::move(state_->app_firmware);
    app = state_->app;
    boot = state_->boot;
  }
  firmware.reset();
  if (state_->config.application_device != 0) app = 0;  // not the model's to remove
  for (DeviceId device : {app, boot}) {
    if (device == 0) continue;
    set_write_handler(device, nullptr);
    remove_device(device);
  }
}

void BootloaderModel::set_faults(const Faults& faults) {
  std::lock_guard held(state_->mutex);
  state_->faults = faults;
}

void BootloaderModel::enter_bootloader(const std::string& reply_path) {
  std::lock_guard held(state_->mutex);
  if (state_->closed || state_->switching || state_->mode == Mode::bootloader) return;
  state_->switching = true;
  switch_later(state_, reply_path, Mode::bootloader);
}

// Switches at once, without the delay or the switching flag. Flash contents and the write count
// are kept, so an interrupted upgrade can go on.
void BootloaderModel::plug_bootloader() {
  std::lock_guard held(state_->mutex);
  if (state_->app != 0) unplug(state_->app);
  plug(state_, Mode::bootloader);
}

BootloaderModel::Mode BootloaderModel::mode() const {
  std::lock_guard held(state_->mutex);
  return state_->mode;
}

// Changes as soon as EXECUTE_APP is accepted, before the application device is back; wait_for_mode
// tells when it is.
std::uint16_t BootloaderModel::version() const {
  std::lock_guard held(state_->mutex);
  return state_->version;
}

Bytes BootloaderModel::flash() const {
  std::lock_guard held(state_->mutex);
  return state_->flash;
}

std::vector<Bytes> BootloaderModel::frames() const {
  std::lock_guard held(state_->mutex);
  return {state_->frames.begin(), state_->frames.end()};
}

std::vector<Bytes> BootloaderModel::frames_of(std::uint8_t command) const {
  std::lock_guard held(state_->mutex);
  std::vector<Bytes> out;
  for (const Bytes& frame : state_->frames) {
    // Indexing is in range because on_frame records no frame shorter than three bytes.
    if (frame[1] == command) out.push_back(frame);
  }
  return out;
}

std::size_t BootloaderModel::write_frames() const {
  std::lock_guard held(state_->mutex);
  return state_->writes;
}

void BootloaderModel::clear_frames() {
  std::lock_guard held(state_->mutex);
  state_->frames.clear();
}

DeviceId BootloaderModel::application_device() const {
  std::lock_guard held(state_->mutex);
  return state_->app;
}

DeviceId BootloaderModel::bootloader_device() const {
  std::lock_guard held(state_->mutex);
  return state_->boot;
}

bool BootloaderModel::wait_for_mode(Mode mode, std::chrono::milliseconds timeout) const {
  return wait_until(
      [&] {
        std::lock_guard held(state_->mutex);
        const DeviceId device = mode == Mode::application ? state_->app : state_->boot;
        // The mode alone is not enough: it keeps its old value while a restart is pending, and
        // stays at bootloader after an unplug fault.
        return state_->mode == mode && !state_->switching && device != 0 && is_plugged(device);
      },
      timeout);
}

}  // namespace quvo::hidsim
