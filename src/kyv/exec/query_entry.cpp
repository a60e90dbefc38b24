#include "kyv/exec/query_entry.h"

#include <optional>

#include "kyv/cypher/ast/builder.h"
#include "kyv/cypher/grammar/parser.h"
#include "kyv/exec/eval/run_caches.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/diagnostics.h"
#include "kyv/exec/run/journaled_store.h"
#include "kyv/exec/statement_cache.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

constexpr std::string_view kTarget = "kyv";

LogField number(const char* name, uint64_t v) { return LogField{name, v}; }

// How a result may reach its taker: read whole, pending, or pending and as cells.
enum class Handoff : uint8_t { Whole, Pending, Cells };

// The part of `statement` whose rows may leave as cells: its one part; null
// for a union or a command.
const void* cells_part(const Statement& statement) {
  if (statement.kind != Statement::Kind::Query || statement.query.parts.size() != 1) return nullptr;
  return &statement.query.parts.front().clauses;
}

// Runs the last statement of a script, its rows leaving as cells where `handoff`
// allows it.
ExecResult<QueryResult> execute_last(Executor& executor, const Statement& statement, Handoff handoff) {
  ScopedCellRows cells(handoff == Handoff::Cells ? cells_part(statement) : nullptr);
  return execute_statement(executor, statement);
}

// Runs the script's statements; on success hands the result to `take`, read
// whole first unless `handoff` allows it pending.
Result<bool, QueryError> run_script(JournaledStore& journaled, const BuiltScript& script_built,
                                    const ParameterMap& run_parameters, const ResultHandoff& take, Handoff handoff) {
  const bool pending = handoff != Handoff::Whole;
  const std::vector<Statement>& statements = script_built.statements;
  const size_t total = statements.size();
  // The parameters stay where the caller keeps them for the whole run. The
  // executor and every context of the run share them through a pointer that owns
  // nothing (no allocation, no reference counts): nothing of the run outlives this
  // call but its rows, which hold values of their own.
  Executor executor = new_executor(journaled, SharedParameters(SharedParameters(), &run_parameters));
  if (total == 0) return take(QueryResult{});
  // Every value of a run stays within the nesting limit, the parameters included.
  for (const auto& entry : run_parameters) {
    if (value_depth(entry.second) > kMaxValueDepth) {
      return make_error(QueryError(ExecutionError::invalid_argument(
          "parameter $" + entry.first + " is nested too deeply (more than " + std::to_string(kMaxValueDepth) +
          " levels of lists and maps)")));
    }
  }

  KeptRunCaches::Lease caches(script_built.caches, &executor.procedures);
  ScopedRunCaches installed(caches.caches());
  ScopedRowLayouts layouts(script_built.layouts);
  vec::ScopedKeptPlans plans(script_built.plans);
  ScopedPartFacts part_facts(script_built.part_facts);
  auto failed = [&](size_t i, ExecutionError& error) -> Result<bool, QueryError> {
    log_event(LogLevel::Warn, kTarget, "statement failed; rolling back prior mutations", [&] {
      return std::vector<LogField>{number("statement", i + 1), number("total", total),
                                   LogField{"error", error.to_string()}};
    });
    // Every change of the script goes back, the failing statement's own included.
    journaled.roll_back();
    return make_error(QueryError(std::move(error)));
  };
  // The statements before the last give their changes and counters alone.
  std::optional<MutationStats> earlier;
  if (total > 1) earlier.emplace();
  for (size_t i = 0; i + 1 < total; ++i) {
    ScopedCellRows cells(nullptr);
    auto result = execute_statement(executor, statements[i]);
    if (!result.ok()) return failed(i, result.error());
    add_counters(*earlier, result->stats);
  }
  // Only the last statement's rows leave the run: its result is the script's,
  // handed on as the statement made it (most scripts are one statement), its
  // counters the sums of every statement's.
  auto last = execute_last(executor, statements.back(), handoff);
  if (!last.ok()) return failed(total - 1, last.error());
  QueryResult& script = *last;
  if (earlier) add_counters(script.stats, *earlier);
  log_event(LogLevel::Debug, kTarget, "Query completed", [&] {
    return std::vector<LogField>{number("rows", script.row_count()),
                                 number("nodes_created", script.stats.nodes_created),
                                 number("relationships_created", script.stats.relationships_created),
                                 number("statements_executed", total)};
  });
  if (!pending) {
    // The rows leave the run whole: the store may change once they are out.
    journaled.read_all_pending();
    return take(std::move(script));
  }
  const bool taken = take(std::move(script));
  // A value kept beyond the run (none is, ordinarily) is read while the store
  // still holds what it would read.
  RecordSet().swap(script.records);
  script.cells.reset();
  journaled.read_all_pending();
  return taken;
}

Result<bool, QueryError> run_query(GraphBackend& store, std::string_view query, const ParameterMap& parameters,
                                   const ResultHandoff& take, Handoff handoff, SharedStatements* kept = nullptr);

}  // namespace

Result<QueryResult, QueryError> execute_with_params(GraphBackend& store, std::string_view query,
                                                    ParameterMap parameters) {
  QueryResult kept;
  auto done = execute_with_params(store, query, std::move(parameters), [&](QueryResult&& result) {
    kept = std::move(result);
    return true;
  });
  if (!done.ok()) return done.take_error();
  return kept;
}

Result<bool, QueryError> execute_with_params(GraphBackend& store, std::string_view query, ParameterMap parameters,
                                             const ResultHandoff& take) {
  return run_query(store, query, parameters, take, Handoff::Whole);
}

Result<bool, QueryError> execute_with_params(GraphBackend& store, std::string_view query,
                                             const ParameterMap& parameters, const PendingResult& take) {
  return run_query(store, query, parameters, take.take, take.cells ? Handoff::Cells : Handoff::Pending);
}

Result<bool, QueryError> execute_with_params(GraphBackend& store, std::string_view query,
                                             const ParameterMap& parameters, const PendingResult& take,
                                             SharedStatements& kept) {
  return run_query(store, query, parameters, take.take, take.cells ? Handoff::Cells : Handoff::Pending, &kept);
}

namespace {

Result<bool, QueryError> run_query(GraphBackend& store, std::string_view query, const ParameterMap& parameters,
                                   const ResultHandoff& take, Handoff handoff, SharedStatements* kept) {
  // The span and the debug events of a call, asked for once: most calls log nothing.
  const bool debugging = diagnostic_collector_for(LogLevel::Debug, kTarget) != nullptr;
  std::optional<DiagnosticSpan> span;
  if (debugging) {
    span.emplace(LogLevel::Debug, kTarget, "execute_with_params", [&] {
      return std::vector<LogField>{number("query_length", query.size()), number("param_count", parameters.size())};
    });
    log_event(LogLevel::Debug, kTarget, "Parsing query");
  }
  // The statements the caller kept for this text are those the cache holds (or
  // held) for it: a run that takes them is the run of a cached text. The caller
  // keeps them alive for the call.
  SharedStatements found;
  const BuiltScript* statements = kept != nullptr ? kept->get() : nullptr;
  if (statements == nullptr) {
    found = find_cached_statements(query);
    if (found == nullptr) {
      auto tree = parse_query(query, Rule::script);
      if (!tree.ok()) return make_error(QueryError(std::move(tree.error())));
      if (debugging) log_event(LogLevel::Debug, kTarget, "Building AST");
      auto built = build_statements(*tree);
      if (!built.ok()) return make_error(QueryError(std::move(built.error())));
      found = std::make_shared<const BuiltScript>(std::move(*built));
      remember_statements(query, found);
    } else if (debugging) {
      log_event(LogLevel::Debug, kTarget, "Building AST");
    }
    if (kept != nullptr) *kept = found;
    statements = found.get();
  } else if (debugging) {
    log_event(LogLevel::Debug, kTarget, "Building AST");
  }
  if (debugging) {
    const size_t total = statements->statements.size();
    log_event(LogLevel::Debug, kTarget, "AST built",
              [&] { return std::vector<LogField>{number("statement_count", total)}; });
    log_event(LogLevel::Debug, kTarget, "Executing statements");
  }

  JournaledStore journaled(store);
  Result<bool, QueryError> outcome = false;
  try {
    outcome = run_script(journaled, *statements, parameters, take, handoff);
  } catch (...) {
    // Out of memory or interrupted: the rows of the run are gone by now, so the
    // journal can be replayed before the failure goes on.
    journaled.roll_back();
    throw;
  }
  if (outcome.ok() && !*outcome) journaled.roll_back();
  // The last moment before the changes become final: a signal that came after
  // the run's last poll takes them back too, rather than being raised once the
  // caller has them.
  if (outcome.ok() && *outcome && !journaled.journal().empty() && interrupt_requested_now()) {
    journaled.roll_back();
    throw WorkInterrupted{};
  }
  return outcome;
}

}  // namespace

}  // namespace kyv
