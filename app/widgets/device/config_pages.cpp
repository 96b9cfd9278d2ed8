#include "widgets/device/config_pages.h"

#include <QLabel>

#include "l10n/app_l10n.h"
#include "utilitys/keys/keyboard_globals.h"
#include "widgets/configuration/key/key_config_page.h"
#include "widgets/device/device_configuration_page.h"

namespace quvo::app {

namespace {

// What the key page asks of the host, from the configuration context.
class ConfigurationKeyPageHost : public KeyPageHost {
 public:
  DeviceStatus getDeviceStatus() const override { return DeviceConfiguration::getDeviceStatus(); }
  void setDeviceFnLayer(int layer) override { DeviceConfiguration::setDeviceFnLayer(layer); }
  std::optional<std::vector<std::uint8_t>> currentApiList() const override {
    if (!DeviceConfiguration::currentApiList) return std::nullopt;
    std::vector<std::uint8_t> apis;
    for (int api : *DeviceConfiguration::currentApiList) apis.push_back(static_cast<std::uint8_t>(api));
    return apis;
  }
  std::optional<int> profileCount() const override { return DeviceConfiguration::profileCount; }
  void setFnLayerCount(int count) override { app::fnLayerCount = count; }
  std::optional<int> fnLayerCount() const override { return app::fnLayerCount; }
  int keyboardQuarterTurns() const override { return app::keyboardQuarterTurns; }
  void setKeyboardQuarterTurns(int turns) override { app::keyboardQuarterTurns = turns; }
  void configChanged() override { DeviceConfiguration::configChanged(); }
};

KeyPageHost& configurationKeyPageHost() {
  static ConfigurationKeyPageHost host;
  return host;
}

}  // namespace

const std::vector<ConfigPageRow>& configPageTable() {
  static const std::vector<ConfigPageRow> rows{
      // One row per page: {ConfigPage::..., [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {...}},
      {ConfigPage::keyConfig,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
         return new KeyConfig(c.device, c.profile, c.isNarrow, configurationKeyPageHost(), parent);
       }},
  };
  return rows;
}

QWidget* makeConfigPage(ConfigPage page, const ConfigPageContext& context, QWidget* parent) {
  for (const ConfigPageRow& row : configPageTable()) {
    if (row.page == page) return row.make(context, parent);
  }
  auto* placeholder = new QLabel(parent);
  placeholder->setText(l10n::AppL10n::of(parent).configuration());
  placeholder->setObjectName("configPagePlaceholder");
  placeholder->setAlignment(Qt::AlignCenter);
  return placeholder;
}

}  // namespace quvo::app
