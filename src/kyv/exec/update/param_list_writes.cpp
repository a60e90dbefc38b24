#include "kyv/exec/update/param_list_writes.h"

#include <string>
#include <utility>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/run/row_layout.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

// Rows between two polls of the writing loops.
constexpr size_t kPollRows = 1024;

// The list `UNWIND $p AS r` unwinds, when its expression is a parameter
// holding a non-empty list; nullptr otherwise.
const ValueList* unwound_list(const UnwindClause& unwind, const EvalContext& base) {
  const auto* parameter = unwind.expression.get_if<ex::Parameter>();
  if (parameter == nullptr) return nullptr;
  const Value* value = base.parameter(parameter->name);
  if (value == nullptr || !value->is(Value::Kind::List) || value->as_list().empty()) return nullptr;
  return &value->as_list();
}

// True when `e` reads nothing but the variable `row` (whole or one of its
// entries), parameters and literals.
bool reads_only_row(const Expression& e, const std::string& row) {
  switch (e.kind()) {
    case Expression::Kind::Literal:
    case Expression::Kind::Parameter: return true;
    case Expression::Kind::Variable: return e.get_if<ex::Variable>()->name == row;
    case Expression::Kind::PropertyAccess: {
      const auto* object = e.get_if<ex::PropertyAccess>()->object->get_if<ex::Variable>();
      return object != nullptr && object->name == row;
    }
    default: return false;
  }
}

// The value of `e` (reads_only_row) for the row bound in `context`: an entry
// of a map-valued row is read in place, anything else evaluated.
ExecResult<Value> row_value(const ExpressionEvaluator& evaluator, const Expression& e, const Value& row,
                            const EvalContext& context) {
  if (const auto* access = e.get_if<ex::PropertyAccess>(); access != nullptr && row.is(Value::Kind::Map)) {
    const Value* entry = row.as_map().find(access->key);
    return entry != nullptr ? *entry : Value::null();
  }
  return evaluate(evaluator, e, context);
}

// The one node pattern of `match` when it is `MATCH (v:L {k: <row value>})`:
// one part, one named node other than `row`, no WHERE, no hints, a property
// map that reads only the row; nullptr otherwise.
const NodePattern* looked_up_node(const MatchClause& match, const std::string& row) {
  if (match.where_clause || !match.hints.empty() || match.pattern.parts.size() != 1) return nullptr;
  const PatternPart& part = match.pattern.parts.front();
  if (part.variable || part.element.kind() != PatternElement::Kind::Chain) return nullptr;
  const PatternChain& chain = part.element.chain();
  if (!chain.chain.empty() || !chain.start.variable || *chain.start.variable == row) return nullptr;
  if (const auto& properties = chain.start.properties; properties && properties->kind() == PatternProperties::Kind::Map)
    for (const auto& [key, value] : properties->map())
      if (!reads_only_row(value, row)) return nullptr;
  return &chain.start;
}

// True when every item of `set` is `v.key = <row value>`.
bool sets_row_values(const SetClause& set, const std::string& node, const std::string& row) {
  for (const SetItem& item : set.items) {
    if (item.kind() != SetItem::Kind::Property) return false;
    const auto& p = std::get<set_item::Property>(item.value);
    const auto* target = p.target.get_if<ex::Variable>();
    if (target == nullptr || target->name != node || !reads_only_row(p.value, row)) return false;
  }
  return true;
}

// One row per element of `list`, `name` bound.
RecordSet unwound_rows(const ValueList& list, const std::string& name) {
  const LayoutRef layout = layout_appending(nullptr, name);
  RecordSet rows;
  rows.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (i % kPollRows == 0) poll_interrupt();
    Record& row = rows.emplace_back(layout);
    row.value(0) = list[i];
  }
  return rows;
}

// `UNWIND $p AS r <closing updating clause>`: the rows the UNWIND gives, run
// through the clause as the row pipeline's last step runs them (nothing reads
// the rows after it).
ExecResult<QueryResult> write_unwound(Executor& executor, const Clause& clause, const EvalContext& base,
                                      RecordSet rows) {
  QueryResult result;
  auto done = clause.kind == Clause::Kind::Set
                  ? apply_set(executor, clause.set().items, base, rows, result.stats, /*rows_read_after=*/false)
                  : run_updating_clause(executor, clause, base, rows, result.stats, /*rows_read_after=*/false);
  if (!done.ok()) return ExecResult<QueryResult>(done.take_error());
  result.stats.derive_counters();
  return ExecResult<QueryResult>(std::move(result));
}

// `UNWIND $p AS r MATCH (v ...) SET v.a = ..., ...`, closing: the matches of
// every row, then every value, then the writes, in the row pipeline's order.
ExecResult<QueryResult> set_looked_up(Executor& executor, const ValueList& list, const std::string& row_name,
                                      const NodePattern& node, const std::vector<SetItem>& items,
                                      const EvalContext& base) {
  const ExpressionEvaluator evaluator = executor.evaluator();
  Record row(layout_appending(nullptr, row_name));
  EvalContext context = EvalContext::layered_over(base);
  context.view_record(row);

  // Every row's matches, each as (row, node id), rows in order and each row's
  // nodes in candidate order.
  std::vector<std::pair<size_t, uint64_t>> matches;
  matches.reserve(list.size());
  match_detail::NodeNumbers numbers = match_detail::NodeConstraint::unknown_numbers();
  for (size_t i = 0; i < list.size(); ++i) {
    row.value(0) = list[i];
    match_detail::NodeConstraint test(node);
    test.start_from(numbers);
    auto done = match_detail::for_each_node_candidate(executor.store, evaluator, context, test,
                                                      [&](const NodeView& view) {
                                                        poll_interrupt();
                                                        matches.emplace_back(i, view.id());
                                                        return true;
                                                      });
    numbers = test.numbers();
    if (!done.ok()) return ExecResult<QueryResult>(done.take_error());
  }

  // Every written value, checked before the first write.
  std::vector<PropertyValue> values;
  values.reserve(matches.size() * items.size());
  for (size_t m = 0; m < matches.size(); ++m) {
    if (m % kPollRows == 0) poll_interrupt();
    const Value& element = list[matches[m].first];
    row.value(0) = element;
    for (const SetItem& item : items) {
      auto value = row_value(evaluator, std::get<set_item::Property>(item.value).value, element, context);
      if (!value.ok()) return ExecResult<QueryResult>(value.take_error());
      if (auto checked = check_property_value(*value); !checked.ok())
        return ExecResult<QueryResult>(checked.take_error());
      values.push_back(value_to_property_value(std::move(*value)));
    }
  }
  row.value(0) = Value::null();

  // The writes, in order.
  QueryResult result;
  PropertyKeySet& counted = result.stats.set_node_properties;
  std::vector<uint32_t> key_numbers;
  key_numbers.reserve(items.size());
  for (const SetItem& item : items) key_numbers.push_back(counted.key_number(std::get<set_item::Property>(item.value).key));
  size_t at = 0;
  for (size_t m = 0; m < matches.size(); ++m) {
    if (m % kPollRows == 0) poll_interrupt();
    const uint64_t id = matches[m].second;
    for (size_t k = 0; k < items.size(); ++k) {
      auto written =
          executor.store.set_node_property(id, std::get<set_item::Property>(items[k].value).key, std::move(values[at++]));
      if (!written.ok()) return ExecResult<QueryResult>(written.take_error());
      counted.insert(id, key_numbers[k]);
    }
  }
  result.stats.derive_counters();
  return ExecResult<QueryResult>(std::move(result));
}

}  // namespace

std::optional<ExecResult<QueryResult>> run_param_list_writes(const ClauseRunner& runner,
                                                             const std::vector<Clause>& clauses,
                                                             const EvalContext& base) {
  if (runner.executor == nullptr || base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  if (clauses.size() < 2 || clauses.size() > 3 || clauses[0].kind != Clause::Kind::Unwind) return std::nullopt;
  const UnwindClause& unwind = clauses[0].unwind();
  if (clauses.size() == 2) {
    if (!is_updating_clause(clauses[1].kind)) return std::nullopt;
    const ValueList* list = unwound_list(unwind, base);
    if (list == nullptr) return std::nullopt;
    return write_unwound(*runner.executor, clauses[1], base, unwound_rows(*list, unwind.variable));
  }
  if (clauses[1].kind != Clause::Kind::Match || clauses[2].kind != Clause::Kind::Set) return std::nullopt;
  const NodePattern* node = looked_up_node(clauses[1].match(), unwind.variable);
  if (node == nullptr || !sets_row_values(clauses[2].set(), *node->variable, unwind.variable)) return std::nullopt;
  const ValueList* list = unwound_list(unwind, base);
  if (list == nullptr) return std::nullopt;
  return set_looked_up(*runner.executor, *list, unwind.variable, *node, clauses[2].set().items, base);
}

}  // namespace kyv
