// The side menu's entries, chosen by the open device's API list.
#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

#include "widgets/device/config_pages.h"

namespace quvo::app {

struct SideMenuEntry {
  QString icon;   // a theme icon name
  QString title;  // the shown text
  ConfigPage page;
};

struct SideMenuGroup {
  std::optional<QString> title;  // none: top-level entries
  QString icon;
  std::vector<SideMenuEntry> entries;
};

// The groups in order: configuration and assets, the top-level entries, and in developer mode a
// third group holding the service entry. A group with no entry for the device is left out: a
// heading with nothing under it leads nowhere.
std::vector<SideMenuGroup> sideMenuGroups(const std::vector<int>& apiList, bool devMode, const QObject* textContext);

}  // namespace quvo::app
