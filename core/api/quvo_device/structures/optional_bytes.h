#pragma once

// The device's block of optional settings (command 0x03, 38 bytes). Each setting is followed by
// the limit the device supplies with it (`_range`: highest accepted value, `_select_range`:
// highest option number, `_selectable`: mask of user-changeable flags). Limits are ordinary
// fields: nothing here compares a setting with its limit.
//
//   0 display_width u16            20 dev_feature_selection_1 u8
//   2 display_height u16           21 dev_feature_selection_1_selectable u8
//   4 dev_feature_selection_0 u8   22 usb_speed u8
//   5 ..._0_selectable u8          23 usb_speed_select_range u8
//   6 enc_channel u8               24 key_press_delay u16
//   7 enc_channel_selectable u8    26 key_press_delay_range u16
//   8 key_release_delay u8         28 display_width_negative u16
//   9 key_release_delay_range u8   30 display_height_negative u16
//  10 lcd_timeout u8               32 hk_multisampling u8
//  11 lcd_timeout_range u8         33 hk_multisampling_select_range u8
//  12 hid_feature_selection_0 u8   34 led_dimming_time u8
//  13 ..._0_selectable u8          35 led_dimming_time_range u8
//  14 hid_feature_selection_1 u8   36 led_turn_off_time u8
//  15 ..._1_selectable u8          37 led_turn_off_time_range u8
//  16 keyboard_layout u8
//  17 keyboard_layout_select_range u8
//  18 keyboard_language u8
//  19 keyboard_language_select_range u8

#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct OptionalBytes : record::Record<OptionalBytes> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "OptionalBytes";
  static constexpr std::string_view kPrefix = "OptionalBytes";

  using F = record::Fields<OptionalBytes>;
  static constexpr auto display_width = F::u16("display_width", 0);
  static constexpr auto display_height = F::u16("display_height", 2);
  static constexpr auto dev_feature_selection_0 = F::u8("dev_feature_selection_0", 4);
  static constexpr auto dev_feature_selection_0_selectable = F::u8("dev_feature_selection_0_selectable", 5);
  static constexpr auto enc_channel = F::u8("enc_channel", 6);
  static constexpr auto enc_channel_selectable = F::u8("enc_channel_selectable", 7);
  static constexpr auto key_release_delay = F::u8("key_release_delay", 8);
  static constexpr auto key_release_delay_range = F::u8("key_release_delay_range", 9);
  static constexpr auto lcd_timeout = F::u8("lcd_timeout", 10);
  static constexpr auto lcd_timeout_range = F::u8("lcd_timeout_range", 11);
  static constexpr auto hid_feature_selection_0 = F::u8("hid_feature_selection_0", 12);
  static constexpr auto hid_feature_selection_0_selectable = F::u8("hid_feature_selection_0_selectable", 13);
  static constexpr auto hid_feature_selection_1 = F::u8("hid_feature_selection_1", 14);
  static constexpr auto hid_feature_selection_1_selectable = F::u8("hid_feature_selection_1_selectable", 15);
  static constexpr auto keyboard_layout = F::u8("keyboard_layout", 16);
  static constexpr auto keyboard_layout_select_range = F::u8("keyboard_layout_select_range", 17);
  static constexpr auto keyboard_language = F::u8("keyboard_language", 18);
  static constexpr auto keyboard_language_select_range = F::u8("keyboard_language_select_range", 19);
  static constexpr auto dev_feature_selection_1 = F::u8("dev_feature_selection_1", 20);
  static constexpr auto dev_feature_selection_1_selectable = F::u8("dev_feature_selection_1_selectable", 21);
  static constexpr auto usb_speed = F::u8("usb_speed", 22);
  static constexpr auto usb_speed_select_range = F::u8("usb_speed_select_range", 23);
  static constexpr auto key_press_delay = F::u16("key_press_delay", 24);
  static constexpr auto key_press_delay_range = F::u16("key_press_delay_range", 26);
  static constexpr auto display_width_negative = F::u16("display_width_negative", 28);
  static constexpr auto display_height_negative = F::u16("display_height_negative", 30);
  static constexpr auto hk_multisampling = F::u8("hk_multisampling", 32);
  static constexpr auto hk_multisampling_select_range = F::u8("hk_multisampling_select_range", 33);
  static constexpr auto led_dimming_time = F::u8("led_dimming_time", 34);
  static constexpr auto led_dimming_time_range = F::u8("led_dimming_time_range", 35);
  static constexpr auto led_turn_off_time = F::u8("led_turn_off_time", 36);
  static constexpr auto led_turn_off_time_range = F::u8("led_turn_off_time_range", 37);
};

}  // namespace quvo::device
