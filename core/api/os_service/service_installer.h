#pragma once

#include <memory>
#include <string>

#include "api/os_service/service_manager.h"

namespace quvo::os_service {

inline constexpr const char* kServiceName = "QuvoDeviceService";
inline constexpr const char* kServiceDisplayName = "Quvo Device Service";
inline constexpr const char* kServiceDescription = "Quvo Device Service for windows.";

// The service manager that the installer uses. By default the stand-in with its default registry.
std::shared_ptr<ServiceControl> service_control();
void set_service_control(std::shared_ptr<ServiceControl> control);

// Registers the companion service for the executable and describes it. True when both worked;
// every failure is one log line and false.
bool install_service(const std::string& executable_path);

// Marks the service for deletion, stops it when it runs, then checks for a while (five checks,
// timing().service_delete_poll in all) whether it is gone. True when it is.
bool uninstall_service();

}  // namespace quvo::os_service
