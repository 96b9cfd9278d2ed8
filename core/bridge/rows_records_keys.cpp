// Bridge bindings of the key records.
#include "bridge/record_bind.h"
#include "api/quvo_device/structures/advanced_key_binding.h"
#include "api/quvo_device/structures/analog_key_info.h"
#include "api/quvo_device/structures/game_pad_cfg.h"
#include "api/quvo_device/structures/key_data.h"
#include "api/quvo_device/structures/key_info.h"
#include "api/quvo_device/structures/touch_sensitivity.h"
#include "api/quvo_device/structures/trigger_hid.h"
#include "quvo/rows/records_keys.h"

// Binds key, gamepad, touch and trigger records to their rows. Each list entry is turned into a
// row name from PREFIX and FIELD and into a member from OBJ and FIELD, with the remaining
// arguments ignored. Members left out of the lists, such as key_data, are bound on separate lines,
// and the two conversions between AnalogKeyInfo2 and its v1 form are bound as free functions.
#define QUVO_BIND_RECORD_FIELD(PREFIX, OBJ, ID, FIELD, ...) \
  QUVO_BIND_FIELD(PREFIX##_##FIELD, ::quvo::device::OBJ::FIELD)

using quvo::device::AdvancedKeyBinding;
using quvo::device::AnalogKeyInfo;
using quvo::device::AnalogKeyInfo2;
using quvo::device::GamePadCfg;
using quvo::device::KeyData;
using quvo::device::KeyInfo;

// Adding a record takes its COMMON line and its field list, plus a line for each member the list
// leaves out. A member should appear in one place only, since naming it twice would bind the same
// row name twice. One list can serve several records, as the trigger list near the end does for
// three.
QUVO_BIND_RECORD_COMMON(AdvancedKeyBinding, AdvancedKeyBinding)
QUVO_ADVANCED_KEY_BINDING_FIELDS(QUVO_BIND_RECORD_FIELD)
QUVO_BIND_FIELD(AdvancedKeyBinding_func_opt, AdvancedKeyBinding::func_opt)
QUVO_BIND_FIELD(AdvancedKeyBinding_key_data, AdvancedKeyBinding::key_data)
QUVO_BIND_FIELD(AdvancedKeyBinding_key_datas, AdvancedKeyBinding::key_datas)

QUVO_BIND_RECORD_COMMON(AnalogKeyInfo2, AnalogKeyInfo2)
QUVO_ANALOG_KEY_INFO2_FIELDS(QUVO_BIND_RECORD_FIELD)
QUVO_BIND(AnalogKeyInfo2_from_v1, &quvo::device::analog_key::from_v1)
QUVO_BIND(AnalogKeyInfo2_to_v1, &quvo::device::analog_key::to_v1)

QUVO_BIND_RECORD_COMMON(AnalogKeyInfo, AnalogKeyInfo)
QUVO_ANALOG_KEY_INFO_FIELDS(QUVO_BIND_RECORD_FIELD)

QUVO_BIND_RECORD_COMMON(GamePadCfg, GamePadCfg)
QUVO_GAME_PAD_CFG_FIELDS(QUVO_BIND_RECORD_FIELD)
QUVO_BIND_FIELD(GamePadCfg_map, GamePadCfg::map)
QUVO_BIND_FIELD(GamePadCfg_point, GamePadCfg::point)
QUVO_BIND_FIELD(GamePadCfg_points, GamePadCfg::points)

QUVO_BIND_RECORD_COMMON(KeyData, KeyData)
QUVO_KEY_DATA_FIELDS(QUVO_BIND_RECORD_FIELD)

QUVO_BIND_RECORD_COMMON(KeyInfo, KeyInfo)
QUVO_KEY_INFO_FIELDS(QUVO_BIND_RECORD_FIELD)
QUVO_BIND_FIELD(KeyInfo_key_data, KeyInfo::key_data)
QUVO_BIND_FIELD(KeyInfo_key_fn, KeyInfo::key_fn)

QUVO_BIND_RECORD_COMMON(TouchSensitivity, quvo::device::TouchSensitivity)
QUVO_TOUCH_SENSITIVITY_FIELDS(QUVO_BIND_RECORD_FIELD)

QUVO_BIND_RECORD_COMMON(TriggerKeyboardHid, quvo::device::TriggerKeyboardHid)
QUVO_BIND_RECORD_COMMON(TriggerMeidaHid, quvo::device::TriggerMeidaHid)
QUVO_BIND_RECORD_COMMON(TriggerMouseHid, quvo::device::TriggerMouseHid)
QUVO_TRIGGER_HID_FIELDS(QUVO_BIND_RECORD_FIELD)

#undef QUVO_BIND_RECORD_FIELD
