// The wrappers of the library's record and callback objects. Each method lends the record to one
// synchronous library function. A method named after a field takes an optional new value: absent
// only reads the field, present writes it and answers the value read back; absent answers mean
// the library could not read the field.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "bridge/opaque.h"
#include "quvo/wire.h"

namespace quvo::app {

#define QUVO_APP_WRAPPER_BEGIN(NAME, OBJ)                                           \
  class NAME : public Opaque<wire::Obj::OBJ> {                                      \
   public:                                                                          \
    explicit NAME(Opaque<wire::Obj::OBJ> object) : Opaque(std::move(object)) {}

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

QUVO_APP_WRAPPER_BEGIN(KeyData, KeyData)
  OptU8 keyMode(OptU8 value = std::nullopt) const;
  std::optional<QByteArray> keyVal(std::optional<QByteArray> value = std::nullopt) const;
  KeyData deepClone() const;
QUVO_APP_WRAPPER_END(KeyData, KeyData)

QUVO_APP_WRAPPER_BEGIN(AdvancedKeyBinding, AdvancedKeyBinding)
  OptU8 mode(OptU8 value = std::nullopt) const;
  OptU8 bindKey(OptU8 value = std::nullopt) const;
  OptU8 funcOpt(std::uint64_t index, OptU8 value = std::nullopt) const;
  // A present value is handed over to the record.
  std::optional<KeyData> keyData(std::uint32_t index, std::optional<KeyData> value = std::nullopt) const;
  std::optional<std::vector<KeyData>> keyDatas() const;
  AdvancedKeyBinding deepClone() const;
QUVO_APP_WRAPPER_END(AdvancedKeyBinding, AdvancedKeyBinding)

QUVO_APP_WRAPPER_BEGIN(AmbientLed, AmbientLED)
  OptU8 mode(OptU8 value = std::nullopt) const;
  OptU8 subMode(OptU8 value = std::nullopt) const;
  OptU32 color(OptU32 value = std::nullopt) const;
  OptU32 color1(OptU32 value = std::nullopt) const;
  OptU32 color2(OptU32 value = std::nullopt) const;
  std::optional<std::vector<bool>> ledMap(std::optional<std::vector<bool>> value = std::nullopt) const;
  OptU8 ledCount() const;
  AmbientLed deepClone() const;
QUVO_APP_WRAPPER_END(AmbientLed, AmbientLED)

QUVO_APP_WRAPPER_BEGIN(AnalogKeyInfo2, AnalogKeyInfo2)
  OptU16 maxValue(OptU16 value = std::nullopt) const;
  OptU16 triggerLevel(OptU16 value = std::nullopt) const;
  OptU16 releaseLevel(OptU16 value = std::nullopt) const;
  OptU16 rapidTriggerLevel(OptU16 value = std::nullopt) const;
  OptU16 rapidReleaseLevel(OptU16 value = std::nullopt) const;
  OptU16 rapidTriggerArea(OptU16 value = std::nullopt) const;
  OptU16 rapidTriggerTop(OptU16 value = std::nullopt) const;
  OptU8 stroke(OptU8 value = std::nullopt) const;
  AnalogKeyInfo2 deepClone() const;
QUVO_APP_WRAPPER_END(AnalogKeyInfo2, AnalogKeyInfo2)

QUVO_APP_WRAPPER_BEGIN(ColorTable, ColorTable)
  ColorTable deepClone() const;
QUVO_APP_WRAPPER_END(ColorTable, ColorTable)

QUVO_APP_WRAPPER_BEGIN(QuvoColorData, QuvoColorData)
  OptU8 r(OptU8 value = std::nullopt) const;
  OptU8 g(OptU8 value = std::nullopt) const;
  OptU8 b(OptU8 value = std::nullopt) const;
QUVO_APP_WRAPPER_END(QuvoColorData, QuvoColorData)

QUVO_APP_WRAPPER_BEGIN(DeviceInfo, DeviceInfo)
  OptU8 keyFn(OptU8 value = std::nullopt) const;
  OptU8 usb0Offset() const;
  OptU8 usb0Ori() const;
  OptU8 usb1Offset() const;
  OptU8 usb1Ori() const;
  DeviceInfo deepClone() const;
QUVO_APP_WRAPPER_END(DeviceInfo, DeviceInfo)

QUVO_APP_WRAPPER_BEGIN(DeviceStatus, DeviceStatus)
  OptU8 fnLayer() const;
  std::map<std::uint8_t, bool> keyStatus() const;
QUVO_APP_WRAPPER_END(DeviceStatus, DeviceStatus)

QUVO_APP_WRAPPER_BEGIN(InputEvent, InputEvent)
  wire::InputEventType eventType() const;
  std::optional<std::int32_t> keyCode() const;
  std::optional<double> mouseX() const;
  std::optional<double> mouseY() const;
  std::optional<std::int32_t> scrollY() const;
  std::uint64_t timeNanosec() const;
QUVO_APP_WRAPPER_END(InputEvent, InputEvent)

QUVO_APP_WRAPPER_BEGIN(KeyInfo, KeyInfo)
  std::optional<std::vector<KeyData>> keyFn() const;
  std::optional<KeyData> keyData(std::uint32_t index, std::optional<KeyData> value = std::nullopt) const;
  KeyInfo deepClone() const;
QUVO_APP_WRAPPER_END(KeyInfo, KeyInfo)

QUVO_APP_WRAPPER_BEGIN(LcdDrawData, LcdDrawData)
  OptU8 keyNum(OptU8 value = std::nullopt) const;
QUVO_APP_WRAPPER_END(LcdDrawData, LcdDrawData)

QUVO_APP_WRAPPER_BEGIN(QuvoScript, QuvoScript)
  QByteArray intoVec() const;
QUVO_APP_WRAPPER_END(QuvoScript, QuvoScript)

QUVO_APP_WRAPPER_BEGIN(StringContent, StringContent)
  std::optional<QString> str(std::optional<QString> value = std::nullopt) const;
  std::uint64_t bytesLen() const;
  std::uint16_t len() const;
QUVO_APP_WRAPPER_END(StringContent, StringContent)

QUVO_APP_WRAPPER_BEGIN(SystemInfo, SystemInfo)
  OptU16 lcdHeight() const;
  OptU16 lcdWidth() const;
QUVO_APP_WRAPPER_END(SystemInfo, SystemInfo)

QUVO_APP_WRAPPER_BEGIN(RwBytes, RwBytes)
  // A new byte buffer holding the low 8 bits of each value.
  static RwBytes create(const std::vector<int>& values);
QUVO_APP_WRAPPER_END(RwBytes, RwBytes)

QUVO_APP_WRAPPER_BEGIN(DisplayData, DisplayData)
  // Hands `bytes` over: it is disposed afterwards.
  static DisplayData create(const RwBytes& bytes);
QUVO_APP_WRAPPER_END(DisplayData, DisplayData)

QUVO_APP_PLAIN_WRAPPER(AnalogKeyInfo, AnalogKeyInfo)
QUVO_APP_PLAIN_WRAPPER(ByteArray, ByteArray)
QUVO_APP_PLAIN_WRAPPER(DisplayAssets, DisplayAssets)
QUVO_APP_PLAIN_WRAPPER(GamePadCfg, GamePadCfg)
QUVO_APP_PLAIN_WRAPPER(LcdFill, LCDFill)
QUVO_APP_PLAIN_WRAPPER(LcdFont, LCDFont)
QUVO_APP_PLAIN_WRAPPER(LcdInfo, LCDInfo)
QUVO_APP_PLAIN_WRAPPER(LcdWidget, LCDWidget)
QUVO_APP_PLAIN_WRAPPER(LedData, LedData)
QUVO_APP_PLAIN_WRAPPER(LedEffect, LedEffect)
QUVO_APP_PLAIN_WRAPPER(LedInfo, LEDInfo)
QUVO_APP_PLAIN_WRAPPER(OptionalBytes, OptionalBytes)
QUVO_APP_PLAIN_WRAPPER(RfConfig, RFConfig)
QUVO_APP_PLAIN_WRAPPER(TouchSensitivity, TouchSensitivity)
// Callback objects: held only to be handed over to the library.
QUVO_APP_PLAIN_WRAPPER(SafeCallback2U128Bool, SafeCallback2u128bool)
QUVO_APP_PLAIN_WRAPPER(SafeCallback2U128VecU8, SafeCallback2u128Vecu8)
QUVO_APP_PLAIN_WRAPPER(SafeCallbackInputEvent, SafeCallbackInputEvent)
QUVO_APP_PLAIN_WRAPPER(SafeCallbackString, SafeCallbackString)
QUVO_APP_PLAIN_WRAPPER(SafeCallbackVecU8, SafeCallbackVecu8)

#undef QUVO_APP_PLAIN_WRAPPER
#undef QUVO_APP_WRAPPER_END
#undef QUVO_APP_WRAPPER_BEGIN

}  // namespace quvo::app
