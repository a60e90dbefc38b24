// The steps that WITH, RETURN and the WITH of a subquery share: building the output
// records (row by row or group by group) with their ORDER BY keys, then DISTINCT,
// the sort, SKIP and LIMIT.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/projection/group_evaluation.h"
#include "kyv/exec/projection/ordering.h"
#include "kyv/exec/projection/projection_shape.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/record.h"
#include "kyv/value/errors.h"

namespace kyv {

struct Projection;
struct ProjectionItem;
struct OrderItem;

// Output records before the finishing steps. The ORDER BY keys travel beside the
// records (one key per order item for every record), so DISTINCT compares the
// visible columns only; `sources` holds the input position of every record on the
// row-by-row path and stays empty on the grouping path.
struct ProjectedRows {
  RecordSet records;
  SortKeys keys;
  std::vector<size_t> sources;
  bool track_sources = true;  // false: `sources` stays empty (nobody pairs the rows)
  std::vector<Value> key_scratch;  // one row's keys on their way into `keys`, reused row after row
};

// How the grouping path tells aggregate items from grouping items, and evaluates an
// aggregate item over one group.
struct GroupingRules {
  bool (*is_aggregate_item)(const Expression& expression);
  ExecResult<Value> (*evaluate_item)(const Expression& expression, const ExpressionEvaluator& evaluator,
                                     const EvalContext& context, const RecordGroup& group);
};

// The items of an explicit projection, preceded for `*, items` by one item per
// visible column of the first record.
std::vector<ProjectionItem> expanded_items(const Projection& projection, const RecordSet& records);

// Row by row: every input record gives one output record. `limit_rows` stops after
// that many records (the caller has checked that nothing later can matter).
// `keep_hidden` copies columns whose names begin with "__" under `*`.
// One input record's output record (and its ORDER BY keys) appended to `out`,
// as project_rows makes it; `source` is its input position.
ExecStatus project_row_with_keys(const Projection& projection, const std::vector<std::string>& names,
                                 const ExpressionEvaluator& evaluator, const EvalContext& context,
                                 const Record& input, size_t source, bool keep_hidden, ProjectionShape& shape,
                                 ProjectedRows& out);

ExecResult<ProjectedRows> project_rows(const Projection& projection, const std::vector<std::string>& names,
                                       const ExpressionEvaluator& evaluator, const EvalContext& context,
                                       const RecordSet& records, std::optional<size_t> limit_rows,
                                       bool keep_hidden);

// Group by group: the records are grouped by the values of the grouping items
// (debug-text identity), and every group gives one output record holding the
// grouping columns, then the aggregate columns.
ExecResult<ProjectedRows> project_groups(const std::vector<ProjectionItem>& items,
                                         const std::vector<std::string>& names,
                                         const std::optional<std::vector<OrderItem>>& order_by,
                                         const GroupingRules& rules, const ExpressionEvaluator& evaluator,
                                         const EvalContext& context, const RecordSet& records);

// The shapes of a group's output row: its grouping columns, then its aggregates
// (`full`); and of a group without rows: its aggregates alone (`bare`).
// `grouping` and `aggregates` are positions in `names`.
struct GroupRowShapes {
  RowShape full;
  RowShape bare;
};
GroupRowShapes group_row_shapes(const std::vector<std::string>& names, const std::vector<size_t>& grouping,
                                const std::vector<size_t>& aggregates);

// A column named like a hidden sort column ("__sort_<i>__", i below `order_count`)
// is taken by that key and leaves with it: such columns are removed from `record`.
void drop_hidden_sort_columns(Record& record, size_t order_count);
bool any_hidden_sort_name(const std::vector<std::string>& names, size_t order_count);

// SKIP and LIMIT of a projection, evaluated once in the base context.
struct PageBounds {
  size_t skip = 0;
  std::optional<size_t> limit;
};
// SKIP + LIMIT (saturating), or nothing without LIMIT.
std::optional<size_t> page_end(const PageBounds& bounds);
// How a projection without ORDER BY or DISTINCT that takes its rows in input
// order pages them: the rows before `first` are evaluated and dropped, and the
// rows from `end` on are never evaluated at all. LIMIT 0 stops nothing early:
// every row is evaluated, its errors counting as without the LIMIT, and none is
// kept.
struct RowPaging {
  size_t first = 0;
  std::optional<size_t> end;
};
RowPaging row_paging(const PageBounds& bounds);
ExecResult<PageBounds> evaluate_page_bounds(const Projection& projection, const ExpressionEvaluator& evaluator,
                                            const EvalContext& context);

// Keeps only the first `end` rows of the stable order of `rows` (whose sources
// are not tracked), in that order: rows that come later tie after them, as they
// would in one sort of everything.
void keep_first_in_order(const std::vector<OrderItem>& order, ProjectedRows& rows, size_t end);

// The positions among `rows` rows (of ORDER BY keys `keys`) that SKIP and LIMIT
// keep, in the stable order of the keys: the rows finish_rows gives, in order.
std::vector<size_t> paged_positions(const Projection& projection, const SortKeys& keys, size_t rows,
                                    const PageBounds& bounds);

// DISTINCT (when asked), the stable sort by the keys, SKIP and LIMIT.
RecordSet finish_rows(const Projection& projection, bool distinct, ProjectedRows rows, const PageBounds& bounds,
                      std::vector<size_t>* source_rows);

}  // namespace kyv
