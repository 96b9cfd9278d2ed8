/*
 * Turns a device's API list into the side menu's groups by filtering three fixed tables in their
 * written order, and picks a page that the resulting menu can lead to. sideMenuGroups runs each
 * table through shown, then adds the developer group and drops an untitled group without entries.
 * offeredPage works on those finished groups, so its answer rests on the same filtering. Nothing
 * is kept between calls, and titles are resolved to plain text on the way, so a changed API list
 * or language needs new groups.
 */
#include "widgets/device/side_menu_model.h"

#include <algorithm>
#include <initializer_list>

#include "l10n/app_l10n.h"

namespace quvo::app {

namespace {

using l10n::TextKey;

// An entry shown when the API list holds any of `apis` (none: always); a title is a text key or a
// fixed text.
struct Row {
  // The list does not own its elements. The rows are namespace-scope constants, so the arrays
  // behind the lists live as long as the program.
  std::initializer_list<int> apis;
  const char* icon;
  // When this is empty, shown takes fixedTitle instead, which reads the same in every language; a
  // row needs one of the two.
  std::optional<TextKey> key;
  const char* fixedTitle;
  ConfigPage page;
};

const Row kConfiguration[] = {
    {{0x10}, "input-keyboard", TextKey::key_binding, nullptr, ConfigPage::keyConfig},
    {{0x11, 0x26}, "weather-clear", TextKey::light, nullptr, ConfigPage::lightConfig},
    {{0x2A}, "weather-clear", std::nullopt, "Ambient Led", ConfigPage::ambientLight},
    {{0x1D}, "input-keyboard", TextKey::advanced_key, nullptr, ConfigPage::advancedKey},
    {{0x25}, "video-display", TextKey::screen, nullptr, ConfigPage::screenConfig},
    {{0x1C}, "input-keyboard", TextKey::analog_key, nullptr, ConfigPage::analogkeyConfig},
    {{0x13}, "input-tablet", TextKey::touch_sensitivety, nullptr, ConfigPage::touchSensitivety},
    {{0x28}, "input-gaming", TextKey::gamepad, nullptr, ConfigPage::gamepadConfig},
};
const Row kAssets[] = {
    {{0x17}, "accessories-text-editor", TextKey::texts, nullptr, ConfigPage::strings},
    {{0x16}, "dialog-password", TextKey::passwords, nullptr, ConfigPage::passwords},
    {{0x12}, "preferences-desktop-theme", TextKey::color_tables, nullptr, ConfigPage::colorTable},
    {{0x20}, "image-x-generic", TextKey::images, nullptr, ConfigPage::images},
    {{0x1A}, "text-x-script", TextKey::scripts, nullptr, ConfigPage::script},
};
// The backup row has an empty id list and passes for every device, so this group always has at
// least one entry.
const Row kTopLevel[] = {
    {{}, "document-save-as", TextKey::backup_restore, nullptr, ConfigPage::backup},
    {{0x03}, "preferences-system", TextKey::device_options, nullptr, ConfigPage::deviceOption},
    {{0x04}, "network-wireless", TextKey::rf_settings, nullptr, ConfigPage::rfSetting},
    {{0x1E}, "applications-engineering", TextKey::test_device, nullptr, ConfigPage::deviceTesting},
};

// Keeps the table's order and yields one entry per row, however many of its ids match: an API list
// of 0x1D, 0x26 and 0x11 gives light once, then advanced key.
template <std::size_t N>
std::vector<SideMenuEntry> shown(const Row (&rows)[N], const std::vector<int>& apiList, const l10n::AppL10n& texts) {
  std::vector<SideMenuEntry> out;
  for (const Row& row : rows) {
    // any_of over an empty list is false, so a row without ids needs this test of its own.
    const bool always = row.apis.size() == 0;
    const bool listed = std::any_of(row.apis.begin(), row.apis.end(), [&](int api) {
      return std::find(apiList.begin(), apiList.end(), api) != apiList.end();
    });
    if (!always && !listed) continue;
    out.push_back({row.icon, row.key ? texts.text(*row.key) : QString(row.fixedTitle), row.page});
  }
  return out;
}

}  // namespace

std::vector<SideMenuGroup> sideMenuGroups(const std::vector<int>& apiList, bool devMode, const QObject* textContext) {
  const l10n::AppL10n texts = l10n::AppL10n::of(textContext);
  std::vector<SideMenuGroup> groups{
      {texts.configuration(), "applications-other", shown(kConfiguration, apiList, texts)},
      {texts.assets(), "folder", shown(kAssets, apiList, texts)},
      {std::nullopt, {}, shown(kTopLevel, apiList, texts)},
  };
  // This group has the same title and icon as the first one, so a title alone does not tell the
  // two apart.
  if (devMode) {
    groups.push_back({texts.configuration(), "applications-other",
                      {{"applications-engineering", "Service", ConfigPage::osServiceCfg}}});
  }
  // The titled groups show their titles even when the device offers none of their entries.
  std::erase_if(groups, [](const SideMenuGroup& group) { return !group.title && group.entries.empty(); });
  return groups;
}

ConfigPage offeredPage(const std::vector<SideMenuGroup>& groups, ConfigPage wanted) {
  std::optional<ConfigPage> first;
  for (const SideMenuGroup& group : groups) {
    for (const SideMenuEntry& e : group.entries) {
      if (e.page == wanted) return wanted;
      if (!first) first = e.page;
    }
  }
  // With no entries at all the wanted page comes back unchanged, although no entry leads to it.
  return first.value_or(wanted);
}

}  // namespace quvo::app
