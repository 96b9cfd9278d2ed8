// Bridge bindings of the light records.
#include "bridge/record_bind.h"
#include "api/quvo_device/structures/ambient_led.h"
#include "api/quvo_device/structures/color_table.h"
#include "api/quvo_device/structures/led_effect.h"
#include "api/quvo_device/structures/led_info.h"
#include "quvo/rows/records_lights.h"

// Binds the lighting records, using field lists for most members and present_list for the two rows
// that answer a list as an optional. The row prefix and the class name are separate arguments
// because they can differ, as with AmbientLed and AmbientLED.
#define QUVO_BIND_RECORD_FIELD(PREFIX, OBJ, ID, FIELD, W) \
  QUVO_BIND_FIELD(PREFIX##_##FIELD, ::quvo::device::OBJ::FIELD)

namespace {
using namespace quvo::device;

// The view lists answer a list that is always present.
template <const auto& Row>
auto present_list(const typename std::remove_cvref_t<decltype(Row)>::Owner& owner) {
  // Row is a reference to a class's static member, so remove_cvref_t is needed before Owner can be
  // named. Deduction wraps a plain list once, and an empty list is still a present value.
  return std::optional(Row(owner));
}
}  // namespace

// ColorTable_data and LedInfo_led_fn use QUVO_BIND because present_list yields a function, not a
// member.
QUVO_BIND_RECORD_COMMON(AmbientLed, quvo::device::AmbientLED)
QUVO_AMBIENT_LED_FIELDS(QUVO_BIND_RECORD_FIELD)

QUVO_BIND_RECORD_COMMON(ColorTable, quvo::device::ColorTable)
QUVO_COLOR_TABLE_FIELDS(QUVO_BIND_RECORD_FIELD)
QUVO_BIND(ColorTable_data, &present_list<ColorTable::data>)

QUVO_BIND_SUBRECORD_COMMON(QuvoColorData, quvo::device::QuvoColorData)
QUVO_QUVO_COLOR_DATA_FIELDS(QUVO_BIND_RECORD_FIELD)

QUVO_BIND_SUBRECORD_COMMON(LedData, quvo::device::LedData)
QUVO_LED_DATA_FIELDS(QUVO_BIND_RECORD_FIELD)
QUVO_BIND_FIELD(LedData_color, quvo::device::LedData::color)
QUVO_BIND_FIELD(LedData_led_color_speed, quvo::device::LedData::led_color_speed)

QUVO_BIND_RECORD_COMMON(LedEffect, quvo::device::LedEffect)
QUVO_LED_EFFECT_FIELDS(QUVO_BIND_RECORD_FIELD)
QUVO_BIND_FIELD(LedEffect_profile_color, quvo::device::LedEffect::profile_color)

QUVO_BIND_RECORD_COMMON(LedInfo, quvo::device::LEDInfo)
QUVO_LED_INFO_FIELDS(QUVO_BIND_RECORD_FIELD)
QUVO_BIND(LedInfo_led_fn, &present_list<LEDInfo::led_fn>)

#undef QUVO_BIND_RECORD_FIELD
