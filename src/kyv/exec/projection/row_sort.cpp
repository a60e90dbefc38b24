/*
 * Projects each added row at once into one buffer together with its sort keys, cuts that buffer
 * back when a page end is known, and leaves the final sort and paging to finish; the first
 * projection error stops all later work and is what finish returns.
 */
#include "kyv/exec/projection/row_sort.h"

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/projection/ordering.h"
#include "kyv/exec/projection/projection.h"

namespace kyv {

bool RowSort::fits(const Projection& p) {
  return p.order_by && !p.distinct && !projection_aggregates(p);
}

RowSort::RowSort(const Projection& projection, const ExpressionEvaluator& evaluator, const EvalContext& base,
                 PageBounds bounds)
    : projection_(projection),
      evaluator_(evaluator),
      base_(base),
      bounds_(bounds),
      end_(page_end(bounds)),
      names_(projection_column_names(projection.items.items)) {
  rows_.track_sources = false;
}

void RowSort::add(const Record& row) {
  if (error_) return;
  auto projected = project_row_with_keys(projection_, names_, evaluator_, base_, row, seen_++, false, shape_, rows_);
  if (!projected.ok()) {
    error_ = std::move(projected.error());
    return;
  }
  // With SKIP 5 LIMIT 10 the end is 15, so a cut comes at 1054 buffered rows, which spreads its
  // cost over many adds.
  if (end_ && rows_.records.size() >= 2 * *end_ + 1024) prune();
}

void RowSort::prune() { keep_first_in_order(*projection_.order_by, rows_, *end_); }

ExecResult<RecordSet> RowSort::finish() {
  if (error_) return fail(std::move(*error_));
  return finish_rows(projection_, false, std::move(rows_), bounds_, nullptr);
}

}  // namespace kyv
