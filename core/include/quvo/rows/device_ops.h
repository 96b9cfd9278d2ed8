// Rows of the device operations on texts, the name and the lock, the screen buffer, the
// addressed stores (scripts and display assets) and the system commands and live values.
#pragma once

#include "quvo/wire.h"

// ---- Texts, name and lock ----------------------------------------------------------------------

QUVO_ROW(608, quvo_device_get_passwords, "device", Async, NoError, List<Object<Obj::StringContent>>(DeviceId))
QUVO_ROW(614, quvo_device_get_script_names, "device", Async, NoError, List<Object<Obj::StringContent>>(DeviceId))
QUVO_ROW(617, quvo_device_get_strings, "device", Async, NoError, List<Object<Obj::StringContent>>(DeviceId))
QUVO_ROW(649, quvo_device_set_password, "device", Async, NoError,
         Opt<Object<Obj::StringContent>>(DeviceId, U8, Owned<Obj::StringContent>))
QUVO_ROW(652, quvo_device_set_script_name, "device", Async, NoError,
         Opt<Object<Obj::StringContent>>(DeviceId, U8, Owned<Obj::StringContent>))
QUVO_ROW(653, quvo_device_set_string, "device", Async, NoError,
         Opt<Object<Obj::StringContent>>(DeviceId, U8, Owned<Obj::StringContent>))
QUVO_ROW(592, quvo_device_get_device_name, "device", Async, NoError, Opt<Tuple<Text, Usize>>(DeviceId))
QUVO_ROW(640, quvo_device_set_device_name, "device", Async, NoError, Opt<Text>(DeviceId, Text, Usize))
QUVO_ROW(627, quvo_device_lock_device, "device", Async, NoError, Opt<Bool>(DeviceId, Read<Obj::StringContent>))
QUVO_ROW(657, quvo_device_unlock_device, "device", Async, NoError, Opt<Bool>(DeviceId, Read<Obj::StringContent>))

// ---- Screen buffer -----------------------------------------------------------------------------

QUVO_ROW(630, quvo_device_pull_screen_buffer, "device", Async, NoError, Bytes(DeviceId, U32))

// ---- Addressed stores --------------------------------------------------------------------------

QUVO_ROW(613, quvo_device_get_script_address_len, "device", Async, NoError, U32(DeviceId, U8))
QUVO_ROW(594, quvo_device_get_display_assets_address_len, "device", Async, NoError, U32(DeviceId, U8))
QUVO_ROW(615, quvo_device_get_script_with_addr, "device", Async, NoError,
         Opt<Object<Obj::QuvoScriptPacket>>(DeviceId, U8, U32))
QUVO_ROW(596, quvo_device_get_display_assets_with_addr, "device", Async, NoError,
         Opt<Object<Obj::DisplayAssetsPacket>>(DeviceId, U8, U32))
QUVO_ROW(612, quvo_device_get_script, "device", Async, NoError,
         Opt<Tuple<U32, Object<Obj::QuvoScript>>>(DeviceId, U8))
QUVO_ROW(593, quvo_device_get_display_assets, "device", Async, NoError,
         Opt<Tuple<U32, Object<Obj::DisplayAssets>>>(DeviceId, U8))
QUVO_ROW(583, quvo_device_get_all_scripts, "device", Async, NoError, List<Tuple<U32, Object<Obj::QuvoScript>>>(DeviceId))
QUVO_ROW(595, quvo_device_get_display_assets_data_stream, "device", Async, NoError,
         Void(DeviceId, U8, Owned<Obj::SafeCallbackVecu8>))
// The fourth argument is the start address within the image.
QUVO_ROW(651, quvo_device_set_script, "device", Async, NoError, Bool(DeviceId, U8, Read<Obj::QuvoScript>, Usize, HostFn))
QUVO_ROW(641, quvo_device_set_display_assets, "device", Async, NoError,
         Bool(DeviceId, U8, Read<Obj::DisplayAssets>, Usize, HostFn))

// ---- System commands and live values -----------------------------------------------------------

QUVO_ROW(633, quvo_device_save_all, "device", Async, NoError, Bool(DeviceId))
QUVO_ROW(631, quvo_device_reboot, "device", Async, NoError, Bool(DeviceId))
QUVO_ROW(632, quvo_device_recovery, "device", Async, NoError, Bool(DeviceId))
QUVO_ROW(623, quvo_device_into_bootloader, "device", Async, NoError, Bool(DeviceId))
QUVO_ROW(644, quvo_device_set_key_phyical_status, "device", Async, NoError, Bool(DeviceId, Bytes))
QUVO_ROW(601, quvo_device_get_key_phyical_status, "device", Async, NoError, Bytes(DeviceId))
QUVO_ROW(598, quvo_device_get_hall_50um, "device", Async, NoError, Opt<Object<Obj::ByteArray>>(DeviceId, Opt<U8>))
QUVO_ROW(599, quvo_device_get_hall_info_um, "device", Async, NoError, Opt<Object<Obj::ByteArray>>(DeviceId, Opt<U8>))
QUVO_ROW(606, quvo_device_get_led_status, "device", Async, NoError, Opt<Object<Obj::ByteArray>>(DeviceId, Opt<U8>))
