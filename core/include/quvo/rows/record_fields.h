// Row shapes of the byte-view record field accessors. A record's field list is an X-macro of
// F(PREFIX, OBJ, ID, FIELD, W...) lines: the rows header expands it with QUVO_FIELD_ROW and the
// library's binding file with QUVO_BIND_RECORD_FIELD (bridge/record_bind.h style), so a
// field is one line in the list beside its declaration in the record type.
#pragma once

#include "quvo/wire.h"

// A field accessor: the record (exclusive lock), the optional new value; the optional value.
// The value type comes last so that it may contain commas (Tuple<U8, U8, U8>).
#define QUVO_FIELD_ROW(PREFIX, OBJ, ID, FIELD, ...) \
  QUVO_ROW(ID, PREFIX##_##FIELD, "structures", Sync, NoError, Opt<__VA_ARGS__>(Write<Obj::OBJ>, Opt<__VA_ARGS__>))
