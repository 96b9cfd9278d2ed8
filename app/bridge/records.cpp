/*
 * Carries the record wrappers' method calls into the library: a method passes its wrapper and
 * arguments to core_call with the row type of one library function and returns the answer as an
 * application value. Some definitions are written by hand, such as those for indexed access and
 * the factories; the rest expand from the same field lists that declare the members in the header,
 * so the two sides stay in step. For the expanded accessors a static_assert compares the declared
 * value type with the codec's. No state is kept here between calls.
 */
#include "bridge/records.h"

#include "bridge/core_lib.h"

namespace quvo::app {

namespace rows = quvo::rows;

namespace {
// The application value of a row's result, as the bridge codec reads it.
template <class Row>
using RowResultValue = typename AppCodec<typename Row::result>::value_type;
}  // namespace

#define QUVO_FIELD(CLASS, METHOD, ROW, TYPE) \
  TYPE CLASS::METHOD(TYPE value) const { return core_call<rows::ROW>(*this, value); }
// TYPE has to be the codec's value type for ROW: unlike the list-derived getters below, this one
// has no static_assert, and the return would convert a type that is merely compatible.
#define QUVO_PLAIN_GETTER(CLASS, METHOD, ROW, TYPE) \
  TYPE CLASS::METHOD() const { return core_call<rows::ROW>(*this); }

OptU8 AdvancedKeyBinding::funcOpt(std::uint64_t index, OptU8 value) const {
  return core_call<rows::AdvancedKeyBinding_func_opt>(*this, index, value);
}
std::optional<KeyData> AdvancedKeyBinding::keyData(std::uint32_t index, std::optional<KeyData> value) const {
  return core_call<rows::AdvancedKeyBinding_key_data>(*this, index, value);
}
// This row also takes an optional new list. It is always passed as absent, so the method can only
// read; single bindings are written through keyData.
std::optional<std::vector<KeyData>> AdvancedKeyBinding::keyDatas() const {
  return core_call<rows::AdvancedKeyBinding_key_datas>(*this, std::nullopt);
}

std::optional<std::vector<KeyData>> KeyInfo::keyFn() const { return core_call<rows::KeyInfo_key_fn>(*this); }
std::optional<KeyData> KeyInfo::keyData(std::uint32_t index, std::optional<KeyData> value) const {
  return core_call<rows::KeyInfo_key_data>(*this, index, value);
}

QUVO_PLAIN_GETTER(StringContent, bytesLen, StringContent_bytes_len, std::uint64_t)
QUVO_PLAIN_GETTER(StringContent, len, StringContent_len, std::uint16_t)

QUVO_PLAIN_GETTER(SystemInfo, cfgRange, SystemInfo_cfg_range, std::uint8_t)

OptU8 GamePadCfg::map(std::uint64_t index, OptU8 value) const {
  return core_call<rows::GamePadCfg_map>(*this, index, value);
}

QUVO_PLAIN_GETTER(ColorTable, data, ColorTable_data, std::optional<std::vector<QuvoColorData>>)
std::optional<LedData::Rgb> LedData::color(std::optional<Rgb> value) const {
  return core_call<rows::LedData_color>(*this, value);
}
OptU32 LedEffect::profileColor(std::uint8_t index, OptU32 color) const {
  return core_call<rows::LedEffect_profile_color>(*this, index, color);
}
QUVO_PLAIN_GETTER(LedInfo, ledFn, LedInfo_led_fn, std::optional<std::vector<LedData>>)

QUVO_PLAIN_GETTER(LcdDrawData, info, LcdDrawData_info, std::optional<LcdInfo>)
QUVO_PLAIN_GETTER(LcdInfo, lcdFill, LcdInfo_lcd_fill, std::optional<LcdFill>)
QUVO_PLAIN_GETTER(LcdInfo, lcdFont, LcdInfo_lcd_font, std::optional<LcdFont>)
QUVO_PLAIN_GETTER(LcdInfo, lcdWidget, LcdInfo_lcd_widget, std::optional<LcdWidget>)

QUVO_PLAIN_GETTER(QuvoScript, len, QuvoScript_len, std::uint64_t)
StringContent StringContent::create(const RwBytes& bytes) { return core_call<rows::StringContent_create>(bytes); }

QUVO_PLAIN_GETTER(DisplayData, len, DisplayData_len, std::uint32_t)
DisplayData DisplayData::create(std::uint8_t dataType, std::uint8_t frameNumber, std::uint16_t colorTableCount,
                                std::uint16_t width, std::uint16_t height, const QByteArray& data) {
  // The order must be the row's own: two arguments are bytes and three are 16-bit numbers, so a
  // swap within either group would still compile.
  return core_call<rows::DisplayData_create>(dataType, frameNumber, colorTableCount, width, height, data);
}
DisplayAssets DisplayAssets::create(const std::vector<DisplayData>& entries) {
  // A vector of DisplayData does not convert to a vector of its base class, so the handles are
  // copied one by one into the element type passed to the row. Copies of a wrapper share their
  // object, so handing these over also gives away the caller's entries.
  const std::vector<Opaque<wire::Obj::DisplayData>> handed(entries.begin(), entries.end());
  return core_call<rows::DisplayAssets_create>(handed);
}
QUVO_PLAIN_GETTER(DisplayAssets, datas, DisplayAssets_datas, std::optional<std::vector<DisplayData>>)
QUVO_PLAIN_GETTER(DisplayAssets, len, DisplayAssets_len, std::uint32_t)
QUVO_PLAIN_GETTER(DisplayAssets, usedLen, DisplayAssets_used_len, std::uint32_t)

QUVO_FIELD(ByteArray, data, ByteArray_data, std::optional<QByteArray>)

RwBytes RwBytes::create(const std::vector<int>& values) {
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(values.size()));
  // The mask makes the wrap explicit for values outside a byte: 300 (0x12C) is stored as 0x2C, or
  // 44, and -1 as 0xFF. The last cast is there because QByteArray holds char.
  for (int v : values) bytes.append(static_cast<char>(static_cast<std::uint8_t>(v & 0xFF)));
  return core_call<rows::RwBytes_new>(bytes);
}

// Const, yet it gives the object away; take a deepClone first if the buffer is needed again.
QByteArray RwBytes::intoVec() const { return core_call<rows::RwBytes_into_vec>(*this); }
QUVO_PLAIN_GETTER(RwBytes, len, RwBytes_len, std::uint64_t)
QUVO_PLAIN_GETTER(RwBytes, deepClone, RwBytes_deep_clone, RwBytes)

DisplayData DisplayData::create(const RwBytes& bytes) { return core_call<rows::DisplayData_new>(bytes); }

// ---- Derived from the row lists ------------------------------------------------------------------

namespace record_fields {

// A field accessor lends its record (the wrapper it is a base of) and the optional new value.
// Fields of a record without a wrapper class (LCDPic) are members of nothing.
template <Obj T, class Row, class M, class V>
V field_call(const M& member, V value) {
  // The test depends on the template parameters, so the branch not taken is discarded without
  // being instantiated. Without `constexpr` the cast below would have to compile for records that
  // have no wrapper too.
  if constexpr (std::is_base_of_v<M, Wrapper<T>>) {
    // The downcast holds because an accessor is reached through the wrapper that inherits it. A
    // Member object standing on its own must not call it.
    return core_call<Row>(static_cast<const Wrapper<T>&>(member), value);
  } else {
    return {};
  }
}

// An entry with prefix OptionalBytes and field lcd_timeout defines lcdTimeout() in Member<ID>,
// which calls the row OptionalBytes_lcd_timeout. The assertion stops the build when the header's
// AppValue mapping and the codec disagree about the field's type.
#define QUVO_APP_FIELD_DEF(PREFIX, OBJ, ID, FIELD, ...)                                               \
  Member<ID>::Value Member<ID>::QUVO_APP_SPELLING(FIELD)(Value value) const {                         \
    static_assert(std::is_same_v<Value, RowResultValue<rows::PREFIX##_##FIELD>>,                      \
                  "the declared value type of " #PREFIX "_" #FIELD " is not the codec's");            \
    return field_call<Obj::OBJ, rows::PREFIX##_##FIELD>(*this, value);                                \
  }
// QUVO_APP_FIELD_LISTS hands over the name of a list, while a list wants the macro to apply to its
// entries; this adapter joins the two. A list added in the header is thus defined here without
// further change.
#define QUVO_APP_EXPAND_FIELD_DEFS(LIST) LIST(QUVO_APP_FIELD_DEF)
QUVO_APP_FIELD_LISTS(QUVO_APP_EXPAND_FIELD_DEFS)

#define QUVO_APP_PLAIN_GETTER_DEF(RECORD, FIELD, W)                                                   \
  AppValueOf<W> RECORD##Getters::QUVO_APP_SPELLING(FIELD)() const {                                  \
    using Row = rows::RECORD##_auto_accessor_get_##FIELD;                                            \
    static_assert(std::is_same_v<AppValueOf<W>, RowResultValue<Row>>,                               \
                  "the declared value type of " #RECORD "." #FIELD " is not the codec's");           \
    return core_call<Row>(static_cast<const RECORD&>(*this));                                        \
  }
#define QUVO_APP_STATUS_DEF(FIELD, W, GET, SET) QUVO_APP_PLAIN_GETTER_DEF(DeviceStatus, FIELD, W)
#define QUVO_APP_EVENT_DEF(FIELD, W, GET, SET) QUVO_APP_PLAIN_GETTER_DEF(InputEvent, FIELD, W)
QUVO_DEVICE_STATUS_FIELDS(QUVO_APP_STATUS_DEF)
QUVO_INPUT_EVENT_FIELDS(QUVO_APP_EVENT_DEF)

}  // namespace record_fields

// Row names are pasted from the wrapper's name, not the library object's: RfConfig leads to
// RfConfig_auto_accessor_get_bytes although its object is RFConfig.
#define QUVO_APP_SUBRECORD_DEFS(NAME) \
  RwBytes NAME::bytes() const { return core_call<rows::NAME##_auto_accessor_get_bytes>(*this); }
#define QUVO_APP_RECORD_DEFS(NAME)                                                              \
  QUVO_APP_SUBRECORD_DEFS(NAME)                                                                 \
  NAME NAME::deepClone() const { return core_call<rows::NAME##_deep_clone>(*this); }           \
  QByteArray NAME::intoVec() const { return core_call<rows::NAME##_into_vec>(*this); }         \
  NAME NAME::fromBytes(const RwBytes& bytes) { return core_call<rows::NAME##_new>(bytes); }

// These entries mirror the header: QUVO_APP_RECORD_COMMON there needs QUVO_APP_RECORD_DEFS here,
// and the sub-record macros pair up likewise. A missing entry shows only at link time, once the
// method is used. RwBytes is absent because its methods are written out above.
QUVO_APP_RECORD_DEFS(KeyData)
QUVO_APP_RECORD_DEFS(AdvancedKeyBinding)
QUVO_APP_RECORD_DEFS(AmbientLed)
QUVO_APP_RECORD_DEFS(AnalogKeyInfo2)
QUVO_APP_RECORD_DEFS(AnalogKeyInfo)
QUVO_APP_RECORD_DEFS(ColorTable)
QUVO_APP_RECORD_DEFS(DeviceInfo)
QUVO_APP_RECORD_DEFS(GamePadCfg)
QUVO_APP_RECORD_DEFS(KeyInfo)
QUVO_APP_RECORD_DEFS(TouchSensitivity)
QUVO_APP_RECORD_DEFS(LcdDrawData)
QUVO_APP_RECORD_DEFS(LedEffect)
QUVO_APP_RECORD_DEFS(LedInfo)
QUVO_APP_RECORD_DEFS(OptionalBytes)
QUVO_APP_RECORD_DEFS(RfConfig)
QUVO_APP_RECORD_DEFS(SystemInfo)
QUVO_APP_RECORD_DEFS(QuvoScript)
QUVO_APP_RECORD_DEFS(StringContent)
QUVO_APP_RECORD_DEFS(DisplayData)
QUVO_APP_RECORD_DEFS(DisplayAssets)
QUVO_APP_RECORD_DEFS(ByteArray)
QUVO_APP_SUBRECORD_DEFS(QuvoColorData)
QUVO_APP_SUBRECORD_DEFS(LcdFill)
QUVO_APP_SUBRECORD_DEFS(LcdFont)
QUVO_APP_SUBRECORD_DEFS(LcdWidget)
QUVO_APP_SUBRECORD_DEFS(LcdInfo)
QUVO_APP_SUBRECORD_DEFS(LedData)

}  // namespace quvo::app
