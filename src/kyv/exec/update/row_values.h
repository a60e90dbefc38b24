// Values read from the one row variable of `UNWIND $rows AS r`: the test that
// an expression reads nothing else, and its value read in place where it can be.
//
// Thread-safety: plain functions over their arguments.
#pragma once

#include <string>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/value/errors.h"
#include "kyv/value/value.h"

namespace kyv {

// True when `e` reads nothing but the variable `row` (whole or one of its
// entries), parameters and literals.
inline bool reads_only_row(const Expression& e, const std::string& row) {
  switch (e.kind()) {
    case Expression::Kind::Literal:
    case Expression::Kind::Parameter: return true;
    case Expression::Kind::Variable: return e.get_if<ex::Variable>()->name == row;
    case Expression::Kind::PropertyAccess: {
      const auto* object = e.get_if<ex::PropertyAccess>()->object->get_if<ex::Variable>();
      return object != nullptr && object->name == row;
    }
    default: return false;
  }
}

// The value of `e` (reads_only_row) for the row bound in `context`: an entry
// of a map-valued row is read in place, anything else evaluated.
inline ExecResult<Value> row_value(const ExpressionEvaluator& evaluator, const Expression& e, const Value& row,
                                   const EvalContext& context) {
  if (const auto* access = e.get_if<ex::PropertyAccess>(); access != nullptr && row.is(Value::Kind::Map)) {
    const Value* entry = row.as_map().find(access->key);
    return entry != nullptr ? *entry : Value::null();
  }
  return evaluate(evaluator, e, context);
}

// row_value, an entry of a map-valued row looked for first at position `at`,
// where the row before had it (the rows of one list mostly share their maps'
// order), and `at` moved to where it was found. Inlined into the loops that
// read it a row at a time.
[[gnu::always_inline]] inline ExecResult<Value> row_value(const ExpressionEvaluator& evaluator, const Expression& e, const Value& row,
                                   const EvalContext& context, size_t& at) {
  if (const auto* access = e.get_if<ex::PropertyAccess>(); access != nullptr && row.is(Value::Kind::Map)) {
    const ValueMap& map = row.as_map();
    if (at < map.size() && map.at_index(at).first == access->key) return map.at_index(at).second;
    const size_t found = map.index_of(access->key);
    if (found == ValueMap::npos) return Value::null();
    at = found;
    return map.at_index(found).second;
  }
  return evaluate(evaluator, e, context);
}

}  // namespace kyv
