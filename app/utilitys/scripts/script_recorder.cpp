/*
 * Turns input events into script instructions with the delays between them. handle() filters an
 * event by mouse mode and key capture, treats the start/stop key apart, emits the time not yet
 * accounted for and then the event's own instruction; all of these leave through emitBytes() to
 * the onInstr callback. Mouse mode, start/stop key and current recorder are process-wide, while
 * the time base belongs to each recorder. clear() drops that time base, so the next recorded event
 * starts the clock anew.
 */
#include "utilitys/scripts/script_recorder.h"

#include "utilitys/keys/keyboard_globals.h"

#include <cmath>
#include <limits>

#include "bridge/core_lib.h"
#include "bridge/modules.h"

namespace quvo::app::scripts {

using wire::InputEventType;

ScriptRecorderMouseMode ScriptRecorder::mouseMode = ScriptRecorderMouseMode::none;
int ScriptRecorder::startStopKey = ScriptRecorder::kDefaultStartStopKey;
std::shared_ptr<ScriptRecorder> ScriptRecorder::current;
bool ScriptRecorder::inputStarted = false;

namespace {

bool isMove(InputEventType t) { return t == InputEventType::mouseMove; }
bool isButtonOrWheel(InputEventType t) {
  return t == InputEventType::buttonPress || t == InputEventType::buttonRelease || t == InputEventType::mouseWheel;
}
bool isButton(InputEventType t) { return t == InputEventType::buttonPress || t == InputEventType::buttonRelease; }
bool isKey(InputEventType t) { return t == InputEventType::keyPress || t == InputEventType::keyRelease; }

bool recordsMoves(ScriptRecorderMouseMode m) {
  return m == ScriptRecorderMouseMode::positionOnly || m == ScriptRecorderMouseMode::buttonAndPosition ||
         m == ScriptRecorderMouseMode::positionWhenButton;
}
bool recordsButtons(ScriptRecorderMouseMode m) {
  return m == ScriptRecorderMouseMode::buttonOnly || m == ScriptRecorderMouseMode::buttonAndPosition ||
         m == ScriptRecorderMouseMode::positionWhenButton;
}

// A coordinate truncated toward zero (kept inside the 64-bit range).
std::int64_t truncated(double value) {
  if (!std::isfinite(value)) return 0;
  // The limit lies below 2^63 (about 9.22e18), so the cast stays defined for large values.
  const double limit = 9.0e18;
  return static_cast<std::int64_t>(std::trunc(std::fmax(-limit, std::fmin(limit, value))));
}

// The time placed between a position and the button event that follows it in positionWhenButton
// mode.
constexpr std::int64_t kPositionGapMs = 5;

}  // namespace

QString toString(ScriptRecorderMouseMode mode) {
  // Indexed by the enumerator's value, so the order must match the enum.
  static const char* const names[] = {"none", "buttonOnly", "positionOnly", "buttonAndPosition", "positionWhenButton"};
  return QStringLiteral("ScriptRecorderMouseMode.") + QLatin1String(names[static_cast<int>(mode)]);
}

RecordedInput RecordedInput::from(const InputEvent& event) {
  return RecordedInput{event.eventType(), event.keyCode(), event.mouseX(), event.mouseY(), event.scrollY(),
                       event.timeNanosec()};
}

StateData<bool>& ScriptRecorder::recording() {
  // Made on first use, so it does not depend on the initialisation order of other globals.
  static StateData<bool> state(false);
  return state;
}

Future<std::shared_ptr<ScriptRecorder>> ScriptRecorder::create(OnInstr onInstr, OnToggle onToggle) {
  auto recorder = std::make_shared<ScriptRecorder>(std::move(onInstr), std::move(onToggle));
  Future<std::shared_ptr<ScriptRecorder>> made;
  if (inputStarted) {
    current = recorder;
    made.complete(recorder);
    return made;
  }
  // Set before the start is answered, so that a create() call in the meantime does not start
  // recording twice. The answer below overwrites it, and false lets a later call try again.
  inputStarted = true;
  // The callback holds no recorder but looks up `current` at each event, so a newer recorder takes
  // over without a new start.
  auto callback = input_recorder::createSafeCallbackInputEvent([](InputEvent event) {
    if (current) current->handle(RecordedInput::from(event));
    return true;
  });
  input_recorder::startInputRecord(callback).then([recorder, made](const Future<bool>& started) {
    bool ok = false;
    try {
      ok = started.result();
    } catch (const std::exception&) {
    }
    inputStarted = ok;
    // The recorder becomes current and the future completes even when the start failed;
    // inputStarted tells the outcome.
    current = recorder;
    made.complete(recorder);
  });
  return made;
}

// The last mouse position and a release still to be swallowed are kept.
void ScriptRecorder::clear() {
  startTime_.reset();
  emittedMs_ = 0;
}

std::pair<std::uint8_t, std::uint8_t> ScriptRecorder::spliteInt(std::int64_t value) {
  return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF)};
}

void ScriptRecorder::emitBytes(const Bytes& bytes) {
  // Bytes for which fromBytes() gives no instruction are dropped silently.
  if (auto instr = Instr::fromBytes(bytes)) onInstr_(*instr);
}

void ScriptRecorder::addDelay(std::int64_t ms) {
  constexpr std::int64_t kLongest = 255 * 256;  // SLEEP_X256 255
  // 70000 ms gives 05 FF (65280 ms) and leaves 4720 = 0x1270, emitted as 0D 70 12. Zero or
  // negative times emit nothing.
  while (ms >= kLongest) {
    emitBytes({0x05, 0xFF});
    ms -= kLongest;
  }
  if (ms >= 256) {
    const auto [low, high] = spliteInt(ms);
    emitBytes({0x0D, low, high});
  } else if (ms >= 1) {
    emitBytes({0x06, static_cast<std::uint8_t>(ms)});
  }
}

void ScriptRecorder::emitPosition(double x, double y) {
  // Just the low 16 bits of a coordinate are stored: -1 becomes FF FF.
  const auto [xl, xh] = spliteInt(truncated(x));
  const auto [yl, yh] = spliteInt(truncated(y));
  emitBytes({0x25, xl, xh, yl, yh});
}

void ScriptRecorder::handle(const RecordedInput& event) {
  const InputEventType type = event.type;
  if (isMove(type) && !recordsMoves(mouseMode)) return;
  if (isButtonOrWheel(type) && !recordsButtons(mouseMode)) return;

  // A key taken by an open key capture box is the box's alone: it neither starts or stops a
  // recording nor is recorded.
  if (isKey(type) && keyCapturesOpen > 0) return;
  // The XOR removes the keyboard usage page, as events carry the bare usage: 0x70042 becomes 0x42.
  if (isKey(type) && event.keyCode && *event.keyCode == (startStopKey ^ 0x70000)) {
    const bool running = recording().value().value_or(false);
    if (type == InputEventType::keyPress && running) {
      // The stop happens on the press, so the release of the same stroke arrives with no recording
      // running and would start a new one without this flag.
      swallowRelease_ = true;
      onToggle_();
    } else if (type == InputEventType::keyRelease && !running) {
      if (swallowRelease_) swallowRelease_ = false;
      else onToggle_();
    }
    return;
  }

  // Microseconds, the unit of startTime_; pendingMs() gives whole milliseconds since the start,
  // not since the previous event.
  const auto now = static_cast<std::int64_t>(event.timeNanosec / 1000);
  auto pendingMs = [&]() -> std::optional<std::int64_t> {
    if (!startTime_) return std::nullopt;
    return (now - *startTime_) / 1000;
  };

  if (mouseMode == ScriptRecorderMouseMode::positionWhenButton) {
    if (isMove(type)) {
      // A move is just remembered here; its time stays pending until the next recorded event.
      lastPosition_ = std::make_pair(event.mouseX.value_or(0), event.mouseY.value_or(0));
      return;
    }
    if (isButton(type) && lastPosition_) {
      const std::optional<std::int64_t> ms = pendingMs();
      if (!ms) {
        emitPosition(lastPosition_->first, lastPosition_->second);
        // This gap is not added to emittedMs_, because the clock starts with this very event at
        // the end of the method.
        addDelay(kPositionGapMs);
      } else {
        const std::int64_t pending = *ms - emittedMs_;
        // 20 ms pending gives a delay of 15, the position, then 5; 3 ms gives the position, then
        // 3. The total is unchanged, and advancing emittedMs_ keeps the general step below from
        // emitting it again.
        if (pending > kPositionGapMs) addDelay(pending - kPositionGapMs);
        emitPosition(lastPosition_->first, lastPosition_->second);
        addDelay(std::min(pending, kPositionGapMs));
        if (pending > 0) emittedMs_ = *ms;
      }
    }
  }

  if (const std::optional<std::int64_t> ms = pendingMs()) {
    // Subtracting from the running total carries fractions over: events at 0, 1.6 and 3.2 ms give
    // delays of 1 and 2, not 1 and 1.
    const std::int64_t pending = *ms - emittedMs_;
    if (pending > 0) {
      addDelay(pending);
      emittedMs_ = *ms;
    }
  }

  const auto code = static_cast<std::uint8_t>(event.keyCode.value_or(0));
  switch (type) {
    case InputEventType::mouseMove: emitPosition(event.mouseX.value_or(0), event.mouseY.value_or(0)); break;
    case InputEventType::mouseWheel: emitBytes({0x21, 2, static_cast<std::uint8_t>(event.scrollY.value_or(0))}); break;
    case InputEventType::keyPress: emitBytes({0x11, code}); break;
    case InputEventType::keyRelease: emitBytes({0x19, code}); break;
    case InputEventType::buttonPress: emitBytes({0x12, code}); break;
    case InputEventType::buttonRelease: emitBytes({0x1A, code}); break;
  }
  // Set after the first instruction, so no delay comes from the time before it; filtered events
  // return earlier and do not start the clock.
  if (!startTime_) startTime_ = now;
}

}  // namespace quvo::app::scripts
