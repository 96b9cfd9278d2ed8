// The wrappers of the library's record and callback objects. Each method lends the record to one
// synchronous library function. A method named after a field takes an optional new value: absent
// only reads the field, present writes it and answers the value read back; absent answers mean
// the library could not read the field.
//
// The field accessors are not written here one by one: they come from the field lists of the row
// declarations (quvo/rows/records_*.h), named in the application's spelling
// (bridge/detail/field_spellings.h). Every entry F(PREFIX, OBJ, ID, FIELD, W) of a list becomes a
// member of the wrapper of OBJ, e.g.
//
//   OptionalBytes bytes = ...;
//   std::optional<std::uint8_t> t = bytes.lcdTimeout();   // reads OptionalBytes_lcd_timeout
//   bytes.lcdTimeout(30);                                  // writes, answers the value read back
//
// and the getters of the plain records (DeviceStatus, InputEvent) come from their field lists the
// same way (status.cpuUsage(), event.keyCode()). The common record functions (deepClone, bytes,
// intoVec, fromBytes) follow from the record's prefix. Every accessor is an ordinary function
// defined in bridge/records.cpp, so this header is all a caller needs.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bridge/detail/field_spellings.h"
#include "bridge/detail/opaque.h"
#include "quvo/all_rows.h"
#include "quvo/wire.h"

namespace quvo::app {

namespace rows = quvo::rows;

class RwBytes;

namespace record_fields {

using namespace wire;

// The application value of a field's wire type (checked against the bridge codec in
// bridge/records.cpp).
template <class W>
struct AppValue {
  using type = W;  // scalars
};
#define QUVO_APP_VALUE(W, T) \
  template <>                  \
  struct AppValue<W> {         \
    using type = T;            \
  };
QUVO_APP_VALUE(Bool, bool)
QUVO_APP_VALUE(U8, std::uint8_t)
QUVO_APP_VALUE(U16, std::uint16_t)
QUVO_APP_VALUE(I16, std::int16_t)
QUVO_APP_VALUE(U32, std::uint32_t)
QUVO_APP_VALUE(I32, std::int32_t)
QUVO_APP_VALUE(U64, std::uint64_t)
QUVO_APP_VALUE(Usize, std::uint64_t)
QUVO_APP_VALUE(F64, double)
QUVO_APP_VALUE(Bytes, QByteArray)
QUVO_APP_VALUE(Text, QString)
#undef QUVO_APP_VALUE
template <class E>
struct AppValue<Enum<E>> {
  using type = E;
};
template <class W>
struct AppValue<Opt<W>> {
  using type = std::optional<typename AppValue<W>::type>;
};
template <class W>
struct AppValue<List<W>> {
  using type = std::vector<typename AppValue<W>::type>;
};
template <class K, class V>
struct AppValue<Map<K, V>> {
  using type = std::map<typename AppValue<K>::type, typename AppValue<V>::type>;
};
template <class W>
using AppValueOf = typename AppValue<W>::type;

// The record type a field row belongs to, and the accessor member it gives that record's wrapper.
template <int Id>
struct Owner;
template <int Id>
struct Member;
template <int Id>
struct Skip {};

// The accessor members of the fields (of the listed rows) that belong to record type T.
template <Obj T, int... Ids>
struct Of : std::conditional_t<Owner<Ids>::value == T, Member<Ids>, Skip<Ids>>... {};

#define QUVO_APP_CAT(A, B) QUVO_APP_CAT_(A, B)
#define QUVO_APP_CAT_(A, B) A##B
// The application's name of a library field.
#define QUVO_APP_SPELLING(FIELD) QUVO_APP_CAT(QUVO_APP_SPELLING_, FIELD)

#define QUVO_APP_FIELD_ID(PREFIX, OBJ, ID, FIELD, ...) , ID

// A field row answers and takes an optional value of its wire type.
#define QUVO_APP_FIELD_MEMBER(PREFIX, OBJ, ID, FIELD, ...)        \
  template <>                                                    \
  struct Owner<ID> {                                             \
    static constexpr Obj value = Obj::OBJ;                       \
  };                                                             \
  template <>                                                    \
  struct Member<ID> {                                            \
    using Value = AppValueOf<Opt<__VA_ARGS__>>;                  \
    Value QUVO_APP_SPELLING(FIELD)(Value value = {}) const;      \
  };

// Every field list whose records have a wrapper class below.
#define QUVO_APP_FIELD_LISTS(X)        \
  X(QUVO_DEVICE_INFO_FIELDS)           \
  X(QUVO_OPTIONAL_BYTES_FIELDS)        \
  X(QUVO_RF_CONFIG_FIELDS)             \
  X(QUVO_SYSTEM_INFO_FIELDS)           \
  X(QUVO_ADVANCED_KEY_BINDING_FIELDS)  \
  X(QUVO_ANALOG_KEY_INFO2_FIELDS)      \
  X(QUVO_ANALOG_KEY_INFO_FIELDS)       \
  X(QUVO_GAME_PAD_CFG_FIELDS)          \
  X(QUVO_KEY_DATA_FIELDS)              \
  X(QUVO_KEY_INFO_FIELDS)              \
  X(QUVO_TOUCH_SENSITIVITY_FIELDS)     \
  X(QUVO_DISPLAY_DATA_FIELDS)          \
  X(QUVO_LCD_DRAW_DATA_FIELDS)         \
  X(QUVO_LCD_VIEW_FIELDS)              \
  X(QUVO_STRING_CONTENT_FIELDS)        \
  X(QUVO_AMBIENT_LED_FIELDS)           \
  X(QUVO_COLOR_TABLE_FIELDS)           \
  X(QUVO_QUVO_COLOR_DATA_FIELDS)       \
  X(QUVO_LED_DATA_FIELDS)              \
  X(QUVO_LED_EFFECT_FIELDS)            \
  X(QUVO_LED_INFO_FIELDS)

#define QUVO_APP_EXPAND_FIELD_MEMBERS(LIST) LIST(QUVO_APP_FIELD_MEMBER)
QUVO_APP_FIELD_LISTS(QUVO_APP_EXPAND_FIELD_MEMBERS)
#undef QUVO_APP_EXPAND_FIELD_MEMBERS

// Getters of the plain records: F(FIELD, W, GETTER_ID, SETTER_ID).
#define QUVO_APP_PLAIN_GETTER(FIELD, W, GET, SET) AppValueOf<W> QUVO_APP_SPELLING(FIELD)() const;

struct DeviceStatusGetters {
  QUVO_DEVICE_STATUS_FIELDS(QUVO_APP_PLAIN_GETTER)
};
struct InputEventGetters {
  QUVO_INPUT_EVENT_FIELDS(QUVO_APP_PLAIN_GETTER)
};

#undef QUVO_APP_PLAIN_GETTER
#undef QUVO_APP_FIELD_MEMBER

}  // namespace record_fields

// The functions every top-level record has (QUVO_RECORD_ROWS): a deep copy, a copy of its bytes,
// its byte view and the record made over a byte view (the view is handed over). Defined in
// bridge/records.cpp for each record that declares them.
#define QUVO_APP_SUBRECORD_COMMON(NAME) RwBytes bytes() const;

#define QUVO_APP_RECORD_COMMON(NAME) \
  QUVO_APP_SUBRECORD_COMMON(NAME)    \
  NAME deepClone() const;            \
  QByteArray intoVec() const;        \
  static NAME fromBytes(const RwBytes& bytes);

#define QUVO_APP_WRAPPER_BEGIN(NAME, OBJ, ...)                                           \
  class NAME : public Opaque<wire::Obj::OBJ> __VA_OPT__(, ) __VA_ARGS__ {               \
   public:                                                                               \
    explicit NAME(Opaque<wire::Obj::OBJ> object) : Opaque(std::move(object)) {}

// A wrapper whose members include the fields of LIST that belong to OBJ.
#define QUVO_APP_FIELDS(NAME, OBJ, LIST) public record_fields::Of<wire::Obj::OBJ LIST(QUVO_APP_FIELD_ID)>

#define QUVO_APP_WRAPPER_END(NAME, OBJ) \
  }                                     \
  ;                                     \
  using NAME##Impl = NAME;              \
  template <>                           \
  struct WrapperOf<wire::Obj::OBJ> {    \
    using type = NAME;                  \
  };

#define QUVO_APP_PLAIN_WRAPPER(NAME, OBJ) \
  QUVO_APP_WRAPPER_BEGIN(NAME, OBJ)       \
  QUVO_APP_WRAPPER_END(NAME, OBJ)

using OptU8 = std::optional<std::uint8_t>;
using OptU16 = std::optional<std::uint16_t>;
using OptU32 = std::optional<std::uint32_t>;

QUVO_APP_WRAPPER_BEGIN(RwBytes, RwBytes)
  // A new byte buffer holding the low 8 bits of each value.
  static RwBytes create(const std::vector<int>& values);
  // A copy of the view's bytes; hands the view over (the wrapper is disposed afterwards).
  QByteArray intoVec() const;
  std::uint64_t len() const;
  RwBytes deepClone() const;
QUVO_APP_WRAPPER_END(RwBytes, RwBytes)

QUVO_APP_WRAPPER_BEGIN(KeyData, KeyData, QUVO_APP_FIELDS(KeyData, KeyData, QUVO_KEY_DATA_FIELDS))
  QUVO_APP_RECORD_COMMON(KeyData)
QUVO_APP_WRAPPER_END(KeyData, KeyData)

QUVO_APP_WRAPPER_BEGIN(AdvancedKeyBinding, AdvancedKeyBinding,
                       QUVO_APP_FIELDS(AdvancedKeyBinding, AdvancedKeyBinding, QUVO_ADVANCED_KEY_BINDING_FIELDS))
  QUVO_APP_RECORD_COMMON(AdvancedKeyBinding)
  OptU8 funcOpt(std::uint64_t index, OptU8 value = std::nullopt) const;
  // A present value is handed over to the record.
  std::optional<KeyData> keyData(std::uint32_t index, std::optional<KeyData> value = std::nullopt) const;
  std::optional<std::vector<KeyData>> keyDatas() const;
QUVO_APP_WRAPPER_END(AdvancedKeyBinding, AdvancedKeyBinding)

QUVO_APP_WRAPPER_BEGIN(AmbientLed, AmbientLED, QUVO_APP_FIELDS(AmbientLed, AmbientLED, QUVO_AMBIENT_LED_FIELDS))
  QUVO_APP_RECORD_COMMON(AmbientLed)
QUVO_APP_WRAPPER_END(AmbientLed, AmbientLED)

QUVO_APP_WRAPPER_BEGIN(AnalogKeyInfo2, AnalogKeyInfo2,
                       QUVO_APP_FIELDS(AnalogKeyInfo2, AnalogKeyInfo2, QUVO_ANALOG_KEY_INFO2_FIELDS))
  QUVO_APP_RECORD_COMMON(AnalogKeyInfo2)
QUVO_APP_WRAPPER_END(AnalogKeyInfo2, AnalogKeyInfo2)

QUVO_APP_WRAPPER_BEGIN(AnalogKeyInfo, AnalogKeyInfo,
                       QUVO_APP_FIELDS(AnalogKeyInfo, AnalogKeyInfo, QUVO_ANALOG_KEY_INFO_FIELDS))
  QUVO_APP_RECORD_COMMON(AnalogKeyInfo)
QUVO_APP_WRAPPER_END(AnalogKeyInfo, AnalogKeyInfo)

QUVO_APP_WRAPPER_BEGIN(QuvoColorData, QuvoColorData,
                       QUVO_APP_FIELDS(QuvoColorData, QuvoColorData, QUVO_QUVO_COLOR_DATA_FIELDS))
  QUVO_APP_SUBRECORD_COMMON(QuvoColorData)
QUVO_APP_WRAPPER_END(QuvoColorData, QuvoColorData)

QUVO_APP_WRAPPER_BEGIN(ColorTable, ColorTable, QUVO_APP_FIELDS(ColorTable, ColorTable, QUVO_COLOR_TABLE_FIELDS))
  QUVO_APP_RECORD_COMMON(ColorTable)
  // The table's colours, as many as fit in the record (views into it).
  std::optional<std::vector<QuvoColorData>> data() const;
QUVO_APP_WRAPPER_END(ColorTable, ColorTable)

QUVO_APP_WRAPPER_BEGIN(DeviceInfo, DeviceInfo, QUVO_APP_FIELDS(DeviceInfo, DeviceInfo, QUVO_DEVICE_INFO_FIELDS))
  QUVO_APP_RECORD_COMMON(DeviceInfo)
QUVO_APP_WRAPPER_END(DeviceInfo, DeviceInfo)

QUVO_APP_WRAPPER_BEGIN(DeviceStatus, DeviceStatus, public record_fields::DeviceStatusGetters)
QUVO_APP_WRAPPER_END(DeviceStatus, DeviceStatus)

QUVO_APP_WRAPPER_BEGIN(InputEvent, InputEvent, public record_fields::InputEventGetters)
QUVO_APP_WRAPPER_END(InputEvent, InputEvent)

QUVO_APP_WRAPPER_BEGIN(GamePadCfg, GamePadCfg, QUVO_APP_FIELDS(GamePadCfg, GamePadCfg, QUVO_GAME_PAD_CFG_FIELDS))
  QUVO_APP_RECORD_COMMON(GamePadCfg)
  // The key number bound to control `index` (255: none).
  OptU8 map(std::uint64_t index, OptU8 value = std::nullopt) const;
QUVO_APP_WRAPPER_END(GamePadCfg, GamePadCfg)

QUVO_APP_WRAPPER_BEGIN(KeyInfo, KeyInfo, QUVO_APP_FIELDS(KeyInfo, KeyInfo, QUVO_KEY_INFO_FIELDS))
  QUVO_APP_RECORD_COMMON(KeyInfo)
  std::optional<std::vector<KeyData>> keyFn() const;
  std::optional<KeyData> keyData(std::uint32_t index, std::optional<KeyData> value = std::nullopt) const;
QUVO_APP_WRAPPER_END(KeyInfo, KeyInfo)

QUVO_APP_WRAPPER_BEGIN(TouchSensitivity, TouchSensitivity,
                       QUVO_APP_FIELDS(TouchSensitivity, TouchSensitivity, QUVO_TOUCH_SENSITIVITY_FIELDS))
  QUVO_APP_RECORD_COMMON(TouchSensitivity)
QUVO_APP_WRAPPER_END(TouchSensitivity, TouchSensitivity)

QUVO_APP_WRAPPER_BEGIN(LcdFill, LCDFill, QUVO_APP_FIELDS(LcdFill, LCDFill, QUVO_LCD_VIEW_FIELDS))
  QUVO_APP_SUBRECORD_COMMON(LcdFill)
QUVO_APP_WRAPPER_END(LcdFill, LCDFill)

QUVO_APP_WRAPPER_BEGIN(LcdFont, LCDFont, QUVO_APP_FIELDS(LcdFont, LCDFont, QUVO_LCD_VIEW_FIELDS))
  QUVO_APP_SUBRECORD_COMMON(LcdFont)
QUVO_APP_WRAPPER_END(LcdFont, LCDFont)

QUVO_APP_WRAPPER_BEGIN(LcdWidget, LCDWidget, QUVO_APP_FIELDS(LcdWidget, LCDWidget, QUVO_LCD_VIEW_FIELDS))
  QUVO_APP_SUBRECORD_COMMON(LcdWidget)
QUVO_APP_WRAPPER_END(LcdWidget, LCDWidget)

QUVO_APP_WRAPPER_BEGIN(LcdInfo, LCDInfo)
  QUVO_APP_SUBRECORD_COMMON(LcdInfo)
  // The parameter block read as fill, font or widget parameters (views into the item).
  std::optional<LcdFill> lcdFill() const;
  std::optional<LcdFont> lcdFont() const;
  std::optional<LcdWidget> lcdWidget() const;
QUVO_APP_WRAPPER_END(LcdInfo, LCDInfo)

QUVO_APP_WRAPPER_BEGIN(LcdDrawData, LcdDrawData, QUVO_APP_FIELDS(LcdDrawData, LcdDrawData, QUVO_LCD_DRAW_DATA_FIELDS))
  QUVO_APP_RECORD_COMMON(LcdDrawData)
  // The item's parameter block; absent when it lies outside the record's bytes.
  std::optional<LcdInfo> info() const;
QUVO_APP_WRAPPER_END(LcdDrawData, LcdDrawData)

QUVO_APP_WRAPPER_BEGIN(LedData, LedData, QUVO_APP_FIELDS(LedData, LedData, QUVO_LED_DATA_FIELDS))
  QUVO_APP_SUBRECORD_COMMON(LedData)
  using Rgb = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;
  // The LED function's colour as (red, green, blue).
  std::optional<Rgb> color(std::optional<Rgb> value = std::nullopt) const;
QUVO_APP_WRAPPER_END(LedData, LedData)

QUVO_APP_WRAPPER_BEGIN(LedEffect, LedEffect, QUVO_APP_FIELDS(LedEffect, LedEffect, QUVO_LED_EFFECT_FIELDS))
  QUVO_APP_RECORD_COMMON(LedEffect)
  // The colour word of profile `index` (0 to 3).
  OptU32 profileColor(std::uint8_t index, OptU32 color = std::nullopt) const;
QUVO_APP_WRAPPER_END(LedEffect, LedEffect)

QUVO_APP_WRAPPER_BEGIN(LedInfo, LEDInfo, QUVO_APP_FIELDS(LedInfo, LEDInfo, QUVO_LED_INFO_FIELDS))
  QUVO_APP_RECORD_COMMON(LedInfo)
  // The LED's function per function layer (views into the record).
  std::optional<std::vector<LedData>> ledFn() const;
QUVO_APP_WRAPPER_END(LedInfo, LEDInfo)

QUVO_APP_WRAPPER_BEGIN(OptionalBytes, OptionalBytes,
                       QUVO_APP_FIELDS(OptionalBytes, OptionalBytes, QUVO_OPTIONAL_BYTES_FIELDS))
  QUVO_APP_RECORD_COMMON(OptionalBytes)
QUVO_APP_WRAPPER_END(OptionalBytes, OptionalBytes)

QUVO_APP_WRAPPER_BEGIN(RfConfig, RFConfig, QUVO_APP_FIELDS(RfConfig, RFConfig, QUVO_RF_CONFIG_FIELDS))
  QUVO_APP_RECORD_COMMON(RfConfig)
QUVO_APP_WRAPPER_END(RfConfig, RFConfig)

QUVO_APP_WRAPPER_BEGIN(SystemInfo, SystemInfo, QUVO_APP_FIELDS(SystemInfo, SystemInfo, QUVO_SYSTEM_INFO_FIELDS))
  QUVO_APP_RECORD_COMMON(SystemInfo)
  // The number of profiles the device offers.
  std::uint8_t cfgRange() const;
QUVO_APP_WRAPPER_END(SystemInfo, SystemInfo)

QUVO_APP_WRAPPER_BEGIN(QuvoScript, QuvoScript)
  QUVO_APP_RECORD_COMMON(QuvoScript)
  std::uint64_t len() const;
QUVO_APP_WRAPPER_END(QuvoScript, QuvoScript)

QUVO_APP_WRAPPER_BEGIN(StringContent, StringContent,
                       QUVO_APP_FIELDS(StringContent, StringContent, QUVO_STRING_CONTENT_FIELDS))
  QUVO_APP_RECORD_COMMON(StringContent)
  // A content over `bytes` (the encoding byte, then the text); hands `bytes` over.
  static StringContent create(const RwBytes& bytes);
  std::uint64_t bytesLen() const;
  std::uint16_t len() const;
QUVO_APP_WRAPPER_END(StringContent, StringContent)

QUVO_APP_WRAPPER_BEGIN(DisplayData, DisplayData, QUVO_APP_FIELDS(DisplayData, DisplayData, QUVO_DISPLAY_DATA_FIELDS))
  QUVO_APP_RECORD_COMMON(DisplayData)
  // Hands `bytes` over: it is disposed afterwards.
  static DisplayData create(const RwBytes& bytes);
  // A new image entry: the 12-byte header, then `data` padded to a multiple of 4 bytes.
  static DisplayData create(std::uint8_t dataType, std::uint8_t frameNumber, std::uint16_t colorTableCount,
                            std::uint16_t width, std::uint16_t height, const QByteArray& data);
  // The entry's whole length (header and padded data).
  std::uint32_t len() const;
QUVO_APP_WRAPPER_END(DisplayData, DisplayData)

QUVO_APP_WRAPPER_BEGIN(DisplayAssets, DisplayAssets)
  QUVO_APP_RECORD_COMMON(DisplayAssets)
  // An asset area of the given entries, which are handed over.
  static DisplayAssets create(const std::vector<DisplayData>& entries);
  std::optional<std::vector<DisplayData>> datas() const;
  std::uint32_t len() const;
  std::uint32_t usedLen() const;
QUVO_APP_WRAPPER_END(DisplayAssets, DisplayAssets)

QUVO_APP_WRAPPER_BEGIN(ByteArray, ByteArray)
  QUVO_APP_RECORD_COMMON(ByteArray)
  std::optional<QByteArray> data(std::optional<QByteArray> value = std::nullopt) const;
QUVO_APP_WRAPPER_END(ByteArray, ByteArray)

// Callback objects: held only to be handed over to the library.
QUVO_APP_PLAIN_WRAPPER(SafeCallback2U128Bool, SafeCallback2u128bool)
QUVO_APP_PLAIN_WRAPPER(SafeCallback2U128VecU8, SafeCallback2u128Vecu8)
QUVO_APP_PLAIN_WRAPPER(SafeCallbackInputEvent, SafeCallbackInputEvent)
QUVO_APP_PLAIN_WRAPPER(SafeCallbackString, SafeCallbackString)
QUVO_APP_PLAIN_WRAPPER(SafeCallbackVecU8, SafeCallbackVecu8)

#undef QUVO_APP_PLAIN_WRAPPER
#undef QUVO_APP_WRAPPER_END
#undef QUVO_APP_FIELDS
#undef QUVO_APP_WRAPPER_BEGIN
#undef QUVO_APP_RECORD_COMMON
#undef QUVO_APP_SUBRECORD_COMMON
#undef QUVO_APP_FIELD_ID

}  // namespace quvo::app
