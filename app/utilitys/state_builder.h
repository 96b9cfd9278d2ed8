// Moved to utilitys/state/; kept for code that still includes the old path.
#pragma once

#include "utilitys/state/state_builder.h"
