#pragma once

// DEVICE_CODECS: the report decoder of every attached device. Lookups hold the table only to copy
// the shared reference; work on a decoder happens under the decoder's own lock.

#include <memory>

#include "api/hid/device_id.h"
#include "api/quvo_device/report_codec/report_decoder.h"

namespace quvo::device {

using DecoderPtr = std::shared_ptr<ReportDecoder>;

DecoderPtr find_decoder(DeviceId uuid);
// Inserts (replaces) the device's decoder; answers the one it replaced, if any.
DecoderPtr insert_decoder(DeviceId uuid, DecoderPtr decoder);
// Removes the device's decoder; answers it, if there was one.
DecoderPtr remove_decoder(DeviceId uuid);
bool has_decoder(DeviceId uuid);

}  // namespace quvo::device
