// libquvo_core.so as a host loads it: its dynamic symbol table holds the C boundary and nothing
// of the library's own C++, and the hidapi table it loads refuses the library itself.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared_library.h"

namespace {

using quvo::test::shared_library_path;

TEST(SharedLibrary, DynamicTableHoldsTheBoundaryAlone) {
  std::vector<std::string> expected = quvo::test::boundary_export_names();
  for (const std::string& name : quvo::test::hidapi_export_names()) expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(quvo::test::defined_dynamic_symbols(shared_library_path()), expected);
}

// Its exports forward into the table: a table that pointed back at them would call itself for ever.
TEST(SharedLibrary, RefusesItselfAsItsHidapiBackend) {
  // The library makes its table on first use, from this variable.
  setenv("QUVO_HIDAPI_LIBRARY", shared_library_path().c_str(), 1);
  void* core = quvo::test::open_shared_library();
  ASSERT_NE(core, nullptr);
  const auto init = reinterpret_cast<int (*)()>(dlsym(core, "hid_init"));
  const auto error = reinterpret_cast<const wchar_t* (*)(void*)>(dlsym(core, "hid_error"));
  ASSERT_TRUE(init != nullptr && error != nullptr);
  EXPECT_EQ(init(), -1);
  const std::string expected = "hidapi library " + shared_library_path() + " resolves hid_init to libquvo_core itself";
  const std::wstring text = error(nullptr);
  EXPECT_EQ(text, std::wstring(expected.begin(), expected.end()));
}

}  // namespace
