// Evaluation of one expression over a group of records, for the items of an
// aggregating projection that hold an aggregate.
//
// Aggregate calls are computed over every record of the group; count(*) is the
// group's size; operators, lists, maps, function calls, comprehensions and
// quantifiers whose parts hold aggregates are recombined from the parts' values;
// every other expression is evaluated on the group's first record, with the
// aggregates inside it computed over the group beforehand (aggregate_placeholders.h).
#pragma once

#include <vector>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/record.h"
#include "kyv/value/errors.h"

namespace kyv {

// The records of one group, in input order; the records belong to the caller.
using RecordGroup = std::vector<const Record*>;

ExecResult<Value> evaluate_over_group(const Expression& expression, const ExpressionEvaluator& evaluator,
                                      const EvalContext& context, const RecordGroup& group);

// One aggregate call over the group: the extra arguments once against the base
// context, the first argument for every record (Integer 1 for a call without
// arguments), then the state's result.
ExecResult<Value> evaluate_aggregate_call(const FunctionCall& call, const ExpressionEvaluator& evaluator,
                                          const EvalContext& context, const RecordGroup& group);

// A function that is no aggregate, called with argument values computed over a
// group (`call`'s own arguments are not read); the ordinary evaluator dispatches it.
ExecResult<Value> apply_function(const ExpressionEvaluator& evaluator, const FunctionCall& call, ValueList arguments);

// True when the expression is an aggregate call or count(*), or holds one in a part
// that is searched: operands, arguments, elements, map values, CASE parts,
// comprehension and quantifier parts, reduce parts, parenthesised expressions and
// the subjects of label checks. Never looks into pattern comprehensions, EXISTS or
// pattern predicates, which aggregate on their own.
bool contains_aggregate(const Expression& expression);


}  // namespace kyv
