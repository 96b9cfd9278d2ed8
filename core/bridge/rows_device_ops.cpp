// Bodies of the device operations on texts, the name and the lock, the screen buffer, the
// addressed stores and the system commands.
//
// A record lent to an operation (the password of lock and unlock, the image of a store write) is
// locked only while the operation copies the bytes it sends (bridge/lent_record.h): nothing stays
// locked while the device or the application's progress answers are waited for.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/quvo_device/device_api/addressed_ops.h"
#include "api/quvo_device/device_api/screen_ops.h"
#include "api/quvo_device/device_api/system_ops.h"
#include "api/quvo_device/device_api/text_ops.h"
#include "api/quvo_device/structures/byte_array.h"
#include "api/quvo_device/structures/display_assets.h"
#include "api/quvo_device/structures/quvo_script.h"
#include "api/quvo_device/structures/string_content.h"
#include "bridge/callbacks.h"
#include "bridge/function_table.h"
#include "bridge/lent_record.h"
#include "quvo/rows/device_ops.h"

namespace quvo {
namespace {

using bridge::LentRecord;
using device::ByteVec;
using device::DisplayAssetStore;
using device::ScriptStore;
using device::StringContent;
using device::TextFamily;

// ---- Texts, name and lock ----------------------------------------------------------------------

template <TextFamily Family>
rt::Task<std::vector<StringContent>> get_texts(u128 device) {
  // Not a coroutine: the task of the device call is handed on as it is. Family is fixed at compile
  // time, so the bound function takes just the device.
  return device::get_texts(device, Family);
}

// The text arrives by value rather than as a LentRecord, so there is no lock to take here, and it
// is moved on into the device call.
template <TextFamily Family>
rt::Task<std::optional<StringContent>> set_text(u128 device, std::uint8_t index, StringContent value) {
  return device::set_text(device, Family, index, std::move(value));
}

// A copy of the password: its encoding byte and its text area's bytes.
StringContent copy_text(const StringContent& text) {
  // Going through a plain vector gives the new StringContent a view built by from_vec over those
  // bytes, instead of passing on the view that text.bytes() answers. The encoding byte must travel
  // along, since the bytes alone do not say how to read them.
  return StringContent(device::RwBytes::from_vec(text.bytes().into_vec()), text.encoding_byte());
}

// One body serves both directions: lock_device<true> is bound to the lock row and
// lock_device<false> to the unlock row. Lock is passed on unchanged to lock_with_password.
template <bool Lock>
rt::Task<std::optional<bool>> lock_device(u128 device, LentRecord<StringContent> password) {
  // with() runs copy_text on the lent record and answers the copy, which then lives in this
  // coroutine's frame. The device call below uses that copy and does not touch the record again.
  StringContent copy = co_await password.with(&copy_text);
  co_return co_await device::lock_with_password(device, Lock, std::move(copy));
}

// ---- Addressed stores --------------------------------------------------------------------------

rt::Task<void> call_progress(bridge::ProgressFunction fn, float fraction) {
  // Awaiting keeps fn and the pending call alive in this frame until the application has answered.
  co_await fn.call_async(fraction);  // the answer does not stop the transfer
}

// Both parameters are taken by value because a coroutine outlives the expression that starts it:
// the frame then owns the callback and the bytes while the host works. The host's bool becomes the
// result of the task, and so the sink's answer to the streaming code.
rt::Task<bool> call_sink(bridge::SafeCallbackVecu8 callback, ByteVec bytes) {
  co_return co_await callback.call_async(bytes);
}

// Store selects both the record type that is lent (Store::Image) and the device operation, so
// scripts and display assets share this body and their images cannot be mixed up.
template <class Store>
rt::Task<bool> write_store(u128 device, std::uint8_t slot, LentRecord<typename Store::Image> image,
                           std::uint64_t start, bridge::ProgressFunction progress) {
  // This must come before the transfer starts: from here on the write works on its own bytes, and
  // a later change to the image does not alter what is sent.
  ByteVec bytes = co_await image.copy_bytes();
  // The lambda is an ordinary function that starts call_progress, not a coroutine itself. Its
  // captured callback is copied into the frame of call_progress, so a running report does not
  // depend on the closure staying alive.
  device::ProgressFn report = [progress](float fraction) { return call_progress(progress, fraction); };
  co_return co_await device::write_store<Store>(device, slot, std::move(bytes), start, std::move(report));
}

rt::Task<void> stream_display_assets(u128 device, std::uint8_t slot, bridge::SafeCallbackVecu8 callback) {
  // Same pattern as the progress report: the closure keeps a copy of the callback for repeated
  // use, and each piece of data is moved into the frame of its own call_sink task.
  device::DataSink sink = [callback](ByteVec bytes) { return call_sink(callback, std::move(bytes)); };
  // The data reaches the host through the sink alone; this task completes without a value once the
  // stream has ended.
  co_await device::stream_display_assets(device, slot, std::move(sink));
}

// ---- System commands and live values -----------------------------------------------------------

template <device::SystemCommand Sub>
rt::Task<bool> system_command(u128 device) {
  // The command is a template argument, so each row can send just the one command it is bound to,
  // and the host cannot supply another.
  return device::system_command(device, Sub);
}

// Unit is fixed by the row, while value comes from the host. An absent value is passed on as
// absent, with no default put in its place here.
template <device::HallUnit Unit>
rt::Task<std::optional<device::ByteArray>> hall_values(u128 device, std::optional<std::uint8_t> value) {
  return device::get_hall_values(device, Unit, value);
}

}  // namespace
}  // namespace quvo

using quvo::device::HallUnit;
using quvo::device::SystemCommand;
using quvo::device::TextFamily;

// The template argument in each binding carries what tells sibling rows apart. A wrong family or a
// swapped true and false would still compile, because the signatures are the same.
QUVO_BIND(quvo_device_get_passwords, &quvo::get_texts<TextFamily::Passwords>)
QUVO_BIND(quvo_device_get_script_names, &quvo::get_texts<TextFamily::ScriptNames>)
QUVO_BIND(quvo_device_get_strings, &quvo::get_texts<TextFamily::Strings>)
QUVO_BIND(quvo_device_set_password, &quvo::set_text<TextFamily::Passwords>)
QUVO_BIND(quvo_device_set_script_name, &quvo::set_text<TextFamily::ScriptNames>)
QUVO_BIND(quvo_device_set_string, &quvo::set_text<TextFamily::Strings>)
QUVO_BIND(quvo_device_get_device_name, &quvo::device::get_device_name)
QUVO_BIND(quvo_device_set_device_name, &quvo::device::set_device_name)
QUVO_BIND(quvo_device_lock_device, &quvo::lock_device<true>)
QUVO_BIND(quvo_device_unlock_device, &quvo::lock_device<false>)

// The pull is copied straight into the device's reply buffer, which the host gives back.
QUVO_BIND(quvo_device_pull_screen_buffer, +[](quvo::DeviceId device, std::uint32_t len) {
  // The host supplies the device and the length; the reply room is a bridge constant, added here
  // so that it does not appear in the row's signature.
  return quvo::device::pull_screen_buffer_reusing(device, len, quvo::bridge::kLentReplyRoom);
})

QUVO_BIND(quvo_device_get_script_address_len, &quvo::device::store_length<quvo::device::ScriptStore>)
QUVO_BIND(quvo_device_get_display_assets_address_len, &quvo::device::store_length<quvo::device::DisplayAssetStore>)
QUVO_BIND(quvo_device_get_script_with_addr, &quvo::device::store_packet<quvo::device::ScriptStore>)
QUVO_BIND(quvo_device_get_display_assets_with_addr, &quvo::device::store_packet<quvo::device::DisplayAssetStore>)
QUVO_BIND(quvo_device_get_script, &quvo::device::store_image<quvo::device::ScriptStore>)
QUVO_BIND(quvo_device_get_display_assets, &quvo::device::store_image<quvo::device::DisplayAssetStore>)
QUVO_BIND(quvo_device_get_all_scripts, &quvo::device::get_all_scripts)
QUVO_BIND(quvo_device_get_display_assets_data_stream, &quvo::stream_display_assets)
QUVO_BIND(quvo_device_set_script, &quvo::write_store<quvo::device::ScriptStore>)
QUVO_BIND(quvo_device_set_display_assets, &quvo::write_store<quvo::device::DisplayAssetStore>)

QUVO_BIND(quvo_device_save_all, &quvo::device::save_all)
QUVO_BIND(quvo_device_reboot, &quvo::system_command<SystemCommand::Reboot>)
QUVO_BIND(quvo_device_recovery, &quvo::system_command<SystemCommand::Recovery>)
QUVO_BIND(quvo_device_into_bootloader, &quvo::system_command<SystemCommand::Bootloader>)
QUVO_BIND(quvo_device_set_key_phyical_status, &quvo::device::set_key_physical_status)
QUVO_BIND(quvo_device_get_key_phyical_status, &quvo::device::get_key_physical_status)
QUVO_BIND(quvo_device_get_hall_50um, &quvo::hall_values<HallUnit::Steps50um>)
QUVO_BIND(quvo_device_get_hall_info_um, &quvo::hall_values<HallUnit::Micrometres>)
QUVO_BIND(quvo_device_get_led_status, &quvo::device::get_led_status)
