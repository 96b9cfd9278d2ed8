// Rows of the host services: screen rectangle, file watch, companion service, input recorder.
#pragma once

#include "quvo/wire.h"

QUVO_ROW(552, get_screens_rect, "utility", Pooled, NoError, List<I32>())
QUVO_ROW(663, sub_file_change, "utility", Pooled, NoError, Void(Text, Owned<Obj::SafeCallbackString>))
QUVO_ROW(572, install_service, "os_service", Sync, NoError, Bool(Text))
QUVO_ROW(664, uninstall_service, "os_service", Sync, NoError, Bool())
QUVO_ROW_NAMED(568, input_recorder_init_app, init_app, "input_recorder", Async, NoError, Void())
QUVO_ROW(660, start_input_record, "input_recorder", Async, NoError, Bool(Owned<Obj::SafeCallbackInputEvent>))
