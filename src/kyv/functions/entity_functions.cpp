// id, type, labels, keys, properties, coalesce, timestamp, startNode, endNode and
// between, and the registration of the entity and conversion family.
#include <chrono>

#include "kyv/functions/builtin_support.h"
#include "kyv/functions/conversion_functions.h"
#include "kyv/functions/function_registry.h"

namespace kyv {

namespace {

using builtin::invalid_argument;
using builtin::type_error_got;
using K = Value::Kind;

ExecResult<Value> fn_id(ValueList args) {
  if (args.size() != 1) return invalid_argument("id() requires exactly 1 argument");
  const Value& v = args[0];
  // Ids leave bit for bit as signed integers.
  if (v.is(K::Node)) return Value::integer(static_cast<int64_t>(v.node_id()));
  if (v.is(K::Relationship)) return Value::integer(static_cast<int64_t>(v.relationship_id()));
  if (v.is_null()) return Value::null();
  return type_error_got("id() requires a node or relationship, got ", v);
}

ExecResult<Value> fn_type(ValueList args) {
  if (args.size() != 1) return invalid_argument("type() requires exactly 1 argument");
  const Value& v = args[0];
  if (v.is(K::Relationship)) return Value::string(v.as_relationship().rel_type);
  if (v.is_null()) return Value::null();
  return type_error_got("type() requires a relationship, got ", v);
}

ExecResult<Value> fn_labels(ValueList args) {
  if (args.size() != 1) return invalid_argument("labels() requires exactly 1 argument");
  const Value& v = args[0];
  if (v.is(K::Node)) {
    ValueList out;
    out.reserve(v.as_node().labels.size());
    for (const auto& label : v.as_node().labels) out.push_back(Value::string(label));
    return Value::list(std::move(out));
  }
  if (v.is_null()) return Value::null();
  return type_error_got("labels() requires a node, got ", v);
}

// Serves nodes and relationships. The list is not reserved to the map's size, since entries with a
// null value are left out and the result may be shorter.
Value non_null_keys(const ValueMap& properties) {
  ValueList out;
  for (const auto& [key, value] : properties)
    if (!value.is_null()) out.push_back(Value::string(key));
  return Value::list(std::move(out));
}

ExecResult<Value> fn_keys(ValueList args) {
  if (args.size() != 1) return invalid_argument("keys() requires exactly 1 argument");
  const Value& v = args[0];
  switch (v.kind()) {
    case K::Null: return Value::null();
    case K::Node: return non_null_keys(v.as_node().properties);
    case K::Relationship: return non_null_keys(v.as_relationship().properties);
    // A map reports every key, even one whose value is null: keys({a: null}) gives ["a"], where a
    // node holding a null under a would leave it out.
    case K::Map: {
      ValueList out;
      out.reserve(v.as_map().size());
      for (const auto& entry : v.as_map()) out.push_back(Value::string(entry.first));
      return Value::list(std::move(out));
    }
    default: return type_error_got("keys() requires a node, relationship, or map, got ", v);
  }
}

// The argument is taken as a non-const reference so that a map can be moved straight through. No
// entry is filtered here, unlike in keys().
ExecResult<Value> fn_properties(ValueList args) {
  if (args.size() != 1) return invalid_argument("properties() requires exactly 1 argument");
  Value& v = args[0];
  switch (v.kind()) {
    case K::Null: return Value::null();
    case K::Node: return Value::map(v.as_node().properties);
    case K::Relationship: return Value::map(v.as_relationship().properties);
    case K::Map: return std::move(v);
    default: return type_error_got("properties() requires a node, relationship, or map, got ", v);
  }
}

// Shared body of startNode() and endNode(); name only serves the error texts. The returned node
// has its id set and nothing else filled in, because a built-in function receives values and has
// no store to look the node up in.
ExecResult<Value> endpoint_node(ValueList& args, const char* name, bool start) {
  std::string fn(name);
  if (args.size() != 1) return invalid_argument(fn + "() requires exactly 1 argument");
  const Value& v = args[0];
  if (v.is(K::Relationship)) {
    const RelationshipValue& r = v.as_relationship();
    NodeValue n;
    n.id = start ? r.start_node_id : r.end_node_id;
    return Value::node(std::move(n));
  }
  if (v.is_null()) return Value::null();
  return type_error_got(fn + "() requires a relationship, got ", v);
}

ExecResult<Value> fn_start_node(ValueList args) { return endpoint_node(args, "startNode", true); }
ExecResult<Value> fn_end_node(ValueList args) { return endpoint_node(args, "endNode", false); }

ExecResult<Value> fn_coalesce(ValueList args) {
  // The first non-null value is moved out, which is fine because the list is owned and dropped on
  // return. false, 0 and "" are not null and so win over later arguments. There is no count check:
  // an empty list, like one holding only nulls, gives null.
  for (Value& v : args)
    if (!v.is_null()) return std::move(v);
  return Value::null();
}

ExecResult<Value> fn_timestamp(ValueList args) {
  if (!args.empty()) return invalid_argument("timestamp() takes no arguments");
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // The sign is tested on the clock's own ticks, before the cast to milliseconds. The cast
  // truncates toward zero, so a time half a millisecond before the epoch would turn into 0 and go
  // unnoticed.
  if (since_epoch.count() < 0)
    return fail(ExecutionError::internal("system clock reads a time before the Unix epoch"));
  return Value::integer(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

// -1, 0 or 1 for a < b, a == b, a > b over the parts given in order.
template <typename T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The first part that differs decides. For 2024-01-31 against 2024-02-01 the years tie, the months
// give -1, and the days are never compared.
int compare_civil_date(const CivilDate& a, const CivilDate& b) {
  if (int c = three_way(a.year, b.year)) return c;
  if (int c = three_way(a.month, b.month)) return c;
  return three_way(a.day, b.day);
}

// The nanoseconds matter only when the seconds are equal.
int compare_time_of_day(const TimeOfDay& a, const TimeOfDay& b) {
  if (int c = three_way(a.secs, b.secs)) return c;
  return three_way(a.nanos, b.nanos);
}

int compare_civil_datetime(const CivilDateTime& a, const CivilDateTime& b) {
  if (int c = compare_civil_date(a.date, b.date)) return c;
  return compare_time_of_day(a.time, b.time);
}

// Sign of value − bound for the same-kind temporal and text values between accepts.
int compare_same_kind(const Value& a, const Value& b) {
  // The kind of a picks the accessor for both values, so b must be of the same kind; fn_between
  // checks this first. A kind added to the switch there needs a case here as well, because the
  // default answers 0, which would let both bound tests pass whatever the values are.
  switch (a.kind()) {
    case K::String: return three_way(std::string_view(a.as_string()), std::string_view(b.as_string()));
    case K::Date: return compare_civil_date(a.as_date().date, b.as_date().date);
    case K::Time: return compare_time_of_day(a.as_time().time, b.as_time().time);
    case K::LocalTime: return compare_time_of_day(a.as_local_time().time, b.as_local_time().time);
    case K::DateTime: return compare_civil_datetime(a.as_datetime().utc, b.as_datetime().utc);
    case K::LocalDateTime:
      return compare_civil_datetime(a.as_local_datetime().datetime, b.as_local_datetime().datetime);
    default: return 0;
  }
}

// Call this for numbers only: anything that is not an integer is read as a float.
double as_double(const Value& v) {
  return v.is(K::Integer) ? static_cast<double>(v.as_int()) : v.as_float();
}

ExecResult<Value> fn_between(ValueList args) {
  if (args.size() != 3) return invalid_argument("between() requires 3 arguments: value, min, max");
  const Value& v = args[0];
  const Value& lo = args[1];
  const Value& hi = args[2];
  // Null is tested before the kinds, so between(1, null, "a") gives null and not a type error.
  if (v.is_null() || lo.is_null() || hi.is_null()) return Value::null();
  auto mismatch = [&]() -> ExecResult<Value> {
    return builtin::type_error(std::string("between() requires comparable values of the same type, got ") +
                               type_name(v) + ", " + type_name(lo) + ", " + type_name(hi));
  };
  if (v.is_number()) {
    if (!lo.is_number() || !hi.is_number()) return mismatch();
    // Three integers are compared as integers, because doubles lose exactness above 2^53:
    // 9007199254740993 would round to 9007199254740992 and pass an upper bound of that value.
    if (v.is(K::Integer) && lo.is(K::Integer) && hi.is(K::Integer))
      return Value::boolean(lo.as_int() <= v.as_int() && v.as_int() <= hi.as_int());
    // With at least one float present, all three are compared as doubles, so between(2, 1.5, 2)
    // holds. A NaN in any place makes a comparison false, and so the result.
    double x = as_double(v);
    return Value::boolean(as_double(lo) <= x && x <= as_double(hi));
  }
  // Both ends are included, and bounds given in reverse yield false: between("b", "c", "a") fails
  // at once, as "c" against "b" is 1. Kinds not listed, such as booleans and lists, are a mismatch
  // even when all three agree.
  switch (v.kind()) {
    case K::String: case K::Date: case K::Time: case K::LocalTime: case K::DateTime:
    case K::LocalDateTime:
      if (!lo.is(v.kind()) || !hi.is(v.kind())) return mismatch();
      return Value::boolean(compare_same_kind(lo, v) <= 0 && compare_same_kind(v, hi) <= 0);
    default: return mismatch();
  }
}

}  // namespace

// The keys are written in lower case because find() lower-cases the name it is given before
// looking it up; an entry under "toInteger" could never be reached that way.
void register_entity_functions(FunctionRegistry& registry) {
  registry.register_function("id", &fn_id);
  registry.register_function("type", &fn_type);
  registry.register_function("labels", &fn_labels);
  registry.register_function("keys", &fn_keys);
  registry.register_function("properties", &fn_properties);
  registry.register_function("coalesce", &fn_coalesce);
  registry.register_function("timestamp", &fn_timestamp);
  registry.register_function("tointeger", &fn_to_integer);
  registry.register_function("tofloat", &fn_to_float);
  registry.register_function("toboolean", &fn_to_boolean);
  registry.register_function("startnode", &fn_start_node);
  registry.register_function("endnode", &fn_end_node);
  registry.register_function("between", &fn_between);
}

}  // namespace kyv
