// Rows of the transport records: BroadCastData and BroadCast (91-104), ByteArray (105-111),
// HidReportHeader (208-220).
#pragma once

#include "quvo/rows/record_rows.h"
#include "quvo/wire.h"

// Declares the rows for broadcast data, byte arrays and HID report headers, all synchronous and
// without an error type. There are no field lists; each property is spelled out, often with an
// optional value both in and out, as in "211 structures::HidReportHeader_crc sync (&mut
// HidReportHeader,opt<u16>) -> opt<u16> ! -". Rows such as BroadCastData_len take only the object,
// so callers have no way to pass a value. Even these ask for Write, an exclusive lock, so calls on
// one object cannot overlap. BroadCast_data returns BroadCastData handles, which rows 93 to 97
// accept.
QUVO_SUBRECORD_ROWS(BroadCastData, BroadCastData, 91, 92)
QUVO_ROW(93, BroadCastData_data, "structures", Sync, NoError, Opt<Bytes>(Write<Obj::BroadCastData>, Opt<Bytes>))
QUVO_ROW(94, BroadCastData_len, "structures", Sync, NoError, Opt<U8>(Write<Obj::BroadCastData>))
QUVO_ROW(95, BroadCastData_should_skip_first_byte, "structures", Sync, NoError, Opt<Bool>(Write<Obj::BroadCastData>))
QUVO_ROW(96, BroadCastData_type_, "structures", Sync, NoError, Opt<U8>(Write<Obj::BroadCastData>, Opt<U8>))
QUVO_ROW(97, BroadCastData_type_str, "structures", Sync, NoError, Text(Write<Obj::BroadCastData>))

QUVO_RECORD_ROWS(BroadCast, BroadCast, 104, 102, 98, 99, 101, 103)
QUVO_ROW(100, BroadCast_data, "structures", Sync, NoError, Opt<List<Object<Obj::BroadCastData>>>(Write<Obj::BroadCast>))

QUVO_RECORD_ROWS(ByteArray, ByteArray, 111, 109, 105, 106, 108, 110)
QUVO_ROW(107, ByteArray_data, "structures", Sync, NoError, Opt<Bytes>(Write<Obj::ByteArray>, Opt<Bytes>))

QUVO_RECORD_ROWS(HidReportHeader, HidReportHeader, 218, 214, 208, 209, 212, 216)
QUVO_ROW(210, HidReportHeader_cmd, "structures", Sync, NoError, Opt<U8>(Write<Obj::HidReportHeader>, Opt<U8>))
QUVO_ROW(211, HidReportHeader_crc, "structures", Sync, NoError, Opt<U16>(Write<Obj::HidReportHeader>, Opt<U16>))
QUVO_ROW(213, HidReportHeader_echo, "structures", Sync, NoError, Opt<U8>(Write<Obj::HidReportHeader>, Opt<U8>))
QUVO_ROW(215, HidReportHeader_index, "structures", Sync, NoError, Opt<U8>(Write<Obj::HidReportHeader>, Opt<U8>))
QUVO_ROW(217, HidReportHeader_len, "structures", Sync, NoError, Opt<U16>(Write<Obj::HidReportHeader>, Opt<U16>))
QUVO_ROW(219, HidReportHeader_report_id, "structures", Sync, NoError, Opt<U8>(Write<Obj::HidReportHeader>, Opt<U8>))
QUVO_ROW(220, HidReportHeader_status, "structures", Sync, NoError, Opt<U8>(Write<Obj::HidReportHeader>, Opt<U8>))
