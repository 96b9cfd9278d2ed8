// The handler port: where the library posts the calls of application functions and the release
// of host objects it dropped on its own threads. Opened at the first encoding of a function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/detail/core_lib_wire.h"
#include "bridge/detail/host_value.h"

namespace quvo::app {

class HandlerPortManager {
 public:
  explicit HandlerPortManager(CoreRuntimeBinding& binding) : binding_(binding) {}

  // The port's id, opening the port on first use.
  std::int64_t port();
  bool is_open() const { return port_.has_value(); }

  // One message (on the user-interface thread):
  //   [0, box]                        the library released a host object: core_host_object_drop
  //   [1, host object, call id, ...]  run the application function, answer with its flag
  // Anything else is rejected (logged) and not answered.
  void handle(const HostValue& message);

 private:
  void run_call(const HostValue& message);
  // The reply of one call: its flag, or the failure text when there is none.
  void deliver_answer(std::int32_t call_id, std::optional<bool> flag, const std::string& failure);
  CoreRuntimeBinding& binding_;
  std::optional<std::int64_t> port_;
};

}  // namespace quvo::app
