// Bodies of the record operation rows. Every record argument is lent: its lock is taken only
// while its bytes are copied, and released before the device is asked.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "api/hid/report_output.h"
#include "api/quvo_device/device_api/record_ops.h"
#include "bridge/function_table.h"
#include "bridge/lent_record.h"
#include "quvo/rows/device_records.h"

namespace {

using namespace quvo;
using bridge::LentRecord;

// Host order is device, index, record. T fixes the record type at compile time, for the lent
// argument as well as for the optional result.
template <class T>
rt::Task<std::optional<T>> set_at(u128 device, std::uint8_t index, LentRecord<T> value) {
  // The copy is complete before the device call begins, so the bytes sent are one state of the
  // record, whatever the host changes while waiting.
  device::ByteVec bytes = co_await value.copy_bytes();
  co_return co_await device::set_record_at<T>(device, index, std::move(bytes));
}

// Counterpart of set_at for records that have no index.
template <class T>
rt::Task<std::optional<T>> set_single(u128 device, LentRecord<T> value) {
  device::ByteVec bytes = co_await value.copy_bytes();
  co_return co_await device::set_record<T>(device, std::move(bytes));
}

// Command and index are both std::uint8_t, so swapping them would compile without complaint; keep
// this order in step with set_record_under.
rt::Task<std::optional<device::LcdDrawData>> set_lcd_draw_data(u128 device, std::uint8_t command,
                                                               std::uint8_t index,
                                                               LentRecord<device::LcdDrawData> value) {
  device::ByteVec bytes = co_await value.copy_bytes();
  co_return co_await device::set_record_under<device::LcdDrawData>(device, command, index, std::move(bytes));
}

rt::Task<std::vector<device::LcdDrawData>> get_lcd_draw_datas(u128 device, wire::ScreenLayer layer) {
  // The device call takes a plain number, so the enumerator's underlying value is passed on.
  return device::get_lcd_draw_datas(device, static_cast<std::int32_t>(layer));
}

std::uint16_t vid(u128 device) {
  auto id = hid::hid_device_vid(device);
  // When no id is available the host gets 0 instead of an error; an id of 0x1234 is returned as it
  // is.
  return id ? id.value() : 0;
}

std::uint16_t pid(u128 device) {
  auto id = hid::hid_device_pid(device);
  return id ? id.value() : 0;
}

}  // namespace

// The row lists call these macros once per row. ID is not used in the expansion; RECORD is
// completed with device::, which resolves here through the using directive in the unnamed
// namespace above.
#define QUVO_BIND_READ_AT(ID, NAME, RECORD) QUVO_BIND(NAME, &device::get_record_at<device::RECORD>)
#define QUVO_BIND_READ(ID, NAME, RECORD) QUVO_BIND(NAME, &device::get_record<device::RECORD>)
// Writes go through the local wrappers because their record is lent and must be copied first;
// reads bind to the device functions directly.
#define QUVO_BIND_WRITE_AT(ID, NAME, RECORD, LENT) QUVO_BIND(NAME, &set_at<device::RECORD>)
#define QUVO_BIND_WRITE(ID, NAME, RECORD, LENT) QUVO_BIND(NAME, &set_single<device::RECORD>)
#define QUVO_BIND_LIST(ID, NAME, RECORD) QUVO_BIND(NAME, &device::get_records<device::RECORD>)

// Each list must be given the macro with its own parameter count: three for reads and lists, four
// for writes.
QUVO_RECORD_READ_AT_ROWS(QUVO_BIND_READ_AT)
QUVO_RECORD_READ_ROWS(QUVO_BIND_READ)
QUVO_RECORD_WRITE_AT_ROWS(QUVO_BIND_WRITE_AT)
QUVO_RECORD_WRITE_ROWS(QUVO_BIND_WRITE)
QUVO_RECORD_LIST_ROWS(QUVO_BIND_LIST)

QUVO_BIND(quvo_device_get_lcd_draw_datas, &get_lcd_draw_datas)
QUVO_BIND(quvo_device_set_lcd_draw_data, &set_lcd_draw_data)
QUVO_BIND(quvo_device_get_led_index_count, &device::get_led_index_count)
QUVO_BIND(quvo_device_pid, &pid)
QUVO_BIND(quvo_device_vid, &vid)
