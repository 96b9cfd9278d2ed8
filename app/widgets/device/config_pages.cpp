/*
 * Turns a ConfigPage value into a live widget: makeConfigPage() looks the value up in a table of
 * rows, and the matching row's function builds the page from the context and parent it is handed.
 * The rows capture nothing, so one table serves whichever host is open, and the device and state
 * come in with each call. Where a page has to reach back to the host, it gets a small adapter made
 * here, either the shared KeyPageHost or a few lambdas, which forwards to DeviceConfiguration's
 * statics. The host sets its current device before it makes a page, and the adapters rely on that
 * order.
 */
#include "widgets/device/config_pages.h"

#include <QLabel>

#include <algorithm>

#include "l10n/app_l10n.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/img_codec/image_list_data.h"
#include "utilitys/keys/keyboard_globals.h"
#include "widgets/assets_config/color_table/color_table_assets_page.h"
#include "widgets/assets_config/images/image_assets_page.h"
#include "widgets/assets_config/scripts/script_assets_page.h"
#include "widgets/assets_config/strings/string_assets_page.h"
#include "widgets/backup_restore/backup_restore_page.h"
#include "widgets/common/popups.h"
#include "widgets/configuration/key/key_config_page.h"
#include "widgets/configuration/key/key_page_host.h"
#include "widgets/configuration/advanced_key/advanced_key_page.h"
#include "widgets/configuration/ambient/ambient_light_config_page.h"
#include "widgets/configuration/gamepad/gamepad_config_page.h"
#include "widgets/configuration/device_touch_sensitivity/touch_sensitivity_page.h"
#include "widgets/configuration/device_analog_key/analog_key_config_page.h"
#include "widgets/configuration/light/light_config_page.h"
#include "widgets/configuration/screen/screen_config_page.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/device_options_page.h"
#include "widgets/device/device_testing_page.h"
#include "widgets/device/rf_options_page.h"
#include "widgets/os_service/service_config_page.h"

namespace quvo::app {

namespace {

// The key pages' view of the configuration host: its statics and the shared keyboard globals.
class ConfigurationKeyPageHost : public KeyPageHost {
 public:
  // Throws std::runtime_error while no device is current, so callers have to be ready to catch it.
  DeviceStatus getDeviceStatus() const override { return DeviceConfiguration::getDeviceStatus(); }
  // The Future the host returns is dropped here: a refused layer or a failed read is not reported
  // to the page.
  void setDeviceFnLayer(int layer) override { DeviceConfiguration::setDeviceFnLayer(layer); }
  std::optional<std::vector<std::uint8_t>> currentApiList() const override {
    // No list at all stays distinct from an empty one, which would mean a device that offers no
    // api.
    if (!DeviceConfiguration::currentApiList) return std::nullopt;
    std::vector<std::uint8_t> apis;
    // The host widened these ints from single bytes, so narrowing them again loses nothing: 0xFF
    // comes back as 0xFF.
    for (int api : *DeviceConfiguration::currentApiList) apis.push_back(static_cast<std::uint8_t>(api));
    return apis;
  }
  std::optional<int> profileCount() const override { return DeviceConfiguration::profileCount; }
  // The namespace has to be spelled out: inside this class the bare name finds the method, which
  // hides the global. The same holds for keyboardQuarterTurns below.
  void setFnLayerCount(int count) override { app::fnLayerCount = count; }
  std::optional<int> fnLayerCount() const override { return app::fnLayerCount; }
  int keyboardQuarterTurns() const override { return quvo::app::keyboardQuarterTurns; }
  void setKeyboardQuarterTurns(int turns) override { quvo::app::keyboardQuarterTurns = turns; }
  // Marks the current device as having unsaved changes; without a current device it does nothing.
  void configChanged() override { DeviceConfiguration::configChanged(); }
};

// One object serves all the key pages. It holds no data of its own, and as a function static it
// outlives the pages that receive the reference.
KeyPageHost& keyPageHost() {
  static ConfigurationKeyPageHost host;
  return host;
}

BackupRestoreHooks backupRestoreHooks(const QuvoDevice& device) {
  BackupRestoreHooks hooks;
  hooks.configChanged = [] { DeviceConfiguration::configChanged(); };
  // Captures the id alone and reads the device list on each call, so the answer follows a device
  // that is unplugged or comes back.
  hooks.devicePresent = [id = device.uuid()] {
    // A list that has no value yet counts as empty, which makes the answer false. Working on a
    // copy keeps begin and end on the same vector.
    const auto devices = DeviceList::devices().value().value_or(std::vector<QuvoDevice>{});
    return std::any_of(devices.begin(), devices.end(), [id](const QuvoDevice& d) { return d.uuid() == id; });
  };
  return hooks;
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<ConfigPageRow>& configPageTable() {
  static const std::vector<ConfigPageRow> rows{
      {ConfigPage::keyConfig,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
         // The profile and the narrow flag are references to the host's state, not snapshots. The
         // host's destructor deletes the page before that state goes.
         return new KeyConfig(c.device, c.profile, c.isNarrow, keyPageHost(), parent);
       }},
      {ConfigPage::advancedKey,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
         return new advanced_key::AdvancedKey(c.profile, c.device, keyPageHost(), parent);
       }},
      {ConfigPage::lightConfig,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
         return new LightConfig(c.device, c.profile, c.isNarrow, keyPageHost(), parent);
       }},
      {ConfigPage::ambientLight,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
         return new AmbientLightConfig(c.device, keyPageHost(), parent);
       }},
      {ConfigPage::gamepadConfig,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
         return new GamepadConfig(c.device, c.profile, keyPageHost(), parent);
       }},
      {ConfigPage::touchSensitivety,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
         return new DeviceTouchSensitivity(c.device, keyPageHost(), parent);
       }},
      {ConfigPage::analogkeyConfig,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
         return new AnalogKeyConfig(c.device, c.profile, keyPageHost(), parent);
       }},
      {ConfigPage::script,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
         // Starts from the default hooks and replaces two of them; the rest keep their defaults.
         scripts::ScriptPageHooks hooks = scripts::defaultScriptPageHooks();
         hooks.showMessage = [](const QString& text, int ms) { SnackBar::show(text, ms); };
         hooks.configChanged = [] { DeviceConfiguration::configChanged(); };
         return new scripts::ScriptAssets(c.device, parent, std::move(hooks));
       }},
      {ConfigPage::screenConfig,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
         return new ScreenConfig(c.device, [] { DeviceConfiguration::configChanged(); }, parent);
       }},
      {ConfigPage::images,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
         // This host is static and is set again whenever the page is made. It looks up
         // currentDevice when asked instead of holding on to c.device.
         ImageListData::setHost({[] { return DeviceConfiguration::currentDevice; }, [] { DeviceConfiguration::configChanged(); }});
         return new ImageAssets(c.device, [](const QString& text, int ms) { SnackBar::show(text, ms, SnackBar::Look::error); },
                                parent);
       }},
      {ConfigPage::colorTable,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
         return new ColorTableAssets(c.device, [] { DeviceConfiguration::configChanged(); }, parent);
       }},
      {ConfigPage::strings,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
         return new StringAssets(c.device, [] { DeviceConfiguration::configChanged(); }, parent);
       }},
      {ConfigPage::passwords,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
         return new PasswdAssets(c.device, [] { DeviceConfiguration::configChanged(); }, parent);
       }},
      {ConfigPage::backup,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {
         // Page and hooks get the same device, so devicePresent asks about the one this page works
         // on.
         return new BackupRestore(c.device, backupRestoreHooks(c.device), parent);
       }},
      {ConfigPage::deviceOption,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* { return new DeviceOptions(c.device, parent); }},
      {ConfigPage::rfSetting,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* { return new RFOptions(c.device, parent); }},
      {ConfigPage::deviceTesting,
       [](const ConfigPageContext& c, QWidget* parent) -> QWidget* { return new DeviceTesting(c.device, parent); }},
      {ConfigPage::osServiceCfg,
       [](const ConfigPageContext&, QWidget* parent) -> QWidget* { return new ServiceConfig(parent); }},
  };
  return rows;
}

QWidget* makeConfigPage(ConfigPage page, const ConfigPageContext& context, QWidget* parent) {
  for (const ConfigPageRow& row : configPageTable()) {
    // The first match wins, so a second row for the same page would never be used.
    if (row.page == page) return row.make(context, parent);
  }
  // Each ConfigPage value has a row at present, so this is reached by a value added without one.
  // The result must not be null: the host reparents and shows it without a check.
  auto* placeholder = new QLabel(parent);
  placeholder->setText(l10n::AppL10n::of(parent).configuration());
  placeholder->setObjectName("configPagePlaceholder");
  placeholder->setAlignment(Qt::AlignCenter);
  return placeholder;
}

}  // namespace quvo::app
