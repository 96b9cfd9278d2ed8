/*
 * Describes the radio settings as a table of fields, decides which of them are shown for a record,
 * and checks for and carries out pairing with a second device. Table entries carry functions that
 * read or write one setting of a record, with 8-bit values widened to int for the caller. Probing
 * and pairing are chains of asynchronous calls around one future, which is returned at once and
 * completed by whichever step ends the chain. Pairing reads the first device and writes only to
 * the second.
 */
#include "widgets/device/rf_options_model.h"

#include <limits>

#include "l10n/app_l10n.h"
#include "utilitys/devices/dec_or_hex.h"

namespace quvo::app {

const std::map<int, QString> RFOptionsArgs::rfMode{{0, "BLE & Auto"}, {1, "2.4GHz"}};

// A mode missing from the map still gets a readable label: 5 gives the unknown text followed by
// "5".
QString RFOptionsArgs::modeLabel(const l10n::AppL10n& texts, int value) {
  auto found = rfMode.find(value);
  return found != rfMode.end() ? found->second : texts.unknow() + " " + QString::number(value);
}

// Accepts 0 to 4294967295, so a returned value always fits an unsigned 32-bit address. Text that
// does not parse, a negative number or 4294967296 gives no value.
std::optional<std::int64_t> parseRfAddress(const QString& text) {
  const auto value = tryParseDecOrHex(text);
  if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return value;
}

// Only the digits are upper-cased, the prefix stays "0x", and nothing is padded: 43981 becomes
// "0xABCD" and 10 becomes "0xA".
QString rfAddressText(std::uint32_t address) { return "0x" + QString::number(address, 16).toUpper(); }

namespace {

std::optional<int> rfWiden(std::optional<std::uint8_t> v) { return v ? std::optional<int>(*v) : std::nullopt; }
// Keeps only the low 8 bits, so 300 would become 44; values have to be within 0 to 255 before they
// get here. An empty value stays empty.
std::optional<std::uint8_t> rfNarrow(std::optional<int> v) {
  return v ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*v)) : std::nullopt;
}

// A macro because FIELD and LIMIT are method names pasted into the lambdas. The same FIELD
// accessor serves reading and writing, with an empty v passed on as an empty argument. The last
// two arguments are the devOnly and only24GHz flags that isShown tests.
#define QUVO_RF_ROW(ID, NAME, TITLE, FIELD, LIMIT, DEV_ONLY, ONLY_24)                                     \
  RfOptionField {                                                                                          \
    RfOptionField::Id::ID, NAME, [](const l10n::AppL10n& t) { return t.TITLE(); },                        \
        [](const RfConfig& r, std::optional<int> v) { return rfWiden(r.FIELD(rfNarrow(v))); },             \
        [](const RfConfig& r) { return rfWiden(r.LIMIT()); }, DEV_ONLY, ONLY_24                            \
  }

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<RfOptionField>& rfOptionFields() {
  static const std::vector<RfOptionField> fields{
      QUVO_RF_ROW(mode, "rfMode", rf_mode, rfMode, rfModeSelectRange, false, false),
      QUVO_RF_ROW(channel, "rfChannel", rf_channel, rfCh, rfChRange, true, true),
      QUVO_RF_ROW(gap, "rfGap", rf_gap, rfGap, rfGapRange, true, false),
      QUVO_RF_ROW(timeout, "rfTimeout", rf_timeout, rfTimeOut, rfTimeOutRange, true, false),
      QUVO_RF_ROW(sleepTime, "rfSleepTime", rf_sleep_time, rfSleepTime, rfSleepTimeRange, false, false),
      QUVO_RF_ROW(ledTime, "rfLedTime", led_time_out, rfLedTime, rfLedTimeRange, false, false),
  };
  return fields;
}
#undef QUVO_RF_ROW

// Mode 1 alone is not enough: a record whose mode range is absent or 0 does not count as 2.4 GHz,
// whatever its mode says.
bool is24GHz(const RfConfig& record) {
  const auto range = record.rfModeSelectRange();
  return range && *range != 0 && record.rfMode() == 1;
}

bool addressShown(const RfConfig& record) { return is24GHz(record); }

bool isShown(const RfOptionField& field, const RfConfig& record, bool devMode) {
  if (field.devOnly && !devMode) return false;
  if (field.only24GHz && !is24GHz(record)) return false;
  const auto limit = field.limit(record);
  return limit && *limit != 0;
}

// Asks the other device for its info and then its radio record, and judges in a fixed order. A
// matching address and channel in 2.4 GHz mode means paired, even when the model code is unknown
// (reported as 0). Otherwise the two model codes decide between partner and notCompatible. An
// exception on the way ends as an error carrying its message.
Future<PairProbe> probePairPartner(const QuvoDevice& other, const RfConfig& mine, std::optional<int> myModelCode) {
  Future<PairProbe> probe;
  auto fail = [probe](const std::exception& e) { probe.complete({PairProbe::Kind::error, 0, e.what()}); };
  try {
    // A device with neither report is not queried at all and gets the default result.
    if (!other.hasReportId(0x21) && !other.hasReportId(0x22)) return Future<PairProbe>::ready({});
    const auto myAddr = mine.rfAddr();
    const auto myCh = mine.rfCh();
    other.getDeviceInfo().then([probe, other, myAddr, myCh, myModelCode, fail](const auto& info) {
      std::optional<int> modelCode;
      try {
        if (const auto& i = info.result()) modelCode = i->modelCode();
      } catch (const std::exception& e) {
        fail(e);
        return;
      }
      other.getRfConfig().then([probe, myAddr, myCh, myModelCode, modelCode, fail](const auto& rf) {
        try {
          const auto& theirs = rf.result();
          if (theirs && is24GHz(*theirs) && theirs->rfAddr() == myAddr && theirs->rfCh() == myCh) {
            probe.complete({PairProbe::Kind::paired, modelCode.value_or(0), {}});
            return;
          }
        } catch (const std::exception& e) {
          fail(e);
          return;
        }
        // Without the other device's model code there is nothing to compare, so the default result
        // is given, not notCompatible.
        if (!modelCode) {
          probe.complete({});
          return;
        }
        // An unknown model code on this side also ends as notCompatible.
        const bool partner = myModelCode && isPairPartner(*myModelCode, *modelCode);
        probe.complete({partner ? PairProbe::Kind::partner : PairProbe::Kind::notCompatible, *modelCode, {}});
      });
    });
  } catch (const std::exception& e) {
    fail(e);
  }
  return probe;
}

namespace {

// The steps after B's record is in 2.4 GHz mode: A's address and channel, then the save.
void copyAddress(const QuvoDevice& b, const RfConfig& a, const RfConfig& record, Future<PairingOutcome> outcome) {
  record.rfAddr(a.rfAddr());
  record.rfCh(a.rfCh());
  b.setRfConfig(record.deepClone()).then([b, outcome](const auto& written) {
    bool ok = false;
    try {
      // Both an exception and an empty answer leave ok false, and then the save is not requested.
      ok = written.result().has_value();
    } catch (const std::exception&) {
    }
    if (!ok) {
      outcome.complete({false, "writing the address"});
      return;
    }
    b.saveAll().then([outcome](const auto&) { outcome.complete({true, {}}); });
  });
}

}  // namespace

// Reads both records, switches b to mode 1 if needed, then copies a's address and channel to it.
// The steps run strictly one after another, and a failed read or write stops the chain with the
// name of that step in the outcome.
Future<PairingOutcome> pairDevices(const QuvoDevice& a, const QuvoDevice& b) {
  Future<PairingOutcome> outcome;
  auto failed = [outcome](const char* step) { outcome.complete({false, step}); };
  a.getRfConfig().then([a, b, outcome, failed](const auto& mine) {
    std::optional<RfConfig> ours;
    try {
      ours = mine.result();
    } catch (const std::exception&) {
    }
    if (!ours) return failed("reading this device's radio settings");
    b.getRfConfig().then([b, ours = *ours, outcome, failed](const auto& other) {
      std::optional<RfConfig> theirs;
      try {
        theirs = other.result();
      } catch (const std::exception&) {
      }
      if (!theirs) return failed("reading the other device's radio settings");
      const auto range = theirs->rfModeSelectRange();
      if (!range || *range == 0) return failed("the other device has no radio mode");
      // Already in mode 1, so the extra write that switches the mode is skipped.
      if (theirs->rfMode() == 1) return copyAddress(b, ours, *theirs, outcome);
      theirs->rfMode(1);
      b.setRfConfig(theirs->deepClone()).then([b, ours, outcome, failed](const auto& switched) {
        std::optional<RfConfig> echoed;
        try {
          echoed = switched.result();
        } catch (const std::exception&) {
        }
        if (!echoed) return failed("switching the other device to 2.4GHz");
        // Continues from the record the device answered with after the switch, not from the one
        // read before it.
        copyAddress(b, ours, *echoed, outcome);
      });
    });
  });
  return outcome;
}

}  // namespace quvo::app
