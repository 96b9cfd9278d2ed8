/*
 * Reads a product's config.json into FirmwareConfig, writes part of it back and answers whether it
 * can drive an upgrade. Tables pair JSON keys with member pointers, so the same helpers serve
 * several records. parse() checks the text, marks numbers written as fractions, and hands the
 * resulting object to fromJson, which builds the nested Data and Cmd records. A known field of the
 * wrong type throws CatalogueFormatError, so no half-filled configuration reaches the caller; a
 * missing key leaves an empty optional.
 */
#include "utilitys/firmware/firmware_config.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <utility>

namespace quvo::app::firmware {

namespace {

// The keys of each record, in document order: one table drives reading and writing.
template <class R, class T = int>
using IntField = std::pair<const char*, std::optional<T> R::*>;
// The 64-bit variant of the table. readInts and writeInts deduce the member type from the table
// they are given, so the range check follows the field.
template <class R>
using WideField = IntField<R, std::int64_t>;
template <class R>
using TextField = std::pair<const char*, std::optional<QString> R::*>;

const IntField<Cmd> kCmdFields[] = {{"GET_BOOT_VERSION", &Cmd::GET_BOOT_VERSION},
                                    {"CHECK_FW", &Cmd::CHECK_FW},
                                    {"WRITE_DATA", &Cmd::WRITE_DATA},
                                    {"EXECUTE_APP", &Cmd::EXECUTE_APP},
                                    {"VERIFY", &Cmd::VERIFY}};

// These two tables serve reading only: Data::toJson names its keys itself, so a new field has to
// be added there as well.
const IntField<Data> kDataInts[] = {{"model_code", &Data::model_code}, {"version", &Data::version}};
const TextField<Data> kDataTexts[] = {{"model", &Data::model}, {"file_path", &Data::file_path}};

// Written back by toJson, in this order.
const WideField<FirmwareConfig> kConfigWritten[] = {{"vid", &FirmwareConfig::vid},
                                                   {"pid", &FirmwareConfig::pid},
                                                   {"pid2", &FirmwareConfig::pid2},
                                                   {"boot_info_addr", &FirmwareConfig::boot_info_addr},
                                                   {"addr_len", &FirmwareConfig::addr_len},
                                                   {"erase_flash", &FirmwareConfig::erase_flash}};
// Read only.
const WideField<FirmwareConfig> kConfigReadOnly[] = {{"addr_byte_order_be", &FirmwareConfig::addr_byte_order_be},
                                                    {"encrypt_flag", &FirmwareConfig::encrypt_flag},
                                                    {"hid_checksum", &FirmwareConfig::hid_checksum},
                                                    {"hid_err_for_size", &FirmwareConfig::hid_err_for_size}};

// A missing key and null are both absent.
std::optional<QJsonValue> present(const QJsonObject& json, const char* key) {
  // Qt returns an undefined value for a key that is not in the object.
  const QJsonValue value = json.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  return value;
}

// A JSON integer within the field's type. Numbers written with a fraction or an exponent reach
// here as lists (see markWrittenFractions), so only integer literals pass.
template <class T>
std::optional<T> readInt(const QJsonObject& json, const char* key) {
  const auto value = present(json, key);
  if (!value) return std::nullopt;
  const QVariant number = value->toVariant();
  const qlonglong integer = number.toLongLong();
  // The type test is needed because toLongLong would also convert a text such as "12". The range
  // depends on the field: 2147483648 is refused for an int member but accepted for a 64-bit one.
  if (number.typeId() != QMetaType::LongLong || integer < std::numeric_limits<T>::min() ||
      integer > std::numeric_limits<T>::max()) {
    throw CatalogueFormatError(std::string("\"") + key + "\" is not an integer");
  }
  return static_cast<T>(integer);
}

std::optional<QString> readText(const QJsonObject& json, const char* key) {
  const auto value = present(json, key);
  if (!value) return std::nullopt;
  // An empty string passes as a present value; only a missing key or null counts as absent.
  if (!value->isString()) throw CatalogueFormatError(std::string("\"") + key + "\" is not a string");
  return value->toString();
}

template <class R, class T, std::size_t N>
void readInts(const QJsonObject& json, R& record, const IntField<R, T> (&fields)[N]) {
  // A throw leaves the record partly filled. That does no harm in the fromJson methods, whose
  // record is a local that is dropped with the exception.
  for (const auto& [key, member] : fields) record.*member = readInt<T>(json, key);
}

template <class R, class T, std::size_t N>
void writeInts(QJsonObject& json, const R& record, const IntField<R, T> (&fields)[N]) {
  for (const auto& [key, member] : fields) {
    // An absent number is written as null, not left out, and reads back as absent.
    json.insert(QLatin1String(key), record.*member ? QJsonValue(qint64(*(record.*member))) : QJsonValue());
  }
}

QJsonValue textValue(const std::optional<QString>& text) { return text ? QJsonValue(*text) : QJsonValue(); }

// Qt's JSON reader keeps a whole number written as 4.0 or 4e0 as the integer 4, where only an
// integer literal is an integer. Every number written with '.', 'e' or 'E' is therefore put in a
// one-element list before reading: an integer or text field refuses it, an unknown key ignores it.
// The text must already be well-formed JSON.
QByteArray markWrittenFractions(const QByteArray& text) {
  const auto inNumber = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; };
  QByteArray marked;
  marked.reserve(text.size());
  for (qsizetype i = 0; i < text.size();) {
    qsizetype end = i + 1;
    // Strings are copied whole, so a text such as "1.0" is not taken for a number. Stepping 2
    // bytes over a backslash keeps an escaped quote from ending the string early.
    if (text[i] == '"') {
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, text.size());
    } else if (inNumber(text[i])) {
      while (end < text.size() && inNumber(text[end])) ++end;
      const QByteArray literal = text.mid(i, end - i);
      const bool integer = !literal.contains('.') && !literal.contains('e') && !literal.contains('E');
      // As a value, 4e0 becomes [4e0] and is no longer a number to readInt, while -12 is copied
      // unchanged.
      marked.append(integer ? literal : '[' + literal + ']');
      i = end;
      continue;
    }
    marked.append(text.mid(i, end - i));
    i = end;
  }
  return marked;
}

QJsonDocument readDocument(const QByteArray& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  // Qt reports bad JSON through the error object and returns a null document, so without this
  // check the failure would go unnoticed here.
  if (error.error != QJsonParseError::NoError) throw CatalogueFormatError(error.errorString().toStdString());
  return document;
}

}  // namespace

Cmd Cmd::fromJson(const QJsonObject& json) {
  Cmd cmd;
  readInts(json, cmd, kCmdFields);
  return cmd;
}

QJsonObject Cmd::toJson() const {
  QJsonObject json;
  writeInts(json, *this, kCmdFields);
  return json;
}

Data Data::fromJson(const QJsonObject& json) {
  Data data;
  readInts(json, data, kDataInts);
  for (const auto& [key, member] : kDataTexts) data.*member = readText(json, key);
  // Not a key of the catalogue's own: a value that is no text is ignored like any unknown key.
  if (const auto digest = present(json, "sha256"); digest && digest->isString()) data.sha256 = digest->toString();
  return data;
}

// Absent values appear as null. The digest in sha256 is not written, so it does not survive a trip
// through toJson.
QJsonObject Data::toJson() const {
  QJsonObject json;
  json.insert("model", textValue(model));
  json.insert("model_code", model_code ? QJsonValue(*model_code) : QJsonValue());
  json.insert("version", version ? QJsonValue(*version) : QJsonValue());
  json.insert("file_path", textValue(file_path));
  return json;
}

FirmwareConfig FirmwareConfig::fromJson(const QJsonObject& json) {
  FirmwareConfig config;
  readInts(json, config, kConfigWritten);
  readInts(json, config, kConfigReadOnly);
  // A missing or null list leaves config.data empty, which is distinct from a present list without
  // elements: toJson omits the first and writes [] for the second.
  if (const auto data = present(json, "data")) {
    if (!data->isArray()) throw CatalogueFormatError("\"data\" is not a list");
    std::vector<Data> entries;
    for (const QJsonValue& entry : data->toArray()) {
      // One bad element refuses the whole catalogue instead of being skipped.
      if (!entry.isObject()) throw CatalogueFormatError("an element of \"data\" is not an object");
      entries.push_back(Data::fromJson(entry.toObject()));
    }
    config.data = std::move(entries);
  }
  if (const auto cmd = present(json, "cmd")) {
    if (!cmd->isObject()) throw CatalogueFormatError("\"cmd\" is not an object");
    config.cmd = Cmd::fromJson(cmd->toObject());
  }
  return config;
}

FirmwareConfig FirmwareConfig::parse(const QByteArray& body) {
  readDocument(body);  // only well-formed text is marked
  const QJsonDocument document = readDocument(markWrittenFractions(body));
  // A list or an empty document is not a catalogue, even when the text itself is well-formed.
  if (!document.isObject()) throw CatalogueFormatError("the document is not an object");
  return fromJson(document.object());
}

QJsonObject FirmwareConfig::toJson() const {
  QJsonObject json;
  // The members of kConfigReadOnly are left out of the result. Unlike the numbers, an absent cmd
  // or data gets no key at all.
  writeInts(json, *this, kConfigWritten);
  if (cmd) json.insert("cmd", cmd->toJson());
  if (data) {
    QJsonArray entries;
    for (const Data& entry : *data) entries.append(entry.toJson());
    json.insert("data", entries);
  }
  return json;
}

std::optional<Data> FirmwareConfig::findData(int modelCode) const {
  if (!data) return std::nullopt;
  for (const Data& entry : *data) {
    // An entry without a model code matches nothing, since an empty optional never equals a
    // number. Of several entries with the same code the first wins.
    if (entry.model_code == modelCode) return entry;
  }
  return std::nullopt;
}

std::size_t FirmwareConfig::fullWriteFrameLength() const {
  // An absent, zero or negative addr_len counts as no address bytes; converting a negative one
  // directly would give a huge length.
  const std::size_t address = addr_len && *addr_len > 0 ? static_cast<std::size_t>(*addr_len) : 0;
  // Three head bytes, the address, the flag, 32 image bytes and the checksum. With addr_len 4, no
  // flag and a checksum that is 3 + 4 + 0 + 32 + 1 = 40. An absent hid_checksum counts as "with
  // checksum", because only an explicit 0 turns it off.
  return 3 + address + (withFlagByte() ? 1 : 0) + 32 + (withWriteChecksum() ? 1 : 0);
}

bool FirmwareConfig::usableForUpgrade() const {
  // erase_flash only has to be present, its value is not looked at. With flag and checksum the
  // frame limit allows an addr_len of up to 27.
  return erase_flash && addr_len && *addr_len >= 1 && fullWriteFrameLength() <= 64;
}

bool FirmwareConfig::addressesFit(std::size_t imageLength) const {
  if (!addr_len || *addr_len < 1) return false;
  // Eight bytes hold any offset, and returning here also keeps the shift below under 64 bits.
  if (*addr_len >= 8) return true;
  // The length may equal the power of two, because the last offset lies below it: addr_len 2
  // allows an image of 65536 bytes, whose last byte is at 65535.
  return imageLength <= (std::uint64_t{1} << (8 * *addr_len));
}

}  // namespace quvo::app::firmware
