/*
 * Starts a private X server as a child process, runs programs against it, and offers a window that
 * counts the clicks it receives. The server reports its display number through a pipe; that number
 * becomes the display name which child programs get in their environment and which the Xlib code
 * here opens. Waits for startup, for programs and for the window to be mapped have deadlines, so a
 * stuck process fails a test instead of hanging it. The server must outlive the windows and
 * programs that use it.
 */
#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace quvo::test {

namespace {

// Starts argv[0], looked up on PATH, with this process's environment in which the entries of
// extra_env replace variables of the same name. Answers the child's pid, which the caller must
// reap, or -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            posix_spawn_file_actions_t* actions) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_storage;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& x : extra_env) {
      // The '=' stays in the compared prefix, so "DISPLAY=:5" replaces DISPLAY but not a variable
      // such as DISPLAY_NUM. Each extra entry must therefore contain an '='.
      const auto name = x.substr(0, x.find('=') + 1);
      if (std::strncmp(*e, name.c_str(), name.size()) == 0) replaced = true;
    }
    if (!replaced) env_storage.emplace_back(*e);
  }
  for (const auto& x : extra_env) env_storage.push_back(x);
  // Pointers are taken only once env_storage is complete, since its growth could move the strings
  // and leave them dangling.
  std::vector<char*> env;
  for (auto& e : env_storage) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0].c_str(), actions, nullptr, args.data(), env.data()) != 0) return -1;
  return pid;
}

}  // namespace

bool program_available(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry stands for the current directory.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

XvfbServer::XvfbServer(const std::string& screen) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the programs started here; the duplicate on
  // descriptor 3 does not inherit the flag, so the server keeps that one.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The server writes its display number to descriptor 3 once it accepts connections.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // No reset when the last client leaves: what one client set up (outputs switched off) stays for the next.
  pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // With this copy of the write end closed, a server that exits early ends the pipe, and the loop
  // below stops at once instead of waiting out its deadline.
  close(fds[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Reads up to the newline: "57\n" gives ":57". On a timeout or an early end display_ stays
  // empty, even if some digits came.
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{fds[0], POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    char c;
    const ssize_t n = read(fds[0], &c, 1);
    if (n <= 0) break;
    if (c == '\n') {
      display_ = ":" + number;
      break;
    }
    number += c;
  }
  close(fds[0]);
}

XvfbServer::~XvfbServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Reaps the server, so no zombie is left, and blocks until it has really gone.
  waitpid(pid_, &status, 0);
}

int XvfbServer::run(const std::vector<std::string>& argv) const {
  const pid_t pid = spawn(argv, {"DISPLAY=" + display_}, nullptr);
  if (pid <= 0) return -1;
  // A program still running after 20 s is ended and counts as failed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(2000);
  }
  // An exit status is 0 to 255, so -1 stands apart for a program that was ended by a signal, could
  // not be started or ran out of time.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool XvfbServer::switch_off_outputs() const {
  Display* dpy = XOpenDisplay(display_.c_str());
  if (dpy == nullptr) return false;
  bool off = false;
  if (XRRScreenResources* resources = XRRGetScreenResources(dpy, DefaultRootWindow(dpy))) {
    off = true;
    for (int i = 0; i < resources->ncrtc; ++i) {
      // The call stands before && off so that the remaining CRTCs are still switched off after one
      // fails. Mode None with no outputs disables a CRTC.
      off = XRRSetCrtcConfig(dpy, resources, resources->crtcs[i], CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0) ==
                RRSetConfigSuccess &&
            off;
    }
    XRRFreeScreenResources(resources);
  }
  // Starts at -1 so that a query that sets no count is not taken for zero active monitors.
  int active = -1;
  if (XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &active)) XRRFreeMonitors(monitors);
  XCloseDisplay(dpy);
  return off && active == 0;
}

ClickableWindow::ClickableWindow(const XvfbServer& server) {
  Display* dpy = XOpenDisplay(server.display().c_str());
  if (dpy == nullptr) return;
  display_ = dpy;
  const int screen = DefaultScreen(dpy);
  window_ = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, static_cast<unsigned>(DisplayWidth(dpy, screen)),
                                static_cast<unsigned>(DisplayHeight(dpy, screen)), 0, 0, 0);
  // Events are selected before the window is mapped; otherwise its MapNotify could be missed.
  XSelectInput(dpy, window_, ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  XMapWindow(dpy, window_);
  // Shown once the server says it is mapped; not shown when it has not said so within 10 s.
  XFlush(dpy);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // Xlib's own queue is checked first, because events already read from the socket would not
    // wake poll.
    if (XPending(dpy) == 0) {
      pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
      poll(&fd, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type == MapNotify && event.xmap.window == window_) {
      shown_ = true;
      return;
    }
  }
}

ClickableWindow::~ClickableWindow() {
  if (display_ == nullptr) return;
  Display* dpy = static_cast<Display*>(display_);
  if (window_ != 0) XDestroyWindow(dpy, window_);
  XCloseDisplay(dpy);
}

void ClickableWindow::drain() {
  if (display_ == nullptr) return;
  Display* dpy = static_cast<Display*>(display_);
  // The round trip brings in the events the server sent before its answer, so clicks it has
  // already delivered are counted. Presses and releases are tallied together, so asking for one
  // does not lose the other.
  XSync(dpy, False);
  while (XPending(dpy) > 0) {
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type == ButtonPress) ++presses_;
    if (event.type == ButtonRelease) ++releases_;
  }
}

int ClickableWindow::presses() {
  drain();
  return presses_;
}

int ClickableWindow::releases() {
  drain();
  return releases_;
}

}  // namespace quvo::test
