// A library file that answers another interface hash than the application's: the bridge must
// refuse it before it hands over anything. It records whether the posting function reached it.
#include <cstdint>

namespace {
bool g_post_function_stored = false;
}

extern "C" {
__attribute__((visibility("default"))) std::int32_t core_get_content_hash() { return 12345; }
__attribute__((visibility("default"))) void core_store_post_function(void*) { g_post_function_stored = true; }
__attribute__((visibility("default"))) bool wrong_hash_lib_post_function_stored() { return g_post_function_stored; }
}
