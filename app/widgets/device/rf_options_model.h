// The radio options page's logic: the rows the radio record supplies, the address input, the
// model-code rules, the probe of a possible pairing partner and the pairing itself.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"

namespace quvo::app {

namespace l10n {
class AppL10n;
}

struct RFOptionsArgs {
  // 0 "BLE & Auto", 1 "2.4GHz"; another value reads "Unknow <value>".
  static const std::map<int, QString> rfMode;
  static QString modeLabel(const l10n::AppL10n& texts, int value);
};

// Model codes above 4096 must reboot to apply a new address or channel.
inline bool rebootsToApply(int modelCode) { return modelCode > 0x1000; }
// Pairing partners differ exactly in bit 0x1000.
inline bool isPairPartner(int modelCode, int other) { return (modelCode ^ other) == 0x1000; }

// Empty: 0; "0x" and hexadecimal digits (none: 0); otherwise decimal. None for a text that does
// not read or a number outside 0 to 4294967295.
std::optional<std::int64_t> parseRfAddress(const QString& text);
// "0x" and upper-case hexadecimal digits.
QString rfAddressText(std::uint32_t address);

// One number row of the page.
struct RfOptionField {
  enum class Id { mode, channel, gap, timeout, sleepTime, ledTime };
  Id id;
  const char* name;
  QString (*title)(const l10n::AppL10n& texts);
  std::optional<int> (*value)(const RfConfig& record, std::optional<int> write);
  std::optional<int> (*limit)(const RfConfig& record);
  bool devOnly;
  bool only24GHz;  // shown only in the 2.4 GHz mode
};
// Mode, channel, com gap, timeout, sleep time and LED time-out, in page order.
const std::vector<RfOptionField>& rfOptionFields();
// The mode row's select range is present and not 0 and the mode is 1.
bool is24GHz(const RfConfig& record);
bool isShown(const RfOptionField& field, const RfConfig& record, bool devMode);
bool addressShown(const RfConfig& record);

// What a pair row shows for another device.
struct PairProbe {
  enum class Kind { unreadable, paired, partner, notCompatible, error };
  Kind kind = Kind::unreadable;
  int modelCode = 0;
  QString error;
};
// Probes `other` against this device's record and model code (none when unknown).
Future<PairProbe> probePairPartner(const QuvoDevice& other, const RfConfig& mine, std::optional<int> myModelCode);

// Pairing device B with device A: B takes A's address and channel (switched to 2.4 GHz first)
// and saves; A is only read. On failure `failedStep` names the step.
struct PairingOutcome {
  bool ok = false;
  QString failedStep;
};
Future<PairingOutcome> pairDevices(const QuvoDevice& a, const QuvoDevice& b);

}  // namespace quvo::app
