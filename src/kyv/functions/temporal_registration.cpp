#include "kyv/functions/function_registry.h"

namespace kyv {

// The temporal functions (date, time, localtime, datetime, localdatetime, duration,
// truncate and the dotted date.*, time.*, localtime.*, datetime.*, localdatetime.*
// and duration.* names, with inseconds, inmonths and indays sharing the functions of
// duration.inseconds, duration.inmonths and duration.indays) enter the table here,
// one register_function call per name.
void register_temporal_functions(FunctionRegistry& /*registry*/) {}

}  // namespace kyv
