// Helpers shared by the updating clauses.
#pragma once

#include <optional>

#include "kyv/exec/eval_context.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/record.h"
#include "kyv/value/errors.h"
#include "kyv/value/property_value.h"

namespace kyv {

struct PatternProperties;

// The context one row is evaluated in: the caller's context with the row's
// columns bound over it. The caller's context is never changed.
inline EvalContext row_context(const EvalContext& base, const Record& row) {
  EvalContext c = EvalContext::layered_over(base);
  c.bind_record(row);
  return c;
}

// The property map written in a node or relationship pattern, evaluated for
// storing: a `$param` that is missing or not a map gives an empty map.
ExecResult<PropertyMap> evaluate_pattern_properties(const ExpressionEvaluator& evaluator,
                                                    const std::optional<PatternProperties>& properties,
                                                    const EvalContext& context);

}  // namespace kyv
