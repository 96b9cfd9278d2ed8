// Rows of the HID module: device list, connection subscriptions, report listeners, raw reports,
// device queries, the filter list and the module's start.
#pragma once

#include "quvo/wire.h"

// HidReportInfo (report id, size, usages) and HidReportDescriptor (input, output, feature lists),
// encoded by value.
namespace quvo::wire {
using HidReportInfoWire = Tuple<U8, Usize, List<U32>>;
using HidReportDescriptorWire = Tuple<List<HidReportInfoWire>, List<HidReportInfoWire>, List<HidReportInfoWire>>;
}  // namespace quvo::wire

QUVO_ROW_NAMED(547, hid_api_get_device_list, get_device_list, "hid_api", Async, HidError, List<DeviceId>())
QUVO_ROW_NAMED(548, device_get_device_list, get_device_list, "device", Async, NoError, List<DeviceId>())
QUVO_ROW(553, hid_device_add_report_listener, "hid_api", Async, HidError, Void(DeviceId, Read<Obj::SafeCallback2u128Vecu8>))
QUVO_ROW(554, hid_device_available, "hid_api", Sync, NoError, Bool(DeviceId))
QUVO_ROW(555, hid_device_get_collections, "hid_api", Sync, HidError, HidReportDescriptorWire(DeviceId))
QUVO_ROW(556, hid_device_get_product_name, "hid_api", Sync, HidError, Opt<Text>(DeviceId))
QUVO_ROW(557, hid_device_has_report_id, "hid_api", Sync, NoError, Bool(DeviceId, U8))
QUVO_ROW(558, hid_device_new, "hid_api", Pooled, NoError, DeviceId(DeviceId))
QUVO_ROW(559, hid_device_pid, "hid_api", Sync, HidError, U16(DeviceId))
QUVO_ROW(560, hid_device_remove_report_listener, "hid_api", Async, HidError, Void(DeviceId, Read<Obj::SafeCallback2u128Vecu8>))
QUVO_ROW(561, hid_device_send_firmware, "hid_api", Async, NoError,
         U64(DeviceId, Bytes, U8, U8, U8, U8, U8, U8, Owned<Obj::SafeCallbackf64>))
QUVO_ROW(562, hid_device_send_report, "hid_api", Async, HidError, Void(DeviceId, Bytes))
QUVO_ROW(563, hid_device_send_report_slice, "hid_api", Async, HidError, Void(DeviceId, Bytes))
QUVO_ROW(564, hid_device_vid, "hid_api", Sync, HidError, U16(DeviceId))
// A HidError travels as its details text.
QUVO_ROW(565, hid_error_new, "hid_api", Pooled, NoError, Text(Text))
QUVO_ROW(566, hid_report_descriptor_new, "hid_api", Pooled, NoError, HidReportDescriptorWire())
QUVO_ROW_NAMED(567, hid_api_init_app, init_app, "hid_api", Async, NoError, Void())
QUVO_ROW(573, is_supported, "hid_api", Async, NoError, Bool())
QUVO_ROW(577, request_device, "hid_api", Async, HidError, List<DeviceId>(List<Tuple<U16, Opt<U16>>>))
QUVO_ROW_NAMED(661, hid_api_sub_connection_changed, sub_connection_changed, "hid_api", Async, HidError,
               Void(Owned<Obj::SafeCallback2u128bool>))
QUVO_ROW_NAMED(662, device_sub_connection_changed, sub_connection_changed, "device", Async, NoError,
               Void(Owned<Obj::SafeCallback2u128bool>))
QUVO_ROW_NAMED(665, hid_api_unsub_connection_changed, unsub_connection_changed, "hid_api", Async, HidError,
               Void(Owned<Obj::SafeCallback2u128bool>))
QUVO_ROW_NAMED(666, device_unsub_connection_changed, unsub_connection_changed, "device", Async, NoError,
               Void(Owned<Obj::SafeCallback2u128bool>))
// The devices found but refused for want of access: (vendor id, product id, product name, the
// refused interface paths), in enumeration order.
QUVO_ROW_NAMED(668, hid_api_get_refused_devices, get_refused_devices, "hid_api", Async, NoError,
               List<Tuple<U16, U16, Opt<Text>, List<Text>>>())
