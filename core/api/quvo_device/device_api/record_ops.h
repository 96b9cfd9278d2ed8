#pragma once

// The record operations of a device: reads and writes of the records it keeps once, of one item
// of a record list, and of whole lists. Each record kind names its command once (RecordCommand
// below); every operation is one of a few templates over the kind:
//
//   get_record<T>(device)               index 0, empty payload
//   get_record_at<T>(device, index)     the caller's index, unchanged
//   set_record<T>(device, bytes)        index 0, the record's copied bytes
//   set_record_at<T>(device, index, bytes)
//   get_records<T>(device)              the indexed list read of T's command
//
// plus the few with a twist: the device-information read records the device's function layer in
// its live status, the key list read logs a line first, the screen draw items are read by layer
// and written under the caller's command, and the light status list is only counted.
//
// A write takes the record's bytes already copied: its caller holds the record's lock only for
// the copy, never while the device is waited for. Every result is the device's reply payload as
// a new record; absent (or an empty list) when the request path gave no accepted reply.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "api/hid/device_id.h"
#include "api/log.h"
#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/device_api/operation.h"
#include "api/quvo_device/report_codec/report_frame.h"
#include "api/quvo_device/structures/advanced_key_binding.h"
#include "api/quvo_device/structures/ambient_led.h"
#include "api/quvo_device/structures/analog_key_info.h"
#include "api/quvo_device/structures/color_table.h"
#include "api/quvo_device/structures/device_info.h"
#include "api/quvo_device/structures/game_pad_cfg.h"
#include "api/quvo_device/structures/key_info.h"
#include "api/quvo_device/structures/lcd_draw_data.h"
#include "api/quvo_device/structures/led_effect.h"
#include "api/quvo_device/structures/led_info.h"
#include "api/quvo_device/structures/optional_bytes.h"
#include "api/quvo_device/structures/rf_config.h"
#include "api/quvo_device/structures/system_info.h"
#include "api/quvo_device/structures/touch_sensitivity.h"
#include "api/runtime/runtime.h"

namespace quvo::device {

// The command under which the device keeps each record kind.
template <class T>
struct RecordCommand;

// F(record type, command)
#define QUVO_RECORD_COMMANDS(F)            \
  F(DeviceInfo, cmd::kDeviceInfo)          \
  F(SystemInfo, cmd::kSystemInfo)          \
  F(OptionalBytes, cmd::kOptionBytes)      \
  F(RFConfig, cmd::kRfConfig)              \
  F(KeyInfo, cmd::kKeyInfo)                \
  F(LEDInfo, cmd::kLedInfo)                \
  F(ColorTable, cmd::kColorTable)          \
  F(TouchSensitivity, cmd::kTouchSensitivity) \
  F(AnalogKeyInfo, cmd::kAnalogKey)        \
  F(AnalogKeyInfo2, cmd::kAnalogKey2)      \
  F(AdvancedKeyBinding, cmd::kAdvancedKeys) \
  F(LedEffect, cmd::kLedEffect)            \
  F(GamePadCfg, cmd::kGamePad)             \
  F(AmbientLED, cmd::kAmbientLed)

#define QUVO_RECORD_COMMAND_TRAIT(T, C)                 \
  template <>                                           \
  struct RecordCommand<T> {                             \
    static constexpr std::uint8_t value = C;            \
  };
QUVO_RECORD_COMMANDS(QUVO_RECORD_COMMAND_TRAIT)
#undef QUVO_RECORD_COMMAND_TRAIT

// Records the function layer of an accepted device-information reply (its byte 9, 0 when the
// reply is shorter) in the device's live status; nothing when the device has no status.
void record_function_layer(DeviceId device, const DeviceInfo& info);

// ---- Reads ------------------------------------------------------------------------------------

template <class T>
rt::Task<std::optional<T>> get_record_at(DeviceId device, std::uint8_t index) {
  co_return co_await op::read<T>(op::Target::of(device), RecordCommand<T>::value, index);
}

template <class T>
rt::Task<std::optional<T>> get_record(DeviceId device) {
  auto record = co_await get_record_at<T>(device, 0);
  if constexpr (std::is_same_v<T, DeviceInfo>) {
    // Before the result is handed on, so a status read after it sees the new layer.
    if (record) record_function_layer(device, *record);
  }
  co_return record;
}

// ---- Writes -----------------------------------------------------------------------------------

// Writes one item of a keyed list under any command (the screen draw items take the caller's).
template <class T>
rt::Task<std::optional<T>> set_record_under(DeviceId device, std::uint8_t command, std::uint8_t index,
                                            ByteVec bytes) {
  co_return co_await op::write<T>(op::Target::of(device), command, index, std::move(bytes));
}

template <class T>
rt::Task<std::optional<T>> set_record_at(DeviceId device, std::uint8_t index, ByteVec bytes) {
  co_return co_await set_record_under<T>(device, RecordCommand<T>::value, index, std::move(bytes));
}

// Records kept once; the device-information write leaves the live status alone.
template <class T>
rt::Task<std::optional<T>> set_record(DeviceId device, ByteVec bytes) {
  co_return co_await set_record_at<T>(device, 0, std::move(bytes));
}

// ---- Lists ------------------------------------------------------------------------------------

template <class T>
rt::Task<std::vector<T>> get_records_under(DeviceId device, std::uint8_t command) {
  if constexpr (std::is_same_v<T, KeyInfo>) log_message("get_key_infos");
  co_return co_await op::read_list<T>(op::Target::of(device), command);
}

template <class T>
rt::Task<std::vector<T>> get_records(DeviceId device) {
  co_return co_await get_records_under<T>(device, RecordCommand<T>::value);
}

// The command of a screen layer's draw items: 0x21 + layer index (bootup 0, main 1, sleep 2).
inline std::uint8_t lcd_layer_command(std::int32_t layer) {
  return static_cast<std::uint8_t>(cmd::kLcdBoot + layer);
}

// The draw items of one screen layer (the index was checked when the call was decoded).
rt::Task<std::vector<LcdDrawData>> get_lcd_draw_datas(DeviceId device, std::int32_t layer);

// How many indexes of the light status command answer (at most 255).
rt::Task<std::uint8_t> get_led_index_count(DeviceId device);

}  // namespace quvo::device
