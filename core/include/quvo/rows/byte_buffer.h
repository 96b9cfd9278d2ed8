// Rows of the shared byte buffer view RwBytes (415-430).
#pragma once

#include "quvo/wire.h"

// Declares the call signatures through which the host works on a byte buffer held by the library.
// The lock follows the argument wrapper: Read shares the object and Write takes it exclusively.
// The typed accessors without read_ in their name take Write because the same call carries an
// optional new value, so even a call without one needs the exclusive lock; the read_ rows carry no
// value and get by with Read. RwBytes_into_vec takes the object as Owned, so the call uses up the
// host's handle, whereas RwBytes_deep_clone only borrows its source.
QUVO_ROW(415, RwBytes_deep_clone, "byte_converter", Sync, NoError, Object<Obj::RwBytes>(Read<Obj::RwBytes>))
QUVO_ROW(416, RwBytes_from_str, "byte_converter", Sync, NoError, Object<Obj::RwBytes>(Enum<Encoding>, Text))
QUVO_ROW(417, RwBytes_i16, "byte_converter", Sync, NoError, Opt<I16>(Write<Obj::RwBytes>, Usize, Opt<I16>))
QUVO_ROW(418, RwBytes_into_vec, "byte_converter", Sync, NoError, Bytes(Owned<Obj::RwBytes>))
QUVO_ROW(419, RwBytes_len, "byte_converter", Sync, NoError, Usize(Read<Obj::RwBytes>))
QUVO_ROW(420, RwBytes_new, "byte_converter", Sync, NoError, Object<Obj::RwBytes>(Bytes))
QUVO_ROW(421, RwBytes_read_i16, "byte_converter", Sync, NoError, Opt<I16>(Read<Obj::RwBytes>, Usize))
QUVO_ROW(422, RwBytes_read_u16, "byte_converter", Sync, NoError, Opt<U16>(Read<Obj::RwBytes>, Usize))
QUVO_ROW(423, RwBytes_read_u32, "byte_converter", Sync, NoError, Opt<U32>(Read<Obj::RwBytes>, Usize))
QUVO_ROW(424, RwBytes_read_u8, "byte_converter", Sync, NoError, Opt<U8>(Read<Obj::RwBytes>, Usize))
QUVO_ROW(425, RwBytes_ref_at, "byte_converter", Sync, NoError, Opt<Object<Obj::RwBytes>>(Read<Obj::RwBytes>, Usize, Usize))
QUVO_ROW(426, RwBytes_str, "byte_converter", Sync, NoError, Opt<Text>(Write<Obj::RwBytes>, U8, Usize, Opt<Text>))
QUVO_ROW(427, RwBytes_u16, "byte_converter", Sync, NoError, Opt<U16>(Write<Obj::RwBytes>, Usize, Opt<U16>))
QUVO_ROW(428, RwBytes_u32, "byte_converter", Sync, NoError, Opt<U32>(Write<Obj::RwBytes>, Usize, Opt<U32>))
QUVO_ROW(429, RwBytes_u8, "byte_converter", Sync, NoError, Opt<U8>(Write<Obj::RwBytes>, Usize, Opt<U8>))
QUVO_ROW(430, RwBytes_vec, "byte_converter", Sync, NoError,
         Opt<Bytes>(Write<Obj::RwBytes>, Usize, Opt<Usize>, Opt<Bytes>))
