// The settings page's logic: the edits of the vendor/product list.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "app_settings.h"
#include "utilitys/devices/dec_or_hex.h"

namespace quvo::app {

// The list as the page shows it: per vendor, in order, its products (0 for every product).
struct VidPidGroup {
  int vid = 0;
  std::vector<int> pids;
};
std::vector<VidPidGroup> vidPidGroups(const std::vector<VidPidFilter>& filters);
// Whether the row has a delete button: all but vendor 32905 with every product.
inline bool vidPidDeletable(int vid, int pid) { return !(vid == 32905 && pid == 0); }

// Appends `pid` to the vendor's list (the vendor added with an empty list first when missing),
// keeping the first of repeated ids.
void addVidPid(VidPids& map, int vid, int pid);
// Removes the first `pid` of the vendor's list; a vendor whose list is then empty goes.
void deleteVidPid(VidPids& map, int vid, int pid);

}  // namespace quvo::app
