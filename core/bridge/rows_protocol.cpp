// Bodies of the device-protocol rows: DeviceStatus accessors, the report decoder as a library
// object, and the device module's start, modes, queries and status subscription.
//
// Pool value types: DeviceStatus holds quvo::device::DeviceStatus; ReportDecoder holds a
// std::shared_ptr<quvo::device::ReportDecoder> (the pool entry's lock stands in for the
// decoder's own); Vecu8 holds a quvo::device::ByteVec; BroadCastHandler holds a
// quvo::device::BroadcastHandler.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "api/process_setup.h"
#include "api/quvo_device/attachment/attach.h"
#include "api/quvo_device/status/device_status.h"
#include "api/quvo_device/record/plain_field.h"
#include "api/quvo_device/report_codec/report_decoder.h"
#include "bridge/function_table.h"
#include "quvo/rows/protocol.h"

namespace {

using namespace quvo;
using device::DeviceStatus;
using device::ReportDecoder;

using PooledDecoder = std::shared_ptr<ReportDecoder>;

// ---- DeviceStatus -----------------------------------------------------------------------------

template <auto Member>
using StatusField = device::record::PlainField<Member>;

// ---- ReportDecoder ----------------------------------------------------------------------------

PooledDecoder decoder_new(u128 uuid, device::BroadcastHandler handler) {
  return std::make_shared<ReportDecoder>(uuid, std::move(handler));
}

// The decoder's own lock is taken besides the pool entry's: a packet it holds back is handed over
// later under that lock (see ReportDecoder).
Expected<void, device::ReportCodecError> decoder_join(PooledDecoder& decoder, device::ByteVec& report) {
  auto held = decoder->lock().lock(rt::ObjectLock::Mode::Write);
  if (auto error = decoder->join(report)) return fail(*error);
  return {};
}

void decoder_get_screen_buffer(const PooledDecoder& decoder, device::ByteVec& out) {
  auto held = decoder->lock().lock(rt::ObjectLock::Mode::Write);
  decoder->get_screen_buffer(out);
}

void decoder_resize_screen_buffer(PooledDecoder& decoder, std::uint64_t len) {
  auto held = decoder->lock().lock(rt::ObjectLock::Mode::Write);
  decoder->resize_screen_buffer(len);
}

// ---- The device module ------------------------------------------------------------------------

rt::Task<void> device_init_app() {
  co_await rt::await_blocking([] {
    default_process_setup();
    device::init_quvo_device();
    return true;
  });
}

rt::Task<bool> active_mode(u128 uuid) {
  return rt::await_blocking([uuid] { return device::quvo_device_active_mode(uuid); });
}

rt::Task<bool> passiv_mode(u128 uuid) {
  return rt::await_blocking([uuid] { return device::quvo_device_passiv_mode(uuid); });
}

rt::Task<bool> is_active_mode(u128 uuid) { co_return device::quvo_device_is_active_mode(uuid); }

// The status callback is called by the broadcast handling on the thread that delivered the
// report, after the status locks are released, and waits for the application's answer. A
// subscription replaces (and releases) the device's earlier one.
rt::Task<void> sub_device_status_changed(u128 uuid, bridge::SafeCallbackDeviceStatus callback) {
  device::subscribe_status(uuid, std::make_shared<device::StatusCallback>(
                                     [callback = std::move(callback)](DeviceStatus status) {
                                       callback.call(std::move(status));
                                     }));
  co_return;
}

rt::Task<void> unsub_device_status_changed(u128 uuid) {
  device::unsubscribe_status(uuid);
  co_return;
}

}  // namespace

#define QUVO_BIND_DEVICE_STATUS_FIELD(FIELD, W, GET, SET)                                       \
  QUVO_BIND(DeviceStatus_auto_accessor_get_##FIELD, &StatusField<&DeviceStatus::FIELD>::get) \
  QUVO_BIND(DeviceStatus_auto_accessor_set_##FIELD, &StatusField<&DeviceStatus::FIELD>::set)

QUVO_DEVICE_STATUS_FIELDS(QUVO_BIND_DEVICE_STATUS_FIELD)
QUVO_BIND(DeviceStatus_new, &device::DeviceStatus_new)

QUVO_BIND(ReportDecoder_get_screen_buffer, &decoder_get_screen_buffer)
QUVO_BIND(ReportDecoder_join, &decoder_join)
QUVO_BIND(ReportDecoder_new, &decoder_new)
QUVO_BIND(ReportDecoder_resize_screen_buffer, &decoder_resize_screen_buffer)

QUVO_BIND(device_init_app, &device_init_app)
QUVO_BIND(init_quvo_device, &device_init_app)
QUVO_BIND(quvo_device_active_mode, &active_mode)
QUVO_BIND(quvo_device_from_uuid, +[](u128 id) { return id; })
QUVO_BIND(quvo_device_get_product_name, &device::quvo_device_get_product_name)
QUVO_BIND(quvo_device_get_report_id, &device::quvo_device_get_report_id)
QUVO_BIND(quvo_device_get_status, &device::quvo_device_get_status)
QUVO_BIND(quvo_device_get_uuid, +[](u128 id) { return id; })
QUVO_BIND(quvo_device_has_report_id, &device::quvo_device_has_report_id)
QUVO_BIND(quvo_device_is_active_mode, &is_active_mode)
QUVO_BIND(quvo_device_is_hispeed, &device::quvo_device_is_hispeed)
QUVO_BIND(quvo_device_levels_updated, &device::quvo_device_levels_updated)
QUVO_BIND(quvo_device_passiv_mode, &passiv_mode)
QUVO_BIND(quvo_device_sub_device_status_changed, &sub_device_status_changed)
QUVO_BIND(quvo_device_unsub_device_status_changed, &unsub_device_status_changed)
