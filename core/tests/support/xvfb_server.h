#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace quvo::test {

// True when `program` is found on $PATH.
bool program_available(const std::string& program);

// A private X server (Xvfb) on a display number that the server picks itself, so tests never
// touch the display of the session they run in. Stopped by the destructor.
class XvfbServer {
 public:
  // Starts Xvfb with one screen of the given size; started() tells whether it came up.
  explicit XvfbServer(const std::string& screen = "1024x768x24");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool started() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"

  // Runs a program with DISPLAY set to this server and answers its exit status.
  int run(const std::vector<std::string>& argv) const;

  // Switches every output of the server off (RandR): the screen stays, and no monitor is active.
  // True once none is.
  bool switch_off_outputs() const;

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A window of the test that covers the server's screen and takes button presses, so a click on
// it starts the server's implicit pointer grab, as a click on any application window does.
// Closed by the destructor.
class ClickableWindow {
 public:
  explicit ClickableWindow(const XvfbServer& server);
  ~ClickableWindow();
  ClickableWindow(const ClickableWindow&) = delete;
  ClickableWindow& operator=(const ClickableWindow&) = delete;

  bool shown() const { return shown_; }
  // Button presses and releases the window received so far.
  int presses();
  int releases();

 private:
  void drain();
  void* display_ = nullptr;
  unsigned long window_ = 0;
  bool shown_ = false;
  int presses_ = 0;
  int releases_ = 0;
};

}  // namespace quvo::test
