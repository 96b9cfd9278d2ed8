/*
 * Keeps the list of services in one text file and answers requests by editing it. Requests reach
 * the file through with_registry, which locks it, parses it, lets a callback change the parsed
 * list and writes the text back if it differs, so no list stays in memory between them. connect
 * hands out a manager, and the manager hands out services, each with a handle recorded in the
 * file. Destroying a service removes its handle, and the last one to go takes a service marked for
 * deletion with it.
 */
#include "api/os_service/standin_service_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

#include "api/runtime/thread_end.h"

namespace quvo::os_service {

namespace {

constexpr const char* kHeader = "quvo-service-registry 1";

struct StoredService {
  StandInServiceControl::Record record;
  std::vector<std::string> handles;  // "pid:token" of every open handle
};

using Registry = std::vector<StoredService>;

// Tabs separate fields and newlines end records, so neither may stand raw in a value; % is escaped
// as well so that unescape can tell a mark from text. A tab becomes %09 and 50% becomes 50%25.
std::string escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      static const char* digits = "0123456789ABCDEF";
      out += '%';
      out += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
      out += digits[static_cast<unsigned char>(c) & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescape(const std::string& text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be present: in "a%4" the mark is at 1, and 1 + 2 reaches the size 3, so the
    // text is refused.
    if (i + 2 >= text.size()) return false;
    const int high = hex_digit(text[i + 1]);
    const int low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline yields no empty part after a final separator. A record without handles ends in a tab,
  // so without this line it would have six fields and parse would call it corrupt.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

bool process_alive(const std::string& handle) {
  const long pid = std::strtol(handle.c_str(), nullptr, 10);
  // strtol stops at the colon, so "812:3" gives 812. Zero or a negative number would make kill
  // address process groups.
  if (pid <= 0) return false;
  // Signal 0 only tests for existence; EPERM means that the process exists but may not be
  // signalled from here.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

ServiceError corrupt() { return ServiceError(error_code::kRegistryCorrupt, "The service registry is corrupted."); }

Registry parse(const std::string& content) {
  Registry registry;
  std::istringstream in(content);
  std::string line;
  if (!std::getline(in, line)) return registry;  // a new, empty file
  if (line != kHeader) throw corrupt();
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto fields = split(line, '\t');
    if (fields.size() != 7) throw corrupt();
    StoredService s;
    std::string state, marked, handles;
    if (!unescape(fields[0], s.record.name) || !unescape(fields[1], s.record.display_name) ||
        !unescape(fields[2], s.record.description) || !unescape(fields[3], s.record.command_line)) {
      throw corrupt();
    }
    const int state_index = std::atoi(fields[4].c_str());
    // The file holds the enumerator's number, 0 to 6, so ServiceState must keep its order, and a
    // state added after Paused needs this bound moved.
    if (state_index < 0 || state_index > static_cast<int>(ServiceState::Paused)) throw corrupt();
    s.record.state = static_cast<ServiceState>(state_index);
    s.record.marked_for_deletion = fields[5] == "1";
    for (const auto& handle : split(fields[6], ',')) {
      if (!handle.empty() && process_alive(handle)) s.handles.push_back(handle);
    }
    registry.push_back(std::move(s));
  }
  // Handles of processes that ended are gone: so are the services they kept.
  std::erase_if(registry, [](const StoredService& s) { return s.record.marked_for_deletion && s.handles.empty(); });
  return registry;
}

// Field order and count must match parse. Handles go in unescaped because new_handle_id makes them
// of digits and a colon.
std::string serialise(const Registry& registry) {
  std::string out = std::string(kHeader) + "\n";
  for (const StoredService& s : registry) {
    std::string handles;
    for (const auto& handle : s.handles) {
      if (!handles.empty()) handles += ',';
      handles += handle;
    }
    out += escape(s.record.name) + '\t' + escape(s.record.display_name) + '\t' + escape(s.record.description) +
           '\t' + escape(s.record.command_line) + '\t' + std::to_string(static_cast<int>(s.record.state)) + '\t' +
           (s.record.marked_for_deletion ? "1" : "0") + '\t' + handles + '\n';
  }
  return out;
}

ServiceError os_failure(int code, const std::string& what) {
  return ServiceError(code, what + ": " + std::strerror(code));
}

// Runs `change` on the registry under an exclusive lock on its file and writes the result back.
template <class Fn>
auto with_registry(const std::filesystem::path& path, Fn&& change) {
  // O_CLOEXEC matters for the lock too: a program started meanwhile would otherwise inherit the
  // descriptor and could keep the lock held after the close.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw os_failure(errno, "The service registry cannot be opened");
  struct Closer {
    int fd;
    ~Closer() { close(fd); }  // also drops the lock
  } closer{fd};
  // The lock belongs to this one opening of the file, so threads of the same process exclude each
  // other as well. A callback that called with_registry on the same path would wait for itself
  // forever.
  if (flock(fd, LOCK_EX) != 0) throw os_failure(errno, "The service registry cannot be locked");
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(content.size()));
    if (n < 0) throw os_failure(errno, "The service registry cannot be read");
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  Registry registry = parse(content);
  // The result is stored until the write is done, so a callback cannot return void; those with
  // nothing to tell return 0. When one throws, the file keeps its old content.
  auto result = change(registry);
  const std::string updated = serialise(registry);
  if (updated != content) {
    if (ftruncate(fd, 0) != 0) throw os_failure(errno, "The service registry cannot be written");
    std::size_t written = 0;
    while (written < updated.size()) {
      const ssize_t n = pwrite(fd, updated.data() + written, updated.size() - written, static_cast<off_t>(written));
      if (n < 0) throw os_failure(errno, "The service registry cannot be written");
      written += static_cast<std::size_t>(n);
    }
  }
  return result;
}

// The pointer leads into the vector: it holds only until a record is added or erased, and only
// inside the callback.
StoredService* find_in(Registry& registry, const std::string& name) {
  for (auto& s : registry) {
    if (s.record.name == name) return &s;
  }
  return nullptr;
}

ServiceError no_such_service() {
  return ServiceError(error_code::kServiceDoesNotExist, "The specified service does not exist as an installed service.");
}

ServiceError access_denied() { return ServiceError(error_code::kAccessDenied, "Access is denied."); }

std::string new_handle_id() {
  static std::atomic<std::uint64_t> counter{0};
  return std::to_string(getpid()) + ":" + std::to_string(++counter);
}

// Whether the text holds a control character: C0 (a NUL included), DEL, or C1 in UTF-8.
bool has_control_character(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // C1 controls are the pairs C2 80 to C2 9F: U+0085 (C2 85) is refused, while the no-break
    // space U+00A0 (C2 A0) passes.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

// The executable that a service would run: an absolute path to an existing executable file. A
// path with a control character is refused before anything looks at it: the system would read
// only the text before a NUL, while the whole text would become the command line.
void check_executable(const std::string& path) {
  if (has_control_character(path)) {
    throw ServiceError(error_code::kInvalidName, "The filename, directory name, or volume label syntax is incorrect.");
  }
  if (path.empty() || !std::filesystem::path(path).is_absolute()) {
    throw ServiceError(error_code::kBadPathname, "The executable path must be absolute.");
  }
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file passes. Directories must be refused
  // here, since the X_OK test below accepts one that may be searched.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw ServiceError(error_code::kFileNotFound, "The system cannot find the file specified.");
  }
  // The leading colons pick the system call; a plain access would name the namespace of access
  // rights.
  if (::access(path.c_str(), X_OK) != 0) {
    throw ServiceError(error_code::kBadExeFormat, "The file is not an executable program.");
  }
}

// Holds no service data, only what is needed to find the record again at each request, so it sees
// what other processes changed in between.
class StandInService : public Service {
 public:
  StandInService(std::filesystem::path registry, std::string name, std::uint32_t rights, std::string handle)
      : registry_(std::move(registry)), name_(std::move(name)), rights_(rights), handle_(std::move(handle)) {}

  ~StandInService() override {
    try {
      with_registry(registry_, [&](Registry& registry) {
        if (StoredService* s = find_in(registry, name_)) {
          std::erase(s->handles, handle_);
          if (s->record.marked_for_deletion && s->handles.empty()) {
            // This destroys the record that s points to, so the comparison uses name_ and s is not
            // touched afterwards.
            std::erase_if(registry, [&](const StoredService& x) { return x.record.name == name_; });
          }
        }
        return 0;
      });
    } catch (...) {
      if (rt::thread_ending()) throw;
      // The handle is dropped with its process at the latest.
    }
  }

  void set_description(const std::string& description) override {
    change(access::kServiceChangeConfig, [&](StoredService& s) { s.record.description = description; });
  }

  // This object's own handle is still recorded, so the record outlasts the call and normally goes
  // when the last service object is destroyed.
  void mark_for_deletion() override {
    change(access::kServiceDelete, [&](StoredService& s) {
      if (s.record.marked_for_deletion) {
        throw ServiceError(error_code::kServiceMarkedForDelete, "The specified service has been marked for deletion.");
      }
      s.record.marked_for_deletion = true;
    });
  }

  ServiceState query_state() override {
    ServiceState state = ServiceState::Stopped;
    change(access::kServiceQueryStatus, [&](StoredService& s) { state = s.record.state; });
    return state;
  }

  void stop() override {
    change(access::kServiceStop, [&](StoredService& s) {
      if (s.record.state == ServiceState::Stopped) {
        throw ServiceError(error_code::kServiceNotActive, "The service has not been started.");
      }
      s.record.state = ServiceState::Stopped;  // nothing runs, so it stops at once
    });
  }

 private:
  void change(std::uint32_t right, const std::function<void(StoredService&)>& fn) {
    // Rights are checked at each request, not when the service is opened, and before the file is
    // touched. With rights 0x0004, a stop asks for 0x0020, the masked value is 0, and access is
    // denied.
    if ((rights_ & right) != right) throw access_denied();
    with_registry(registry_, [&](Registry& registry) {
      StoredService* s = find_in(registry, name_);
      if (!s) throw no_such_service();
      fn(*s);
      return 0;
    });
  }

  std::filesystem::path registry_;
  std::string name_;
  std::uint32_t rights_;
  std::string handle_;
};

class StandInManager : public ServiceManager {
 public:
  StandInManager(std::filesystem::path registry, std::uint32_t rights)
      : registry_(std::move(registry)), rights_(rights) {}

  // The duplicate check and the insertion share one locked run, so of two processes creating the
  // same name only one succeeds. The new record starts as Stopped with an empty description.
  std::unique_ptr<Service> create_service(const ServiceInfo& info, std::uint32_t service_access) override {
    if ((rights_ & access::kManagerCreateService) == 0) throw access_denied();
    if (info.name.empty()) throw ServiceError(error_code::kInvalidParameter, "The parameter is incorrect.");
    check_executable(info.executable_path);
    const std::string handle = new_handle_id();
    with_registry(registry_, [&](Registry& registry) {
      if (StoredService* existing = find_in(registry, info.name)) {
        if (existing->record.marked_for_deletion) {
          throw ServiceError(error_code::kServiceMarkedForDelete, "The specified service has been marked for deletion.");
        }
        throw ServiceError(error_code::kServiceExists, "The specified service already exists.");
      }
      StoredService s;
      s.record.name = info.name;
      s.record.display_name = info.display_name;
      s.record.command_line = quote_command_line(info.executable_path, info.launch_arguments);
      s.handles.push_back(handle);
      registry.push_back(std::move(s));
      return 0;
    });
    return std::make_unique<StandInService>(registry_, info.name, service_access, handle);
  }

  // A service marked for deletion can still be opened, and the new handle then keeps it in the
  // registry longer.
  std::unique_ptr<Service> open_service(const std::string& name, std::uint32_t service_access) override {
    const std::string handle = new_handle_id();
    with_registry(registry_, [&](Registry& registry) {
      StoredService* s = find_in(registry, name);
      if (!s) throw no_such_service();
      s->handles.push_back(handle);
      return 0;
    });
    return std::make_unique<StandInService>(registry_, name, service_access, handle);
  }

 private:
  std::filesystem::path registry_;
  std::uint32_t rights_;
};

}  // namespace

std::optional<std::filesystem::path> StandInServiceControl::default_registry() {
  // An empty variable counts as unset; otherwise the path would become quvo/services relative to
  // the working directory.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
    return std::filesystem::path(state) / "quvo" / "services";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "state" / "quvo" / "services";
  }
  return std::nullopt;
}

StandInServiceControl::StandInServiceControl(std::filesystem::path registry) : registry_(std::move(registry)) {}

std::unique_ptr<ServiceManager> StandInServiceControl::connect(std::uint32_t manager_access) {
  if (registry_.empty()) throw ServiceError(error_code::kFileNotFound, "No folder for the service registry is known.");
  std::error_code ec;
  std::filesystem::create_directories(registry_.parent_path(), ec);
  if (ec) throw ServiceError(ec.value(), "The service registry folder cannot be made: " + ec.message());
  // A new file also gets its header here, because the serialised empty list differs from the empty
  // content.
  with_registry(registry_, [](Registry&) { return 0; });  // the registry can be opened and read
  return std::make_unique<StandInManager>(registry_, manager_access);
}

std::optional<StandInServiceControl::Record> StandInServiceControl::find(const std::string& name) const {
  return with_registry(registry_, [&](Registry& registry) -> std::optional<Record> {
    StoredService* s = find_in(registry, name);
    if (!s) return std::nullopt;
    // Copied because the record lives only as long as the callback. The handle count is not stored
    // in the file, so it is filled in here.
    Record record = s->record;
    record.open_handles = s->handles.size();
    return record;
  });
}

// Needs neither a handle nor rights, unlike the requests made through a service.
void StandInServiceControl::set_state(const std::string& name, ServiceState state) {
  with_registry(registry_, [&](Registry& registry) {
    StoredService* s = find_in(registry, name);
    if (!s) throw no_such_service();
    s->record.state = state;
    return 0;
  });
}

}  // namespace quvo::os_service
