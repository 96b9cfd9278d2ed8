// The hidapi seam: the process-wide table loaded from QUVO_HIDAPI_LIBRARY (the simulator here),
// the hidapi functions that libquvo_core.so exports under their own names, and load failures.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "api/hid/hidapi_seam.h"
#include "api/hid/report_descriptor.h"
#include "hidsim_control.h"
#include "shared_library.h"

namespace sim = quvo::hidsim;
using quvo::hid::HidApi;

namespace {

// dladdr finds the loaded object that contains the address, and dli_fname is that object's path.
// An address in no loaded object gives an empty string, so the tests can tell by file name which
// library a symbol was resolved from.
std::string file_of(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 && info.dli_fname ? info.dli_fname : "";
}

std::string core_library() { return quvo::test::shared_library_path(); }

std::string simulator_library() { return std::getenv("QUVO_HIDAPI_LIBRARY"); }

// The order in spec.interfaces matters to the callers: interface_path(id, 0) and digests[0] mean
// the protocol interface, digests[1] the keyboard.
sim::DeviceId add_two_interface_device() {
  sim::DeviceSpec spec;
  spec.serial_number = "SEAM-1";
  sim::InterfaceSpec protocol;
  protocol.report_descriptor = sim::descriptors::protocol_21_22();
  sim::InterfaceSpec keyboard;
  keyboard.interface_number = 1;
  keyboard.report_descriptor = sim::descriptors::boot_keyboard();
  spec.interfaces = {protocol, keyboard};
  return sim::add_device(spec);
}

// The simulator's devices live in process-wide state, so it is reset on both sides of a test: no
// test sees devices from an earlier one or leaves some behind.
class HidSeam : public ::testing::Test {
 protected:
  void SetUp() override { sim::reset(); }
  void TearDown() override { sim::reset(); }
};

TEST_F(HidSeam, ProcessTableResolvesIntoTheSelectedBackend) {
  // The result is an error text, and an empty one means the table was loaded.
  ASSERT_EQ(quvo::hid::init_hidapi(), "");
  const HidApi& api = quvo::hid::hidapi();
  EXPECT_EQ(api.library, simulator_library());
  EXPECT_EQ(quvo::hid::selected_hidapi_library(), simulator_library());
  // The linked simulator and the one dlopen'ed by path are one instance.
  void* linked = dlsym(api.handle, "hid_enumerate");
  // Equal addresses show that the table's entry was resolved through api.handle. The core library
  // exports the same name, so the next check makes sure the entry did not land on that export
  // instead.
  EXPECT_EQ(reinterpret_cast<void*>(api.hid_enumerate), linked);
  EXPECT_NE(file_of(linked), core_library());
  EXPECT_NE(api.hid_get_report_descriptor, nullptr);
}

TEST_F(HidSeam, EnumeratesSimulatedInterfacesAndReadsTheirDescriptors) {
  const auto id = add_two_interface_device();
  const HidApi& api = quvo::hid::hidapi();
  ASSERT_EQ(api.hid_init(), 0);

  hid_device_info* list = api.hid_enumerate(sim::kDefaultVendorId, 0);
  std::vector<std::string> paths;
  // The path strings belong to the enumeration list, so they are copied before the list is freed.
  for (hid_device_info* i = list; i != nullptr; i = i->next) paths.emplace_back(i->path);
  api.hid_free_enumeration(list);
  ASSERT_EQ(paths, sim::interface_paths(id));

  std::vector<quvo::hid::HidReportDescriptor> digests;
  for (const std::string& path : paths) {
    hid_device* dev = api.hid_open_path(path.c_str());
    ASSERT_NE(dev, nullptr);
    std::vector<unsigned char> buf(1024, 0);
    const int n = api.get_report_descriptor(dev, buf.data(), buf.size());
    ASSERT_GT(n, 0);
    // The span covers just the n bytes that were answered. The rest of the 1024-byte buffer is
    // zero filling and must not reach the parser.
    auto digest = quvo::hid::digest_report_descriptor(std::span(buf.data(), static_cast<std::size_t>(n)));
    ASSERT_TRUE(digest.has_value());
    digests.push_back(*digest);
    api.hid_close(dev);
  }
  // The protocol descriptor declares two output reports: id 0x21 with 64 bytes, then one with 1024
  // bytes.
  ASSERT_EQ(digests[0].output_reports.size(), 2u);
  EXPECT_EQ(digests[0].output_reports[0].report_id, 0x21);
  EXPECT_EQ(digests[0].output_reports[0].size, 64u);
  EXPECT_EQ(digests[0].output_reports[1].size, 1024u);
  EXPECT_TRUE(digests[1].output_reports.empty()) << "the keyboard's reports carry no id";
}

TEST_F(HidSeam, LibraryExportsForwardToTheBackendWithoutCallingThemselves) {
  // The shared library's own copy of the table, loaded from the same simulator.
  void* core = quvo::test::open_shared_library();
  ASSERT_NE(core, nullptr);
  // The reference path comes from dladdr as well, on a symbol of the core library, so both sides
  // of the comparison below are spelled the same way.
  const std::string core_file = file_of(dlsym(core, "core_get_content_hash"));
  for (const std::string& name : quvo::test::hidapi_export_names()) {
    void* exported = dlsym(core, name.c_str());
    ASSERT_NE(exported, nullptr) << name;
    // dlsym on a handle also searches the library's dependencies, so a non-null result alone would
    // not prove that the core library itself exports the name.
    EXPECT_EQ(file_of(exported), core_file) << name;
  }
  // decltype takes the signature from the hidapi header without calling the function linked into
  // this test; the address comes from the core library.
  const auto enumerate = reinterpret_cast<decltype(&hid_enumerate)>(dlsym(core, "hid_enumerate"));
  const auto free_list = reinterpret_cast<decltype(&hid_free_enumeration)>(dlsym(core, "hid_free_enumeration"));
  const auto open_path = reinterpret_cast<decltype(&hid_open_path)>(dlsym(core, "hid_open_path"));
  const auto write = reinterpret_cast<decltype(&hid_write)>(dlsym(core, "hid_write"));
  const auto read_timeout = reinterpret_cast<decltype(&hid_read_timeout)>(dlsym(core, "hid_read_timeout"));
  const auto close = reinterpret_cast<decltype(&hid_close)>(dlsym(core, "hid_close"));
  const auto descriptor = reinterpret_cast<int (*)(hid_device*, unsigned char*, size_t)>(
      dlsym(core, "hid_get_report_descriptor"));
  const auto version = reinterpret_cast<decltype(&hid_version_str)>(dlsym(core, "hid_version_str"));

  const auto id = add_two_interface_device();
  const std::string path = sim::interface_path(id, 0);
  // The device was added through the control functions linked into this test, so finding it here
  // shows that the exports reach the same simulator instance.
  hid_device_info* list = enumerate(0, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::string(list->path), path);
  EXPECT_EQ(std::wstring(list->serial_number), L"SEAM-1");
  free_list(list);

  hid_device* dev = open_path(path.c_str());
  ASSERT_NE(dev, nullptr);
  const unsigned char report[] = {0x21, 0x13, 0xAA};
  // The count includes the report id in the first byte, hence 3 for a three-byte report.
  EXPECT_EQ(write(dev, report, sizeof report), 3);
  EXPECT_EQ(sim::written(path), (std::vector<sim::Bytes>{{0x21, 0x13, 0xAA}}));
  sim::push_input(path, {0x21, 0x55});
  unsigned char buf[64];
  // The input is already queued, so the 1000 ms are an upper limit and not a wait.
  EXPECT_EQ(read_timeout(dev, buf, sizeof buf, 1000), 2);
  EXPECT_EQ(descriptor(dev, buf, sizeof buf), static_cast<int>(sim::descriptors::protocol_21_22().size()));
  EXPECT_STREQ(version(), quvo::hid::hidapi().hid_version_str());
  close(dev);
}

TEST(HidSeamLoad, FailuresNameTheirCause) {
  struct Case {
    std::string library;
    std::string expected;
  };
  // The first library cannot be opened at all. The second one opens, being the C math library, and
  // fails at the symbol lookup, so the two cases cover both stages of loading.
  const Case cases[] = {
      {"/nonexistent/libhidapi-missing.so", "Failed to load hidapi library /nonexistent/libhidapi-missing.so: "},
      {"libm.so.6", "hidapi library libm.so.6 has no symbol hid_init"},
  };
  for (const Case& t : cases) {
    std::string error;
    EXPECT_EQ(quvo::hid::load_hidapi(t.library, error), nullptr) << t.library;
    // rfind with position 0 is a prefix test. The first message ends in the loader's own words,
    // which vary between systems and are left unchecked.
    EXPECT_EQ(error.rfind(t.expected, 0), 0u) << error;
  }
}

TEST(HidSeamLoad, SystemHidapiWithoutDescriptorFunctionLoads) {
  std::string error;
  auto api = quvo::hid::load_hidapi(quvo::hid::kSystemHidapiLibrary, error);
  // A machine without a system hidapi skips the test and shows the load error as the reason.
  if (!api) GTEST_SKIP() << error;
  const hid_api_version* version = api->hid_version();
  ASSERT_NE(version, nullptr);
  // The descriptor function arrived with hidapi 0.14. With 0.13 the entry must be null although
  // the load succeeded; with 0.14 or 1.0 it must be set.
  const bool has_descriptor_function = version->major > 0 || version->minor >= 14;
  EXPECT_EQ(api->hid_get_report_descriptor != nullptr, has_descriptor_function);
}

TEST_F(HidSeam, WithoutTheDescriptorFunctionTheHidrawNodeIsAsked) {
  // An interface whose path is a plain file: the fallback must refuse it, not read it.
  const std::string file = ::testing::TempDir() + "hid_seam_not_a_node";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is used.
  std::ofstream(file) << "not a hidraw node";
  sim::DeviceSpec spec;
  sim::InterfaceSpec iface;
  iface.path = file;
  iface.report_descriptor = sim::descriptors::protocol_21();
  spec.interfaces = {iface};
  sim::add_device(spec);

  // This is a copy of the table, so clearing the entry leaves the process-wide table as it was.
  HidApi without = quvo::hid::hidapi();
  without.hid_get_report_descriptor = nullptr;
  hid_device* dev = without.hid_open_path(file.c_str());
  ASSERT_NE(dev, nullptr);
  unsigned char buf[1024];
  // Both calls use the same handle. The full table gets the simulated descriptor, while the copy
  // has to go by the interface's path, finds a plain file there and answers -1.
  EXPECT_GT(quvo::hid::hidapi().get_report_descriptor(dev, buf, sizeof buf), 0);
  EXPECT_EQ(without.get_report_descriptor(dev, buf, sizeof buf), -1);
  without.hid_close(dev);

  // Three ways not to be a hidraw node: a regular file, a character device of another kind, and a
  // path that does not exist.
  for (const char* path : {file.c_str(), "/dev/null", "/nonexistent/hidraw0"}) {
    EXPECT_EQ(quvo::hid::read_report_descriptor_from_node(path, buf, sizeof buf), -1) << path;
  }
  std::remove(file.c_str());
}

TEST(HidSeamText, WideTextsBecomeUtf8OrNothing) {
  // 0xD800 is half of a surrogate pair and 0x110000 is one past the last Unicode code point;
  // neither has a valid UTF-8 form.
  const wchar_t surrogate[] = {0xD800, 0};
  const wchar_t too_large[] = {static_cast<wchar_t>(0x110000), 0};
  // A missing text and an empty one stay distinct: null gives no value, L"" gives an empty string.
  EXPECT_EQ(quvo::hid::wide_to_utf8(nullptr), std::nullopt);
  EXPECT_EQ(quvo::hid::wide_to_utf8(L""), "");
  // The characters after "SN-" need two, three and four bytes in UTF-8, so each multi-byte length
  // is covered.
  EXPECT_EQ(quvo::hid::wide_to_utf8(L"SN-\u00e9\u4e2d\U0001F600"), "SN-\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
  EXPECT_EQ(quvo::hid::wide_to_utf8(surrogate), std::nullopt);
  EXPECT_EQ(quvo::hid::wide_to_utf8(too_large), std::nullopt);
}

}  // namespace
