/*
 * Binds the names of the temporal functions to their implementations in the registry it is given.
 * Most names are written out here, while the current-time forms take both name and function from
 * kCurrentTimeForms. One implementation may stand behind two names, so a change to it shows under
 * both.
 */
#include "kyv/functions/function_registry.h"
#include "kyv/functions/temporal/temporal_builtins.h"

namespace kyv {

// The temporal functions enter the table in table order; inseconds, inmonths and indays
// are the very functions of duration.inseconds, duration.inmonths and duration.indays.
void register_temporal_functions(FunctionRegistry& registry) {
  using namespace temporal;
  registry.register_function("date", date_function);
  registry.register_function("time", time_function);
  registry.register_function("localtime", localtime_function);
  registry.register_function("datetime", datetime_function);
  registry.register_function("localdatetime", localdatetime_function);
  registry.register_function("duration", duration_function);
  // The plain form accepts five temporal kinds and returns the kind it was given; the dotted forms
  // below fix the kind of the result.
  registry.register_function("truncate", truncate_function);
  registry.register_function("inseconds", duration_in_seconds_function);
  registry.register_function("inmonths", duration_in_months_function);
  registry.register_function("indays", duration_in_days_function);
  registry.register_function("date.truncate", date_truncate_function);
  registry.register_function("datetime.truncate", datetime_truncate_function);
  registry.register_function("localdatetime.truncate", localdatetime_truncate_function);
  registry.register_function("time.truncate", time_truncate_function);
  registry.register_function("localtime.truncate", localtime_truncate_function);
  registry.register_function("duration.inseconds", duration_in_seconds_function);
  registry.register_function("duration.inmonths", duration_in_months_function);
  registry.register_function("duration.indays", duration_in_days_function);
  registry.register_function("duration.between", duration_between_function);
  // Name and function must come from the same element, or a name would run another form's code.
  // Indexes up to 14 are read, so the array needs at least 15 elements, and one added at its end
  // stays unregistered until it gets a line here.
  registry.register_function(kCurrentTimeForms[0].name, kCurrentTimeForms[0].function);
  registry.register_function(kCurrentTimeForms[1].name, kCurrentTimeForms[1].function);
  registry.register_function(kCurrentTimeForms[2].name, kCurrentTimeForms[2].function);
  registry.register_function(kCurrentTimeForms[3].name, kCurrentTimeForms[3].function);
  registry.register_function(kCurrentTimeForms[4].name, kCurrentTimeForms[4].function);
  registry.register_function(kCurrentTimeForms[5].name, kCurrentTimeForms[5].function);
  registry.register_function(kCurrentTimeForms[6].name, kCurrentTimeForms[6].function);
  registry.register_function(kCurrentTimeForms[7].name, kCurrentTimeForms[7].function);
  registry.register_function(kCurrentTimeForms[8].name, kCurrentTimeForms[8].function);
  registry.register_function(kCurrentTimeForms[9].name, kCurrentTimeForms[9].function);
  registry.register_function(kCurrentTimeForms[10].name, kCurrentTimeForms[10].function);
  registry.register_function(kCurrentTimeForms[11].name, kCurrentTimeForms[11].function);
  // These two sit between elements 11 and 12 of the array, which is why the current-time forms are
  // not registered in one unbroken run; a single loop over the array would change the order of
  // registration.
  registry.register_function("datetime.fromepoch", datetime_from_epoch_function);
  registry.register_function("datetime.fromepochmillis", datetime_from_epoch_millis_function);
  registry.register_function(kCurrentTimeForms[12].name, kCurrentTimeForms[12].function);
  registry.register_function(kCurrentTimeForms[13].name, kCurrentTimeForms[13].function);
  registry.register_function(kCurrentTimeForms[14].name, kCurrentTimeForms[14].function);
}

}  // namespace kyv
