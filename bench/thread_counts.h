// The wakes (voluntary context switches) and the CPU time of each thread of the running process,
// for the benchmark programs that list them (page_idle_cpu --threads 1, poll_floor --threads 1).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace quvo::bench {

// The wakes (voluntary context switches) and the CPU time of each thread of the process.
struct ThreadCount {
  std::string name;
  long wakes = 0;
  double cpu = 0;  // seconds
};
inline std::map<long, ThreadCount> threadCounts() {
  std::map<long, ThreadCount> out;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return out;
  const double tick = double(sysconf(_SC_CLK_TCK));
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const long tid = std::atol(entry->d_name);
    ThreadCount& count = out[tid];
    char path[64], line[256];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/status", tid);
    if (std::FILE* status = std::fopen(path, "r")) {
      while (std::fgets(line, sizeof line, status) != nullptr) {
        char name[64];
        if (std::sscanf(line, "Name: %63s", name) == 1) count.name = name;
        std::sscanf(line, "voluntary_ctxt_switches: %ld", &count.wakes);
      }
      std::fclose(status);
    }
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
    if (std::FILE* stat = std::fopen(path, "r")) {
      if (std::fgets(line, sizeof line, stat) != nullptr) {
        // The fields after the name in parentheses: utime and stime are the 12th and 13th.
        const char* rest = std::strrchr(line, ')');
        unsigned long user = 0, system = 0;
        if (rest != nullptr &&
            std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) == 2) {
          count.cpu = double(user + system) / tick;
        }
      }
      std::fclose(stat);
    }
  }
  closedir(tasks);
  return out;
}

inline void printThreads(const std::map<long, ThreadCount>& before, const std::map<long, ThreadCount>& after,
                         double seconds) {
  struct Row {
    double wakes, cpu;
    long tid;
    std::string name;
  };
  std::vector<Row> rows;
  double total = 0;
  for (const auto& [tid, now] : after) {
    const auto then = before.find(tid);
    const long wakes = now.wakes - (then != before.end() ? then->second.wakes : 0);
    const double cpu = now.cpu - (then != before.end() ? then->second.cpu : 0);
    total += wakes / seconds;
    if (wakes > 0 || cpu > 0) rows.push_back({wakes / seconds, cpu / seconds, tid, now.name});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.wakes > b.wakes; });
  std::printf("    %7.1f wakes/s of all %zu threads\n", total, after.size());
  for (std::size_t i = 0; i < rows.size() && i < 12; ++i) {
    std::printf("    %7.1f wakes/s  %5.2f %% cpu  %s (%ld)\n", rows[i].wakes, 100 * rows[i].cpu, rows[i].name.c_str(),
                rows[i].tid);
  }
}

}  // namespace quvo::bench
