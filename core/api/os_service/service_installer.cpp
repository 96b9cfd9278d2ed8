#include "api/os_service/service_installer.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "api/log.h"
#include "api/os_service/standin_service_manager.h"
#include "api/runtime/timing.h"

namespace quvo::os_service {

namespace {

std::mutex g_control_mutex;
std::shared_ptr<ServiceControl>* g_control = new std::shared_ptr<ServiceControl>();

void print_line(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

std::shared_ptr<ServiceControl> service_control() {
  std::lock_guard<std::mutex> held(g_control_mutex);
  if (!*g_control) {
    *g_control = std::make_shared<StandInServiceControl>(
        StandInServiceControl::default_registry().value_or(std::filesystem::path()));
  }
  return *g_control;
}

void set_service_control(std::shared_ptr<ServiceControl> control) {
  std::lock_guard<std::mutex> held(g_control_mutex);
  *g_control = std::move(control);
}

bool install_service(const std::string& executable_path) {
  const auto control = service_control();
  std::unique_ptr<ServiceManager> manager;
  try {
    manager = control->connect(access::kManagerConnect | access::kManagerCreateService);
  } catch (const ServiceError& e) {
    log_message(std::string("Failed to connect to service manager: ") + e.what());
    return false;
  }
  ServiceInfo info;
  info.name = kServiceName;
  info.display_name = kServiceDisplayName;
  info.service_type = ServiceType::OwnProcess;
  info.start_type = StartType::OnDemand;
  info.error_control = ErrorControl::Normal;
  info.executable_path = executable_path;
  std::unique_ptr<Service> service;
  try {
    service = manager->create_service(info, access::kServiceChangeConfig);
  } catch (const ServiceError& e) {
    log_message(std::string("Failed to create service: ") + e.what());
    return false;
  }
  try {
    service->set_description(kServiceDescription);
  } catch (const ServiceError& e) {
    log_message(std::string("Failed to set service description: ") + e.what());
    return false;
  }
  return true;
}

bool uninstall_service() {
  const auto control = service_control();
  std::unique_ptr<ServiceManager> manager;
  try {
    manager = control->connect(access::kManagerConnect);
  } catch (const ServiceError& e) {
    log_message(std::string("Failed to connect to service manager: ") + e.what());
    return false;
  }
  std::unique_ptr<Service> service;
  try {
    service = manager->open_service(kServiceName, access::kServiceDelete | access::kServiceStop |
                                                      access::kServiceQueryStatus);
  } catch (const ServiceError& e) {
    log_message(std::string("Failed to open QuvoDeviceService: ") + e.what());
    return false;
  }
  try {
    service->mark_for_deletion();
  } catch (const ServiceError& e) {
    log_message(std::string("Failed to mark QuvoDeviceService for deletion: ") + e.what());
    return false;
  }
  ServiceState state;
  try {
    state = service->query_state();
  } catch (const ServiceError& e) {
    log_message(std::string("Failed to query QuvoDeviceService status: ") + e.what());
    return false;
  }
  if (state != ServiceState::Stopped) {
    try {
      service->stop();
    } catch (const ServiceError& e) {
      log_message(std::string("Failed to stop QuvoDeviceService: ") + e.what());
      return false;
    }
  }
  service.reset();  // the deletion completes once the last handle is closed

  const auto window = rt::timing().service_delete_poll.load();
  const auto step = window / 5;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() - start >= window) {
      print_line("QuvoDeviceService is marked for deletion.");
      return false;
    }
    try {
      manager->open_service(kServiceName, access::kServiceQueryStatus).reset();
    } catch (const ServiceError& e) {
      if (e.code() == error_code::kServiceDoesNotExist) {
        print_line("QuvoDeviceService is deleted.");
        return true;
      }
    }
    std::this_thread::sleep_for(step);
  }
}

}  // namespace quvo::os_service
