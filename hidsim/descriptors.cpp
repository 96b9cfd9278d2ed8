// Report descriptors of the simulated interfaces.

#include "hidsim_control.h"

namespace quvo::hidsim::descriptors {
namespace {

void append_count(Bytes& out, std::uint16_t count) {
  if (count <= 0xFF) {
    out.insert(out.end(), {0x95, static_cast<std::uint8_t>(count)});  // Report Count (1 byte)
  } else {
    out.insert(out.end(), {0x96, static_cast<std::uint8_t>(count & 0xFF),
                           static_cast<std::uint8_t>(count >> 8)});  // Report Count (2 bytes)
  }
}

void append_main(Bytes& out, std::uint8_t usage, std::uint16_t count, std::uint8_t main_prefix) {
  out.insert(out.end(), {0x09, usage});  // Usage
  append_count(out, count);
  out.insert(out.end(), {main_prefix, 0x02});  // Input/Output/Feature (Data, Variable, Absolute)
}

}  // namespace

Bytes vendor(const std::vector<VendorReport>& reports) {
  Bytes out = {
      0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
      0x09, 0x01,        // Usage (0x01)
      0xA1, 0x01,        // Collection (Application)
      0x15, 0x00,        //   Logical Minimum (0)
      0x26, 0xFF, 0x00,  //   Logical Maximum (255)
      0x75, 0x08,        //   Report Size (8)
  };
  for (const VendorReport& report : reports) {
    out.insert(out.end(), {0x85, report.report_id});  // Report ID
    if (report.input_bytes != 0) append_main(out, 0x02, report.input_bytes, 0x81);
    if (report.output_bytes != 0) append_main(out, 0x03, report.output_bytes, 0x91);
    if (report.feature_bytes != 0) append_main(out, 0x04, report.feature_bytes, 0xB1);
  }
  out.push_back(0xC0);  // End Collection
  return out;
}

Bytes protocol_21() { return vendor({{0x21, 63, 63, 0}}); }
Bytes protocol_22() { return vendor({{0x22, 1023, 1023, 0}}); }
Bytes protocol_21_22() { return vendor({{0x21, 63, 63, 0}, {0x22, 1023, 1023, 0}}); }
Bytes bootloader_02() { return vendor({{0x02, 63, 63, 0}}); }

Bytes boot_keyboard() {
  return {
      0x05, 0x01,  // Usage Page (Generic Desktop)
      0x09, 0x06,  // Usage (Keyboard)
      0xA1, 0x01,  // Collection (Application)
      0x05, 0x07,  //   Usage Page (Keyboard/Keypad)
      0x19, 0xE0,  //   Usage Minimum (Left Control)
      0x29, 0xE7,  //   Usage Maximum (Right GUI)
      0x15, 0x00,  //   Logical Minimum (0)
      0x25, 0x01,  //   Logical Maximum (1)
      0x75, 0x01,  //   Report Size (1)
      0x95, 0x08,  //   Report Count (8)
      0x81, 0x02,  //   Input (Data, Variable, Absolute): modifiers
      0x95, 0x01,  //   Report Count (1)
      0x75, 0x08,  //   Report Size (8)
      0x81, 0x01,  //   Input (Constant): reserved byte
      0x95, 0x05,  //   Report Count (5)
      0x75, 0x01,  //   Report Size (1)
      0x05, 0x08,  //   Usage Page (LEDs)
      0x19, 0x01,  //   Usage Minimum (Num Lock)
      0x29, 0x05,  //   Usage Maximum (Kana)
      0x91, 0x02,  //   Output (Data, Variable, Absolute): LEDs
      0x95, 0x01,  //   Report Count (1)
      0x75, 0x03,  //   Report Size (3)
      0x91, 0x01,  //   Output (Constant): padding
      0x95, 0x06,  //   Report Count (6)
      0x75, 0x08,  //   Report Size (8)
      0x15, 0x00,  //   Logical Minimum (0)
      0x25, 0x65,  //   Logical Maximum (101)
      0x05, 0x07,  //   Usage Page (Keyboard/Keypad)
      0x19, 0x00,  //   Usage Minimum (0)
      0x29, 0x65,  //   Usage Maximum (101)
      0x81, 0x00,  //   Input (Data, Array): key codes
      0xC0,        // End Collection
  };
}

Bytes consumer_control() {
  return {
      0x05, 0x0C,        // Usage Page (Consumer)
      0x09, 0x01,        // Usage (Consumer Control)
      0xA1, 0x01,        // Collection (Application)
      0x85, 0x03,        //   Report ID (3)
      0x15, 0x00,        //   Logical Minimum (0)
      0x26, 0xFF, 0x03,  //   Logical Maximum (1023)
      0x19, 0x00,        //   Usage Minimum (0)
      0x2A, 0xFF, 0x03,  //   Usage Maximum (1023)
      0x75, 0x10,        //   Report Size (16)
      0x95, 0x01,        //   Report Count (1)
      0x81, 0x00,        //   Input (Data, Array)
      0xC0,              // End Collection
  };
}

}  // namespace quvo::hidsim::descriptors
