/*
 * Exercises the input recorder at three depths: converting single hook events and writing them as
 * bytes, recording from a FakeInputHook, and recording from a real X server started for the test.
 * Events go in through convert_input_event or through a hook, and the recordings' callbacks run
 * off the test's thread, so their results are gathered under a mutex and waited for. The
 * conversion remembers held keys between calls, and that state outlives a test. A recording ends
 * when its callback is released, throws or can no longer be reached, and the tests then wait for
 * active_recordings() to reach zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "api/input_recorder/fake_hook.h"
#include "api/input_recorder/recorder.h"
#include "api/input_recorder/x11_hook.h"
#include "api/log.h"
#include "fake_host.h"
#include "xvfb_server.h"

namespace quvo::input {
namespace {

using namespace std::chrono_literals;

// `raw` matters for Key::Unknown, where it is the only thing that tells two keys apart. The
// event's other fields keep their defaults.
HookEvent key(HookEventKind kind, Key k, std::uint32_t raw = 0) {
  HookEvent e;
  e.kind = kind;
  e.key = HookKey{k, raw};
  return e;
}
HookEvent press(Key k, std::uint32_t raw = 0) { return key(HookEventKind::KeyPressed, k, raw); }
HookEvent release(Key k, std::uint32_t raw = 0) { return key(HookEventKind::KeyReleased, k, raw); }

// Events that the recorder hands on, collected from any thread.
class Collected {
 public:
  // Runs on the recording's thread. Notifying after the lock is released lets a woken waiter take
  // the mutex at once.
  void add(const InputEvent& e) {
    {
      std::lock_guard<std::mutex> held(mutex_);
      events_.push_back(e);
    }
    changed_.notify_all();
  }
  // Returns a copy, so a test can walk through the events while a recording is still adding more.
  std::vector<InputEvent> events() const {
    std::lock_guard<std::mutex> held(mutex_);
    return events_;
  }
  // `done` runs with the mutex held, so it must look only at the vector it is given: calling
  // events() from it would lock the same mutex twice. Returns at once if `done` already holds, and
  // false if it still does not when the limit has passed.
  bool wait_for(const std::function<bool(const std::vector<InputEvent>&)>& done,
                std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock<std::mutex> held(mutex_);
    return changed_.wait_for(held, limit, [&] { return done(events_); });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<InputEvent> events_;
};

// Polls, for conditions that no condition variable announces, such as active_recordings(). The
// condition is tested before the clock, so one that came true during the last sleep still counts
// as success.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// True once `events` hold a press of `code` and, after it, its release.
bool stroke_seen(const std::vector<InputEvent>& events, InputEventType press, InputEventType release,
                 std::int32_t code) {
  // Set by the first matching press, so a release recorded before it is ignored: release, press
  // gives false, and release, press, release gives true.
  bool down = false;
  for (const auto& e : events) {
    if (e.event_type == press && e.key_code == code) down = true;
    if (down && e.event_type == release && e.key_code == code) return true;
  }
  return false;
}

// The usages have gaps, from 49 to 51 and from 101 to 224, so a key's usage cannot be worked out
// from its place in the table.
struct UsageCase {
  Key key;
  std::int32_t usage;
};

// Every recognised key and its HID keyboard usage.
const UsageCase kUsageTable[] = {
    {Key::A, 4}, {Key::B, 5}, {Key::C, 6}, {Key::D, 7}, {Key::E, 8}, {Key::F, 9}, {Key::G, 10},
    {Key::H, 11}, {Key::I, 12}, {Key::J, 13}, {Key::K, 14}, {Key::L, 15}, {Key::M, 16}, {Key::N, 17},
    {Key::O, 18}, {Key::P, 19}, {Key::Q, 20}, {Key::R, 21}, {Key::S, 22}, {Key::T, 23}, {Key::U, 24},
    {Key::V, 25}, {Key::W, 26}, {Key::X, 27}, {Key::Y, 28}, {Key::Z, 29},
    {Key::Digit1, 30}, {Key::Digit2, 31}, {Key::Digit3, 32}, {Key::Digit4, 33}, {Key::Digit5, 34},
    {Key::Digit6, 35}, {Key::Digit7, 36}, {Key::Digit8, 37}, {Key::Digit9, 38}, {Key::Digit0, 39},
    {Key::Enter, 40}, {Key::Escape, 41}, {Key::Backspace, 42}, {Key::Tab, 43}, {Key::Space, 44},
    {Key::Minus, 45}, {Key::Equal, 46}, {Key::LeftBracket, 47}, {Key::RightBracket, 48},
    {Key::Backslash, 49}, {Key::Semicolon, 51}, {Key::Apostrophe, 52}, {Key::Grave, 53},
    {Key::Comma, 54}, {Key::Period, 55}, {Key::Slash, 56}, {Key::CapsLock, 57},
    {Key::F1, 58}, {Key::F2, 59}, {Key::F3, 60}, {Key::F4, 61}, {Key::F5, 62}, {Key::F6, 63},
    {Key::F7, 64}, {Key::F8, 65}, {Key::F9, 66}, {Key::F10, 67}, {Key::F11, 68}, {Key::F12, 69},
    {Key::PrintScreen, 70}, {Key::ScrollLock, 71}, {Key::Pause, 72}, {Key::Insert, 73},
    {Key::Home, 74}, {Key::PageUp, 75}, {Key::Delete, 76}, {Key::End, 77}, {Key::PageDown, 78},
    {Key::RightArrow, 79}, {Key::LeftArrow, 80}, {Key::DownArrow, 81}, {Key::UpArrow, 82},
    {Key::NumLock, 83}, {Key::KpDivide, 84}, {Key::KpMultiply, 85}, {Key::KpMinus, 86},
    {Key::KpPlus, 87}, {Key::KpEnter, 88}, {Key::Kp1, 89}, {Key::Kp2, 90}, {Key::Kp3, 91},
    {Key::Kp4, 92}, {Key::Kp5, 93}, {Key::Kp6, 94}, {Key::Kp7, 95}, {Key::Kp8, 96}, {Key::Kp9, 97},
    {Key::Kp0, 98}, {Key::KpDecimal, 99}, {Key::IntlBackslash, 100}, {Key::Application, 101},
    {Key::LeftCtrl, 224}, {Key::LeftShift, 225}, {Key::LeftAlt, 226}, {Key::LeftMeta, 227},
    {Key::RightCtrl, 228}, {Key::RightShift, 229}, {Key::RightAlt, 230}, {Key::RightMeta, 231},
};

TEST(InputRecorder, EveryKeyIsRecordedAsItsUsage) {
  // Relies on Key::Unknown being numbered right after the recognised keys. A key added before it
  // makes the sizes differ until the table has a row for it; a row entered twice in place of
  // another would not be noticed here.
  ASSERT_EQ(std::size(kUsageTable), static_cast<std::size_t>(Key::Unknown)) << "a key is missing from the table";
  for (const auto& c : kUsageTable) {
    // The press converts only if the key is not already held, and the release that follows leaves
    // it up again for later tests.
    auto pressed = convert_input_event(press(c.key));
    auto released = convert_input_event(release(c.key));
    ASSERT_TRUE(pressed && released) << c.usage;
    EXPECT_EQ(pressed->event_type, InputEventType::keyPress);
    EXPECT_EQ(pressed->key_code, c.usage);
    EXPECT_EQ(released->event_type, InputEventType::keyRelease);
    EXPECT_EQ(released->key_code, c.usage);
    // These are optionals, so the test is for absence: a coordinate present with the value 0 would
    // fail it.
    EXPECT_FALSE(pressed->mouse_x || pressed->mouse_y || pressed->scroll_x || pressed->scroll_y);
  }
}

TEST(InputRecorder, HeldKeysRepeatOnlyOnce) {
  // Held keys are remembered across tests, so every key pressed below is released first. Without
  // this, a key left down earlier would have its first press dropped here.
  convert_input_event(release(Key::A));
  convert_input_event(release(Key::LeftCtrl));
  convert_input_event(release(Key::RightCtrl));
  convert_input_event(release(Key::Unknown, 200));
  convert_input_event(release(Key::Unknown, 201));

  // Twelve events go in and nine come out. The second and third press of A and the last press of
  // code 200 are dropped because the key is already down. A release is passed on even when no
  // press came before it, as with B.
  const std::vector<HookEvent> sequence = {
      press(Key::A), press(Key::A), press(Key::A), release(Key::A), press(Key::A), release(Key::A),
      release(Key::B),                                      // a release without a press
      press(Key::LeftCtrl), press(Key::RightCtrl),          // two different keys
      press(Key::Unknown, 200), press(Key::Unknown, 201),   // unknown keys told apart by code
      press(Key::Unknown, 200),
  };
  std::vector<std::pair<InputEventType, std::int32_t>> got;
  for (const auto& e : sequence) {
    // A dropped repeat converts to an empty optional and adds nothing. value() throws if a key
    // event ever comes without its code.
    if (auto converted = convert_input_event(e)) got.emplace_back(converted->event_type, converted->key_code.value());
  }
  using T = InputEventType;
  const std::vector<std::pair<InputEventType, std::int32_t>> expected = {
      {T::keyPress, 4}, {T::keyRelease, 4}, {T::keyPress, 4}, {T::keyRelease, 4}, {T::keyRelease, 5},
      {T::keyPress, 224}, {T::keyPress, 228}, {T::keyPress, 200}, {T::keyPress, 201},
  };
  // Both Ctrl keys and the codes 200 and 201 are still held at this point, so a later test that
  // presses one of them has to release it first.
  EXPECT_EQ(got, expected);
}

TEST(InputRecorder, ButtonsWheelAndPointer) {
  struct ButtonCase {
    HookButton button;
    std::int32_t code;
  };
  // Each known button is one bit: left 1, right 2, middle 4, and other buttons 1 to 4 give 1 << (n
  // + 2), so number 3 gives 32. Outside that range the number is passed on as it is: 0 stays 0, 5
  // stays 5 and 9 stays 9.
  const ButtonCase buttons[] = {
      {{MouseButton::Left, 0}, 1},  {{MouseButton::Right, 0}, 2},  {{MouseButton::Middle, 0}, 4},
      {{MouseButton::Other, 1}, 8}, {{MouseButton::Other, 2}, 16}, {{MouseButton::Other, 3}, 32},
      {{MouseButton::Other, 4}, 64}, {{MouseButton::Other, 0}, 0}, {{MouseButton::Other, 5}, 5},
      {{MouseButton::Other, 9}, 9},
  };
  for (const auto& c : buttons) {
    for (auto kind : {HookEventKind::ButtonPressed, HookEventKind::ButtonReleased}) {
      HookEvent e;
      e.kind = kind;
      e.button = c.button;
      auto got = convert_input_event(e);
      ASSERT_TRUE(got);
      EXPECT_EQ(got->event_type, kind == HookEventKind::ButtonPressed ? InputEventType::buttonPress
                                                                      : InputEventType::buttonRelease);
      EXPECT_EQ(got->key_code, c.code) << "button number " << c.button.number;
      EXPECT_FALSE(got->mouse_x || got->scroll_y);
    }
  }

  struct WheelCase {
    std::int64_t dx, dy;
    std::int32_t sx, sy;
  };
  // A delta is divided by 120 and truncated towards zero: 119 gives 0, -121 gives -1 and -359
  // gives -2, where rounding down would give -3. The last case divides to 2^32 + 1, of which the
  // low 32 bits are kept, giving 1.
  const WheelCase wheels[] = {
      {0, 120, 0, 1},     {0, -120, 0, -1}, {0, -240, 0, -2}, {0, 119, 0, 0},  {0, -359, 0, -2},
      {240, 0, 2, 0},     {-121, 0, -1, 0}, {0, 120 * ((std::int64_t{1} << 32) + 1), 0, 1},
  };
  for (const auto& c : wheels) {
    HookEvent e;
    e.kind = HookEventKind::WheelTurned;
    e.wheel_x = c.dx;
    e.wheel_y = c.dy;
    auto got = convert_input_event(e);
    // A turn of less than one step is still an event, with a scroll of 0, and is not dropped.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->event_type, InputEventType::mouseWheel);
    EXPECT_EQ(got->scroll_x, c.sx) << c.dx;
    EXPECT_EQ(got->scroll_y, c.sy) << c.dy;
    EXPECT_FALSE(got->key_code || got->mouse_x);
  }

  HookEvent move;
  move.kind = HookEventKind::PointerMoved;
  move.x = 12.5;
  move.y = -3;
  // The conversion from nanoseconds is implicit, so this compiles only where system_clock counts
  // in nanoseconds or finer. Every digit is expected back in time_nanosec.
  move.time = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'700'000'000'123'456'789));
  auto got = convert_input_event(move);
  ASSERT_TRUE(got);
  // Compares the whole struct, so the key code and both scroll fields must be absent, not merely
  // zero.
  EXPECT_EQ(*got, (InputEvent{InputEventType::mouseMove, std::nullopt, 12.5, -3.0, std::nullopt, std::nullopt,
                              1'700'000'000'123'456'789u}));
  // A time before the epoch becomes 0. Cast straight to the unsigned field, minus five seconds
  // would turn into a huge time far in the future.
  move.time = std::chrono::system_clock::time_point(-std::chrono::seconds(5));
  EXPECT_EQ(convert_input_event(move)->time_nanosec, 0u);
}

TEST(InputRecorder, EventBytesFollowTheFieldForms) {
  // Scroll x is present with the value 0, to tell it from an absent field, and the eight bytes of
  // the time all differ, so a wrong byte order shows.
  InputEvent wheel{InputEventType::mouseWheel, std::nullopt, std::nullopt, std::nullopt, 0, -1, 0x0102030405060708};
  std::vector<std::uint8_t> bytes;
  write_input_event(wheel, bytes);
  const std::vector<std::uint8_t> expected = {
      1, 0, 0, 0,                    // type
      0, 0, 0,                       // key code, x, y absent
      1, 0, 0, 0, 0,                 // scroll x = 0
      1, 0xFF, 0xFF, 0xFF, 0xFF,     // scroll y = -1
      8, 7, 6, 5, 4, 3, 2, 1,        // time
  };
  EXPECT_EQ(bytes, expected);

  // Emptied so that the second comparison covers the second event alone.
  bytes.clear();
  write_input_event({InputEventType::mouseMove, 4, 1.0, std::nullopt, std::nullopt, std::nullopt, 0}, bytes);
  // Four type bytes, then 1 and the key code 4, then 1 and the double 1.0, whose little-endian
  // bytes end in F0 3F. Three zero bytes mark y and both scrolls as absent, and eight more hold
  // the time: 29 bytes in all.
  const std::vector<std::uint8_t> move = {0, 0, 0, 0, 1, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, move);
}

TEST(InputRecorder, LinuxKeyCodes) {
  // Includes pairs that are easily confused, such as 28 and 96 for the two Enter keys and 29 and
  // 97 for the two Ctrl keys. Codes with no Key give nullopt, not Key::Unknown.
  const std::pair<std::uint32_t, std::optional<Key>> cases[] = {
      {30, Key::A},        {2, Key::Digit1},     {11, Key::Digit0},      {28, Key::Enter},
      {96, Key::KpEnter},  {29, Key::LeftCtrl},  {97, Key::RightCtrl},   {100, Key::RightAlt},
      {125, Key::LeftMeta}, {126, Key::RightMeta}, {127, Key::Application}, {86, Key::IntlBackslash},
      {99, Key::PrintScreen}, {87, Key::F11},     {83, Key::KpDecimal},   {0, std::nullopt},
      {84, std::nullopt},  {200, std::nullopt},
  };
  for (const auto& [code, expected] : cases) EXPECT_EQ(key_from_linux_code(code), expected) << code;
  // An unknown key keeps its raw code as its usage, which is why codes 200 and 201 come out
  // unchanged in HeldKeysRepeatOnlyOnce.
  EXPECT_EQ(key_to_hid_usage({Key::Unknown, 208}), 208);
}

// Recording through a hook: events reach the callback while the application holds it, the hook
// stops when it is released, and nothing of it is logged.
TEST(InputRecorder, RecordsWhileTheCallbackIsHeld) {
  // The log callback shares ownership of the counter, so a line delivered late would still find it
  // alive.
  auto log_lines = std::make_shared<std::atomic<int>>(0);
  let_core_log_to_host(std::make_shared<LogCallback>([log_lines](const std::string&) { ++*log_lines; }));

  // If Q were still held from earlier, its first press would be dropped and the wait for three
  // events would run out.
  convert_input_event(release(Key::Q));
  Collected collected;
  // The test holds the strong reference and the sink a weak one, so this pointer decides how long
  // the recording lasts. `collected` is declared first and so outlives the callback that refers to
  // it.
  auto callback = std::make_shared<const InputEventCallback>([&](const InputEvent& e) { collected.add(e); });
  auto hook = std::make_unique<FakeInputHook>();
  // Ownership moves into the recording, so this pointer is valid only while the recording runs. It
  // must not be used after callback.reset().
  FakeInputHook* fake = hook.get();
  ASSERT_TRUE(start_input_record(weak_callback_sink(callback), std::move(hook)));
  ASSERT_TRUE(wait_until([&] { return fake->running(); }));

  fake->push(press(Key::Q));
  // Four events are pushed but three arrive, because this second press of a held key is dropped.
  fake->push(press(Key::Q));
  fake->push(release(Key::Q));
  HookEvent move;
  move.kind = HookEventKind::PointerMoved;
  move.x = 7;
  fake->push(move);
  ASSERT_TRUE(collected.wait_for([](const auto& e) { return e.size() == 3; }));
  // The wait above is satisfied as soon as the third event arrives. Draining the queue before the
  // size is checked again exposes a surplus fourth one.
  fake->wait_drained();
  const auto events = collected.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].event_type, InputEventType::keyPress);
  EXPECT_EQ(events[1].event_type, InputEventType::keyRelease);
  EXPECT_EQ(events[2].mouse_x, 7.0);

  callback.reset();
  EXPECT_TRUE(wait_until([&] { return active_recordings() == 0; }));  // the hook went with it
  // Log lines are delivered later from a queue, so the counter means nothing until the queue has
  // been flushed.
  flush_log_for_tests();
  EXPECT_EQ(*log_lines, 0);
  let_core_log_to_host(nullptr);
}

TEST(InputRecorder, FailingDeliveryEndsTheRecording) {
  std::atomic<int> calls{0};
  auto callback = std::make_shared<const InputEventCallback>([&](const InputEvent&) {
    ++calls;
    throw std::runtime_error("the application cannot take it");
  });
  auto hook = std::make_unique<FakeInputHook>();
  FakeInputHook* fake = hook.get();
  // Both events are queued before the recording starts. The second is therefore already waiting
  // when the first delivery throws, and the hook is not touched once the recording may have
  // destroyed it.
  HookEvent move;
  fake->push(move);
  fake->push(move);
  start_input_record(weak_callback_sink(callback), std::move(hook));
  // `callback` is still held here, so it is the exception that ends the recording. With no
  // recording left, the count of calls is final.
  EXPECT_TRUE(wait_until([&] { return active_recordings() == 0; }));
  EXPECT_EQ(calls, 1);
}

TEST(InputRecorder, HookThatCannotBeInstalledWritesOneErrorLine) {
  Collected collected;
  auto callback = std::make_shared<const InputEventCallback>([&](const InputEvent& e) { collected.add(e); });

  auto fake = std::make_unique<FakeInputHook>();
  fake->fail_with("no input devices");
  testing::internal::CaptureStderr();
  // Called directly on this thread instead of through start_input_record, so the error line is
  // written before the call returns and falls within the capture.
  input_listener_task(weak_callback_sink(callback), std::move(fake));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: no input devices\n");

  // An X display that does not exist.
  testing::internal::CaptureStderr();
  input_listener_task(weak_callback_sink(callback), std::make_unique<X11InputHook>(":65000"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: cannot open the X display \":65000\"\n");
  EXPECT_TRUE(collected.events().empty());
}

TEST(InputRecorderX11, KeyPressReachesTheCallbackUntilItIsReleased) {
  if (!test::program_available("Xvfb") || !test::program_available("xdotool")) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }
  test::XvfbServer server;
  ASSERT_TRUE(server.started());

  Collected collected;
  auto callback = std::make_shared<const InputEventCallback>([&](const InputEvent& e) { collected.add(e); });
  // The hook is given the private server's display, so only the keys sent by this test reach it.
  start_input_record(weak_callback_sink(callback), std::make_unique<X11InputHook>(server.display()));

  // 4 is the usage of Key::A, the key that xdotool presses below.
  auto saw_a = [](const std::vector<InputEvent>& events) {
    return stroke_seen(events, InputEventType::keyPress, InputEventType::keyRelease, 4);
  };
  // The hook installs itself on its own thread: press until it has seen a whole key stroke.
  bool seen = false;
  // Strokes sent before the hook is installed are lost, hence the retries: up to 100 rounds of 50
  // ms, or about 5 seconds of waiting besides the xdotool runs.
  for (int attempt = 0; attempt < 100 && !seen; ++attempt) {
    ASSERT_EQ(server.run({"xdotool", "key", "a"}), 0);
    seen = collected.wait_for(saw_a, 50ms);
  }
  ASSERT_TRUE(seen);

  callback.reset();
  // The count below is taken only once the recording has gone. Taken earlier, it could miss events
  // from the last strokes that were still on their way.
  ASSERT_TRUE(wait_until([] { return active_recordings() == 0; }));
  const auto before = collected.events().size();
  ASSERT_EQ(server.run({"xdotool", "key", "a"}), 0);
  // That nothing arrives cannot be waited for, so an event delivered by mistake is given 100 ms to
  // show up.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(collected.events().size(), before);
}

// A click on a window starts the server's pointer grab for the press; the release still reaches
// the recording, so a played script does not leave the button held.
TEST(InputRecorderX11, AClickOnAWindowRecordsItsRelease) {
  if (!test::program_available("Xvfb") || !test::program_available("xdotool")) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }
  test::XvfbServer server;
  ASSERT_TRUE(server.started());
  // Declared after the server, so it is destroyed first, while its display still exists.
  test::ClickableWindow window(server);
  ASSERT_TRUE(window.shown());

  Collected collected;
  auto callback = std::make_shared<const InputEventCallback>([&](const InputEvent& e) { collected.add(e); });
  start_input_record(weak_callback_sink(callback), std::make_unique<X11InputHook>(server.display()));
  auto pressed = [](const std::vector<InputEvent>& events) {
    return std::any_of(events.begin(), events.end(), [](const InputEvent& e) {
      return e.event_type == InputEventType::buttonPress && e.key_code == 1;
    });
  };
  auto clicked = [](const std::vector<InputEvent>& events) {
    return stroke_seen(events, InputEventType::buttonPress, InputEventType::buttonRelease, 1);
  };
  // The hook installs itself on its own thread: click until it has seen a press.
  bool seen = false;
  // Stops at the first press, not at a whole click. Clicking on until a release came would let a
  // later click's release stand in for a lost one.
  for (int attempt = 0; attempt < 100 && !seen; ++attempt) {
    ASSERT_EQ(server.run({"xdotool", "mousemove", "200", "200", "click", "1"}), 0);
    seen = collected.wait_for(pressed, 50ms);
  }
  ASSERT_TRUE(seen);
  EXPECT_TRUE(collected.wait_for(clicked));
  EXPECT_GT(window.presses(), 0);  // the window took the click: the grab was real
  EXPECT_GT(window.releases(), 0);
  callback.reset();
  ASSERT_TRUE(wait_until([] { return active_recordings() == 0; }));
}

// Through the bridge: the application's callback receives each event as a new InputEvent object,
// and the recording ends once the application no longer takes calls.
TEST(InputRecorderX11, StartedThroughTheBridge) {
  if (!test::program_available("Xvfb") || !test::program_available("xdotool")) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }
  test::XvfbServer server;
  ASSERT_TRUE(server.started());
  // The text is copied because setenv may invalidate what getenv returned. The pointer itself is
  // later only compared with null, to tell an unset variable from an empty one.
  const char* old_display = std::getenv("DISPLAY");
  const std::string saved = old_display ? old_display : "";
  // Set before the recording starts: the bridge calls below pass no display name, so the
  // environment has to lead the hook to this server.
  setenv("DISPLAY", server.display().c_str(), 1);

  auto& host = test::FakeHost::instance();
  std::mutex mutex;
  std::vector<test::HostMsg> received;
  const std::uint64_t fn = host.make_function([&](const std::vector<test::HostMsg>& args) {
    std::lock_guard<std::mutex> held(mutex);
    received.push_back(args.at(0));
    return test::output_flag(true);
  });
  // The reply is 13 bytes, and the callback handle is bytes 1 to 8, after the leading status byte.
  // memcpy is used because that offset is not aligned for a 64-bit integer.
  const test::Bytes made = test::call_sync(540, test::Args().u64(fn));
  ASSERT_EQ(made.size(), 13u);
  std::uint64_t callback = 0;
  std::memcpy(&callback, made.data() + 1, 8);

  EXPECT_EQ(test::call_posted(568, {}), test::Bytes{0});
  EXPECT_EQ(test::call_posted(660, test::Args().u64(callback)), (test::Bytes{0, 1}));
  auto count = [&] {
    std::lock_guard<std::mutex> held(mutex);
    return received.size();
  };
  for (int attempt = 0; attempt < 100 && count() == 0; ++attempt) {
    ASSERT_EQ(server.run({"xdotool", "key", "a"}), 0);
    wait_until([&] { return count() > 0; }, 50ms);
  }
  ASSERT_GT(count(), 0u);
  {
    // The recording is still running and may append, which can move the vector's elements, so the
    // lock is held for as long as `event` is used.
    std::lock_guard<std::mutex> held(mutex);
    const test::HostMsg& event = received.front();
    ASSERT_EQ(event.kind, QUVO_HOST_LIST);
    ASSERT_EQ(event.list.size(), 2u);
    EXPECT_EQ(event.list[1].i64, 128);  // a new InputEvent object and its size hint
  }

  host.close_handler_port(true);
  // Each round sends another key stroke, so the recording has an event that it tries and fails to
  // hand over.
  for (int attempt = 0; attempt < 100 && active_recordings() != 0; ++attempt) {
    ASSERT_EQ(server.run({"xdotool", "key", "a"}), 0);
    wait_until([] { return active_recordings() == 0; }, 50ms);
  }
  EXPECT_EQ(active_recordings(), 0u);
  // The host is one instance shared by the tests, so its port is opened again for those that
  // follow.
  host.close_handler_port(false);
  host.drain_ui();
  if (old_display) setenv("DISPLAY", saved.c_str(), 1);
  else unsetenv("DISPLAY");
}

}  // namespace
}  // namespace quvo::input
