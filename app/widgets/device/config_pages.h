// The pages the configuration host can show, and the one place where a page plugs in: a row of
// configPageTable() names the page and makes it from the open device and the host's context.
//
//   {ConfigPage::keyConfig, [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
//      return new KeyConfig(c.device, c.profile, c.isNarrow, parent); }},
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "bridge/quvo_device.h"
#include "base/state_data.h"

namespace quvo::app {

enum class ConfigPage {
  keyConfig,
  advancedKey,
  lightConfig,
  ambientLight,
  screenConfig,
  analogkeyConfig,
  gamepadConfig,
  touchSensitivety,
  strings,
  passwords,
  colorTable,
  images,
  script,
  backup,
  deviceOption,
  rfSetting,
  deviceTesting,
  osServiceCfg,
};

// What the host hands a page besides its parent: the open device, its active profile (0-based)
// and whether the window is narrow.
struct ConfigPageContext {
  QuvoDevice device;
  StateData<int>& profile;
  StateData<bool>& isNarrow;
};

struct ConfigPageRow {
  ConfigPage page;
  std::function<QWidget*(const ConfigPageContext& context, QWidget* parent)> make;
};

// The pages built so far, one row each.
const std::vector<ConfigPageRow>& configPageTable();

// The page for `page`; a page without a row shows the text "Configuration" (objectName
// "configPagePlaceholder").
QWidget* makeConfigPage(ConfigPage page, const ConfigPageContext& context, QWidget* parent);

}  // namespace quvo::app
