/*
 * Finds and loads the built library, and gives two views of its exports: the names it is expected
 * to hold and the names its ELF file defines. The expected lists come from fixed names and from
 * the boundary's list macros. The actual list is parsed from the file's bytes without loading it,
 * so it shows imports and local symbols left out, not what a lookup would resolve. The functions
 * keep no state and need no order of calls.
 */
#include "shared_library.h"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "quvo/boundary.h"

namespace quvo::test {

std::string shared_library_path() {
  // Without the variable the bare name is used; having no slash, it makes dlopen search the
  // loader's library paths, while opening it as a plain file looks in the working directory.
  const char* path = std::getenv("QUVO_CORE_LIBRARY");
  return path != nullptr ? path : "libquvo_core.so";
}

void* open_shared_library() {
  void* library = dlopen(shared_library_path().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) ADD_FAILURE() << "Cannot open " << shared_library_path() << ": " << dlerror();
  return library;
}

std::vector<std::string> boundary_export_names() {
  std::vector<std::string> names = {
      "core_dispatch_sync", "core_dispatch_primary", "core_free_sync_result", "core_free_sync_message",
      "core_callback_deliver_output", "core_vec_u8_new", "core_vec_u8_resize", "core_vec_u8_free",
      "core_store_post_function", "core_init_host_api", "core_create_shutdown_callback", "core_get_content_hash",
      "core_host_object_encode", "core_host_object_decode", "core_host_object_drop"};
// An opaque type X gives two names, core_arc_increment_X and core_arc_decrement_X, so a type added
// to the list macro is expected here too.
#define QUVO_TEST_ARC_NAMES(Name) names.push_back("core_arc_increment_" #Name); names.push_back("core_arc_decrement_" #Name);
  QUVO_OPAQUE_TYPES(QUVO_TEST_ARC_NAMES)
#undef QUVO_TEST_ARC_NAMES
#define QUVO_TEST_ZERO_COPY_NAMES(Element) names.push_back("core_free_zero_copy_buffer_" #Element);
  QUVO_ZERO_COPY_ELEMENTS(QUVO_TEST_ZERO_COPY_NAMES)
#undef QUVO_TEST_ZERO_COPY_NAMES
  return names;
}

std::vector<std::string> hidapi_export_names() {
  return {
      "hid_init", "hid_exit", "hid_enumerate", "hid_free_enumeration", "hid_open", "hid_open_path",
      "hid_close", "hid_write", "hid_read", "hid_read_timeout", "hid_set_nonblocking",
      "hid_get_manufacturer_string", "hid_get_product_string", "hid_get_serial_number_string",
      "hid_get_feature_report", "hid_send_feature_report", "hid_get_input_report",
      "hid_get_device_info", "hid_get_indexed_string", "hid_error", "hid_version", "hid_version_str",
      "hid_get_report_descriptor", "hid_send_output_report", "hid_read_error",
  };
}

std::vector<std::string> defined_dynamic_symbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  // Compares by subtraction because at + size could wrap. In a 100-byte file, at 90 with size 20
  // tests 20 <= 10 and does not fit.
  const auto fits = [&](std::uint64_t at, std::uint64_t size) { return at <= file.size() && size <= file.size() - at; };
  if (!fits(0, sizeof(Elf64_Ehdr)) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
      file[EI_CLASS] != ELFCLASS64) {
    return names;
  }
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  const auto section = [&](std::size_t index, Elf64_Shdr& out) {
    const std::uint64_t at = header.e_shoff + index * std::uint64_t{header.e_shentsize};
    if (index >= header.e_shnum || header.e_shentsize < sizeof out || !fits(at, sizeof out)) return false;
    std::memcpy(&out, file.data() + at, sizeof out);
    return true;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr symbols, strings;
    // For a dynamic symbol table, sh_link is the section index of the string table that holds its
    // names.
    if (!section(i, symbols) || symbols.sh_type != SHT_DYNSYM || !section(symbols.sh_link, strings)) continue;
    if (!fits(symbols.sh_offset, symbols.sh_size) || !fits(strings.sh_offset, strings.sh_size)) return {};
    for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, file.data() + symbols.sh_offset + at, sizeof symbol);
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      // Undefined entries are imports from other libraries, and local ones cannot be linked
      // against, so neither counts as an export.
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      if (symbol.st_name >= strings.sh_size) return {};
      const char* name = file.data() + strings.sh_offset + symbol.st_name;
      // The length is bounded by the rest of the string table, so a last name without its
      // terminating zero is not read past the table.
      names.emplace_back(name, strnlen(name, strings.sh_size - symbol.st_name));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quvo::test
