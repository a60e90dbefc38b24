// WITH: projection, then WHERE; a non-aggregating WHERE may read variables of the
// input rows that the projection drops, and those it names are carried along.
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/clause_steps.h"
#include "kyv/exec/projection/projection.h"

namespace kyv {

namespace {

// Set when an expression holds a kind that reads variables not listed by the walk
// (subqueries and patterns).
thread_local bool t_opaque = false;

void collect_variables(const Expression& x, std::vector<std::string>& out);

void collect_box(const Box<Expression>& b, std::vector<std::string>& out) {
  if (b) collect_variables(*b, out);
}

void collect_variables(const Expression& x, std::vector<std::string>& out) {
  using K = Expression::Kind;
  switch (x.kind()) {
    case K::ExistsSubquery:
    case K::PatternPredicate:
    case K::PatternComprehension: t_opaque = true; break;
    case K::Variable: out.push_back(x.as<ex::Variable>().name); break;
    case K::PropertyAccess: collect_box(x.as<ex::PropertyAccess>().object, out); break;
    case K::LabelCheck: collect_box(x.as<ex::LabelCheck>().subject, out); break;
    case K::UnaryOp: collect_box(x.as<ex::UnaryOp>().operand, out); break;
    case K::NullPredicate: collect_box(x.as<ex::NullPredicate>().operand, out); break;
    case K::Parenthesized: collect_box(x.as<ex::Parenthesized>().inner, out); break;
    case K::IndexAccess:
      collect_box(x.as<ex::IndexAccess>().container, out);
      collect_box(x.as<ex::IndexAccess>().index, out);
      break;
    case K::ListSlice: {
      const auto& s = x.as<ex::ListSlice>();
      collect_box(s.container, out);
      collect_box(s.from, out);
      collect_box(s.to, out);
      break;
    }
    case K::BinaryOp: {
      // Left-leading chains are walked in a loop.
      std::vector<const ex::BinaryOp*> chain{&x.as<ex::BinaryOp>()};
      while (const auto* inner = chain.back()->left->get_if<ex::BinaryOp>()) chain.push_back(inner);
      collect_variables(*chain.back()->left, out);
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) collect_variables(*(*it)->right, out);
      break;
    }
    case K::StringPredicate:
      collect_box(x.as<ex::StringPredicate>().left, out);
      collect_box(x.as<ex::StringPredicate>().right, out);
      break;
    case K::InPredicate:
      collect_box(x.as<ex::InPredicate>().element, out);
      collect_box(x.as<ex::InPredicate>().list, out);
      break;
    case K::FunctionCall:
      for (const auto& a : x.as<FunctionCall>().arguments) collect_variables(a, out);
      break;
    case K::List:
      for (const auto& a : x.as<ex::List>().elements) collect_variables(a, out);
      break;
    case K::Map:
      for (const auto& entry : x.as<ex::Map>().entries) collect_variables(entry.second, out);
      break;
    case K::Case: {
      const auto& c = x.as<CaseExpression>();
      collect_box(c.operand, out);
      for (const auto& [when, then] : c.alternatives) {
        collect_variables(when, out);
        collect_variables(then, out);
      }
      collect_box(c.default_, out);
      break;
    }
    case K::ListComprehension: {
      const auto& l = x.as<ListComprehension>();
      collect_box(l.list, out);
      collect_box(l.filter, out);
      collect_box(l.projection, out);
      break;
    }
    case K::Reduce: {
      const auto& r = x.as<ReduceExpression>();
      collect_box(r.init, out);
      collect_box(r.list, out);
      collect_box(r.expression, out);
      break;
    }
    case K::Quantifier:
      collect_box(x.as<QuantifierExpression>().list, out);
      collect_box(x.as<QuantifierExpression>().condition, out);
      break;
    default: break;
  }
}

bool aggregates(const Projection& p) {
  if (p.items.kind == ProjectionItems::Kind::All) return false;
  for (const ProjectionItem& item : p.items.items)
    if (contains_aggregate(item.expression)) return true;
  return false;
}

// What the WHERE of a non-aggregating WITH may read of an input row: the whole row
// when it holds a subquery or pattern, else the names it mentions (and columns named
// after their properties, such as "n.name").
RecordSet rows_for_where(const RecordSet& records, const Expression& where) {
  t_opaque = false;
  std::vector<std::string> names;
  collect_variables(where, names);
  if (t_opaque) return records;
  RecordSet out;
  out.reserve(records.size());
  for (const Record& row : records) {
    Record slim;
    for (const auto& [column, value] : row.values) {
      for (const std::string& name : names) {
        if (column == name || (column.size() > name.size() && column.compare(0, name.size(), name) == 0 &&
                               column[name.size()] == '.')) {
          record_insert(slim, column, value);
          break;
        }
      }
    }
    out.push_back(std::move(slim));
  }
  return out;
}

ExecResult<bool> where_holds(const ExpressionEvaluator& e, const Expression& where, const EvalContext& context) {
  auto v = evaluate(e, where, context);
  if (!v.ok()) return v.take_error();
  return is_truthy(*v);
}

}  // namespace

std::vector<std::string> referenced_variables(const Expression& expression) {
  std::vector<std::string> out;
  collect_variables(expression, out);
  return out;
}

ExecResult<RecordSet> execute_with_clause(const ExpressionEvaluator& e, const WithClause& clause,
                                          const EvalContext& base, RecordSet records) {
  const Projection& projection = clause.projection;
  if (!clause.where_clause) return execute_projection(projection, e, base, std::move(records));

  if (aggregates(projection)) {
    // The WHERE sees the projected row only: names the projection drops are gone.
    auto projected = execute_projection(projection, e, base, std::move(records));
    if (!projected.ok()) return projected;
    RecordSet out;
    for (Record& row : *projected) {
      EvalContext row_context = EvalContext::layered_over(base);
      row_context.bind_record(row);
      auto keep = where_holds(e, *clause.where_clause, row_context);
      if (!keep.ok()) return keep.take_error();
      if (*keep) out.push_back(std::move(row));
    }
    return out;
  }

  // Not aggregating: each projected row is judged together with the input row it
  // was computed from, whatever the projection's DISTINCT, sorting and paging did.
  // DISTINCT compares the projected columns and runs before the paging, so the
  // filter sees (and the carrying copies from) the first input row of each group.
  std::vector<size_t> sources;
  const RecordSet inputs = rows_for_where(records, *clause.where_clause);
  auto projected = execute_projection(projection, e, base, std::move(records), &sources);
  if (!projected.ok()) return projected;
  const bool have_sources = sources.size() == projected->size();
  const std::vector<std::string> carried = referenced_variables(*clause.where_clause);
  RecordSet out;
  for (size_t i = 0; i < projected->size(); ++i) {
    const size_t source = have_sources ? sources[i] : i;
    if (source >= inputs.size()) break;
    const Record& input = inputs[source];
    Record& row = (*projected)[i];
    EvalContext row_context = EvalContext::layered_over(base);
    row_context.bind_record(input);
    row_context.bind_record(row);
    auto keep = where_holds(e, *clause.where_clause, row_context);
    if (!keep.ok()) return keep.take_error();
    if (!*keep) continue;
    for (const std::string& name : carried) {
      if (record_get(row, name) != nullptr) continue;
      if (const Value* v = record_get(input, name)) record_insert(row, name, *v);
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace kyv
