// Stand-in for the projection until the real one lands: items row by row, DISTINCT,
// SKIP and LIMIT; no grouping and no ORDER BY.
#include "kyv/cypher/ast/debug_text.h"
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/projection.h"
#include "kyv/functions/function_registry.h"

namespace kyv {

namespace {

// Evaluates a SKIP or LIMIT expression against the context it is given, with no input row bound.
// Zero is accepted; null, a float such as 2.0 and a negative integer are errors, so callers can
// cast the result to an unsigned size.
ExecResult<int64_t> page_bound(const ExpressionEvaluator& evaluator, const Expression& e, const EvalContext& context) {
  auto v = evaluate(evaluator, e, context);
  if (!v.ok()) return v.take_error();
  if (!v->is(Value::Kind::Integer) || v->as_int() < 0) {
    return fail(ExecutionError::invalid_argument("SKIP and LIMIT need a non-negative integer"));
  }
  return v->as_int();
}

}  // namespace

ExecResult<RecordSet> execute_projection(const Projection& projection, const ExpressionEvaluator& evaluator,
                                         const EvalContext& context, RecordSet records,
                                         std::vector<size_t>* source_rows) {
  // Unsupported projections are refused before any row is evaluated, so they fail on empty input
  // too.
  if (projection.order_by) return fail(ExecutionError::internal("ORDER BY not available"));
  for (const auto& item : projection.items.items) {
    if (contains_aggregate(item.expression)) return fail(ExecutionError::internal("aggregation not available"));
  }
  std::vector<std::string> names = projection_column_names(projection.items.items);
  RecordSet out;
  std::vector<size_t> sources;
  for (size_t i = 0; i < records.size(); ++i) {
    // A fresh layer for each row keeps the bindings of one row out of the next and leaves the
    // shared context unchanged.
    EvalContext row_context = EvalContext::layered_over(context);
    row_context.bind_record(records[i]);
    Record projected;
    if (projection.items.kind != ProjectionItems::Kind::Explicit) {
      for (const auto& [name, value] : records[i].values) {
        // Searching backwards from position 0 can match only at the start: `__x` is held back,
        // while `a__b` is passed on.
        if (name.rfind("__", 0) != 0) record_insert(projected, name, value);
      }
    }
    for (size_t k = 0; k < projection.items.items.size(); ++k) {
      auto v = evaluate(evaluator, projection.items.items[k].expression, row_context);
      // The first failing item ends the projection, row by row and then item by item; rows already
      // projected are discarded.
      if (!v.ok()) return v.take_error();
      record_insert(projected, names[k], std::move(*v));
    }
    out.push_back(std::move(projected));
    // Entry i of `sources` is the input position of output row i, so any step that drops or moves
    // rows must do the same to both vectors.
    sources.push_back(i);
  }
  if (projection.distinct) {
    std::unordered_set<std::string> seen;
    size_t kept = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      if (!seen.insert(format_record_debug(out[i])).second) continue;
      out[kept] = std::move(out[i]);
      sources[kept] = sources[i];
      ++kept;
    }
    out.resize(kept);
    sources.resize(kept);
  }
  // Paging follows DISTINCT, so SKIP and LIMIT count the rows left after it. Without either clause
  // these defaults let every row through. The bounds are evaluated only now, so a failing row is
  // reported ahead of a bad bound.
  size_t skip = 0, limit = out.size();
  if (projection.skip) {
    auto s = page_bound(evaluator, *projection.skip, context);
    if (!s.ok()) return s.take_error();
    // Clamped while still 64 bits wide, then narrowed: SKIP 1000 over 3 rows becomes 3, and the
    // paging loop does not run.
    skip = static_cast<size_t>(std::min<int64_t>(*s, static_cast<int64_t>(out.size())));
  }
  if (projection.limit) {
    auto l = page_bound(evaluator, *projection.limit, context);
    if (!l.ok()) return l.take_error();
    limit = static_cast<size_t>(std::min<int64_t>(*l, static_cast<int64_t>(out.size())));
  }
  RecordSet paged;
  std::vector<size_t> paged_sources;
  // With SKIP 1 LIMIT 2 over five rows, positions 1 and 2 are taken. The limit is compared with
  // the rows taken so far, so skip and limit are never added together.
  for (size_t i = skip; i < out.size() && paged.size() < limit; ++i) {
    paged.push_back(std::move(out[i]));
    paged_sources.push_back(sources[i]);
  }
  // Written only on success; after an error the caller's vector is as it was.
  if (source_rows) *source_rows = std::move(paged_sources);
  return paged;
}

// Stops at the first aggregate it meets, at whatever depth it was reached: `1 + count(*)` is true
// through the right operand of the addition.
bool contains_aggregate(const Expression& e) {
  if (e.is(Expression::Kind::CountAll)) return true;
  if (const auto* call = e.get_if<FunctionCall>()) {
    std::string name;
    // Joins the namespace with dots for the registry lookup: parts `a` and `b` with name `c` give
    // `a.b.c`.
    for (const auto& part : call->namespace_) name += part + ".";
    name += call->name;
    if (is_aggregate_function(name)) return true;
    // A call that is no aggregate itself may still wrap one, as in `size(collect(x))`.
    for (const auto& a : call->arguments)
      if (contains_aggregate(a)) return true;
    return false;
  }
  if (const auto* b = e.get_if<ex::BinaryOp>()) return contains_aggregate(*b->left) || contains_aggregate(*b->right);
  if (const auto* u = e.get_if<ex::UnaryOp>()) return contains_aggregate(*u->operand);
  if (const auto* p = e.get_if<ex::PropertyAccess>()) return contains_aggregate(*p->object);
  if (const auto* l = e.get_if<ex::List>()) {
    for (const auto& x : l->elements)
      if (contains_aggregate(x)) return true;
  }
  return false;
}

std::string expression_to_text(const Expression& expression) { return format_debug(expression); }

ExecResult<RecordSet> subquery_with_step(const ExpressionEvaluator&, const Projection&,
                                         const std::optional<Expression>&, const EvalContext&, RecordSet) {
  return fail(ExecutionError::internal("subquery WITH not available"));
}

}  // namespace kyv
