#pragma once

// The shared library libquvo_core.so as another program sees it. The tests link the library's
// objects themselves; these helpers reach the built file (QUVO_CORE_LIBRARY), its dynamic symbol
// table and the names of the exports it must hold.

#include <string>
#include <vector>

namespace quvo::test {

// The path of the built libquvo_core.so.
std::string shared_library_path();

// dlopen of that file (RTLD_NOW | RTLD_LOCAL): a copy of the library of its own, beside the
// objects the test program links. Null with a test failure when it cannot be opened. The copy is
// never unloaded (RTLD_NODELETE): like the library in a host, it keeps its statics (and any
// thread it started) to the end of the process.
void* open_shared_library();

// The exports of the C boundary (core_...) and the hidapi functions exported under their names.
std::vector<std::string> boundary_export_names();
std::vector<std::string> hidapi_export_names();

// The names of the symbols that an ELF shared object defines in its dynamic symbol table, sorted;
// empty when the file cannot be read as one.
std::vector<std::string> defined_dynamic_symbols(const std::string& path);

}  // namespace quvo::test
