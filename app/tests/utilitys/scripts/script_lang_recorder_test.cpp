// The recorder: input events into instructions with delays, the mouse modes and the start/stop key.
#include <gtest/gtest.h>

#include "utilitys/scripts/script_recorder.h"

#include "qstring_print.h"

namespace quvo::app::scripts {
namespace {

using T = wire::InputEventType;

// Feeds timed input events to the recorder and compares the instructions it emits, printed as
// text. Time exists only in the events, so pauses of over a minute are tested without waiting.
// Session stands in for the panel: one callback collects instructions, the other flips the
// recording state. Mouse mode, start/stop key and recording state are static and outlive a
// Session, so its constructor sets them anew before making the recorder.
RecordedInput at(std::uint64_t ms, T type, std::optional<std::int32_t> code = std::nullopt) {
  RecordedInput e;
  e.type = type;
  e.keyCode = code;
  e.timeNanosec = 1'700'000'000'000'000'000ull + ms * 1'000'000ull;
  return e;
}
RecordedInput move(std::uint64_t ms, double x, double y) {
  RecordedInput e = at(ms, T::mouseMove);
  e.mouseX = x;
  e.mouseY = y;
  return e;
}
RecordedInput wheel(std::uint64_t ms, int amount) {
  RecordedInput e = at(ms, T::mouseWheel);
  e.scrollY = amount;
  return e;
}

// The recorder with the panel's handling of the start/stop key: its toggle starts and stops the
// recording; lines are kept while recording.
struct Session {
  QStringList lines;
  std::shared_ptr<ScriptRecorder> recorder;

  // The callbacks capture this, so a Session must stay where it was built and not be copied or
  // moved.
  Session(ScriptRecorderMouseMode mode, bool recording) {
    ScriptRecorder::mouseMode = mode;
    ScriptRecorder::startStopKey = ScriptRecorder::kDefaultStartStopKey;
    ScriptRecorder::recording().set(recording);
    recorder = std::make_shared<ScriptRecorder>(
        [this](const Instr& i) {
          if (ScriptRecorder::recording().value().value_or(false)) lines.push_back(i.toString());
        },
        [this] {
          // Old lines go only when a recording starts, so they can still be read after a stop. The
          // recorder is cleared both ways, which keeps the time between two recordings out of the
          // first delay.
          const bool running = ScriptRecorder::recording().value().value_or(false);
          if (!running) lines.clear();
          recorder->clear();
          ScriptRecorder::recording().set(!running);
        });
  }
  // Lines pile up over several calls, as the result is the whole list so far.
  QStringList feed(const std::vector<RecordedInput>& events) {
    for (const auto& e : events) recorder->handle(e);
    return lines;
  }
};

struct Case {
  const char* name;
  ScriptRecorderMouseMode mode;
  std::vector<RecordedInput> events;
  QStringList lines;
  bool startRecording = true;
};

TEST(ScriptLangRecorder, EventSequences) {
  using M = ScriptRecorderMouseMode;
  // Delays up to 255 ms use SLEEP and longer ones SLEEP_U16; beyond that SLEEP_X256 comes first:
  // 255 * 256 = 65280, and 70000 - 65280 leaves 4720. Coordinates are cut toward zero, 100.7 to
  // 100 and -3.2 to -3. With positionWhenButton the position goes 5 ms ahead of the button, so a
  // 40 ms pause splits into 35 and 5. A pause of 3 ms is too short to split and follows the
  // position whole. Moves there do not restart the delay.
  const std::vector<Case> cases{
      {"button and position", M::buttonAndPosition,
       {move(0, 100.7, -3.2), at(20, T::buttonPress, 1), at(300, T::buttonRelease, 1)},
       {"TB_XY 100  -3", "SLEEP 20", "PRESS_MK hidmouse_0", "SLEEP_U16 280", "RELEASE_MK hidmouse_0"}},
      {"pause of 70000 ms", M::none, {at(0, T::keyPress, 4), at(70000, T::keyRelease, 4)},
       {"PRESS_GK hidkey_A", "SLEEP_X256 255", "SLEEP_U16 4720", "RELEASE_GK hidkey_A"}},
      {"pause of 65280 ms", M::none, {at(0, T::keyPress, 4), at(65280, T::keyRelease, 4)},
       {"PRESS_GK hidkey_A", "SLEEP_X256 255", "RELEASE_GK hidkey_A"}},
      {"pause of 256 ms", M::none, {at(0, T::keyPress, 4), at(256, T::keyRelease, 4)},
       {"PRESS_GK hidkey_A", "SLEEP_U16 256", "RELEASE_GK hidkey_A"}},
      {"pause of 255 ms", M::none, {at(0, T::keyPress, 4), at(255, T::keyRelease, 4)},
       {"PRESS_GK hidkey_A", "SLEEP 255", "RELEASE_GK hidkey_A"}},
      {"delays count from the start", M::none,
       {at(0, T::keyPress, 4), at(1, T::keyRelease, 4), at(2, T::keyPress, 5)},
       {"PRESS_GK hidkey_A", "SLEEP 1", "RELEASE_GK hidkey_A", "SLEEP 1", "PRESS_GK hidkey_B"}},
      {"position when button", M::positionWhenButton,
       {at(0, T::keyPress, 4), move(10, 10, 20), move(30, 10, 20), at(40, T::buttonPress, 1),
        at(43, T::buttonRelease, 1)},
       {"PRESS_GK hidkey_A", "SLEEP 35", "TB_XY 10  20", "SLEEP 5", "PRESS_MK hidmouse_0", "TB_XY 10  20", "SLEEP 3",
        "RELEASE_MK hidmouse_0"}},
      {"position when button, first event", M::positionWhenButton,
       {move(0, 1, 2), at(100, T::buttonPress, 2), at(110, T::buttonRelease, 2)},
       {"TB_XY 1  2", "SLEEP 5", "PRESS_MK hidmouse_1", "SLEEP 5", "TB_XY 1  2", "SLEEP 5", "RELEASE_MK hidmouse_1"}},
      {"no mouse in mode none", M::none, {wheel(0, -1), move(1, 5, 5), at(2, T::keyPress, 4), at(3, T::keyRelease, 4)},
       {"PRESS_GK hidkey_A", "SLEEP 1", "RELEASE_GK hidkey_A"}},
      {"wheel notch", M::buttonOnly, {wheel(0, -1), move(5, 1, 1)}, {"MO_XYZ 2  -1"}},
      {"position only", M::positionOnly, {move(0, 3, 4), at(1, T::buttonPress, 1)}, {"TB_XY 3  4"}},
      {"F9 starts on release and stops on press", M::none,
       {at(0, T::keyPress, 0x42), at(10, T::keyRelease, 0x42), at(20, T::keyPress, 4), at(30, T::keyRelease, 4),
        at(40, T::keyPress, 0x42), at(50, T::keyRelease, 0x42), at(60, T::keyPress, 5)},
       {"PRESS_GK hidkey_A", "SLEEP 10", "RELEASE_GK hidkey_A"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(c.mode, c.startRecording);
    EXPECT_EQ(session.feed(c.events), c.lines);
  }
  // This relies on the last case ending with a stop: the release of the key at 50 ms must not
  // start a new recording.
  EXPECT_FALSE(ScriptRecorder::recording().value().value_or(true));
}

TEST(ScriptLangRecorder, OtherStartStopKeysAndMissingValues) {
  Session session(ScriptRecorderMouseMode::buttonOnly, true);
  // Has to come after the Session, whose constructor puts the default key back. The value 0x70004
  // must match the event code 4.
  ScriptRecorder::startStopKey = 0x70004;  // the key A
  // A press without a key code is recorded as hidkey_UsbReserved, and two events at the same time
  // get no SLEEP between them. The key that stops the recording leaves no line, nor does the press
  // after it.
  EXPECT_EQ(session.feed({at(0, T::buttonPress, 4), at(0, T::keyPress), at(1, T::keyPress, 4), at(2, T::keyPress, 5)}),
            (QStringList{"PRESS_MK hidmouse_2", "PRESS_GK hidkey_UsbReserved"}));
  EXPECT_FALSE(ScriptRecorder::recording().value().value_or(true)) << "the press of A stopped the recording";
  // The low byte comes first: -3 is 0xFFFD, split into 0xFD and 0xFF.
  EXPECT_EQ(ScriptRecorder::spliteInt(-3), (std::pair<std::uint8_t, std::uint8_t>{0xFD, 0xFF}));
  EXPECT_EQ(toString(ScriptRecorderMouseMode::positionWhenButton), "ScriptRecorderMouseMode.positionWhenButton");
  // The key is static, so it is put back for tests that run later.
  ScriptRecorder::startStopKey = ScriptRecorder::kDefaultStartStopKey;
}

}  // namespace
}  // namespace quvo::app::scripts
