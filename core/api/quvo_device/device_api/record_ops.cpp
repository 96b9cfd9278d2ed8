#include "api/quvo_device/device_api/record_ops.h"

#include "api/quvo_device/status/device_status.h"

namespace quvo::device {

void record_function_layer(DeviceId device, const DeviceInfo& info) {
  // The reply's own buffer: nothing else can hold its lock, so it is read before the status
  // locks are taken.
  const std::uint8_t layer = info.bytes().read_u8(9).value_or(0);
  with_live_status(device, [layer](DeviceStatus& status) { status.fn_layer = layer; });
}

rt::Task<std::vector<LcdDrawData>> get_lcd_draw_datas(DeviceId device, std::int32_t layer) {
  co_return co_await get_records_under<LcdDrawData>(device, lcd_layer_command(layer));
}

rt::Task<std::uint8_t> get_led_index_count(DeviceId device) {
  const auto entries = co_await op::read_list<RwBytes>(op::Target::of(device), cmd::kLedStatus);
  co_return static_cast<std::uint8_t>(entries.size());
}

}  // namespace quvo::device
