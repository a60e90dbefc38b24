// target.key: properties of maps, nodes and relationships, and the components of
// temporal values and durations.
#include <string>

#include "kyv/exec/eval/evaluator_parts.h"
#include "kyv/functions/temporal/iso_calendar.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/calendar.h"
#include "kyv/value/property_key.h"
#include "kyv/value/temporal_text.h"

namespace kyv::eval {

namespace {

using ValueKind = Value::Kind;

// Calendar components of a day number; nullopt when the key names none.
std::optional<int64_t> date_component(int64_t day, std::string_view key) {
  // Calendar keys are worked out from the day number. Quarters use whole-number division: August
  // gives (8 - 1) / 3 + 1 = 3.
  const YearMonthDay ymd = civil_from_days(day);
  if (key == "year") return ymd.year;
  if (key == "quarter") return (ymd.month - 1) / 3 + 1;
  if (key == "month") return ymd.month;
  // Week and weekYear belong together, since an ISO week can lie in a neighbouring year: 1 January
  // 2021 is in week 53 of 2020, so its weekYear differs from its year.
  if (key == "week") return iso_week_date_of(day).week;
  if (key == "weekYear") return iso_week_date_of(day).year;
  if (key == "weekDay") return iso_weekday(day);
  if (key == "day") return ymd.day;
  if (key == "ordinalDay") return day - days_from_civil(ymd.year, 1, 1) + 1;
  if (key == "dayOfQuarter") {
    // The first month of the quarter is 1, 4, 7 or 10. For 15 May it is 4, and the 44 days since 1
    // April plus one give 45.
    const unsigned first_month = ((ymd.month - 1) / 3) * 3 + 1;
    return day - days_from_civil(ymd.year, first_month, 1) + 1;
  }
  return std::nullopt;
}

// Hour, minute and second split the seconds of the day: 45296 is 12, 34 and 56. The sub-second
// keys each restate the whole fraction in their own unit, so 123456789 nanoseconds give
// millisecond 123 and microsecond 123456.
std::optional<int64_t> clock_component(const TimeOfDay& t, std::string_view key) {
  if (key == "hour") return t.secs / 3600;
  if (key == "minute") return (t.secs / 60) % 60;
  if (key == "second") return t.secs % 60;
  if (key == "millisecond") return t.nanos / 1000000;
  if (key == "microsecond") return t.nanos / 1000;
  if (key == "nanosecond") return t.nanos;
  return std::nullopt;
}

// Returns a Value because "offset" is text while the other two are integers. The offset is held in
// seconds: 5400 gives offsetMinutes 90.
std::optional<Value> offset_component(int32_t offset, std::string_view key) {
  if (key == "offset") return Value::string(offset_text(offset));
  if (key == "offsetMinutes") return Value::integer(offset / 60);
  if (key == "offsetSeconds") return Value::integer(offset);
  return std::nullopt;
}

// Products of duration parts wrap like two's-complement integers.
int64_t wrap_mul_add(int64_t a, int64_t factor, int64_t b) {
  // The arithmetic is done unsigned because signed overflow is undefined behaviour, while unsigned
  // results are reduced modulo 2^64.
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(factor) + static_cast<uint64_t>(b));
}

// Months, days and seconds are separate parts and are never converted into each other. Plain
// plurals give a part's total in that unit, the "Of" keys what is left within the larger one: 14
// months are 1 year, 4 quarters and monthsOfYear 2; 3725 seconds are 62 minutes and minutesOfHour
// 2. Division truncates toward zero, so -14 months give years -1 and monthsOfYear -2.
std::optional<int64_t> duration_component(const DurationValue& d, std::string_view key) {
  if (key == "years") return d.months / 12;
  if (key == "quarters") return d.months / 3;
  if (key == "months") return d.months;
  if (key == "weeks") return d.days / 7;
  if (key == "days") return d.days;
  if (key == "hours") return d.seconds / 3600;
  if (key == "minutes") return d.seconds / 60;
  if (key == "seconds") return d.seconds;
  // These three join the seconds with the fraction: 2 s and 500000000 ns give 2500 milliseconds.
  if (key == "milliseconds") return wrap_mul_add(d.seconds, 1000, d.nanos / 1000000);
  if (key == "microseconds") return wrap_mul_add(d.seconds, 1000000, d.nanos / 1000);
  if (key == "nanoseconds") return wrap_mul_add(d.seconds, 1000000000, d.nanos);
  if (key == "quartersOfYear") return (d.months % 12) / 3;
  if (key == "monthsOfYear") return d.months % 12;
  if (key == "monthsOfQuarter") return d.months % 3;
  if (key == "daysOfWeek") return d.days % 7;
  if (key == "minutesOfHour") return (d.seconds % 3600) / 60;
  if (key == "secondsOfMinute") return d.seconds % 60;
  if (key == "millisecondsOfSecond") return d.nanos / 1000000;
  if (key == "microsecondsOfSecond") return d.nanos / 1000;
  if (key == "nanosecondsOfSecond") return d.nanos;
  return std::nullopt;
}

ExecutionError no_property(const char* kind, std::string_view key) {
  return ExecutionError::property_not_found(std::string(kind) + " has no property '" + std::string(key) + "'");
}

// The optional must hold a value; callers test it first.
Value integer_or(std::optional<int64_t> v) { return Value::integer(*v); }

}  // namespace

// Key groups are tried in turn, nullopt passing the key on to the next group. A key that no group
// knows is an error here, unlike a missing map entry, which is Null.
ExecResult<Value> temporal_component(const Value& target, std::string_view key) {
  switch (target.kind()) {
    case ValueKind::Date: {
      const auto c = date_component(days_from_civil(target.as_date().date), key);
      if (c) return integer_or(c);
      return fail(no_property("Date", key));
    }
    case ValueKind::LocalDateTime: {
      const DayTime dt = to_day_time(target.as_local_datetime().datetime);
      if (auto c = date_component(dt.days, key)) return integer_or(c);
      if (auto c = clock_component(dt.time, key)) return integer_or(c);
      return fail(no_property("LocalDateTime", key));
    }
    case ValueKind::DateTime: {
      const DateTimeValue& v = target.as_datetime();
      // Calendar and clock keys read the local day and time, the epoch keys further down the UTC
      // instant.
      const DayTime local = local_day_time(v);
      // This has to precede date_component, which would otherwise answer dayOfQuarter itself.
      if (key == "dayOfQuarter" && !is_ordinary_day(local.days)) {
        return fail(ExecutionError::invalid_argument("DateTime out of range for dayOfQuarter"));
      }
      if (auto c = date_component(local.days, key)) return integer_or(c);
      if (auto c = clock_component(local.time, key)) return integer_or(c);
      if (auto o = offset_component(v.offset, key)) return *o;
      if (key == "timezone") return Value::string(datetime_zone_text(v));
      const DayTime utc = to_day_time(v.utc);
      // With days 2 and 30 seconds this is 172830; a fraction of 250000000 ns makes epochMillis
      // 172830250.
      const int64_t epoch_seconds = utc.days * kSecondsPerDay + utc.time.secs;
      if (key == "epochSeconds") return Value::integer(epoch_seconds);
      if (key == "epochMillis") return Value::integer(epoch_seconds * 1000 + utc.time.nanos / 1000000);
      return fail(no_property("DateTime", key));
    }
    case ValueKind::Time: {
      const TimeValue& v = target.as_time();
      if (auto c = clock_component(v.time, key)) return integer_or(c);
      if (auto o = offset_component(v.offset, key)) return *o;
      if (key == "timezone") return Value::string(time_zone_text(v));
      return fail(no_property("Time", key));
    }
    case ValueKind::LocalTime: {
      if (auto c = clock_component(target.as_local_time().time, key)) return integer_or(c);
      return fail(no_property("LocalTime", key));
    }
    case ValueKind::Duration: {
      if (auto c = duration_component(target.as_duration(), key)) return integer_or(c);
      return fail(no_property("Duration", key));
    }
    // Also the end of the road for numbers, strings, lists and other kinds that property_of hands
    // on.
    default:
      return fail(ExecutionError::type_error("Cannot access property '" + std::string(key) + "' on type " +
                                             type_name(target)));
  }
}

namespace {

// stored_key takes this number to mean "not looked up yet"; if the two differed, a fresh hint
// would pass for a real key.
static_assert(kNoPropertyKey == 0xFFFFFFFFu, "the AST key hint starts at kNoPropertyKey");

// The key of `p`'s name in the store's property maps, remembered in the expression
// once found; kNoPropertyKey while no stored map has ever held the name.
PropertyKey stored_key(const ex::PropertyAccess& p) {
  // Relaxed order is enough: the hint is a plain number that publishes no other data, and threads
  // racing here at worst repeat the lookup.
  PropertyKey k = p.key_hint.key.load(std::memory_order_relaxed);
  if (k == kNoPropertyKey) {
    k = find_property_key(p.key);
    // A failed lookup is not remembered, so a name first stored later is still found by a later
    // call.
    if (k != kNoPropertyKey) p.key_hint.key.store(k, std::memory_order_relaxed);
  }
  return k;
}

// `p`'s property in a stored map, or Null.
Value stored_property(PropertiesRef properties, const ex::PropertyAccess& p) {
  const PropertyKey key = stored_key(p);
  // Without a key no stored map can hold the name, so the search is skipped.
  const PropertyValueHandle v = key == kNoPropertyKey ? nullptr : properties.find(key);
  return v ? property_value_to_value(*v) : Value::null();
}

// The entry `key` of a runtime map, or Null.
Value map_entry(const ValueMap& map, const std::string& key) {
  const Value* v = map.find(key);
  return v ? *v : Value::null();
}

}  // namespace

ExecResult<Value> property_of(const ExpressionEvaluator& e, const Value& target, const ex::PropertyAccess& p) {
  const std::string& key = p.key;
  switch (target.kind()) {
    case ValueKind::Null: return Value::null();
    case ValueKind::Map: return map_entry(target.as_map(), key);
    case ValueKind::Node: {
      // A pending node is what the store holds now: one property is read from there.
      auto view = e.store.get_node(target.node_id());
      // The store is asked even when the value carries its own properties, so reading from an
      // entity that is no longer there is an error and not an old value.
      if (!view) return fail(ExecutionError::node_not_found(target.node_id()));
      if (target.is_pending_entity()) return stored_property(view->properties(), p);
      return map_entry(target.as_node().properties, key);
    }
    case ValueKind::Relationship: {
      auto view = e.store.get_relationship(target.relationship_id());
      if (!view) return fail(ExecutionError::relationship_not_found(target.relationship_id()));
      if (target.is_pending_entity()) return stored_property(view->properties(), p);
      return map_entry(target.as_relationship().properties, key);
    }
    default: return temporal_component(target, key);
  }
}

// True means the object is a variable bound to a map; `entry` is then null if the key is missing.
// On false, `entry` is left untouched and the caller must take another way. The pointer leads into
// the bound map, so it must not be used after the binding is gone.
bool bound_map_entry(const ex::PropertyAccess& p, const EvalContext& c, const Value*& entry) {
  const auto* var = p.object->get_if<ex::Variable>();
  if (var == nullptr) return false;
  const Value* bound = c.lookup(var->name, var->hint);
  if (bound == nullptr || !bound->is(ValueKind::Map)) return false;
  entry = bound->as_map().find(p.key);
  return true;
}

ExecResult<Value> property_access(const ExpressionEvaluator& e, const ex::PropertyAccess& p, const EvalContext& c) {
  // The order matters: a bound variable wins over a column of the same text, and general
  // evaluation comes last.
  if (const auto* var = p.object->get_if<ex::Variable>()) {
    // A bound variable is read in place.
    if (const Value* bound = c.lookup(var->name, var->hint)) return property_of(e, *bound, p);
    // A column an earlier projection named after this very text ("n.name") stands
    // in for the property, but only where the variable itself is not bound.
    std::string column = var->name;
    column += '.';
    column += p.key;
    if (const Value* v = c.lookup(column)) return *v;
  }
  // Reached when the object is not a plain variable, or when neither the variable nor the dotted
  // column is bound.
  auto target = evaluate(e, *p.object, c);
  if (!target.ok()) return target;
  return property_of(e, *target, p);
}

}  // namespace kyv::eval
