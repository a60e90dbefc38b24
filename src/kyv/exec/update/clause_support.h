// Helpers shared by the updating clauses.
#pragma once

#include <optional>
#include <vector>

#include "kyv/exec/eval_context.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/record.h"
#include "kyv/value/errors.h"
#include "kyv/value/property_key.h"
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
// `keys`, when given, holds the stored key of each name of a written map, in its
// order (a caller that evaluates one pattern for many rows looks them up once).
ExecResult<PropertyMap> evaluate_pattern_properties(const ExpressionEvaluator& evaluator,
                                                    const std::optional<PatternProperties>& properties,
                                                    const EvalContext& context,
                                                    const std::vector<PropertyKey>* keys = nullptr);

}  // namespace kyv
