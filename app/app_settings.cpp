/*
 * Holds the application's settings in static members and mirrors them to a QSettings store.
 * Loading goes through typed readers that answer nothing for a missing or ill-formed value, upon
 * which init() falls back to a default and writes it. Writes are synced and their status checked
 * before the call returns, so a store failure reaches the caller as SettingsStoreError. init() has
 * to run before the stored values can be relied on; clearAll() resets memory, empties the store
 * and passes through init() again. The vendor/product list is stored as JSON text and also becomes
 * the enumeration filter given to the HID library.
 */
#include "app_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <limits>
#include <tuple>

#include "bridge/modules.h"
#include "base/console.h"

namespace quvo::app {

// These starting values equal the fallbacks that init() writes for missing keys, so the two places
// have to be changed together.
VidPids AppSettings::vidPids = AppSettings::defaultVidPids();
int AppSettings::firmwareVerChannel = 0;
std::int64_t AppSettings::colorSeed = AppSettings::kDefaultColorSeed;
bool AppSettings::devMode = false;
bool AppSettings::enableL10nDev = false;
int AppSettings::darkMode = 0;
bool AppSettings::useSpeedNotification = true;
QString AppSettings::firmwareServer = AppSettings::kDefaultFirmwareServer;
QString AppSettings::firmwareDevServer = AppSettings::kDefaultFirmwareDevServer;

namespace {

// A function-local static exists from the first call on, whatever the order in which other static
// objects are initialised. The slot starts empty and is filled by asyncPrefs() or setStore().
std::unique_ptr<QSettings>& storeSlot() {
  static std::unique_ptr<QSettings> store;
  return store;
}

void checkStore(QSettings& store, const char* what, const QString& key) {
  // QSettings delays its writes, so status() tells the outcome only after sync(). With "write" and
  // the key darkMode the message reads: The settings store could not write "darkMode", followed by
  // the store's file name.
  store.sync();
  if (store.status() != QSettings::NoError) {
    throw SettingsStoreError(std::string("The settings store could not ") + what + " \"" + key.toStdString() +
                             "\" (" + store.fileName().toStdString() + ")");
  }
}

void write(const QString& key, const QVariant& value) {
  QSettings& store = AppSettings::asyncPrefs();
  store.setValue(key, value);
  checkStore(store, "write", key);
}

std::optional<QVariant> read(const QString& key) {
  QSettings& store = AppSettings::asyncPrefs();
  store.sync();
  // Only an access error ends the read. After another error, such as a malformed file, reading
  // goes on and a key without a value counts as missing, so init() can put its default there.
  if (store.status() == QSettings::AccessError) checkStore(store, "read", key);
  const QVariant value = store.value(key);
  if (!value.isValid()) return std::nullopt;
  return value;
}

// A value stored under the key in another form than the expected one is treated as missing.
std::optional<std::int64_t> readInt(const QString& key) {
  const auto value = read(key);
  if (!value) return std::nullopt;
  bool ok = false;
  // Going through text accepts a native number as well as the string that an INI file gives back.
  // "2" yields 2, while "abc" or "1.5" fails the conversion and counts as missing.
  const qlonglong number = value->toString().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return number;
}

std::optional<bool> readBool(const QString& key) {
  const auto value = read(key);
  if (!value) return std::nullopt;
  // Stores may return a boolean as itself or as text. The text has to match exactly, so "1" or
  // "True" counts as missing.
  if (value->typeId() == QMetaType::Bool) return value->toBool();
  const QString text = value->toString();
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

std::optional<QString> readText(const QString& key) {
  const auto value = read(key);
  if (!value) return std::nullopt;
  return value->toString();
}

bool isU16(std::int64_t v) { return v >= 0 && v <= std::numeric_limits<std::uint16_t>::max(); }

}  // namespace

QSettings& AppSettings::asyncPrefs() {
  auto& store = storeSlot();
  // The default constructor takes the organisation and application names from QCoreApplication, so
  // they must be set before the first access to a setting.
  if (!store) store = std::make_unique<QSettings>();
  return *store;
}

// The previous store is destroyed here, so a reference obtained earlier from asyncPrefs() must not
// be used afterwards. A null store makes the next access create the default one.
void AppSettings::setStore(std::unique_ptr<QSettings> store) { storeSlot() = std::move(store); }

// Vendor ids become decimal keys, so 0x8089 with the products 1 and 2 gives {"32905":[1,2]}.
// Vendors should be unique in the map, because the decoder sees one member for each key.
QString AppSettings::encodeVidPids(const VidPids& map) {
  // QJsonObject sorts its members; the text is assembled by hand to keep the map's order.
  QByteArray text = "{";
  bool first = true;
  for (const auto& [vendor, products] : map) {
    QJsonArray array;
    for (int product : products) array.append(product);
    if (!first) text += ",";
    first = false;
    text += "\"" + QByteArray::number(vendor) + "\":" + QJsonDocument(array).toJson(QJsonDocument::Compact);
  }
  text += "}";
  return QString::fromUtf8(text);
}

// One unusable vendor or product rejects the whole text rather than that entry, so a caller gets a
// complete list or nothing.
std::optional<VidPids> AppSettings::decodeVidPids(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  // Member order of the stored text: QJsonObject keeps only a sorted view, so walk the text's keys
  // in the order they appear.
  const QJsonObject object = document.object();
  std::vector<std::pair<qsizetype, QString>> order;
  for (auto it = object.begin(); it != object.end(); ++it) {
    // For {"5":[],"16":[]} the object yields "16" before "5", but their quoted forms stand at
    // positions 8 and 1, so sorting the pairs restores 5, 16.
    order.emplace_back(text.indexOf("\"" + it.key() + "\""), it.key());
  }
  std::sort(order.begin(), order.end());
  VidPids map;
  for (const auto& [position, key] : order) {
    bool ok = false;
    const qlonglong vendor = key.toLongLong(&ok, 10);
    // toLongLong() ignores surrounding blanks; the comparison with the trimmed key turns down a
    // key such as " 5".
    if (!ok || !isU16(vendor) || key.trimmed() != key) return std::nullopt;
    const QJsonValue value = object.value(key);
    if (!value.isArray()) return std::nullopt;
    std::vector<int> products;
    for (const QJsonValue& product : value.toArray()) {
      if (!product.isDouble()) return std::nullopt;
      const double number = product.toDouble();
      // JSON numbers arrive as doubles. The round trip through an integer exposes a fraction: 1.5
      // becomes 1 and no longer matches. A whole number such as 70000 then fails the 16-bit range.
      if (number != static_cast<double>(static_cast<std::int64_t>(number)) || !isU16(static_cast<std::int64_t>(number))) {
        return std::nullopt;
      }
      products.push_back(static_cast<int>(number));
    }
    map.emplace_back(static_cast<int>(vendor), std::move(products));
  }
  return map;
}

// A vendor with the products {2, 0} gives two filters, one for product 2 and one without a
// product. The casts keep just 16 bits, so code that edits vidPids in memory must keep ids within
// 0 to 65535.
std::vector<VidPidFilter> AppSettings::requestVidPids() {
  std::vector<VidPidFilter> filters;
  for (const auto& [vendor, products] : vidPids) {
    const auto vid = static_cast<std::uint16_t>(vendor);
    if (products.empty()) {
      filters.emplace_back(vid, std::nullopt);
      continue;
    }
    for (int product : products) {
      filters.emplace_back(vid, product == 0 ? std::nullopt : std::optional<std::uint16_t>(static_cast<std::uint16_t>(product)));
    }
  }
  return filters;
}

void AppSettings::requestDevices() {
  std::vector<hid_api::DeviceFilter> filters;
  for (const auto& [vendor, product] : requestVidPids()) filters.emplace_back(vendor, product);
  hid_api::requestDevice(filters);
}

void AppSettings::init() {
  // 1. The vendor/product list; a stored text that is no such list is replaced by the default.
  const auto storedVidPids = readText("vidPids");
  std::optional<VidPids> decoded;
  if (storedVidPids) decoded = decodeVidPids(*storedVidPids);
  if (decoded) {
    vidPids = std::move(*decoded);
  } else {
    // A missing key keeps the list already in memory; a stored text that could not be decoded
    // resets it first. Either way the result is written back, so the next start finds a readable
    // list.
    if (storedVidPids) vidPids = defaultVidPids();
    write("vidPids", encodeVidPids(vidPids));
  }

  // 2. The library's enumeration filter; the matching ids it answers are not needed here.
  requestDevices();

  auto intOr = [](const QString& key, std::int64_t fallback) {
    if (const auto stored = readInt(key)) return *stored;
    write(key, QVariant::fromValue<qlonglong>(fallback));
    return fallback;
  };
  auto boolOr = [](const QString& key, bool fallback, const char* missingLine) {
    if (const auto stored = readBool(key)) return *stored;
    if (missingLine != nullptr) consolePrint(missingLine);
    write(key, fallback);
    return fallback;
  };

  // The values load one after another. If writing a default throws, the settings before it are
  // loaded and those after it keep what they held.
  firmwareVerChannel = static_cast<int>(intOr("firmwareVerChannel", 0));
  colorSeed = intOr("colorSeed", kDefaultColorSeed);
  devMode = boolOr("devMode", false, "devMode is null");
  enableL10nDev = boolOr("enableL10nDev", false, "l10nDev is null");
  darkMode = static_cast<int>(intOr("darkMode", 0));
  useSpeedNotification = boolOr("useSpeedNotification", true, nullptr);
  auto textOr = [](const QString& key, const QString& fallback) {
    if (const auto stored = readText(key)) return *stored;
    write(key, fallback);
    return fallback;
  };
  firmwareServer = textOr("firmwareServer", kDefaultFirmwareServer);
  firmwareDevServer = textOr("firmwareDevServer", kDefaultFirmwareDevServer);
}

void AppSettings::setDarkMode(int mode) {
  // Memory changes before the store is written, so the new mode stays in force when write()
  // throws.
  darkMode = mode;
  write("darkMode", mode);
}

void AppSettings::setDevMode(bool on) {
  devMode = on;
  devModeSwitched().set(on);
  write("devMode", on);
}

void AppSettings::setUseSpeedNotification(bool value) {
  useSpeedNotification = value;
  write("useSpeedNotification", value);
}

void AppSettings::saveVidPids() { write("vidPids", encodeVidPids(vidPids)); }
void AppSettings::saveFirmwareVerChannel() { write("firmwareVerChannel", firmwareVerChannel); }
void AppSettings::saveColorSeed() { write("colorSeed", QVariant::fromValue<qlonglong>(colorSeed)); }
void AppSettings::saveDevMode() { write("devMode", devMode); }
void AppSettings::saveEnableL10nDev() { write("enableL10nDev", enableL10nDev); }

void AppSettings::clearAll() {
  // The defaults are in force in memory whatever the store does; its failure goes to the caller.
  vidPids = defaultVidPids();
  firmwareVerChannel = 0;
  colorSeed = kDefaultColorSeed;
  devMode = false;
  enableL10nDev = false;
  darkMode = 0;
  useSpeedNotification = true;
  // Both announcements come before the store is touched, so listeners follow the reset even if
  // clearing it fails.
  restoredColorSeed().set(kDefaultColorSeed);
  devModeSwitched().set(false);
  QSettings& store = asyncPrefs();
  store.clear();
  // The asterisk takes the place of a key in the error message, since the operation concerns the
  // whole store.
  checkStore(store, "clear", "*");
  // Besides writing the defaults back, this hands the default device filter to the library again.
  init();
}

StateData<bool>& AppSettings::devModeSwitched() {
  static StateData<bool> switched;
  return switched;
}

StateData<std::int64_t>& AppSettings::restoredColorSeed() {
  static StateData<std::int64_t> seed;
  return seed;
}

}  // namespace quvo::app
