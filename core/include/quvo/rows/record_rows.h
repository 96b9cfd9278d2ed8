// Row declarations shared by every record type: the six common functions of a top-level record
// and the two byte-view functions of a sub-record. A record's rows header uses them beside its
// field rows, e.g.
//
//   QUVO_RECORD_ROWS(KeyInfo, KeyInfo, 259, 249, 246, 247, 248, 251)
//   QUVO_ROW(258, KeyInfo_key_width, "structures", Sync, NoError, Opt<U16>(Write<Obj::KeyInfo>, Opt<U16>))
//
// PREFIX is the API prefix of the functions, OBJ the opaque type (they differ for a few types:
// LedInfo_ functions work on LEDInfo objects). The library binds them with
// QUVO_BIND_RECORD_COMMON / QUVO_BIND_SUBRECORD_COMMON (bridge/record_bind.h).
#pragma once

#include "quvo/wire.h"

// id order of the arguments: _new, _empty, _auto_accessor_get_bytes, _auto_accessor_set_bytes,
// _deep_clone, _into_vec.
#define QUVO_RECORD_ROWS(PREFIX, OBJ, NEW, EMPTY, GET_BYTES, SET_BYTES, DEEP_CLONE, INTO_VEC)                 \
  QUVO_ROW(NEW, PREFIX##_new, "structures", Sync, NoError, Object<Obj::OBJ>(Owned<Obj::RwBytes>))            \
  QUVO_ROW(EMPTY, PREFIX##_empty, "structures", Pooled, NoError, Object<Obj::OBJ>())                          \
  QUVO_SUBRECORD_ROWS(PREFIX, OBJ, GET_BYTES, SET_BYTES)                                                     \
  QUVO_ROW(DEEP_CLONE, PREFIX##_deep_clone, "structures", Sync, NoError, Object<Obj::OBJ>(Read<Obj::OBJ>))    \
  QUVO_ROW(INTO_VEC, PREFIX##_into_vec, "structures", Sync, NoError, Bytes(Read<Obj::OBJ>))

#define QUVO_SUBRECORD_ROWS(PREFIX, OBJ, GET_BYTES, SET_BYTES)                                                \
  QUVO_ROW(GET_BYTES, PREFIX##_auto_accessor_get_bytes, "structures", Sync, NoError,                          \
           Object<Obj::RwBytes>(Read<Obj::OBJ>))                                                              \
  QUVO_ROW(SET_BYTES, PREFIX##_auto_accessor_set_bytes, "structures", Sync, NoError,                          \
           Void(Write<Obj::OBJ>, Owned<Obj::RwBytes>))
