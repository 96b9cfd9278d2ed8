#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "api/os_service/service_installer.h"
#include "api/os_service/standin_service_manager.h"
#include "api/runtime/timing.h"
#include "captured_log.h"
#include "fake_host.h"

namespace quvo::os_service {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ServiceInstaller : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place with the name it chose.
    char pattern[] = "/tmp/quvo-service-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    control_ = std::make_shared<StandInServiceControl>(dir_ / "state" / "services");
    set_service_control(control_);
    // Shortens the wait for a deletion to take effect; ServiceHeldOpenElsewhereStaysMarked
    // measures against this same 50 ms.
    rt::timing().service_delete_poll = 50ms;
    // An executable whose path needs quoting.
    executable_ = dir_ / "quvo service\"d";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its permissions are set.
    std::ofstream(executable_) << "#!/bin/sh\n";
    fs::permissions(executable_, fs::perms::owner_all);
  }
  void TearDown() override {
    // Control and timing are global to the process, so both are put back for tests outside this
    // fixture.
    set_service_control(nullptr);
    rt::reset_timing();
    fs::remove_all(dir_);
  }

  // Matches a whole line, not a part of one.
  bool logged(const std::string& line) {
    const auto lines = log_.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  test::CapturedLog log_;
  fs::path dir_;
  fs::path executable_;
  std::shared_ptr<StandInServiceControl> control_;
};

TEST_F(ServiceInstaller, InstallQueryAndUninstall) {
  ASSERT_TRUE(install_service(executable_.string()));
  auto record = control_->find(kServiceName);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->display_name, "Quvo Device Service");
  EXPECT_EQ(record->description, "Quvo Device Service for windows.");
  // The path is wrapped in quotes for its space, and the quote inside it is escaped, so it reads
  // back as one argument.
  EXPECT_EQ(record->command_line, "\"" + dir_.string() + "/quvo service\\\"d\"");
  // The installer must close what it opened: a handle left behind would turn a later removal into
  // a mere mark.
  EXPECT_EQ(record->open_handles, 0u);
  EXPECT_EQ(control_->connect(access::kManagerConnect)
                ->open_service(kServiceName, access::kServiceQueryStatus)
                ->query_state(),
            ServiceState::Stopped);

  // A second install fails and does not replace the existing record.
  EXPECT_FALSE(install_service(executable_.string()));
  EXPECT_TRUE(logged("Failed to create service: The specified service already exists. (os error 1073)"));

  // A running service is stopped on the way out.
  control_->set_state(kServiceName, ServiceState::Running);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(uninstall_service());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "QuvoDeviceService is deleted.\n");
  EXPECT_FALSE(control_->find(kServiceName));
}

TEST_F(ServiceInstaller, UninstallWhenNothingIsInstalled) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(uninstall_service());
  // Failures go to the log; standard output is only for the result of a removal.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(logged("Failed to open QuvoDeviceService: The specified service does not exist as an installed "
                     "service. (os error 1060)"));
}

TEST_F(ServiceInstaller, ServiceHeldOpenElsewhereStaysMarked) {
  ASSERT_TRUE(install_service(executable_.string()));
  // Another program keeps a handle on the service.
  StandInServiceControl other(control_->registry());
  // The temporary connection to the manager ends with this statement, but the service handle stays
  // open in `held`.
  auto held = other.connect(access::kManagerConnect)->open_service(kServiceName, access::kServiceQueryStatus);

  testing::internal::CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(uninstall_service());
  // The removal waits at least one poll interval for the service to disappear before it reports it
  // as only marked.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "QuvoDeviceService is marked for deletion.\n");
  ASSERT_TRUE(control_->find(kServiceName));
  EXPECT_TRUE(control_->find(kServiceName)->marked_for_deletion);

  // A marked service still occupies its name, so it cannot be installed again until the last
  // handle closes.
  EXPECT_FALSE(install_service(executable_.string()));
  EXPECT_TRUE(logged("Failed to create service: The specified service has been marked for deletion. (os error 1072)"));

  held.reset();  // the last handle goes: so does the service
  EXPECT_FALSE(control_->find(kServiceName));
  EXPECT_TRUE(install_service(executable_.string()));
}

TEST_F(ServiceInstaller, HandlesOfEndedProcessesDoNotKeepAService) {
  ASSERT_TRUE(install_service(executable_.string()));
  // A process that held a handle and ended without closing it.
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  ASSERT_EQ(posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, nullptr), 0);
  // Reaps the child. Until then its process id would still exist, and the handle written below
  // would not belong to an ended process.
  waitpid(pid, nullptr, 0);
  std::ifstream in(control_->registry());
  std::string header, line;
  std::getline(in, header);
  std::getline(in, line);
  in.close();
  // The last tab-separated field lists the open handles as process id and count. It is replaced so
  // that the ended process appears to hold one.
  line = line.substr(0, line.rfind('\t')) + "\t" + std::to_string(pid) + ":1";
  std::ofstream(control_->registry(), std::ios::trunc) << header << "\n" << line << "\n";

  testing::internal::CaptureStdout();
  EXPECT_TRUE(uninstall_service());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "QuvoDeviceService is deleted.\n");
}

TEST_F(ServiceInstaller, ExecutableMustBeAnAbsolutePathToAProgram) {
  const std::string kBadName = "The filename, directory name, or volume label syntax is incorrect. (os error 123)";
  // An existing file without execute permission, for the case that must fail with error 193.
  const fs::path plain = dir_ / "notes.txt";
  std::ofstream(plain) << "text";
  struct Case {
    std::string path;
    std::string error;
  };
  // The length 9 keeps the NUL and the text after it in the string; without it, construction would
  // stop at the NUL and add nothing. The cases with control characters name a program that exists
  // up to that point, so cutting the path short would wrongly install it.
  const Case cases[] = {
      {"", "The executable path must be absolute. (os error 161)"},
      {"bin/quvo-service", "The executable path must be absolute. (os error 161)"},
      {"../" + executable_.filename().string(), "The executable path must be absolute. (os error 161)"},
      {(dir_ / "missing").string(), "The system cannot find the file specified. (os error 2)"},
      {dir_.string(), "The system cannot find the file specified. (os error 2)"},
      {plain.string(), "The file is not an executable program. (os error 193)"},
      // The executable exists: what follows it is not part of the path.
      {executable_.string() + std::string("\0 --extra", 9), kBadName},
      {executable_.string() + "\n--extra", kBadName},
      {executable_.string() + "\x7f", kBadName},
      {executable_.string() + "\xc2\x85", kBadName},  // NEXT LINE (U+0085)
  };
  for (const auto& c : cases) {
    // Cleared for each case, since the comparison below expects exactly one line.
    log_.clear();
    EXPECT_FALSE(install_service(c.path)) << c.path;
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"Failed to create service: " + c.error}) << c.path;
  }
  EXPECT_FALSE(control_->find(kServiceName));
}

TEST_F(ServiceInstaller, UnreachableManager) {
  // The registry's folder cannot be made: a file stands in its way.
  std::ofstream(dir_ / "blocked") << "";
  // "blocked" is a regular file, so no folder of that name can hold the registry.
  set_service_control(std::make_shared<StandInServiceControl>(dir_ / "blocked" / "services"));
  EXPECT_FALSE(install_service(executable_.string()));
  EXPECT_FALSE(uninstall_service());
  const auto lines = log_.lines();
  // rfind with position 0 tests for a prefix, leaving the reason after it open. One line is
  // expected from the install and one from the uninstall.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("Failed to connect to service manager: ", 0) == 0; }),
            2);
}

TEST_F(ServiceInstaller, ThroughTheBridge) {
  test::FakeHost::instance();
  // The first byte says that the call itself went through and the second is the returned flag, so
  // a refused install is an ordinary false and not a panic.
  EXPECT_EQ(test::call_sync(572, test::Args().text("relative/path")), (test::Bytes{0, 0}));
  EXPECT_EQ(test::call_sync(572, test::Args().text(executable_.string() + std::string("\0 --extra", 9))),
            (test::Bytes{0, 0}));
  EXPECT_FALSE(control_->find(kServiceName));
  EXPECT_EQ(test::call_sync(572, test::Args().text(executable_.string())), (test::Bytes{0, 1}));
  // The surplus byte is rejected before anything is removed: the uninstall below still finds the
  // service.
  EXPECT_EQ(test::call_sync(664, test::Args().u8(0)).at(0), QUVO_REPLY_PANIC);  // no arguments expected
  testing::internal::CaptureStdout();
  EXPECT_EQ(test::call_sync(664, {}), (test::Bytes{0, 1}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "QuvoDeviceService is deleted.\n");
}

TEST(ServiceCommandLine, ArgumentsAreQuoted) {
  EXPECT_EQ(quote_command_line("C:\\Program Files\\q.exe", {}), "\"C:\\Program Files\\q.exe\"");
  EXPECT_EQ(quote_command_line("a\"b", {"c\\", "d\\\"e", ""}), "\"a\\\"b\" \"c\\\\\" \"d\\\\\\\"e\" \"\"");
}

}  // namespace
}  // namespace quvo::os_service
