// Bridge bindings of the shared byte buffer view.
#include <cstdint>
#include <optional>
#include <string>

#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/bytes/text_encoding.h"
#include "bridge/function_table.h"
#include "quvo/rows/byte_buffer.h"

using quvo::device::ByteVec;
using quvo::device::Encoding;
using quvo::device::RwBytes;

// Ties each byte-buffer row to the RwBytes operation that serves it, mostly by member pointer, so
// a call goes straight to the view. Two rows need an adapter: the text row owns its std::string
// for the length of the call, and into_vec takes the view by value. The unary plus turns each
// captureless lambda into a plain function pointer.
QUVO_BIND(RwBytes_deep_clone, &RwBytes::deep_clone)
QUVO_BIND(RwBytes_from_str, +[](Encoding e, std::string text) { return quvo::device::rw_bytes_from_str(e, text); })
QUVO_BIND(RwBytes_i16, &RwBytes::i16)
QUVO_BIND(RwBytes_into_vec, +[](RwBytes view) { return view.into_vec(); })
QUVO_BIND(RwBytes_len, &RwBytes::len)
QUVO_BIND(RwBytes_new, &RwBytes::from_vec)
QUVO_BIND(RwBytes_read_i16, &RwBytes::read_i16)
QUVO_BIND(RwBytes_read_u16, &RwBytes::read_u16)
QUVO_BIND(RwBytes_read_u32, &RwBytes::read_u32)
QUVO_BIND(RwBytes_read_u8, &RwBytes::read_u8)
QUVO_BIND(RwBytes_ref_at, &RwBytes::ref_at)
QUVO_BIND(RwBytes_str, &RwBytes::str)
QUVO_BIND(RwBytes_u16, &RwBytes::u16)
QUVO_BIND(RwBytes_u32, &RwBytes::u32)
QUVO_BIND(RwBytes_u8, &RwBytes::u8)
QUVO_BIND(RwBytes_vec, &RwBytes::vec)
