/*
 * Computes a whole-input aggregation in one pass, holding a running state per item instead of the
 * rows. The constructor evaluates what does not depend on a row, add() feeds each row to the
 * states, and finish() moves them into the output record, so it is called once, after the last
 * add(). An error waits in its item until finish(), because an earlier item may still fail on a
 * later row and then takes precedence.
 */
#include "kyv/exec/projection/row_aggregates.h"

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/projection/projection.h"
#include "kyv/functions/function_registry.h"

namespace kyv {

bool is_plain_aggregate(const Expression& e) {
  if (e.kind() == Expression::Kind::CountAll) return true;
  if (e.kind() != Expression::Kind::FunctionCall) return false;
  const FunctionCall& call = e.as<FunctionCall>();
  if (!is_aggregate_function(call.name)) return false;
  // The arguments are evaluated per row: an aggregate inside them is left to the
  // whole-set projection.
  for (const Expression& a : call.arguments)
    if (contains_aggregate(a)) return false;
  return true;
}

bool RowAggregates::fits(const Projection& p) {
  if (p.items.kind != ProjectionItems::Kind::Explicit || p.items.items.empty()) return false;
  if (p.distinct || p.order_by || p.skip || p.limit) return false;
  // One grouping item is enough to refuse: its groups could need several output rows.
  for (const ProjectionItem& item : p.items.items)
    if (!is_plain_aggregate(item.expression)) return false;
  return true;
}

RowAggregates::RowAggregates(const Projection& projection, const ExpressionEvaluator& evaluator,
                             const EvalContext& base)
    : evaluator_(evaluator), row_(EvalContext::layered_over(base)) {
  const std::vector<std::string> names = projection_column_names(projection.items.items);
  for (size_t k = 0; k < names.size(); ++k) {
    Item item;
    item.name = names[k];
    const Expression& e = projection.items.items[k].expression;
    if (e.kind() == Expression::Kind::FunctionCall) {
      item.call = &e.as<FunctionCall>();
      ValueList extra;
      // Argument 0 is left to add(): for arguments (x, 0.5) only 0.5 is evaluated here, once for
      // all rows.
      for (size_t i = 1; i < item.call->arguments.size() && !item.error; ++i) {
        auto v = evaluate(evaluator, item.call->arguments[i], base);
        if (!v.ok()) {
          item.error = std::move(v.error());
        } else {
          extra.push_back(std::move(*v));
        }
      }
      if (!item.error) {
        auto state = new_aggregate(dotted_name(item.call->namespace_, item.call->name), item.call->distinct, extra);
        if (!state.ok()) {
          item.error = std::move(state.error());
        } else {
          item.state = std::move(*state);
        }
      }
    }
    items_.push_back(std::move(item));
  }
}

void RowAggregates::add(const Record& row) {
  ++rows_;
  bool loaded = false;
  for (Item& item : items_) {
    // count(*) needs only rows_, and a failed item keeps its first error.
    if (item.call == nullptr || item.error) continue;
    Value fed = Value::integer(1);
    if (!item.call->arguments.empty()) {
      if (!loaded) row_.load_record_view(row);
      loaded = true;
      auto v = evaluate(evaluator_, item.call->arguments.front(), row_);
      if (!v.ok()) {
        item.error = std::move(v.error());
        continue;
      }
      fed = std::move(*v);
    }
    // An item without an error got its state in the constructor, so the dereference is valid.
    auto updated = update_aggregate(*item.state, std::move(fed));
    if (!updated.ok()) item.error = std::move(updated.error());
  }
}

ExecResult<Record> RowAggregates::finish() {
  Record out;
  for (Item& item : items_) {
    // If item 0 failed on row 9 and item 1 on row 2, item 0's error is returned.
    if (item.error) return fail(std::move(*item.error));
    if (item.call == nullptr) {
      // Without any add() this gives 0.
      record_insert(out, item.name, Value::integer(rows_));
      continue;
    }
    auto v = finish_aggregate(std::move(*item.state));
    if (!v.ok()) return v.take_error();
    record_insert(out, item.name, std::move(*v));
  }
  return out;
}

}  // namespace kyv
