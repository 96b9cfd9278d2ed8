/*
 * Defines the logging category that carries the script code's debug output.
 */
#include "utilitys/scripts/script_log.h"

Q_LOGGING_CATEGORY(lcScripts, "quvo.scripts")
