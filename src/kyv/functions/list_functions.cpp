// size, length, head, tail, last, range, nodes, relationships, extract and the list
// side of reverse.
#include "kyv/functions/list_functions.h"

#include <string>

#include "kyv/functions/builtin_support.h"
#include "kyv/functions/function_registry.h"
#include "kyv/functions/unicode_text.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

using builtin::invalid_argument;
using builtin::type_error_got;
using K = Value::Kind;

// Integer values are signed 64-bit, so the cast puts every count into the form that Value::integer
// takes.
Value count_value(size_t n) { return Value::integer(static_cast<int64_t>(n)); }

// Strings are counted in characters by count_chars(), not in bytes. A path is a type error here,
// although length() accepts one.
ExecResult<Value> fn_size(ValueList args) {
  if (args.size() != 1) return invalid_argument("size() requires exactly 1 argument");
  const Value& v = args[0];
  switch (v.kind()) {
    case K::Null: return Value::null();
    case K::List: return count_value(v.as_list().size());
    case K::String: return count_value(count_chars(v.as_string()));
    default: return type_error_got("size() requires a list or string, got ", v);
  }
}

ExecResult<Value> fn_length(ValueList args) {
  if (args.size() != 1) return invalid_argument("length() requires exactly 1 argument");
  const Value& v = args[0];
  switch (v.kind()) {
    case K::Null: return Value::null();
    // A path is as long as its relationships, not its nodes: three nodes joined by two
    // relationships give 2.
    case K::Path: return count_value(v.as_path().relationships.size());
    case K::String: return count_value(count_chars(v.as_string()));
    case K::List: return count_value(v.as_list().size());
    default: return type_error_got("length() requires a path, string, or list, got ", v);
  }
}

// head, last and tail share their checks.
enum class ListEnd { Head, Last, Tail };

// The checks run in the order count, Null, kind; `name` serves only the error messages. An empty
// list gives Null for Head and Last, but an empty list for Tail.
ExecResult<Value> list_end(ValueList& args, const char* name, ListEnd which) {
  std::string fn(name);
  if (args.size() != 1) return invalid_argument(fn + "() requires exactly 1 argument");
  const Value& v = args[0];
  if (v.is_null()) return Value::null();
  if (!v.is(K::List)) return type_error_got(fn + "() requires a list, got ", v);
  const ValueList& l = v.as_list();
  switch (which) {
    // front() and back() are undefined on an empty vector, so emptiness is tested first.
    case ListEnd::Head: return l.empty() ? Value::null() : l.front();
    case ListEnd::Last: return l.empty() ? Value::null() : l.back();
    // The size test keeps begin() + 1 from passing the end of an empty list. [1, 2, 3] gives [2,
    // 3], and [7] gives [].
    case ListEnd::Tail: return Value::list(l.size() <= 1 ? ValueList{} : ValueList(l.begin() + 1, l.end()));
  }
  return Value::null();
}

ExecResult<Value> fn_head(ValueList args) { return list_end(args, "head", ListEnd::Head); }
ExecResult<Value> fn_last(ValueList args) { return list_end(args, "last", ListEnd::Last); }
ExecResult<Value> fn_tail(ValueList args) { return list_end(args, "tail", ListEnd::Tail); }

ExecResult<Value> fn_nodes(ValueList args) {
  if (args.size() != 1) return invalid_argument("nodes() requires exactly 1 argument");
  const Value& v = args[0];
  if (v.is_null()) return Value::null();
  if (!v.is(K::Path)) return type_error_got("nodes() requires a path, got ", v);
  ValueList out;
  // A pending path is recognised before as_path() is called; this branch goes through
  // path_unread() and uses nothing of a node but its id.
  if (v.is_pending_path()) {
    // Nodes as pending as the path: read from the store only when asked for.
    const PathValue& p = v.path_unread();
    out.reserve(p.nodes.size());
    // source() is dereferenced for each node, so a pending path that has nodes must also have a
    // source.
    for (const NodeValue& n : p.nodes) out.push_back(Value::pending_node(n.id, *p.pending.source()));
    return Value::list(std::move(out));
  }
  out.reserve(v.as_path().nodes.size());
  for (const NodeValue& n : v.as_path().nodes) out.push_back(Value::node(n));
  return Value::list(std::move(out));
}

// Splits into a pending and a loaded case as nodes() does. A pending relationship also takes the
// ids of both end nodes, which the unread path already holds.
ExecResult<Value> fn_relationships(ValueList args) {
  if (args.size() != 1) return invalid_argument("relationships() requires exactly 1 argument");
  const Value& v = args[0];
  if (v.is_null()) return Value::null();
  if (!v.is(K::Path)) return type_error_got("relationships() requires a path, got ", v);
  ValueList out;
  if (v.is_pending_path()) {
    const PathValue& p = v.path_unread();
    out.reserve(p.relationships.size());
    for (const RelationshipValue& r : p.relationships)
      out.push_back(Value::pending_relationship(r.id, r.start_node_id, r.end_node_id, *p.pending.source()));
    return Value::list(std::move(out));
  }
  out.reserve(v.as_path().relationships.size());
  for (const RelationshipValue& r : v.as_path().relationships) out.push_back(Value::relationship(r));
  return Value::list(std::move(out));
}

// Both bounds are included and the step may be negative. The length is worked out in full before
// the list is allocated.
ExecResult<Value> fn_range(ValueList args) {
  if (args.size() != 2 && args.size() != 3) return invalid_argument("range() requires 2 or 3 arguments");
  // Arguments are judged left to right and the first unsuitable one decides: (null, 'a') gives
  // Null, while ('a', null) is a type error.
  for (const Value& a : args) {
    if (a.is_null()) return Value::null();
    if (!a.is(K::Integer)) return type_error_got("range() requires integers, got ", a);
  }
  const int64_t start = args[0].as_int();
  const int64_t end = args[1].as_int();
  const int64_t step = args.size() == 3 ? args[2].as_int() : 1;
  // Must precede the division of the span by the step below.
  if (step == 0) return invalid_argument("range() step cannot be 0");
  // A step that leads away from the end gives an empty list. Past this line span and step never
  // have opposite signs, so the quotient is not negative and its cast to unsigned keeps the value.
  if ((step > 0 && start > end) || (step < 0 && start < end)) return Value::list({});
  // Wide arithmetic: the span of two 64-bit integers does not fit in 64 bits.
  const __int128 span = static_cast<__int128>(end) - start;
  // range(1, 10, 3) has span 9, so 9 / 3 + 1 = 4 elements: 1, 4, 7, 10. The division drops a
  // remainder, so range(1, 9, 3) stops at 7.
  const unsigned __int128 length = static_cast<unsigned __int128>(span / step) + 1;
  // Refusing here, ahead of reserve(), keeps a huge span from asking for memory and makes the
  // later casts to size_t exact.
  if (length > kMaxRangeLength)
    return invalid_argument("range() would produce more than " + std::to_string(kMaxRangeLength) +
                            " elements");
  ValueList out;
  out.reserve(static_cast<size_t>(length));
  // Every element lies between start and end, so it fits in 64 bits.
  __int128 x = start;
  // x steps once more after the last element and may then leave the 64-bit range, which is why it
  // is 128 bits wide: a range ending at 9223372036854775807 leaves x at 2^63.
  for (size_t i = 0; i < static_cast<size_t>(length); ++i, x += step) {
    // Polled on each element, since one call can run to kMaxRangeLength of them.
    poll_interrupt();
    out.push_back(Value::integer(static_cast<int64_t>(x)));
  }
  return Value::list(std::move(out));
}

// Refuses every call, whatever its arguments; the name is registered so that the caller is pointed
// to the comprehension syntax.
ExecResult<Value> fn_extract(ValueList /*args*/) {
  return invalid_argument("extract() is implemented via list comprehension syntax: [x IN list | expression]");
}

}  // namespace

// fn_reverse() hands over Null and lists before counting the arguments, so the count check here is
// the one that catches extra ones.
ExecResult<Value> reverse_list(ValueList args) {
  if (args.size() != 1) return invalid_argument("reverse() requires exactly 1 argument");
  const Value& v = args[0];
  if (v.is_null()) return Value::null();
  if (!v.is(K::List)) return type_error_got("reverse() requires a string or list, got ", v);
  const ValueList& l = v.as_list();
  // Builds a new list and leaves the argument as it was. Only the top level turns round: [1, [2,
  // 3]] becomes [[2, 3], 1].
  return Value::list(ValueList(l.rbegin(), l.rend()));
}

// reverse is not entered here: register_string_functions() registers one function that covers both
// strings and lists.
void register_list_functions(FunctionRegistry& registry) {
  registry.register_function("size", &fn_size);
  registry.register_function("length", &fn_length);
  registry.register_function("head", &fn_head);
  registry.register_function("tail", &fn_tail);
  registry.register_function("last", &fn_last);
  registry.register_function("range", &fn_range);
  registry.register_function("nodes", &fn_nodes);
  registry.register_function("relationships", &fn_relationships);
  registry.register_function("extract", &fn_extract);
}

}  // namespace kyv
