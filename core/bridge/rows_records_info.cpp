// Bridge bindings of the information records and of the recorded input event.
#include "api/input_recorder/input_event.h"
#include "bridge/record_bind.h"
#include "api/quvo_device/record/plain_field.h"
#include "api/quvo_device/structures/advanced_system_config.h"
#include "api/quvo_device/structures/device_info.h"
#include "api/quvo_device/structures/optional_bytes.h"
#include "api/quvo_device/structures/rf_config.h"
#include "api/quvo_device/structures/system_info.h"
#include "quvo/rows/records_info.h"

// Binds the information records through field lists, and the recorder's InputEvent through
// per-field get and set accessors. The trailing dots let one macro accept list entries with
// differing numbers of extra arguments, all of them ignored.
#define QUVO_BIND_RECORD_FIELD(PREFIX, OBJ, ID, FIELD, ...) \
  QUVO_BIND_FIELD(PREFIX##_##FIELD, ::quvo::device::OBJ::FIELD)

// RfConfig below is the row prefix for the class RFConfig; the prefix is what appears in row
// names.
QUVO_BIND_RECORD_COMMON(AdvancedSystemConfig, quvo::device::AdvancedSystemConfig)
QUVO_ADVANCED_SYSTEM_CONFIG_FIELDS(QUVO_BIND_RECORD_FIELD)

QUVO_BIND_RECORD_COMMON(DeviceInfo, quvo::device::DeviceInfo)
QUVO_DEVICE_INFO_FIELDS(QUVO_BIND_RECORD_FIELD)

QUVO_BIND_RECORD_COMMON(OptionalBytes, quvo::device::OptionalBytes)
QUVO_OPTIONAL_BYTES_FIELDS(QUVO_BIND_RECORD_FIELD)

QUVO_BIND_RECORD_COMMON(RfConfig, quvo::device::RFConfig)
QUVO_RF_CONFIG_FIELDS(QUVO_BIND_RECORD_FIELD)

QUVO_BIND_RECORD_COMMON(SystemInfo, quvo::device::SystemInfo)
QUVO_SYSTEM_INFO_FIELDS(QUVO_BIND_RECORD_FIELD)
QUVO_BIND_FIELD(SystemInfo_cfg_range, quvo::device::SystemInfo::cfg_range)

// InputEvent: the pool holds the recorder's value type. The kind crosses as the bridge's
// enumeration (its index); the setter's index is checked while decoding, before any lock.
namespace {
using quvo::input::InputEvent;
// Generates get and set from a member pointer, so a plain field needs no function of its own.
template <auto Member>
using EventField = quvo::device::record::PlainField<Member>;

// Casts by number, not by name. Both enumerations must therefore keep equal values for equal
// kinds; reordering one would compile and answer the wrong kind.
quvo::wire::InputEventType get_event_type(const InputEvent& event) {
  return static_cast<quvo::wire::InputEventType>(event.event_type);
}
}  // namespace

// Expands to the setter only, although the list also supplies GET and SET.
#define QUVO_BIND_INPUT_EVENT_FIELD(FIELD, W, GET, SET)                                          \
  QUVO_BIND(InputEvent_auto_accessor_set_##FIELD, &EventField<&InputEvent::FIELD>::set)
// Getters are bound one by one because event_type needs get_event_type. A field added to the list
// gains a setter automatically, but its getter needs a line below.
#define QUVO_BIND_INPUT_EVENT_GETTER(FIELD)                                                      \
  QUVO_BIND(InputEvent_auto_accessor_get_##FIELD, &EventField<&InputEvent::FIELD>::get)

QUVO_INPUT_EVENT_FIELDS(QUVO_BIND_INPUT_EVENT_FIELD)
QUVO_BIND(InputEvent_auto_accessor_get_event_type, &get_event_type)
QUVO_BIND_INPUT_EVENT_GETTER(key_code)
QUVO_BIND_INPUT_EVENT_GETTER(mouse_x)
QUVO_BIND_INPUT_EVENT_GETTER(mouse_y)
QUVO_BIND_INPUT_EVENT_GETTER(scroll_x)
QUVO_BIND_INPUT_EVENT_GETTER(scroll_y)
QUVO_BIND_INPUT_EVENT_GETTER(time_nanosec)

#undef QUVO_BIND_RECORD_FIELD
