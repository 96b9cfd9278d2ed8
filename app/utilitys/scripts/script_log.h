// The debug output of the script language: the assembler, the image reader, the save action and
// the recorder write their progress lines here ("SaveAction", "Save failed", ...). Benchmarks turn
// it off with the filter rule "quvo.scripts.debug=false".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcScripts)
