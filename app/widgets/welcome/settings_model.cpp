/*
 * Groups and edits the vendor/product list in plain vectors by linear search, which keeps vendors
 * and products in the order they first came.
 */
#include "widgets/welcome/settings_model.h"

#include <algorithm>

namespace quvo::app {

std::vector<VidPidGroup> vidPidGroups(const std::vector<VidPidFilter>& filters) {
  std::vector<VidPidGroup> groups;
  for (const auto& [vid, pid] : filters) {
    auto found = std::find_if(groups.begin(), groups.end(), [v = vid](const VidPidGroup& g) { return g.vid == v; });
    if (found == groups.end()) found = groups.insert(groups.end(), VidPidGroup{vid, {}});
    // A filter without a product becomes 0. The filters (1, none), (2, 5), (1, 7) give vendor 1
    // with 0 and 7, then vendor 2 with 5.
    found->pids.push_back(pid.value_or(0));
  }
  return groups;
}

void addVidPid(VidPids& map, int vid, int pid) {
  auto found = std::find_if(map.begin(), map.end(), [vid](const auto& entry) { return entry.first == vid; });
  if (found == map.end()) found = map.insert(map.end(), {vid, {}});
  auto& pids = found->second;
  pids.push_back(pid);
  // The whole list is gone through, so older repeats go as well: 3, 3 with 3 added becomes 3.
  std::vector<int> unique;
  for (int p : pids) {
    if (std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(p);
  }
  pids = std::move(unique);
}

void deleteVidPid(VidPids& map, int vid, int pid) {
  auto found = std::find_if(map.begin(), map.end(), [vid](const auto& entry) { return entry.first == vid; });
  if (found == map.end()) return;
  auto& pids = found->second;
  if (auto p = std::find(pids.begin(), pids.end(), pid); p != pids.end()) pids.erase(p);
  // `pids` refers into this entry and must not be used after the erase.
  if (pids.empty()) map.erase(found);
}

}  // namespace quvo::app
