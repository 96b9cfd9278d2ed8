// The one translation unit of the library that sees every declared row.
#include "quvo/interface_hash.h"

#include "bridge/dispatch.h"

namespace quvo::bridge {

std::int32_t interface_hash() { return wire::kInterfaceHash; }

}  // namespace quvo::bridge
