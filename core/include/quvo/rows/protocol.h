// Rows of the device protocol: the accessors of the live-status record DeviceStatus, the report
// decoder as a library object, and the device module's start, modes, queries and status
// subscription.
#pragma once

#include "quvo/wire.h"

namespace quvo::wire {
// The pressed state per key index.
using KeyStatusWire = Map<U8, Bool>;
}  // namespace quvo::wire

// ---- DeviceStatus (a plain record: a getter with a shared lock, a setter with an exclusive one)

// F(FIELD, W, GETTER_ID, SETTER_ID)
#define QUVO_DEVICE_STATUS_FIELDS(F)    \
  F(cpu_usage, U8, 138, 148)            \
  F(fn_layer, Opt<U8>, 139, 149)        \
  F(hall_key_reload, U8, 140, 150)      \
  F(key_status, KeyStatusWire, 141, 151) \
  F(led, Opt<U8>, 142, 152)             \
  F(levels, List<U16>, 143, 153)        \
  F(levels_index, Usize, 144, 154)      \
  F(levels_refreshed, Bool, 145, 155)   \
  F(levels_zeros, U16, 146, 156)        \
  F(profile, Opt<U8>, 147, 157)

// Turns one line of the field list into a getter row and a setter row. For example, F(cpu_usage,
// U8, 138, 148) gives row 138, DeviceStatus_auto_accessor_get_cpu_usage, with the shape
// U8(Read<Obj::DeviceStatus>), and row 148, the matching set_ row, with the shape
// Void(Write<Obj::DeviceStatus>, U8). W is a single macro argument, so it must not contain a bare
// comma: Map<U8, Bool> written in the list would split in two at the comma and shift the ids,
// which is why key_status goes through the alias KeyStatusWire. FIELD is pasted into the row name,
// so it must be a plain identifier.
#define QUVO_DEVICE_STATUS_ROWS(FIELD, W, GET, SET)                                                   \
  QUVO_ROW(GET, DeviceStatus_auto_accessor_get_##FIELD, "device_status", Sync, NoError,               \
           W(Read<Obj::DeviceStatus>))                                                                \
  QUVO_ROW(SET, DeviceStatus_auto_accessor_set_##FIELD, "device_status", Sync, NoError,               \
           Void(Write<Obj::DeviceStatus>, W))

// Ten fields become twenty rows here: getters take ids 138 to 147 and setters 148 to 157, each
// setter ten above its getter. The block is full, since 148 is already the first setter and 158
// belongs to DeviceStatus_new, so a further field needs two free ids from elsewhere. The expansion
// yields 138, 148, 139, 149 and so on, which does no harm to the interface hash because that walks
// the ids in ascending order, whatever the order of the lines.
QUVO_DEVICE_STATUS_FIELDS(QUVO_DEVICE_STATUS_ROWS)
QUVO_ROW(158, DeviceStatus_new, "device_status", Pooled, NoError, Object<Obj::DeviceStatus>())

// ---- ReportDecoder (worker pool) -------------------------------------------------------------

QUVO_ROW(392, ReportDecoder_get_screen_buffer, "report_codec", Pooled, NoError,
         Void(Read<Obj::ReportDecoder>, Write<Obj::Vecu8>))
QUVO_ROW(393, ReportDecoder_join, "report_codec", Pooled, ReportCodecError,
         Void(Write<Obj::ReportDecoder>, Write<Obj::Vecu8>))
QUVO_ROW(394, ReportDecoder_new, "report_codec", Pooled, NoError,
         Object<Obj::ReportDecoder>(DeviceId, Owned<Obj::BroadCastHandler>))
QUVO_ROW(395, ReportDecoder_resize_screen_buffer, "report_codec", Pooled, NoError,
         Void(Write<Obj::ReportDecoder>, Usize))

// ---- The device module -----------------------------------------------------------------------

QUVO_ROW_NAMED(570, device_init_app, init_app, "device", Async, NoError, Void())
QUVO_ROW(571, init_quvo_device, "device", Async, NoError, Void())
QUVO_ROW(579, quvo_device_active_mode, "device", Async, NoError, Bool(DeviceId))
QUVO_ROW(580, quvo_device_from_uuid, "device", Sync, NoError, DeviceId(DeviceId))
QUVO_ROW(609, quvo_device_get_product_name, "device", Sync, NoError, Opt<Text>(DeviceId))
QUVO_ROW(610, quvo_device_get_report_id, "device", Sync, NoError, U8(DeviceId))
QUVO_ROW(616, quvo_device_get_status, "device", Sync, NoError, Object<Obj::DeviceStatus>(DeviceId))
QUVO_ROW(621, quvo_device_get_uuid, "device", Sync, NoError, DeviceId(DeviceId))
QUVO_ROW(622, quvo_device_has_report_id, "device", Sync, NoError, Bool(DeviceId, U8))
QUVO_ROW(624, quvo_device_is_active_mode, "device", Async, NoError, Bool(DeviceId))
QUVO_ROW(625, quvo_device_is_hispeed, "device", Sync, NoError, Bool(DeviceId))
QUVO_ROW(626, quvo_device_levels_updated, "device", Sync, NoError, Bool(DeviceId))
QUVO_ROW(628, quvo_device_passiv_mode, "device", Async, NoError, Bool(DeviceId))
QUVO_ROW(656, quvo_device_sub_device_status_changed, "device", Async, NoError,
         Void(DeviceId, Owned<Obj::SafeCallbackDeviceStatus>))
QUVO_ROW(658, quvo_device_unsub_device_status_changed, "device", Async, NoError, Void(DeviceId))
