#pragma once

// Binding of the common rows of a record type (declared with QUVO_RECORD_ROWS or
// QUVO_SUBRECORD_ROWS in quvo/rows/record_rows.h) to record::Common<T>. Field rows bind with
// QUVO_BIND_FIELD(<row>, T::<field>) (bridge/function_table.h). A record's binding file is then:
//
//   #include "bridge/record_bind.h"
//   #include "quvo/rows/<group>.h"
//   QUVO_BIND_RECORD_COMMON(KeyInfo, quvo::device::KeyInfo)
//   QUVO_BIND_FIELD(KeyInfo_key_width, quvo::device::KeyInfo::key_width)

#include "api/quvo_device/record/record.h"
#include "bridge/function_table.h"

#define QUVO_BIND_SUBRECORD_COMMON(PREFIX, TYPE)                                                 \
  QUVO_BIND(PREFIX##_auto_accessor_get_bytes, &::quvo::device::record::Common<TYPE>::get_bytes) \
  QUVO_BIND(PREFIX##_auto_accessor_set_bytes, &::quvo::device::record::Common<TYPE>::set_bytes)

#define QUVO_BIND_RECORD_COMMON(PREFIX, TYPE)                                      \
  QUVO_BIND(PREFIX##_new, &::quvo::device::record::Common<TYPE>::new_)             \
  QUVO_BIND(PREFIX##_empty, &::quvo::device::record::Common<TYPE>::empty)          \
  QUVO_BIND_SUBRECORD_COMMON(PREFIX, TYPE)                                         \
  QUVO_BIND(PREFIX##_deep_clone, &::quvo::device::record::Common<TYPE>::deep_clone) \
  QUVO_BIND(PREFIX##_into_vec, &::quvo::device::record::Common<TYPE>::into_vec)
