// The recorder: turns the operating system's input events (from the library's input recorder)
// into instructions, with delay instructions that reproduce the time between them. Delays count
// from the first instruction's time, so rounding never adds up over a long recording. The
// start/stop key is never recorded: a recording starts when it is let go and stops when it is
// pressed again. No event is ever written to a log.
//
//   auto rec = std::make_shared<ScriptRecorder>(onInstr, onToggle);
//   rec->handle(RecordedInput{.type = InputEventType::keyPress, .keyCode = 4});  // PRESS_GK hidkey_A
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "bridge/future.h"
#include "bridge/records.h"
#include "utilitys/scripts/instr.h"
#include "base/state_data.h"

namespace quvo::app::scripts {

enum class ScriptRecorderMouseMode { none, buttonOnly, positionOnly, buttonAndPosition, positionWhenButton };
// "ScriptRecorderMouseMode.buttonOnly".
QString toString(ScriptRecorderMouseMode mode);

// One input event as plain values (the library's InputEvent read once).
struct RecordedInput {
  wire::InputEventType type = wire::InputEventType::mouseMove;
  std::optional<std::int32_t> keyCode;  // HID keyboard usage, or the button bit
  std::optional<double> mouseX;
  std::optional<double> mouseY;
  std::optional<std::int32_t> scrollY;
  std::uint64_t timeNanosec = 0;

  static RecordedInput from(const InputEvent& event);
};

class ScriptRecorder {
 public:
  using OnInstr = std::function<void(const Instr&)>;
  using OnToggle = std::function<void()>;

  // F9 on the keyboard page: the start/stop key before the user picks one.
  static constexpr int kDefaultStartStopKey = 0x70042;

  // Process-wide: the mouse mode, the start/stop key (usage page << 16 | usage), the recorder
  // that receives the events, whether the library's input recording was started, and whether
  // a recording runs (the recorder panel's state).
  static ScriptRecorderMouseMode mouseMode;
  static int startStopKey;
  static std::shared_ptr<ScriptRecorder> current;
  static bool inputStarted;
  static StateData<bool>& recording();

  ScriptRecorder(OnInstr onInstr, OnToggle onToggle) : onInstr_(std::move(onInstr)), onToggle_(std::move(onToggle)) {}

  // Makes a recorder and makes it current; the first call of the program (and every call after
  // a start that failed) starts the library's input recording.
  static Future<std::shared_ptr<ScriptRecorder>> create(OnInstr onInstr, OnToggle onToggle);

  void clear();
  // Emits the delay instructions for `ms` milliseconds.
  void addDelay(std::int64_t ms);
  // The low two bytes of a value, low byte first.
  static std::pair<std::uint8_t, std::uint8_t> spliteInt(std::int64_t value);
  // Handles one event.
  void handle(const RecordedInput& event);
  // The recording goes on into another panel (one made anew for new texts).
  void rebind(OnInstr onInstr, OnToggle onToggle) {
    onInstr_ = std::move(onInstr);
    onToggle_ = std::move(onToggle);
  }

 private:
  void emitBytes(const Bytes& bytes);
  void emitPosition(double x, double y);

  OnInstr onInstr_;
  OnToggle onToggle_;
  std::optional<std::int64_t> startTime_;  // microseconds
  std::int64_t emittedMs_ = 0;
  std::optional<std::pair<double, double>> lastPosition_;
  bool swallowRelease_ = false;
};

}  // namespace quvo::app::scripts
