// Projection of WITH and RETURN: items, grouping and aggregates, DISTINCT, ORDER BY,
// SKIP and LIMIT.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/projection/projection_shape.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/record.h"
#include "kyv/value/errors.h"

namespace kyv {

struct Projection;
struct Expression;

// Projects `records` through `projection`: evaluates the items for every row (or
// for every group when an item holds an aggregate), applies DISTINCT, ORDER BY
// (through hidden "__sort_<i>" columns, dropped before returning), SKIP and LIMIT.
// Each row is evaluated in a context layered over `context` with the row bound.
// Columns are named by the item's alias, else its original text, else
// expression_to_text.
//
// `source_rows`, when given and the projection does not aggregate, receives for
// every output row the position (in `records`) of the input row it was computed
// from, so that a caller can pair each projected row with its own source row after
// sorting and paging. For an aggregating projection it is left empty.
ExecResult<RecordSet> execute_projection(const Projection& projection, const ExpressionEvaluator& evaluator,
                                         const EvalContext& context, RecordSet records,
                                         std::vector<size_t>* source_rows = nullptr);

// True when every output row of `projection` is computed from one input row alone,
// in input order: no aggregate, no DISTINCT, no ORDER BY.
bool projects_row_by_row(const Projection& projection);
// Whether the projection groups: an explicit item holds an aggregate.
bool projection_aggregates(const Projection& projection);

// The output row such a projection gives for `input` (evaluated in a context layered
// over `context` with the row bound); `names` are projection_column_names of its items.
// DISTINCT is the caller's to apply.
// REQUIRES: no aggregate and no ORDER BY; `shape` is used with these names only.
ExecResult<Record> project_single_row(const Projection& projection, const std::vector<std::string>& names,
                                      const ExpressionEvaluator& evaluator, const EvalContext& context,
                                      const Record& input, ProjectionShape& shape);

// True when the expression is, or holds among the children searched, a call of an
// aggregate function or count(*).
bool contains_aggregate(const Expression& expression);

// Canonical text of an expression: the default column name of an unnamed item.
std::string expression_to_text(const Expression& expression);

// The column name of every item: alias, else original text, else expression_to_text.
struct ProjectionItem;
std::vector<std::string> projection_column_names(const std::vector<ProjectionItem>& items);

// The WITH step of a read-only subquery: items (All copies every row), grouping for
// aggregates, then the WHERE over the projected rows; DISTINCT, ORDER BY, SKIP and
// LIMIT are not applied.
ExecResult<RecordSet> subquery_with_step(const ExpressionEvaluator& evaluator, const Projection& projection,
                                         const std::optional<Expression>& where_clause,
                                         const EvalContext& context, RecordSet records);

}  // namespace kyv
