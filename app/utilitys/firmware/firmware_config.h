// The firmware catalogue of one product (its config.json): how the product's bootloader is spoken
// to and which firmware images exist for its models.
#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quvo::app::firmware {

// A catalogue that is not the expected JSON (a key of the wrong type, `cmd` not an object, ...).
class CatalogueFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The configurable bootloader command codes; absent keys take the defaults.
struct Cmd {
  std::optional<int> GET_BOOT_VERSION;
  std::optional<int> CHECK_FW;
  std::optional<int> WRITE_DATA;
  std::optional<int> EXECUTE_APP;
  std::optional<int> VERIFY;

  static constexpr int kCheckFw = 0x01, kWriteData = 0x02, kExecuteApp = 0x03, kVerify = 0x05;
  int checkFw() const { return CHECK_FW.value_or(kCheckFw); }
  int writeData() const { return WRITE_DATA.value_or(kWriteData); }
  int executeApp() const { return EXECUTE_APP.value_or(kExecuteApp); }
  int verify() const { return VERIFY.value_or(kVerify); }

  static Cmd fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
};

// One firmware image entry.
struct Data {
  std::optional<QString> model;
  std::optional<int> model_code;
  std::optional<int> version;
  std::optional<QString> file_path;
  // Optional hex SHA-256 of the image; when present a downloaded image must match it. A value
  // that is not a text is no digest.
  std::optional<QString> sha256;

  static Data fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
};

struct FirmwareConfig {
  // The document's own numbers are integers of any size (an address may lie above 2^31).
  std::optional<std::int64_t> vid;
  std::optional<std::int64_t> pid;
  std::optional<std::int64_t> pid2;
  std::optional<std::int64_t> boot_info_addr;
  std::optional<std::int64_t> addr_len;
  std::optional<std::int64_t> addr_byte_order_be;
  std::optional<std::int64_t> encrypt_flag;
  std::optional<std::int64_t> hid_checksum;
  std::optional<std::int64_t> hid_err_for_size;
  std::optional<std::int64_t> erase_flash;
  std::optional<std::vector<Data>> data;
  std::optional<Cmd> cmd;

  // Raises CatalogueFormatError.
  static FirmwareConfig fromJson(const QJsonObject& json);
  // The JSON text of a whole document; raises CatalogueFormatError (also for a non-object).
  static FirmwareConfig parse(const QByteArray& body);
  QJsonObject toJson() const;

  // The first entry with that model code.
  std::optional<Data> findData(int modelCode) const;

  // The command codes, defaults applied.
  Cmd commands() const { return cmd.value_or(Cmd{}); }
  bool bigEndian() const { return addr_byte_order_be == 1; }
  bool withFlagByte() const { return encrypt_flag == 1; }
  bool withWriteChecksum() const { return hid_checksum != 0; }
  bool statusInByte2() const { return hid_err_for_size == 1; }
  bool anyVerifyReplyPasses() const { return hid_err_for_size != 0; }

  // Bytes of one full WRITE_DATA frame for this catalogue (32 image bytes).
  std::size_t fullWriteFrameLength() const;
  // Whether the catalogue can drive an upgrade: erase_flash and addr_len present, addr_len at
  // least 1 and small enough for a 64-byte frame.
  bool usableForUpgrade() const;
  // Whether an image of that length fits the offsets the address field can hold.
  bool addressesFit(std::size_t imageLength) const;
};

}  // namespace quvo::app::firmware
