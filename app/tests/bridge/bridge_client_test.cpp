// The application's bridge client against the real core library (QUVO_CORE_LIB_DIR) and the
// simulated device. The bridge is a process-wide singleton: the start-up failures run first, on
// an uninitialised bridge; every later test initialises it on first use.
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/detail/handler_port.h"
#include "bridge/modules.h"
#include "bridge/quvo_device.h"
#include "firmware_model.h"
#include "hidsim_control.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;
namespace rows = quvo::rows;

namespace {

const std::string kLibDir = std::getenv("QUVO_CORE_LIB_DIR") ? std::getenv("QUVO_CORE_LIB_DIR") : "";
const std::string kTestLibs = std::getenv("QUVO_TEST_LIBS") ? std::getenv("QUVO_TEST_LIBS") : "";

void ensure_application() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "bridge_client_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // kept until the process ends: library threads may still post
}

template <class T>
T await(const Future<T>& future, std::chrono::milliseconds timeout = 10s) {
  if (!future.waitFor(timeout)) throw std::runtime_error("no reply in time");
  return future.result();
}

template <class T>
std::string failure_text(const Future<T>& future) {
  EXPECT_TRUE(future.waitFor(10s));
  try {
    future.result();
  } catch (const std::exception& e) {
    return e.what();
  }
  ADD_FAILURE() << "the future did not fail";
  return {};
}

void ensure_initialised() {
  ensure_application();
  if (CoreLib::instance().isInitialized()) return;
  setenv("QUVO_CORE_LIB_DIR", kLibDir.c_str(), 1);
  await(CoreLib::instance().init(), 20s);
}

class BridgeClient : public ::testing::Test {
 protected:
  void SetUp() override { ensure_initialised(); }
};

}  // namespace

// ---- Start-up ------------------------------------------------------------------------------------

TEST(BridgeStartup, RefusesAFolderWithoutTheLibraryAndStaysUninitialised) {
  ensure_application();
  if (CoreLib::instance().isInitialized()) GTEST_SKIP() << "the bridge is already initialised";
  QTemporaryDir empty;
  setenv("QUVO_CORE_LIB_DIR", empty.path().toStdString().c_str(), 1);
  const std::string text = failure_text(CoreLib::instance().init());
  EXPECT_NE(text.find("QUVO_CORE_LIB_DIR"), std::string::npos) << text;
  EXPECT_NE(text.find(empty.path().toStdString()), std::string::npos) << text;
  EXPECT_FALSE(CoreLib::instance().isInitialized());
  // Nothing reaches the library before the bridge is initialised.
  try {
    RwBytes::create({1, 2});
    ADD_FAILURE() << "a call went through an uninitialised bridge";
  } catch (const BridgeStateError& e) {
    EXPECT_NE(std::string(e.what()).find("has not been initialised"), std::string::npos);
  }
}

TEST(BridgeStartup, RefusesALibraryOfAnotherInterfaceBeforeHandingAnythingOver) {
  ensure_application();
  if (CoreLib::instance().isInitialized()) GTEST_SKIP() << "the bridge is already initialised";
  const std::string dir = kTestLibs + "/wrong-hash";
  setenv("QUVO_CORE_LIB_DIR", dir.c_str(), 1);
  const std::string text = failure_text(CoreLib::instance().init());
  const std::string ours = std::to_string(application_interface_hash());
  ASSERT_NE(text.find(ours), std::string::npos) << text;
  ASSERT_NE(text.find("12345"), std::string::npos) << text;
  EXPECT_LT(text.find(ours), text.find("12345")) << "the application's value comes first: " << text;
  EXPECT_FALSE(CoreLib::instance().isInitialized());

  void* stub = dlopen((dir + "/" + kCoreLibraryFile).c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(stub, nullptr);
  auto stored = reinterpret_cast<bool (*)()>(dlsym(stub, "wrong_hash_lib_post_function_stored"));
  ASSERT_NE(stored, nullptr);
  EXPECT_FALSE(stored()) << "the posting function was handed over despite the mismatch";
}

TEST(BridgeStartup, NamesTheMissingExportOfAFileThatIsNoCoreLibrary) {
  ensure_application();
  if (CoreLib::instance().isInitialized()) GTEST_SKIP() << "the bridge is already initialised";
  // A shared library of another kind under the library's file name: the compression library the
  // toolkit loads. Not one of ours: a second copy of an instrumented library of this build would
  // register its globals twice in a sanitizer run.
  Dl_info zlib{};
  void* zlib_symbol = dlsym(RTLD_DEFAULT, "zlibVersion");
  ASSERT_NE(zlib_symbol, nullptr);
  ASSERT_NE(dladdr(zlib_symbol, &zlib), 0);
  QTemporaryDir dir;
  ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(zlib.dli_fname), dir.filePath(kCoreLibraryFile)));
  setenv("QUVO_CORE_LIB_DIR", dir.path().toStdString().c_str(), 1);
  const std::string text = failure_text(CoreLib::instance().init());
  EXPECT_NE(text.find("core_get_content_hash"), std::string::npos) << text;
  EXPECT_NE(text.find("not loaded correctly"), std::string::npos) << text;
  EXPECT_NE(text.find(dir.path().toStdString()), std::string::npos) << "the text tells where it came from: " << text;
  EXPECT_FALSE(CoreLib::instance().isInitialized());
}

TEST(BridgeStartup, InitialisesOnceAgainstTheRealLibrary) {
  ensure_initialised();
  ASSERT_TRUE(CoreLib::instance().isInitialized());
  EXPECT_EQ(CoreLib::instance().api().binding().get_content_hash(), application_interface_hash());
  const std::string text = failure_text(CoreLib::instance().init());
  EXPECT_NE(text.find("must not be initialised twice"), std::string::npos) << text;
  EXPECT_TRUE(CoreLib::instance().isInitialized());
}

// ---- Calls ---------------------------------------------------------------------------------------

TEST_F(BridgeClient, SynchronousAndPooledCallsAnswer) {
  EXPECT_EQ(core_call<rows::get_lib_name>(), QString("quvo_core"));

  const auto before = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
  Future<std::uint64_t> now = core_call<rows::now_millis>();
  const std::uint64_t millis = await(now);
  EXPECT_GE(millis, before);
  EXPECT_LE(millis, static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()));
}

TEST_F(BridgeClient, ErrorRepliesRaiseTheirKinds) {
  // A HID function's error reply carries its details.
  EXPECT_THROW(core_call<rows::hid_device_vid>(u128{123456789}), HidError);

  // An error reply of a function without an error decoder shows its bytes.
  const QByteArray malformed("\xff\xfe", 2);
  const std::string text = failure_text(core_call<rows::safe_string_from_utf8>(malformed));
  EXPECT_NE(text.find("no error decoder"), std::string::npos) << text;
  EXPECT_NE(text.find("[01 "), std::string::npos) << text;
}

// ---- Records -------------------------------------------------------------------------------------

TEST_F(BridgeClient, LentRecordsKeepTheirCountAndHandedOverOnesAreDisposed) {
  StringContent text = core_call<rows::StringContent_new>(RwBytes::create({0x41, 0, 0, 0}));
  // Reading a field leaves the record as it is.
  const std::uint64_t length = text.bytesLen();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(text.bytesLen(), length);

  RwBytes bytes = RwBytes::create({1, 2, 0x103});
  for (int i = 0; i < 100; ++i) core_call<rows::RwBytes_len>(bytes);
  // The library takes an owned argument only when nobody else holds a count of it.
  DisplayData data = DisplayData::create(bytes);
  EXPECT_TRUE(bytes.isDisposed());
  EXPECT_FALSE(data.isDisposed());
  try {
    core_call<rows::RwBytes_len>(bytes);
    ADD_FAILURE() << "a disposed wrapper was used";
  } catch (const DisposedHandleError& e) {
    EXPECT_NE(std::string(e.what()).find("RwBytes"), std::string::npos) << e.what();
  }
  // A copy shares the wrapper's count: it is disposed too.
  RwBytes copy = bytes;
  EXPECT_THROW(DisplayData::create(copy), DisposedHandleError);
}

TEST_F(BridgeClient, AFailedEncodingGivesTheLentCountsBack) {
  RwBytes gone = RwBytes::create({1});
  DisplayData::create(gone);
  StringContent text = core_call<rows::StringContent_new>(RwBytes::create({0x41, 0, 0, 0}));
  // The record is lent first, then the disposed buffer fails the encoding: nothing is sent.
  EXPECT_THROW(core_call<rows::StringContent_auto_accessor_set_bytes>(text, gone), DisposedHandleError);
  // Handing the record over succeeds only if the count lent for the failed call came back.
  const auto written = core_call<rows::quvo_device_set_string>(u128{424242}, std::uint8_t{0}, text);
  EXPECT_NO_THROW(await(written));
  EXPECT_TRUE(text.isDisposed());
}

TEST(OpaqueHandle, DecrementsOnceWhenTheLastCopyGoesAndNeverAfterAHandOver) {
  static std::vector<std::uintptr_t> released;
  auto decrement = +[](const void* handle) { released.push_back(reinterpret_cast<std::uintptr_t>(handle)); };
  {
    auto handle = std::make_shared<OpaqueHandle>(quvo::wire::Obj::KeyData, 41, 80, decrement);
    auto copy = handle;
    handle.reset();
    EXPECT_TRUE(released.empty());
  }
  EXPECT_EQ(released, (std::vector<std::uintptr_t>{41}));
  {
    OpaqueHandle handed(quvo::wire::Obj::KeyData, 42, 80, decrement);
    EXPECT_EQ(handed.hand_over(), 42u);
    EXPECT_THROW(handed.peek(), DisposedHandleError);
  }
  EXPECT_EQ(released, (std::vector<std::uintptr_t>{41}));
}

// ---- Devices and callbacks -------------------------------------------------------------------------

TEST_F(BridgeClient, ConnectionCallbackAndDeviceFacadeReachASimulatedDevice) {
  hidsim::DeviceSpec spec;
  spec.serial_number = "APP-BRIDGE-1";
  hidsim::InterfaceSpec iface;
  iface.report_descriptor = hidsim::descriptors::protocol_21();
  spec.interfaces.push_back(iface);
  const hidsim::DeviceId sim = hidsim::add_device(spec);
  hidsim::FirmwareModel fw(sim);
  hidsim::Bytes info(20, 0);
  info[0] = 0x34;
  info[1] = 0x12;  // model code 0x1234
  info[9] = 2;     // key_fn
  fw.set_record(0x00, 0, info);

  // The library keeps these callbacks for the rest of the process: they hold their own state.
  auto log_lines = std::make_shared<std::vector<std::string>>();
  log::letCoreLogToHost(utility::createSafeCallbackStr([log_lines](const QString& line) {
    log_lines->push_back(line.toStdString());
    return true;
  }));
  auto changes = std::make_shared<std::vector<std::pair<u128, bool>>>();
  SafeCallback2U128Bool callback = utility::createSafeCallbackU128Bool([changes](u128 id, bool connected) {
    changes->emplace_back(id, connected);
    return true;
  });
  // The device module's form of the subscription, as the device list subscribes.
  await(device::subConnectionChanged(callback));
  EXPECT_TRUE(callback.isDisposed());
  // A listener that raises: the library hears the failure with its text and stack trace.
  auto failing = std::make_shared<bool>(true);
  await(core_call<rows::hid_api_sub_connection_changed>(utility::createSafeCallbackU128Bool([failing](u128, bool) -> bool {
    if (*failing) throw std::runtime_error("listener broke");
    return true;
  })));

  ASSERT_TRUE(process_events_until([&] { return !changes->empty(); }, 10s)) << "no connection reported";
  ASSERT_TRUE(changes->front().second);
  const u128 id = changes->front().first;
  const auto failure_logged = [&] {
    for (const auto& line : *log_lines) {
      if (line.find("listener broke\n\n#0 ") != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(process_events_until(failure_logged, 10s)) << "the listener's failure did not reach the library";
  *failing = false;

  const QuvoDevice device = QuvoDevice::fromUuid(id);
  EXPECT_EQ(device, QuvoDevice(id));
  EXPECT_EQ(std::hash<QuvoDevice>()(device), std::hash<QuvoDevice>()(QuvoDevice(id)));
  EXPECT_EQ(core_call<rows::hid_device_vid>(id), hidsim::kDefaultVendorId);

  // The announcement may come before the library attached its report decoder to the device.
  ASSERT_TRUE(process_events_until([&] { return await(device.isActiveMode()); }, 10s)) << "never active";
  const std::optional<DeviceInfo> read = await(device.getDeviceInfo());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->keyFn(), std::optional<std::uint8_t>(2));
  EXPECT_EQ(read->keyFn(5), std::optional<std::uint8_t>(5));  // written into the copy, read back
  EXPECT_FALSE(device.getStatus().isDisposed());

  // A device id nobody has still gives a handle; its reads come back absent.
  EXPECT_FALSE(await(QuvoDevice::fromUuid(u128{987654321}).getDeviceInfo()).has_value());

  hidsim::unplug(sim);
  ASSERT_TRUE(process_events_until([&] { return changes->back() == std::make_pair(id, false); }, 10s))
      << "no departure reported";
  hidsim::remove_device(sim);
}

TEST_F(BridgeClient, ACallbackDroppedOnAnotherThreadIsReleasedThroughTheHandlerPort) {
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> alive = token;
  std::optional<SafeCallbackString> callback =
      utility::createSafeCallbackStr([token](const QString&) { return true; });
  token.reset();
  ASSERT_FALSE(alive.expired());
  // The last count goes on a thread that is not the host's: the library posts the release.
  std::thread([&] { callback.reset(); }).join();
  EXPECT_TRUE(process_events_until([&] { return alive.expired(); }, 10s))
      << "the application function was never released";
}

TEST_F(BridgeClient, HandlerPortRejectsUnknownMessages) {
  static std::vector<std::string> warnings;
  auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    warnings.push_back(text.toStdString());
  });
  const std::int64_t port = CoreLib::instance().api().handler_ports().port();
  QuvoHostValue items[2]{};
  items[0].kind = QUVO_HOST_I32;
  items[0].value.i32 = 5;
  items[1].kind = QUVO_HOST_TEXT;
  items[1].value.text = "x";
  QuvoHostValue* list[] = {&items[0], &items[1]};
  QuvoHostValue message{};
  message.kind = QUVO_HOST_LIST;
  message.value.list.count = 2;
  message.value.list.values = list;
  ASSERT_TRUE(HostPorts::post(port, &message));
  message.value.list.count = 1;
  items[0].value.i32 = 1;
  ASSERT_TRUE(HostPorts::post(port, &message));
  process_events_until([] { return warnings.size() >= 2; }, 5s);
  qInstallMessageHandler(previous);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "Unsupported message: [5, \"x\"]");
  EXPECT_EQ(warnings[1].rfind("Pattern matching error", 0), 0u) << warnings[1];
}

// ---- Codec ---------------------------------------------------------------------------------------

TEST_F(BridgeClient, ArgumentVectorsGrowBeforeTheyWouldFill) {
  CoreRuntimeBinding& binding = CoreLib::instance().api().binding();
  struct Case {
    std::vector<int> writes;  // sizes of the writes in order
    std::int32_t capacity;
    std::int32_t length;
  };
  const Case cases[] = {
      {{}, 8, 0},          // a call without arguments still hands over the 8-byte vector
      {{8}, 16, 8},        // one handle would fill the vector exactly: it grows first
      {{8, 1}, 16, 9},     // a handle and an absent optional
      {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 16, 9},  // single bytes double a full vector
      {{4, 20}, 24, 24},   // a long write grows to what it needs
  };
  for (const Case& c : cases) {
    BridgeWriter w(binding);
    for (int n : c.writes) {
      if (n == 1) {
        w.u8(7);
      } else {
        const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n), 7);
        w.append(bytes.data(), bytes.size());
      }
    }
    const auto done = w.finish();
    EXPECT_EQ(done.capacity, c.capacity) << c.writes.size() << " writes";
    EXPECT_EQ(done.length, c.length) << c.writes.size() << " writes";
    EXPECT_THROW(w.finish(), BridgeStateError);
    binding.vec_u8_free(done.vec, done.capacity);
  }
}

// A device keeps the text of its id, made nineteen digits at a time: every length reads back.
TEST(BridgeReplies, DeviceIdTextsReadBack) {
  for (const std::string text : {"0", "7", "10", "9999999999999999999", "10000000000000000000", "10000000000000000001",
                                 "18446744073709551616", "340282366920938463463374607431768211455"}) {
    const u128 id = u128_from_text(text);
    EXPECT_EQ(DeviceIdText(id).text(), text);
    EXPECT_EQ(u128_to_text(id), text);
  }
}

TEST(BridgeReplies, DecodeByTheirActionAndType) {
  using Bytes = std::vector<std::uint8_t>;
  auto decode = [](auto row, const Bytes& bytes) { return decode_reply<decltype(row)>(bytes); };

  EXPECT_TRUE(decode(rows::quvo_device_is_hispeed{}, Bytes{0, 2}));  // any non-zero byte is true
  EXPECT_TRUE(decode(rows::DeviceInfo_key_fn{}, Bytes{0, 2, 9}).has_value());  // and so is any flag
  EXPECT_EQ(decode(rows::DeviceStatus_auto_accessor_get_key_status{}, Bytes{0, 2, 0, 0, 0, 5, 1, 5, 0}),
            (std::map<std::uint8_t, bool>{{5, false}}));  // a repeated key keeps its last value
  EXPECT_EQ(decode(rows::quvo_device_from_uuid{}, Bytes{0, 3, 0, 0, 0, '4', '2', '7'}), u128{427});
  // A list of numbers: the count, then each number's little-endian bytes.
  EXPECT_EQ(decode(rows::DeviceStatus_auto_accessor_get_levels{}, Bytes{0, 3, 0, 0, 0, 0x34, 0x12, 0xFF, 0xFF, 0, 0x80}),
            (std::vector<std::uint16_t>{0x1234, 0xFFFF, 0x8000}));
  EXPECT_TRUE(decode(rows::DeviceStatus_auto_accessor_get_levels{}, Bytes{0, 0, 0, 0, 0}).empty());

  try {
    decode(rows::now_millis{}, Bytes{7});
    ADD_FAILURE();
  } catch (const BridgeCallError& e) {
    EXPECT_STREQ(e.what(), "Unsupported message (action=7)");
  }
  try {
    decode(rows::now_millis{}, Bytes{1, 4, 0, 0, 0, 'o', 'o', 'p', 's'});
    ADD_FAILURE();
  } catch (const BridgeCallError& e) {
    EXPECT_NE(std::string(e.what()).find("[01 04 00 00 00 6f 6f 70 73]"), std::string::npos) << e.what();
  }
  try {
    decode(rows::request_device{}, Bytes{1, 2, 0, 0, 0, 'n', 'o'});
    ADD_FAILURE();
  } catch (const HidError& e) {
    EXPECT_EQ(e.details(), "no");
  }
  try {
    decode(rows::get_lib_name{}, Bytes{3, 4, 0, 0, 0, 'b', 'o', 'o', 'm'});
    ADD_FAILURE();
  } catch (const CorePanicError& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
  EXPECT_THROW(decode(rows::now_millis{}, Bytes{2}), StreamClosedError);
  EXPECT_THROW(decode(rows::InputEvent_auto_accessor_get_event_type{}, Bytes{0, 6, 0, 0, 0}), BridgeRangeError);
  EXPECT_THROW(decode(rows::get_lib_name{}, Bytes{0, 2, 0, 0, 0, 0xC3, 0x28}), BridgeFormatError);  // bad UTF-8
  // A text is its bytes as they stand: a leading byte-order mark is kept, not taken for a marker.
  EXPECT_EQ(decode(rows::get_lib_name{}, Bytes{0, 4, 0, 0, 0, 0xEF, 0xBB, 0xBF, 'A'}), QString(QChar(0xFEFF)) + "A");
  EXPECT_EQ(decode(rows::get_lib_name{}, Bytes{0, 3, 0, 0, 0, 0xEF, 0xBB, 0xBF}), QString(QChar(0xFEFF)));
  EXPECT_THROW(decode(rows::now_millis{}, Bytes{0, 1, 2}), BridgeRangeError);                       // short
  // A list whose count passes its bytes, by one byte or by a count from nowhere.
  EXPECT_THROW(decode(rows::DeviceStatus_auto_accessor_get_levels{}, Bytes{0, 2, 0, 0, 0, 1, 0, 2}), BridgeFormatError);
  EXPECT_THROW(decode(rows::DeviceStatus_auto_accessor_get_levels{}, Bytes{0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0}),
               BridgeFormatError);
  EXPECT_THROW(decode(rows::quvo_device_from_uuid{}, Bytes{0, 2, 0, 0, 0, '-', '1'}), BridgeFormatError);
}

// A count below zero counts no bytes that follow: it fails the reply as a read outside it does,
// however the reply goes on.
TEST(BridgeReplies, ReadsOutsideTheReplyAreRangeErrors) {
  using Bytes = std::vector<std::uint8_t>;
  auto decode = [](auto row, const Bytes& bytes) { return decode_reply<decltype(row)>(bytes); };
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"a text of count -1", [&] { decode(rows::get_lib_name{}, Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 'q'}); }},
      {"a list of count -2", [&] { decode(rows::DeviceStatus_auto_accessor_get_levels{}, Bytes{0, 0xFE, 0xFF, 0xFF, 0xFF}); }},
      {"a map of count -1", [&] { decode(rows::DeviceStatus_auto_accessor_get_key_status{}, Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF}); }},
      {"an id of count -1 in a list", [&] { decode(rows::device_get_device_list{}, Bytes{0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}); }},
      {"the smallest count", [&] { decode(rows::get_lib_name{}, Bytes{0, 0, 0, 0, 0x80}); }},
      {"an event type of index -1", [&] { decode(rows::InputEvent_auto_accessor_get_event_type{}, Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF}); }},
  };
  for (const auto& [what, read] : cases) EXPECT_THROW(read(), BridgeRangeError) << what;
}
