// Bodies of the host-service rows.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/input_recorder/recorder.h"
#include "api/os_service/service_installer.h"
#include "api/process_setup.h"
#include "api/utility/file_watcher.h"
#include "api/utility/screen_geometry.h"
#include "bridge/function_table.h"
#include "quvo/rows/services.h"

namespace {

using namespace quvo;
using bridge::SafeCallbackInputEvent;
using bridge::SafeCallbackString;

// The application's recorder callback as the recorder sees it. The recording lasts as long as
// the application takes the events: once a call cannot be posted (the application released the
// callback's port) or fails, it ends, and that event reaches nobody.
class RecorderCallbackSink : public input::InputEventSink {
 public:
  explicit RecorderCallbackSink(SafeCallbackInputEvent callback) : callback_(std::move(callback)) {}
  bool alive() const override { return static_cast<bool>(callback_); }
  void deliver(const input::InputEvent& event) override { callback_.call(event); }

 private:
  SafeCallbackInputEvent callback_;
};

std::vector<std::int32_t> screens_rect() {
  const auto rect = utility::get_screens_rect();
  return {rect.begin(), rect.end()};
}

void watch_file(std::string path, SafeCallbackString callback) {
  utility::sub_file_change(path, std::make_shared<utility::FileTextCallback>(
                                     [callback = std::move(callback)](const std::string& text) { callback.call(text); }));
}

rt::Task<void> init_input_recorder() {
  default_process_setup();
  co_return;
}

rt::Task<bool> start_recording(SafeCallbackInputEvent callback) {
  co_return input::start_input_record(std::make_shared<RecorderCallbackSink>(std::move(callback)));
}

}  // namespace

QUVO_BIND(get_screens_rect, &screens_rect)
QUVO_BIND(sub_file_change, &watch_file)
QUVO_BIND(install_service, +[](std::string path) { return os_service::install_service(path); })
QUVO_BIND(uninstall_service, +[]() { return os_service::uninstall_service(); })
QUVO_BIND(input_recorder_init_app, &init_input_recorder)
QUVO_BIND(start_input_record, &start_recording)
