// Rows of the bridge's own functions: callback objects, log, version and small utilities.
#pragma once

#include "quvo/wire.h"

// Declares how a host function becomes a library object that other calls can take, next to
// logging, version texts and helpers. A create_safe_callback row must run first: the object from
// create_safe_callback_str goes to let_core_log_to_host as Owned, and the u128_bool one goes to
// the connection subscriptions among the HID rows. The log module's start uses QUVO_ROW_NAMED
// because init_app is also the name of a device and a HID function, so each needs its own row
// identifier. Only the UTF-8 conversion and the length check declare an error type.
QUVO_ROW(538, create_safe_callback_device_status, "callback", Sync, NoError, Object<Obj::SafeCallbackDeviceStatus>(HostFn))
QUVO_ROW(539, create_safe_callback_f64, "callback", Sync, NoError, Object<Obj::SafeCallbackf64>(HostFn))
QUVO_ROW(540, create_safe_callback_input_event, "callback", Sync, NoError, Object<Obj::SafeCallbackInputEvent>(HostFn))
QUVO_ROW(541, create_safe_callback_str, "callback", Sync, NoError, Object<Obj::SafeCallbackString>(HostFn))
QUVO_ROW(542, create_safe_callback_u128_bool, "callback", Sync, NoError, Object<Obj::SafeCallback2u128bool>(HostFn))
QUVO_ROW(543, create_safe_callback_u128_vecu8, "callback", Sync, NoError, Object<Obj::SafeCallback2u128Vecu8>(HostFn))
QUVO_ROW(544, create_safe_callback_u8_bool, "callback", Sync, NoError, Object<Obj::SafeCallback2u8bool>(HostFn))
QUVO_ROW(545, create_safe_callback_vecu8, "callback", Sync, NoError, Object<Obj::SafeCallbackVecu8>(HostFn))

QUVO_ROW(546, debug_log, "log", Sync, NoError, Void(Text))
QUVO_ROW(574, let_core_log_to_host, "log", Sync, NoError, Void(Owned<Obj::SafeCallbackString>))
QUVO_ROW_NAMED(569, log_init_app, init_app, "log", Async, NoError, Void())
QUVO_ROW(575, log_performance, "log", Pooled, NoError, Void(Text, U64))

QUVO_ROW(549, get_lib_build_time, "version", Sync, NoError, Text())
QUVO_ROW(550, get_lib_name, "version", Sync, NoError, Text())
QUVO_ROW(551, get_lib_version, "version", Sync, NoError, Text())

QUVO_ROW(576, now_millis, "utility", Pooled, NoError, U64())
QUVO_ROW(578, safe_string_from_utf8, "log", Pooled, UtilityError, Text(Bytes))
QUVO_ROW(667, validate_data_length, "utility", Pooled, UtilityError, Void(Bytes, Usize, Text))
