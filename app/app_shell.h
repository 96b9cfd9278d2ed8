// Every part of the application shell at once, for code written before the shell was split;
// new code includes the header of the part it uses.
#pragma once

#include "shell/console.h"
#include "shell/exit_guard.h"
#include "shell/key_injector.h"
#include "shell/lifecycle.h"
#include "shell/root_window.h"
#include "shell/startup.h"
#include "themes.h"
