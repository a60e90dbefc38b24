#include "kyv/exec/vector/batched_update.h"

#include <algorithm>
#include <memory>
#include <string>

#include "kyv/exec/clause_pipeline.h"
#include "kyv/exec/projection/projection.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/exec/vector/after_writes.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/batched_query.h"
#include "kyv/exec/vector/plan/kept_plans.h"

namespace kyv::vec {

namespace {

// The position of the first updating clause of `clauses`, or clauses.size().
size_t first_update(const std::vector<Clause>& clauses) {
  for (size_t i = 0; i < clauses.size(); ++i)
    if (is_updating_clause(clauses[i].kind)) return i;
  return clauses.size();
}

void add_name(std::vector<std::string>& names, const std::optional<std::string>& name) {
  if (name && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(*name);
}

// The names a row shows after clauses [0, end) (the last of them a MATCH), in
// the order the row pipeline binds them (part by part, each chain from its
// start); false for reading clauses of another form (two MATCH clauses, a named
// path, a WITH of `*`).
bool visible_names(const std::vector<Clause>& clauses, size_t end, std::vector<std::string>& names) {
  const Clause& last = clauses[end - 1];
  if (last.kind != Clause::Kind::Match) return false;
  if (end == 2) {
    // `UNWIND <list> AS u MATCH ...`: u is bound first, beside the MATCH's
    // variables (read from the plan's value slot of the UNWIND).
    if (clauses[0].kind != Clause::Kind::Unwind) return false;
    names.push_back(clauses[0].unwind().variable);
  }
  if (end > 2) {
    const Clause& with = clauses[end - 2];
    if (with.kind != Clause::Kind::With) return false;
    const ProjectionItems& items = with.with().projection.items;
    if (items.kind != ProjectionItems::Kind::Explicit) return false;
    names = projection_column_names(items.items);
  }
  for (const PatternPart& part : last.match().pattern.parts) {
    // A named path is bound beside the chain's variables: left to the row pipeline.
    if (part.variable || part.element.kind() != PatternElement::Kind::Chain) return false;
    const PatternChain& chain = part.element.chain();
    add_name(names, chain.start.variable);
    for (const auto& [relationship, node] : chain.chain) {
      add_name(names, relationship.variable);
      add_name(names, node.variable);
    }
  }
  return !names.empty();
}

// The reading clauses [0, end) followed by a RETURN of `names`.
std::vector<Clause> reading_part(const std::vector<Clause>& clauses, size_t end,
                                 const std::vector<std::string>& names) {
  std::vector<Clause> read(clauses.begin(), clauses.begin() + static_cast<std::ptrdiff_t>(end));
  ReturnClause ret;
  ret.projection.items.kind = ProjectionItems::Kind::Explicit;
  for (const std::string& name : names)
    ret.projection.items.items.push_back(ProjectionItem{Expression(ex::Variable{name}), std::nullopt, name});
  read.push_back(Clause{Clause::Kind::Return, std::move(ret)});
  return read;
}

}  // namespace

std::optional<ExecResult<QueryResult>> run_batched_update(const ClauseRunner& runner,
                                                          const std::vector<Clause>& clauses,
                                                          const EvalContext& base) {
  if (base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  const size_t update = first_update(clauses);
  if (update == 0 || update == clauses.size()) return std::nullopt;
  // The plan is kept under the part's first updating clause (the part's own
  // key belongs to the plans of run_batched and run_batched_prefix), with the
  // reading clauses it points into; the names the rows show are looked for
  // only when a plan is made (a kept plan had them).
  KeptPlan kept(&clauses[update]);
  const BatchPlan* plan = reading_plan(
      kept,
      [&]() -> ReadingClauses {
        std::vector<std::string> names;
        if (!visible_names(clauses, update, names)) return nullptr;
        return std::make_shared<const std::vector<Clause>>(reading_part(clauses, update, names));
      },
      runner.evaluator, base);
  if (plan == nullptr) return std::nullopt;
  auto rows = run_plan(*plan, runner.evaluator, base);
  if (!rows) return std::nullopt;
  // Every row is in before the first change.
  if (update + 1 == clauses.size() && runner.executor != nullptr) {
    // A closing updating clause: its rows go nowhere after it (so a SET does
    // not read their entities again after the writes), and it runs as the row
    // pipeline's one step after the rows would run it, without the pipeline.
    QueryResult result;
    const Clause& clause = clauses[update];
    auto done = clause.kind == Clause::Kind::Set
                    ? apply_set(*runner.executor, clause.set().items, base, rows->records, result.stats,
                                /*rows_read_after=*/false)
                    : run_updating_clause(*runner.executor, clause, base, rows->records, result.stats,
                                          /*rows_read_after=*/false);
    if (!done.ok()) return ExecResult<QueryResult>(done.take_error());
    result.stats.derive_counters();
    return ExecResult<QueryResult>(std::move(result));
  }
  ClausePipeline rest(runner, clauses, base);
  // Reading clauses after the writes may be answered batched again (after_writes.h).
  const std::optional<size_t> with = after_writes_with(runner, clauses, base);
  if (with) rest.stop_before(*with + 1);
  for (Record& row : rows->records)
    if (!rest.pass_into(update, std::move(row))) break;
  if (with) return finish_after_writes(runner, clauses, base, rest, update, *with);
  return rest.finish_into(update);
}

}  // namespace kyv::vec
