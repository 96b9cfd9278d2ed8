#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quvo::os_service {

// System error codes that service-manager requests answer.
namespace error_code {
inline constexpr int kFileNotFound = 2;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidParameter = 87;
inline constexpr int kInvalidName = 123;
inline constexpr int kBadPathname = 161;
inline constexpr int kBadExeFormat = 193;
inline constexpr int kRegistryCorrupt = 1015;
inline constexpr int kServiceDoesNotExist = 1060;
inline constexpr int kServiceNotActive = 1062;
inline constexpr int kServiceMarkedForDelete = 1072;
inline constexpr int kServiceExists = 1073;
}  // namespace error_code

// A failed request: a system error code and its message. what() is "{message} (os error {code})".
class ServiceError : public std::runtime_error {
 public:
  ServiceError(int code, const std::string& message);
  int code() const { return code_; }

 private:
  int code_;
};

// Access rights asked for when connecting to the manager or opening a service.
namespace access {
inline constexpr std::uint32_t kManagerConnect = 0x0001;
inline constexpr std::uint32_t kManagerCreateService = 0x0002;
inline constexpr std::uint32_t kServiceChangeConfig = 0x0002;
inline constexpr std::uint32_t kServiceQueryStatus = 0x0004;
inline constexpr std::uint32_t kServiceStop = 0x0020;
inline constexpr std::uint32_t kServiceDelete = 0x10000;
}  // namespace access

enum class ServiceType { OwnProcess };
enum class StartType { OnDemand };
enum class ErrorControl { Normal };
enum class ServiceState { Stopped, StartPending, StopPending, Running, ContinuePending, PausePending, Paused };

// What a service is registered with. The command line is built by the manager: the executable
// path quoted, then the arguments.
struct ServiceInfo {
  std::string name;
  std::string display_name;
  ServiceType service_type = ServiceType::OwnProcess;
  StartType start_type = StartType::OnDemand;
  ErrorControl error_control = ErrorControl::Normal;
  std::string executable_path;
  std::vector<std::string> launch_arguments;
  std::vector<std::string> dependencies;
  std::string account_name;  // empty: the system account, without a password
};

// An open handle on one service; destroying it closes the handle. Every request throws
// ServiceError on failure.
class Service {
 public:
  virtual ~Service() = default;
  virtual void set_description(const std::string& description) = 0;
  // The service goes away once every handle on it is closed.
  virtual void mark_for_deletion() = 0;
  virtual ServiceState query_state() = 0;
  // Sends the stop control; does not wait for the service to stop.
  virtual void stop() = 0;
};

// A connection to the service manager; destroying it closes the connection.
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  virtual std::unique_ptr<Service> create_service(const ServiceInfo& info, std::uint32_t service_access) = 0;
  virtual std::unique_ptr<Service> open_service(const std::string& name, std::uint32_t service_access) = 0;
};

// The platform's service manager.
class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  virtual std::unique_ptr<ServiceManager> connect(std::uint32_t manager_access) = 0;
};

// The command line of an executable and its arguments, each quoted and escaped as a command-line
// parser splits them back: "C:\a b\x.exe" stays one argument.
std::string quote_command_line(const std::string& executable, const std::vector<std::string>& arguments);

}  // namespace quvo::os_service
