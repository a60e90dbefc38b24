// The fifteen current-time forms: date.transaction, date.statement, date.realtime and the
// same for time, localtime, datetime and localdatetime. All read the statement clock.
#include "kyv/functions/temporal/constructor_rules.h"
#include "kyv/functions/temporal/temporal_builtins.h"

namespace kyv::temporal {

namespace {

// The order is part of the contract: current_form turns a form's index into a kind by dividing by
// 3, so these must follow the groups of three in kNames.
enum class CurrentKind : uint8_t { Date, Time, LocalTime, DateTime, LocalDateTime };

Value current_value(CurrentKind kind) {
  switch (kind) {
    case CurrentKind::Date: return Value(current_date());
    case CurrentKind::Time: return Value(current_time());
    case CurrentKind::LocalTime: return Value(current_local_time());
    case CurrentKind::DateTime: return Value(current_datetime());
    case CurrentKind::LocalDateTime: return Value(current_local_datetime());
  }
  // Reached only by a value that is none of the enumerators.
  return Value();
}

constexpr const char* kNames[15] = {
    "date.transaction",          "date.statement",          "date.realtime",
    "time.transaction",          "time.statement",          "time.realtime",
    "localtime.transaction",     "localtime.statement",     "localtime.realtime",
    "datetime.transaction",      "datetime.statement",      "datetime.realtime",
    "localdatetime.transaction", "localdatetime.statement", "localdatetime.realtime"};

// One instance for each entry of kNames, with the index fixed at compile time. Index 7,
// "localtime.statement", gives 7 / 3 = 2, which is LocalTime; the three forms of a kind therefore
// return the same value.
template <int I>
ExecResult<Value> current_form(ValueList args) {
  if (args.empty()) return current_value(static_cast<CurrentKind>(I / 3));
  // A single null argument yields an empty Value instead of the arity error.
  if (args.size() == 1 && args[0].is_null()) return Value();
  return invalid(std::string(kNames[I]) + "() takes no arguments");
}

}  // namespace

// Each name must stay beside the instance with the same index, since that index selects both the
// kind returned and the name in the error text.
const CurrentTimeEntry kCurrentTimeForms[15] = {
    {kNames[0], current_form<0>},   {kNames[1], current_form<1>},   {kNames[2], current_form<2>},
    {kNames[3], current_form<3>},   {kNames[4], current_form<4>},   {kNames[5], current_form<5>},
    {kNames[6], current_form<6>},   {kNames[7], current_form<7>},   {kNames[8], current_form<8>},
    {kNames[9], current_form<9>},   {kNames[10], current_form<10>}, {kNames[11], current_form<11>},
    {kNames[12], current_form<12>}, {kNames[13], current_form<13>}, {kNames[14], current_form<14>}};

}  // namespace kyv::temporal
