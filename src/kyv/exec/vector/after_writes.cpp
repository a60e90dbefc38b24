#include "kyv/exec/vector/after_writes.h"

#include <memory>
#include <string>

#include "kyv/exec/projection/projection.h"
#include "kyv/exec/rows/clause_pipeline.h"
#include "kyv/exec/vector/batched_query.h"
#include "kyv/exec/vector/plan/kept_plans.h"

namespace kyv::vec {

namespace {

// Names no query can write unquoted, and which no quoted name is likely to
// take; a query that passes a parameter of this name is left to the row pipeline.
constexpr std::string_view kRowsParameter = " rows after writes ";
constexpr std::string_view kRowVariable = " row after writes ";

bool item_cannot_fail(const Expression& e) {
  return e.kind() == Expression::Kind::Variable || e.kind() == Expression::Kind::Literal ||
         e.kind() == Expression::Kind::Parameter;
}

bool has_limit(const Clause& clause) {
  if (clause.kind == Clause::Kind::With) return clause.with().projection.limit.has_value();
  if (clause.kind == Clause::Kind::Return) return clause.return_().projection.limit.has_value();
  return false;
}

// The position of the WITH after which the part only reads, or nullopt.
std::optional<size_t> reading_with(const std::vector<Clause>& clauses) {
  size_t last_write = clauses.size();
  for (size_t i = clauses.size(); i-- > 0;) {
    if (is_updating_clause(clauses[i].kind)) {
      last_write = i;
      break;
    }
  }
  if (last_write == clauses.size()) return std::nullopt;
  size_t with = last_write + 1;
  while (with < clauses.size() && clauses[with].kind != Clause::Kind::With) ++with;
  if (with + 1 >= clauses.size()) return std::nullopt;
  const WithClause& clause = clauses[with].with();
  if (clause.projection.items.kind != ProjectionItems::Kind::Explicit) return std::nullopt;
  bool reads_pattern = false;
  bool limited = false;
  for (size_t i = with + 1; i < clauses.size(); ++i) {
    const Clause::Kind kind = clauses[i].kind;
    reads_pattern = reads_pattern || kind == Clause::Kind::Match || kind == Clause::Kind::OptionalMatch;
    limited = limited || has_limit(clauses[i]);
  }
  if (!reads_pattern) return std::nullopt;
  if (limited && !clause.projection.order_by && !projection_aggregates(clause.projection)) {
    if (with != last_write + 1 || clause.where_clause) return std::nullopt;
    for (const ProjectionItem& item : clause.projection.items.items)
      if (!item_cannot_fail(item.expression)) return std::nullopt;
  }
  return with;
}

// UNWIND $<rows> AS <row> WITH <row>.<name> AS <name>, ... and the clauses after `with`.
std::vector<Clause> reading_rest(const std::vector<Clause>& clauses, size_t with,
                                 const std::vector<std::string>& names) {
  std::vector<Clause> rest;
  rest.reserve(clauses.size() - with + 1);
  UnwindClause unwind;
  unwind.expression = Expression(ex::Parameter{std::string(kRowsParameter)});
  unwind.variable = std::string(kRowVariable);
  rest.push_back(Clause{Clause::Kind::Unwind, std::move(unwind)});
  WithClause pass;
  pass.projection.items.kind = ProjectionItems::Kind::Explicit;
  for (const std::string& name : names) {
    Expression value = ex::PropertyAccess{Box<Expression>(Expression(ex::Variable{std::string(kRowVariable)})), name};
    pass.projection.items.items.push_back(ProjectionItem{std::move(value), name, name});
  }
  rest.push_back(Clause{Clause::Kind::With, std::move(pass)});
  rest.insert(rest.end(), clauses.begin() + static_cast<std::ptrdiff_t>(with + 1), clauses.end());
  return rest;
}

// The run's parameters and the rows, each a map of the WITH's names.
SharedParameters with_rows(const EvalContext& base, const RecordSet& rows, const std::vector<std::string>& names) {
  ValueList list;
  list.reserve(rows.size());
  for (const Record& row : rows) {
    ValueMap map;
    map.reserve(names.size());
    for (const std::string& name : names) {
      const Value* value = record_get(row, name);
      map.insert(name, value != nullptr ? *value : Value::null());
    }
    list.push_back(Value::map(std::move(map)));
  }
  auto parameters = std::make_shared<ParameterMap>(base.parameters());
  parameters->insert(std::string(kRowsParameter), Value::list(std::move(list)));
  return parameters;
}

}  // namespace

std::optional<size_t> after_writes_with(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                        const EvalContext& base) {
  if (runner.executor == nullptr || base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  const std::optional<size_t> with = reading_with(clauses);
  if (!with || base.parameter(kRowsParameter) != nullptr) return std::nullopt;
  return with;
}

ExecResult<QueryResult> finish_after_writes(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                            const EvalContext& base, ClausePipeline& pipeline, size_t from,
                                            size_t with) {
  auto rows = pipeline.finish_stopped(from);
  if (!rows.ok()) return rows.take_error();
  if (!rows->empty()) {
    const std::vector<std::string> names = projection_column_names(clauses[with].with().projection.items.items);
    // The rewritten clauses are kept with the part's plans, so that their own
    // plans are kept under them; clauses made for one run keep their plans apart.
    KeptPlan kept(&clauses[with]);
    ReadingClauses rest =
        kept.kept_clauses([&] { return std::make_shared<const std::vector<Clause>>(reading_rest(clauses, with, names)); });
    std::optional<KeptPlans> own_plans;
    std::optional<ScopedKeptPlans> own_scope;
    if (!kept.granted()) {
      own_plans.emplace();
      own_scope.emplace(*own_plans);
    }
    const EvalContext context(with_rows(base, *rows, names));
    std::optional<ExecResult<QueryResult>> answer;
    if (auto whole = run_batched(runner.evaluator, *rest, context)) {
      answer.emplace(std::move(*whole));
    } else {
      answer = run_batched_prefix(runner, *rest, context);
    }
    if (answer) {
      if (!answer->ok()) return std::move(*answer);
      MutationStats stats = pipeline.take_stats();
      merge_stats(stats, std::move((*answer)->stats));
      stats.derive_counters();
      (*answer)->stats = std::move(stats);
      return std::move(*answer);
    }
  }
  for (Record& row : *rows)
    if (!pipeline.pass_into(with + 1, std::move(row))) break;
  return pipeline.finish_into(with + 1);
}

std::optional<ExecResult<QueryResult>> run_after_writes(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                                        const EvalContext& base) {
  const std::optional<size_t> with = after_writes_with(runner, clauses, base);
  if (!with) return std::nullopt;
  ClausePipeline pipeline(runner, clauses, base);
  pipeline.stop_before(*with + 1);
  pipeline.pass_into(0, Record{});
  return finish_after_writes(runner, clauses, base, pipeline, 0, *with);
}

}  // namespace kyv::vec
