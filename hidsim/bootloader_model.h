// The firmware-upgrade side of a simulated device: application firmware that speaks the report-2
// bootloader exchange, and the bootloader it restarts into.
//
//   hidsim::BootloaderModel::Config config;
//   config.serial_number = "QSIM-BL";
//   config.expected_image = image;                  // VERIFY answers 0 only for these bytes
//   hidsim::BootloaderModel dev(config);            // plugs the application device in
//   ...                                             // the program upgrades it
//   EXPECT_EQ(dev.flash(), image);
//   EXPECT_EQ(dev.mode(), hidsim::BootloaderModel::Mode::application);
//
// Two simulated USB devices with one serial number stand for the two modes: the application
// device (interface 0x02, with an interface 0x21 in front when `application_has_protocol_21`) and
// the bootloader device (interface 0x02 only). Entering the bootloader unplugs the application
// device and plugs the bootloader device in; EXECUTE_APP does the reverse, with the new version in
// the application's REQUEST_INFO reply and DeviceInfo record.
//
// Frames in both directions: 02, command (requests) or status (replies; byte 2 when
// `hid_err_for_size` is set), payload length n, payload, checksum (low 8 bits of the sum of the
// bytes before it). 16-bit values in replies are big-endian. Every report-2 frame written is
// recorded. Thread-safe; destroying the model removes both devices.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hidsim_control.h"

namespace quvo::hidsim {

class BootloaderModel {
 public:
  enum class Mode { application, bootloader };

  struct Config {
    std::uint16_t vendor_id = kDefaultVendorId;
    std::uint16_t product_id = 0x0001;
    std::string serial_number = "QSIM-BOOT";
    std::string product = "Quvo Simulated Keyboard";
    std::string bootloader_product = "Quvo Bootloader";
    bool application_has_protocol_21 = false;
    bool start_in_bootloader = false;

    std::uint16_t version = 0x0841;      // running firmware
    std::uint16_t new_version = 0x0842;  // after EXECUTE_APP of a verified image
    std::uint16_t model_code = 0x0101;
    Bytes api_list = {0x00, 0x02, 0x10, 0xFF};
    Bytes guard = {0x55, 0xAA};  // the two bytes ENTER_BOOTLOADER must carry
    std::string identification = "Bootloader V1.0";

    // How the bootloader reads WRITE_DATA frames and lengths (the catalogue's settings).
    int addr_len = 4;
    bool big_endian = false;
    bool encrypt_flag = false;
    bool hid_checksum = true;
    bool hid_err_for_size = false;
    std::uint8_t check_fw = 0x01, write_data = 0x02, execute_app = 0x03, verify = 0x05;

    // The image VERIFY expects; absent: whatever was written.
    std::optional<Bytes> expected_image;

    // An existing device stands for the application firmware (a keyboard with its own firmware
    // model): the model only unplugs and replugs it, and never removes it. Its firmware enters the
    // bootloader through enter_bootloader().
    DeviceId application_device = 0;
  };

  // Misbehaviour, kept until changed.
  struct Faults {
    // WRITE_DATA frames after the first N get no answer.
    std::optional<std::size_t> silent_after_writes;
    // The WRITE_DATA frame after the first N unplugs the bootloader device (no answer); it
    // stays away until plug_bootloader().
    std::optional<std::size_t> unplug_after_writes;
    // command -> status that command answers instead (REQUEST_INFO, CHECK_FW, ERASE_FLASH, ...).
    std::map<std::uint8_t, std::uint8_t> status_for;
  };

  static constexpr std::uint8_t kRequestInfo = 0x00;
  static constexpr std::uint8_t kEraseFlash = 0x04;
  static constexpr std::uint8_t kEnterBootloader = 0xFF;

  explicit BootloaderModel(Config config);
  ~BootloaderModel();
  BootloaderModel(const BootloaderModel&) = delete;
  BootloaderModel& operator=(const BootloaderModel&) = delete;

  void set_faults(const Faults& faults);
  // The application firmware accepted the bootloader entry on its own protocol: a moment after
  // its answer on `reply_path` was read, the device restarts as the bootloader.
  void enter_bootloader(const std::string& reply_path);
  // Plugs the bootloader device in again (after an unplug fault, or to start there).
  void plug_bootloader();

  Mode mode() const;
  std::uint16_t version() const;
  Bytes flash() const;
  // Every report-2 frame written to either device, as written (padded to the report size), up to
  // the record bound (hidsim_control.h).
  std::vector<Bytes> frames() const;
  std::vector<Bytes> frames_of(std::uint8_t command) const;
  std::size_t write_frames() const;
  void clear_frames();
  // The simulated devices (0 while not created yet).
  DeviceId application_device() const;
  DeviceId bootloader_device() const;
  // Waits until the model is in `mode` with its device plugged in.
  bool wait_for_mode(Mode mode, std::chrono::milliseconds timeout) const;

  // Frame helpers shared with tests.
  static std::uint8_t checksum(const Bytes& bytes, std::size_t count);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quvo::hidsim
