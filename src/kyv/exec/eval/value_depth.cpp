// Nesting depth of values, so that no query can build a value deep enough to
// exhaust the stack of the recursive value operations.
#include <string>
#include <unordered_map>

#include "kyv/exec/eval/evaluator.h"

namespace kyv {

namespace {

// Depth of `v`, capped at limit + 1. Payloads are shared, so a value can be a DAG
// far larger than its text; `memo` keeps the depth of every container met that
// holds a container or many scalars (a small list or map of scalars is cheaper to
// walk again than to remember, and walking it again costs at most its size per
// reference). A walk that goes below `limit` levels stops there: the whole value
// is then too deep whatever the rest holds.
size_t depth_of(const Value& v, size_t limit, size_t level, std::unordered_map<const void*, size_t>& memo) {
  constexpr size_t kWalkedAgain = 16;  // most scalars of a container left out of the memo
  const void* key = nullptr;
  size_t size = 0;
  if (v.is(Value::Kind::List)) {
    key = &v.as_list();
    size = v.as_list().size();
  } else if (v.is(Value::Kind::Map)) {
    key = &v.as_map();
    size = v.as_map().size();
  } else {
    return 0;
  }
  if (level > limit) return limit + 1;
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  size_t deepest = 0;
  auto visit = [&](const Value& element) {
    // A scalar adds no level: most lists are all scalars, so they cost no call.
    if (deepest > limit || (!element.is(Value::Kind::List) && !element.is(Value::Kind::Map))) return;
    size_t d = depth_of(element, limit, level + 1, memo);
    if (d > deepest) deepest = d;
  };
  if (v.is(Value::Kind::List)) {
    for (const Value& element : v.as_list()) visit(element);
  } else {
    for (const auto& entry : v.as_map()) visit(entry.second);
  }
  size_t depth = deepest + 1 > limit + 1 ? limit + 1 : deepest + 1;
  if (deepest > 0 || size > kWalkedAgain) memo.emplace(key, depth);
  return depth;
}

}  // namespace

size_t value_depth(const Value& value, size_t limit) {
  if (!value.is(Value::Kind::List) && !value.is(Value::Kind::Map)) return 0;
  std::unordered_map<const void*, size_t> memo;
  return depth_of(value, limit, 0, memo);
}

ExecStatus check_nestable(const Value& value) {
  if (!value.is(Value::Kind::List) && !value.is(Value::Kind::Map)) return Unit{};
  if (value_depth(value, kMaxValueDepth) + 1 > kMaxValueDepth) {
    return fail(value_nested_too_deeply());
  }
  return Unit{};
}

ExecutionError value_nested_too_deeply() {
  return ExecutionError::invalid_argument("value nested too deeply (more than " + std::to_string(kMaxValueDepth) +
                                          " levels of lists and maps)");
}

}  // namespace kyv
