// WITH and RETURN: the row-by-row path, the choice of path and the finishing
// steps (DISTINCT over the visible columns, the stable sort, SKIP and LIMIT).
#include "kyv/exec/projection/projection.h"

#include <limits>
#include <unordered_set>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/projection/ordering.h"
#include "kyv/exec/projection/projection_steps.h"
#include "kyv/exec/projection/value_key.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {


// Rows in place, as keys of DISTINCT.
struct RecordPointerHash {
  // Hashes the row's contents, not its address, to agree with RecordPointerEqual; equal rows at
  // different addresses must land together.
  size_t operator()(const Record* r) const { return RecordKeyHash{}(*r); }
};
struct RecordPointerEqual {
  bool operator()(const Record* a, const Record* b) const { return RecordKeyEqual{}(*a, *b); }
};

// Keeps the first of equal rows and compacts records, keys and sources in step. The set points
// into rows.records, so the first pass only marks and rows move once the set is cleared; moving
// earlier would change contents the set still hashes and compares. For rows A, B, A, C the marks
// are 1, 1, 0, 1, and C moves from 3 to 2.
void keep_distinct(ProjectedRows& rows) {
  std::unordered_set<const Record*, RecordPointerHash, RecordPointerEqual> seen;
  std::vector<bool> keep(rows.records.size());
  for (size_t i = 0; i < rows.records.size(); ++i) keep[i] = seen.insert(&rows.records[i]).second;
  seen.clear();
  size_t kept = 0;
  for (size_t i = 0; i < rows.records.size(); ++i) {
    if (!keep[i]) continue;
    if (kept != i) {
      rows.records[kept] = std::move(rows.records[i]);
      if (!rows.keys.empty()) rows.keys.move_row(i, kept);
      if (!rows.sources.empty()) rows.sources[kept] = rows.sources[i];
    }
    ++kept;
  }
  rows.records.resize(kept);
  if (!rows.keys.empty()) rows.keys.resize(kept);
  if (!rows.sources.empty()) rows.sources.resize(kept);
}

// Reads one SKIP or LIMIT value. Null gives an empty optional, meaning no bound; the sign is
// tested before the cast to size_t, where -1 would turn into the largest count.
ExecResult<std::optional<size_t>> page_bound(const Expression& expression, const char* clause, const char* negative,
                                             const ExpressionEvaluator& evaluator, const EvalContext& context) {
  auto v = evaluate(evaluator, expression, context);
  if (!v.ok()) return v.take_error();
  switch (v->kind()) {
    case Value::Kind::Null: return std::optional<size_t>();
    case Value::Kind::Integer:
      if (v->as_int() < 0) {
        return fail(ExecutionError::invalid_argument(std::string(clause) + ": " + negative + std::to_string(v->as_int())));
      }
      return std::optional<size_t>(static_cast<size_t>(v->as_int()));
    case Value::Kind::Float:
      return fail(ExecutionError::invalid_argument(std::string("Syntax error: ") + clause +
                                                   " requires an integer value, got float"));
    default:
      return fail(ExecutionError::invalid_argument(std::string(clause) + ": Expected integer, got " + type_name(*v)));
  }
}

bool aggregates(const Projection& projection) {
  if (projection.items.kind == ProjectionItems::Kind::All) return false;
  for (const ProjectionItem& item : projection.items.items)
    if (contains_aggregate(item.expression)) return true;
  return false;
}

// Clamps to SIZE_MAX, since a wrapped sum would be a small end and cut off rows that belong to the
// page.
size_t saturating_add(size_t a, size_t b) {
  size_t sum;
  return __builtin_add_overflow(a, b, &sum) ? SIZE_MAX : sum;
}

// The predicate is the one aggregates() uses to choose the path, so the item that sends a
// projection to project_groups is also treated as an aggregate there.
const GroupingRules kProjectionGrouping{contains_aggregate, evaluate_over_group};

// The shape of the output rows for inputs of `input`'s layout: the columns copied
// (under `*`) in their order, then each item's name, bound as record_insert binds.
void make_shape(const std::vector<std::string>& names, const Record& input, bool copy_columns, bool keep_hidden,
                ProjectionShape& shape) {
  // Starts from an empty shape because the loop below appends to `copied`; pairs left from another
  // layout would point at the wrong input columns.
  shape = ProjectionShape{};
  shape.made = true;
  shape.input_id = input.layout() ? input.layout()->id() : 0;
  // The copied columns are distinct and come first, so each keeps its place.
  std::vector<std::string> columns;
  if (copy_columns) {
    for (size_t i = 0; i < input.size(); ++i) {
      if (!keep_hidden && is_hidden_column(input.name(i))) continue;
      // Pairs the input position with the output position, which drift apart once a hidden column
      // is left out: if the middle one of three is hidden, the pairs are (0,0) and (2,1).
      shape.copied.emplace_back(i, columns.size());
      columns.push_back(input.name(i));
    }
  }
  const size_t copied = columns.size();
  columns.insert(columns.end(), names.begin(), names.end());
  RowShape row = row_shape_of(columns);
  // The slots follow the order of the name list, so the items' slots begin after the copied ones:
  // with 2 copied columns and 3 items, entries 2 to 4 are kept.
  shape.item_slots.assign(row.slots.begin() + static_cast<std::ptrdiff_t>(copied), row.slots.end());
  shape.output = std::move(row.layout);
}

// The columns of one output row: under `*` the input's columns (hidden ones only
// with `keep_hidden`), then every item evaluated in `row`, bound as record_insert
// binds them.
ExecStatus project_into(const std::vector<ProjectionItem>& items, const std::vector<std::string>& names,
                        const ExpressionEvaluator& evaluator, const EvalContext& row, const Record& input,
                        bool copy_columns, bool keep_hidden, ProjectionShape& shape, Record& output) {
  const uint64_t input_id = input.layout() ? input.layout()->id() : 0;
  // The shape is made for the first row and reused. Under `*` another input layout forces a new
  // one, because `copied` holds input positions; otherwise the output depends on the names alone.
  // Names and flags are not checked, so a shape must stay with one projection.
  if (!shape.made || (copy_columns && shape.input_id != input_id))
    make_shape(names, input, copy_columns, keep_hidden, shape);
  output = Record(shape.output);
  // Copied columns are written first, so an item bound to the same slot overwrites them. Items are
  // evaluated in `row`, not in `output`, and so do not see one another's results.
  for (const auto& [from, to] : shape.copied) output.value(to) = input.value(from);
  for (size_t k = 0; k < items.size(); ++k) {
    auto v = evaluate(evaluator, items[k].expression, row);
    if (!v.ok()) return v.take_error();
    output.value(shape.item_slots[k]) = std::move(*v);
  }
  return Unit{};
}

}  // namespace

bool projection_aggregates(const Projection& projection) { return aggregates(projection); }

// True when an output row depends on its own input row alone: DISTINCT compares rows, ORDER BY
// arranges them and aggregates need whole groups.
bool projects_row_by_row(const Projection& projection) {
  return !projection.distinct && !projection.order_by && !aggregates(projection);
}

// Projects one record for a caller that keeps `shape` between calls, so that rows of the same
// layout share it. Hidden input columns are not copied.
ExecResult<Record> project_single_row(const Projection& projection, const std::vector<std::string>& names,
                                      const ExpressionEvaluator& evaluator, const EvalContext& context,
                                      const Record& input, ProjectionShape& shape) {
  const auto& items = projection.items.items;
  // An explicit list without items copies the input columns, just as `*` does.
  const bool copy_columns = projection.items.kind != ProjectionItems::Kind::Explicit || items.empty();
  EvalContext row = EvalContext::layered_over(context);
  row.view_record(input);
  Record output;
  auto projected = project_into(items, names, evaluator, row, input, copy_columns, false, shape, output);
  if (!projected.ok()) return projected.take_error();
  return output;
}

// The grouping names come before the aggregate names, the order in which project_groups fills the
// slots, whatever the order of the items. For the items count(*) AS c, n.city AS city the first
// shape has city, c and the second, for a group without rows, only c.
GroupRowShapes group_row_shapes(const std::vector<std::string>& names, const std::vector<size_t>& grouping,
                                const std::vector<size_t>& aggregates) {
  std::vector<std::string> row_names;
  for (size_t k : grouping) row_names.push_back(names[k]);
  std::vector<std::string> aggregate_names;
  for (size_t a : aggregates) aggregate_names.push_back(names[a]);
  row_names.insert(row_names.end(), aggregate_names.begin(), aggregate_names.end());
  return {row_shape_of(row_names), row_shape_of(aggregate_names)};
}

void drop_hidden_sort_columns(Record& record, size_t order_count) {
  for (size_t i = 0; i < order_count; ++i) {
    // Looked up by name right before the erase, so no slot number is carried over from before
    // another column was removed.
    const size_t slot = record.slot_of(sort_column_name(i));
    if (slot != RowLayout::npos) record_erase(record, slot);
  }
}

bool any_hidden_sort_name(const std::vector<std::string>& names, size_t order_count) {
  for (const std::string& n : names) {
    // The prefix test spares most names the loop, which builds a string per order item. The exact
    // comparison still decides: with two order items __sort_1__ matches and __sort_2__ does not.
    if (n.rfind("__sort_", 0) != 0) continue;
    for (size_t i = 0; i < order_count; ++i)
      if (n == sort_column_name(i)) return true;
  }
  return false;
}

// Spells out the columns of `*` as variable items, which makes them grouping keys in
// project_groups. Their names come from the first record, so empty input adds none: `*, count(*)`
// over no records then has nothing to group by and still yields one row.
std::vector<ProjectionItem> expanded_items(const Projection& projection, const RecordSet& records) {
  std::vector<ProjectionItem> items;
  if (projection.items.kind == ProjectionItems::Kind::AllAndExplicit && !records.empty()) {
    for (const auto& [name, value] : records.front()) {
      if (is_hidden_column(name)) continue;
      items.push_back(ProjectionItem{Expression(ex::Variable{name}), name, std::nullopt});
    }
  }
  items.insert(items.end(), projection.items.items.begin(), projection.items.items.end());
  return items;
}

// Projects one record and appends it to `out` with its sort keys and, if tracked, its source
// position. Nothing is appended until the evaluations have succeeded, so a failing row leaves the
// parallel lists equally long.
ExecStatus project_row_with_keys(const Projection& projection, const std::vector<std::string>& names,
                                 const ExpressionEvaluator& evaluator, const EvalContext& context,
                                 const Record& input, size_t source, bool keep_hidden, ProjectionShape& shape,
                                 ProjectedRows& out) {
  const auto& items = projection.items.items;
  const bool copy_columns = projection.items.kind != ProjectionItems::Kind::Explicit || items.empty();
  const size_t order_count = projection.order_by ? projection.order_by->size() : 0;
  // Hidden sort columns can enter the output in two ways: copied from the input under
  // `keep_hidden`, or through an item that bears such a name.
  const bool drop_hidden =
      projection.order_by && ((copy_columns && keep_hidden) || any_hidden_sort_name(names, order_count));
  EvalContext row = EvalContext::layered_over(context);
  row.view_record(input);
  Record output;
  auto projected = project_into(items, names, evaluator, row, input, copy_columns, keep_hidden, shape, output);
  if (!projected.ok()) return projected.take_error();
  if (drop_hidden) drop_hidden_sort_columns(output, order_count);
  if (projection.order_by) {
    // A projected column hides an input column of the same name.
    EvalContext keyed = EvalContext::layered_over(row);
    // Lookups go to the output row, then the input row, then the base context, so RETURN n.name AS
    // name ORDER BY n.age still finds n.
    keyed.view_record(output);
    std::vector<Value>& keys = out.key_scratch;
    // push_row moves the values out but leaves the list at its old length, so it must be emptied
    // before the next row's keys.
    keys.clear();
    for (const OrderItem& o : *projection.order_by) {
      auto key = evaluate(evaluator, o.expression, keyed);
      if (!key.ok()) return key.take_error();
      keys.push_back(std::move(*key));
    }
    out.keys.push_row(keys);
  }
  out.records.push_back(std::move(output));
  if (out.track_sources) out.sources.push_back(source);
  return Unit{};
}

// Projects the first `limit_rows` records, or the whole input without a limit, recording each
// one's input position as its source. The first error ends the loop and discards the rows made so
// far.
ExecResult<ProjectedRows> project_rows(const Projection& projection, const std::vector<std::string>& names,
                                       const ExpressionEvaluator& evaluator, const EvalContext& context,
                                       const RecordSet& records, std::optional<size_t> limit_rows,
                                       bool keep_hidden) {
  const size_t count = limit_rows ? std::min(*limit_rows, records.size()) : records.size();
  ProjectedRows out;
  out.records.reserve(count);
  out.sources.reserve(count);
  ProjectionShape shape;
  for (size_t r = 0; r < count; ++r) {
    auto projected =
        project_row_with_keys(projection, names, evaluator, context, records[r], r, keep_hidden, shape, out);
    if (!projected.ok()) return projected.take_error();
  }
  return out;
}

std::optional<size_t> page_end(const PageBounds& bounds) {
  if (!bounds.limit) return std::nullopt;
  return saturating_add(bounds.skip, *bounds.limit);
}

// LIMIT 0 gets no end and the largest possible skip: a caller that stops at `end` still evaluates
// the rows, so their errors are reported, although none is to be output. An absent limit does not
// compare equal to 0 and takes the ordinary path.
RowPaging row_paging(const PageBounds& bounds) {
  if (bounds.limit == size_t{0}) return RowPaging{std::numeric_limits<size_t>::max(), std::nullopt};
  return RowPaging{bounds.skip, page_end(bounds)};
}

// SKIP is evaluated before LIMIT, so its error is the one reported when both fail. A null SKIP
// counts as 0, a null LIMIT as no limit.
ExecResult<PageBounds> evaluate_page_bounds(const Projection& projection, const ExpressionEvaluator& evaluator,
                                            const EvalContext& context) {
  PageBounds bounds;
  if (projection.skip) {
    auto skip = page_bound(*projection.skip, "SKIP", "Cannot skip a negative number of rows: ", evaluator, context);
    if (!skip.ok()) return skip.take_error();
    bounds.skip = skip->value_or(0);
  }
  if (projection.limit) {
    auto limit = page_bound(*projection.limit, "LIMIT", "Cannot limit to a negative number of rows: ", evaluator, context);
    if (!limit.ok()) return limit.take_error();
    bounds.limit = *limit;
  }
  return bounds;
}

// Cuts the rows to the first `end` of the sort order and leaves them sorted. Ties go by position,
// so if more rows are appended and the cut is repeated, the kept rows still win over later equal
// ones. Source positions are dropped and no longer tracked.
void keep_first_in_order(const std::vector<OrderItem>& order, ProjectedRows& rows, size_t end) {
  poll_interrupt();
  std::vector<size_t> positions = sorted_positions(order, rows.keys, end);
  ProjectedRows kept;
  kept.track_sources = false;
  kept.records.reserve(positions.size());
  for (size_t i : positions) {
    kept.records.push_back(std::move(rows.records[i]));
    kept.keys.push_row_of(rows.keys, i);
  }
  rows = std::move(kept);
}

// Gives the positions of the rows on the page, in output order. With 10 rows, SKIP 3 and LIMIT 4,
// `end` is 7 and `begin` 3: unsorted, that is positions 3 to 6; sorted, the best 7 are found and
// the first 3 erased. SKIP 20 is clamped to `end`, which leaves an empty page.
std::vector<size_t> paged_positions(const Projection& projection, const SortKeys& keys, size_t rows,
                                    const PageBounds& bounds) {
  const size_t end = bounds.limit ? std::min(rows, saturating_add(bounds.skip, *bounds.limit)) : rows;
  const size_t begin = std::min(bounds.skip, end);
  std::vector<size_t> order;
  if (projection.order_by && rows >= 2) {
    std::optional<size_t> bound;
    // A bound is passed only when it excludes rows; otherwise sorted_positions does its full sort.
    if (end < rows) bound = end;
    order = sorted_positions(*projection.order_by, keys, bound);
    order.resize(std::min(order.size(), end));
    order.erase(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(std::min(begin, order.size())));
  } else {
    order.resize(end - begin);
    for (size_t i = begin; i < end; ++i) order[i - begin] = i;
  }
  return order;
}

RecordSet finish_rows(const Projection& projection, bool distinct, ProjectedRows rows, const PageBounds& bounds,
                      std::vector<size_t>* source_rows) {
  // Must come before paging, since SKIP and LIMIT count distinct rows; the row count and keys
  // passed on below are those left after it.
  if (distinct) keep_distinct(rows);
  const std::vector<size_t> order = paged_positions(projection, rows.keys, rows.records.size(), bounds);
  RecordSet out;
  std::vector<size_t> sources;
  out.reserve(order.size());
  for (size_t at : order) {
    out.push_back(std::move(rows.records[at]));
    // `sources` is either parallel to the records or empty; the test leaves the result empty in
    // the second case.
    if (at < rows.sources.size()) sources.push_back(rows.sources[at]);
  }
  if (source_rows) *source_rows = std::move(sources);
  return out;
}

ExecResult<RecordSet> execute_projection(const Projection& projection, const ExpressionEvaluator& evaluator,
                                         const EvalContext& context, RecordSet records,
                                         std::vector<size_t>* source_rows) {
  if (source_rows) source_rows->clear();
  if (aggregates(projection)) {
    const std::vector<ProjectionItem> items = expanded_items(projection, records);
    const std::vector<std::string> names = projection_column_names(items);
    auto rows = project_groups(items, names, projection.order_by, kProjectionGrouping, evaluator, context, records);
    if (!rows.ok()) return rows.take_error();
    // Evaluated after the grouping, so an error from a group is reported ahead of one from SKIP or
    // LIMIT. The row-by-row path keeps the same precedence by holding its bounds error back.
    auto bounds = evaluate_page_bounds(projection, evaluator, context);
    if (!bounds.ok()) return bounds.take_error();
    rows->sources.clear();
    // A group has no single source record, so no list is passed and the caller's stays as cleared
    // at the start.
    return finish_rows(projection, projection.distinct, std::move(*rows), *bounds, nullptr);
  }

  const std::vector<std::string> names = projection_column_names(projection.items.items);
  // Without ORDER BY and DISTINCT only the rows up to SKIP + LIMIT can reach the
  // output, so the rest are not projected at all (but for LIMIT 0, see row_paging).
  auto early_bounds = evaluate_page_bounds(projection, evaluator, context);
  std::optional<size_t> limit_rows;
  // SKIP 2 LIMIT 3 ends at 5, so only records 0 to 4 are projected. If the bounds failed, no limit
  // is set and the whole input is projected, which lets a row's error surface before the bounds
  // error.
  if (early_bounds.ok() && !projection.order_by && !projection.distinct) limit_rows = row_paging(*early_bounds).end;
  auto rows = project_rows(projection, names, evaluator, context, records, limit_rows, false);
  if (!rows.ok()) return rows.take_error();
  if (!early_bounds.ok()) return early_bounds.take_error();
  return finish_rows(projection, projection.distinct, std::move(*rows), *early_bounds, source_rows);
}

}  // namespace kyv
