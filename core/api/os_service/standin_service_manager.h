#pragma once

#include <filesystem>
#include <optional>

#include "api/os_service/service_manager.h"

namespace quvo::os_service {

// A service manager of this platform's own: it records services in a registry file and runs
// nothing. Handles are recorded with the id of the process that holds them, so a service marked
// for deletion goes away when the last handle of a living process is closed. Requests of several
// processes are serialised by a lock on the file.
class StandInServiceControl : public ServiceControl {
 public:
  // The registry used when none is named: $XDG_STATE_HOME/quvo/services, else
  // $HOME/.local/state/quvo/services; nothing when neither variable is set.
  static std::optional<std::filesystem::path> default_registry();

  explicit StandInServiceControl(std::filesystem::path registry);

  std::unique_ptr<ServiceManager> connect(std::uint32_t manager_access) override;

  // What the registry holds about a service (for inspection and tests).
  struct Record {
    std::string name;
    std::string display_name;
    std::string description;
    std::string command_line;
    ServiceState state = ServiceState::Stopped;
    bool marked_for_deletion = false;
    std::size_t open_handles = 0;
  };
  std::optional<Record> find(const std::string& name) const;

  // Sets a service's state, as the service itself would by starting or stopping.
  void set_state(const std::string& name, ServiceState state);

  const std::filesystem::path& registry() const { return registry_; }

 private:
  std::filesystem::path registry_;
};

}  // namespace quvo::os_service
