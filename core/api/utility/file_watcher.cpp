#include "api/utility/utf8.h"

#include "api/runtime/thread_end.h"
#include "api/utility/file_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <thread>
#include <utility>

#include "api/log.h"
#include "api/runtime/timing.h"

namespace quvo::utility {

namespace {

// Changes of the watched name that count as a modification of the file.
constexpr std::uint32_t kModified = IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;
// The folder's own watch ends with these: the watch must be made again.
constexpr std::uint32_t kWatchEnded = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

std::string os_error(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// One subscription: its stop signal, set when a later subscription replaces it.
class Subscription {
 public:
  Subscription() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Subscription() {
    if (wake_ >= 0) close(wake_);
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  void stop() {
    stopped_ = true;
    if (wake_ >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto written = write(wake_, &one, sizeof one);
    }
  }
  bool stopped() const { return stopped_; }
  int wake_fd() const { return wake_; }

  // Waits for `d` or until stopped; answers false when stopped.
  bool pause(std::chrono::milliseconds d) {
    if (stopped_) return false;
    pollfd fd{wake_, POLLIN, 0};
    poll(&fd, 1, static_cast<int>(d.count()));
    return !stopped_;
  }

 private:
  int wake_;
  std::atomic<bool> stopped_{false};
};

struct WatchState {
  std::atomic<bool> watching{false};     // WATCHING: set by the first subscription
  std::mutex path_mutex;                 // WATCH_PATH and the current subscription
  std::optional<std::string> path;
  std::shared_ptr<Subscription> current;
};

WatchState& state() {
  static WatchState* s = new WatchState();  // watcher threads are detached
  return *s;
}

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

// The file's whole text, or nothing when it cannot be read or is not UTF-8.
std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (!utf8::error_description(std::span<const std::uint8_t>(bytes, text.size())).empty()) return std::nullopt;
  return text;
}

void deliver(const std::string& path, const std::shared_ptr<FileTextCallback>& callback,
             const std::shared_ptr<Subscription>& subscription) {
  auto text = read_text(path);
  if (!text) return;
  std::thread([text = std::move(*text), callback, subscription] {
    if (subscription->stopped()) return;
    try {
      (*callback)(text);
    } catch (...) {
      if (rt::thread_ending()) throw;
      // A failed delivery ends only this thread.
    }
  }).detach();
}

// Lost: the watch ended because events were lost (the next watch delivers what it finds).
enum class WatchEnd { Stopped, Restart, Lost };

// Waits for the watch's events and hands each to `on_event`, which answers true when the watch
// ended; until the subscription stops or the watch ends.
template <class OnEvent>
WatchEnd watch_events(int inotify, const std::shared_ptr<Subscription>& subscription, OnEvent&& on_event) {
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    pollfd fds[2] = {{inotify, POLLIN, 0}, {subscription->wake_fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (subscription->stopped()) return WatchEnd::Stopped;
    if (!(fds[0].revents & POLLIN)) {
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
      continue;
    }
    const ssize_t length = read(inotify, buffer, sizeof buffer);
    if (length < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      break;
    }
    bool ended = false;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (on_event(*event)) ended = true;
    }
    if (ended) break;
  }
  log_message("Watch file error: RecvError");
  return WatchEnd::Restart;
}

// Watches a folder and everything below it until the subscription stops or the folder's own
// watch ends; a change of a file below it delivers that file's text. Folders made or moved in
// later are watched as they appear, and the files already inside them are delivered. With
// `deliver_all` (the watch before lost events) every file of the tree is delivered at the start.
WatchEnd watch_folder_once(const std::string& path, const std::shared_ptr<FileTextCallback>& callback,
                           const std::shared_ptr<Subscription>& subscription, int inotify, bool deliver_all) {
  namespace fs = std::filesystem;
  constexpr std::uint32_t kFolderEvents = kModified | IN_CREATE | kWatchEnded | IN_ONLYDIR;
  std::map<int, std::string> folders;  // watch descriptor -> folder
  // Watches `top` and every folder below it (each before its files are read, so that no change is
  // missed) and delivers the files found when `deliver_files`; answers the watch of `top`, or
  // -errno when `top` cannot be watched.
  auto add_tree = [&](const std::string& top, bool deliver_files) -> int {
    const int wd = inotify_add_watch(inotify, top.c_str(), kFolderEvents);
    if (wd < 0) return -errno;
    folders[wd] = top;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::error_code entry_ec;  // an entry gone meanwhile ends nothing but itself
      if (it->is_symlink(entry_ec)) continue;
      if (it->is_directory(entry_ec)) {
        const int sub = inotify_add_watch(inotify, it->path().c_str(), kFolderEvents);
        if (sub >= 0) folders[sub] = it->path().string();
      } else if (deliver_files && it->is_regular_file(entry_ec)) {
        deliver(it->path().string(), callback, subscription);
      }
    }
    return wd;
  };
  std::string root = path;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const int root_watch = add_tree(root, deliver_all);
  if (root_watch < 0) {
    log_message("Failed to watch path: " + os_error(-root_watch) + ": " + path);
    return subscription->pause(rt::timing().watch_retry.load()) ? WatchEnd::Restart : WatchEnd::Stopped;
  }
  log_message("Started watching path: " + path);
  bool lost = false;
  const WatchEnd outcome = watch_events(inotify, subscription, [&](const inotify_event& event) {
    // Lost events may have hidden a new folder or a change: the watch starts again over the tree
    // and delivers every file in it.
    if (event.mask & IN_Q_OVERFLOW) {
      lost = true;
      return true;
    }
    auto folder = folders.find(event.wd);
    if (event.mask & kWatchEnded) {
      if (folder != folders.end() && (event.mask & IN_IGNORED)) folders.erase(folder);
      return event.wd == root_watch;
    }
    if (folder == folders.end() || event.len == 0) return false;
    const std::string changed = folder->second + "/" + event.name;
    if (event.mask & IN_ISDIR) {
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) add_tree(changed, true);
    } else if (event.mask & kModified) {
      deliver(changed, callback, subscription);
    }
    return false;
  });
  return outcome == WatchEnd::Restart && lost ? WatchEnd::Lost : outcome;
}

// Watches the folder of `path` until the subscription stops or the watch ends.
WatchEnd watch_once(const std::string& path, const std::shared_ptr<FileTextCallback>& callback,
                    const std::shared_ptr<Subscription>& subscription, bool after_loss) {
  const std::chrono::milliseconds retry = rt::timing().watch_retry;
  const int inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify < 0) {
    log_message("Failed to create watcher: " + os_error(errno));
    return subscription->pause(retry) ? WatchEnd::Restart : WatchEnd::Stopped;
  }
  FdCloser close_inotify(inotify);

  struct stat info {};
  if (!path.empty() && (path.back() == '/' || (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))))
    return watch_folder_once(path, callback, subscription, inotify, after_loss);

  const std::filesystem::path file(path);
  const std::string name = file.filename().string();
  std::string folder = file.parent_path().string();
  if (folder.empty()) folder = ".";

  int watch = -1;
  int failure = 0;
  if (name.empty()) {
    failure = EISDIR;
  } else if (stat(path.c_str(), &info) != 0) {
    failure = errno;
  } else if ((watch = inotify_add_watch(inotify, folder.c_str(), kModified | kWatchEnded | IN_ONLYDIR)) < 0) {
    failure = errno;
  }
  if (failure != 0) {
    log_message("Failed to watch path: " + os_error(failure) + ": " + path);
    return subscription->pause(retry) ? WatchEnd::Restart : WatchEnd::Stopped;
  }
  log_message("Started watching path: " + path);
  return watch_events(inotify, subscription, [&](const inotify_event& event) {
    if (event.mask & kWatchEnded) return true;
    // Lost events may have hidden a change: the current text is delivered.
    const bool overflow = (event.mask & IN_Q_OVERFLOW) != 0;
    const bool ours = event.len > 0 && name == event.name;
    if (overflow || (ours && (event.mask & kModified))) deliver(path, callback, subscription);
    return false;
  });
}

void file_watch_thread(const std::string& path, const std::shared_ptr<FileTextCallback>& callback,
                       const std::shared_ptr<Subscription>& subscription) {
  bool after_loss = false;
  while (!subscription->stopped()) {
    const WatchEnd outcome = watch_once(path, callback, subscription, after_loss);
    if (outcome == WatchEnd::Stopped) break;
    after_loss = outcome == WatchEnd::Lost;
  }
}

}  // namespace

void sub_file_change(const std::string& path, std::shared_ptr<FileTextCallback> callback) {
  WatchState& s = state();
  auto subscription = std::make_shared<Subscription>();
  std::shared_ptr<Subscription> previous;
  std::optional<std::string> old_path;
  {
    std::lock_guard<std::mutex> held(s.path_mutex);
    if (s.watching) old_path = std::exchange(s.path, std::nullopt);
    previous = std::exchange(s.current, subscription);
    s.path = path;
    s.watching = true;
  }
  if (previous) previous->stop();
  if (old_path) log_message("Stop watching old path: " + *old_path);
  std::thread([path, callback = std::move(callback), subscription] {
    file_watch_thread(path, callback, subscription);
  }).detach();
}

}  // namespace quvo::utility
