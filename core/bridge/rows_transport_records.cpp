// Bridge bindings of the transport records.
#include "bridge/record_bind.h"
#include "api/quvo_device/structures/broadcast.h"
#include "api/quvo_device/structures/byte_array.h"
#include "api/quvo_device/structures/hid_report_header.h"
#include "quvo/rows/transport_records.h"

using quvo::device::BroadCast;
using quvo::device::BroadCastData;
using quvo::device::ByteArray;
using quvo::device::HidReportHeader;

namespace {
// The items of a broadcast travel as an optional list, always present.
std::optional<std::vector<BroadCastData>> present_items(const BroadCast& broadcast) {
  // The vector from split converts to a filled optional, so a broadcast without items answers an
  // empty list and not an absent one.
  return quvo::device::broadcast::split(broadcast);
}
}  // namespace

// Binds the broadcast, byte array and report header records member by member, without field lists,
// so a new member stays unreachable until it gets a line here. BroadCast_data is the exception to
// plain member binding: it goes through present_items, which splits the broadcast into
// BroadCastData items, and those are then read through the BroadCastData rows.
QUVO_BIND_SUBRECORD_COMMON(BroadCastData, BroadCastData)
QUVO_BIND_FIELD(BroadCastData_data, BroadCastData::data)
QUVO_BIND_FIELD(BroadCastData_len, BroadCastData::len)
QUVO_BIND_FIELD(BroadCastData_should_skip_first_byte, BroadCastData::should_skip_first_byte)
QUVO_BIND_FIELD(BroadCastData_type_, BroadCastData::type_)
QUVO_BIND_FIELD(BroadCastData_type_str, BroadCastData::type_str)

QUVO_BIND_RECORD_COMMON(BroadCast, BroadCast)
QUVO_BIND(BroadCast_data, &present_items)

QUVO_BIND_RECORD_COMMON(ByteArray, ByteArray)
QUVO_BIND_FIELD(ByteArray_data, ByteArray::data)

QUVO_BIND_RECORD_COMMON(HidReportHeader, HidReportHeader)
QUVO_BIND_FIELD(HidReportHeader_cmd, HidReportHeader::cmd)
QUVO_BIND_FIELD(HidReportHeader_crc, HidReportHeader::crc)
QUVO_BIND_FIELD(HidReportHeader_echo, HidReportHeader::echo)
QUVO_BIND_FIELD(HidReportHeader_index, HidReportHeader::index)
QUVO_BIND_FIELD(HidReportHeader_len, HidReportHeader::len)
QUVO_BIND_FIELD(HidReportHeader_report_id, HidReportHeader::report_id)
QUVO_BIND_FIELD(HidReportHeader_status, HidReportHeader::status)
