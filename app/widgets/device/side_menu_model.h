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

// The groups in order: configuration and assets (their titles shown even when the device offers
// none of their entries), the top-level entries, and in developer mode a third group holding the
// service entry.
std::vector<SideMenuGroup> sideMenuGroups(const std::vector<int>& apiList, bool devMode, const QObject* textContext);

// `wanted` when one of the groups' entries leads to it, else the page of the first entry.
ConfigPage offeredPage(const std::vector<SideMenuGroup>& groups, ConfigPage wanted);

}  // namespace quvo::app
