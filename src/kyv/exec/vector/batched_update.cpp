#include "kyv/exec/vector/batched_update.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "kyv/exec/projection/projection.h"
#include "kyv/exec/rows/clause_pipeline.h"
#include "kyv/exec/run/row_layout.h"
#include "kyv/exec/update/gathered_foreach.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/exec/vector/after_writes.h"
#include "kyv/exec/vector/batched_query.h"
#include "kyv/exec/vector/column_delete.h"
#include "kyv/exec/vector/held_rows.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/plan/kept_plans.h"

namespace kyv::vec {

namespace {

// The position of the first updating clause of `clauses`, or clauses.size().
size_t first_update(const std::vector<Clause>& clauses) {
  for (size_t i = 0; i < clauses.size(); ++i)
    if (is_updating_clause(clauses[i].kind)) return i;
  return clauses.size();
}

// The names a row shows after clauses [0, end), the last of them a MATCH
// (bound_names, held_rows.h); false for reading clauses of another form. A lone
// MATCH of one part that names its path, before a closing updating clause
// (which reads its rows by name alone), shows the path and the part's names.
bool visible_names(const std::vector<Clause>& clauses, size_t end, std::vector<std::string>& names) {
  if (clauses[end - 1].kind != Clause::Kind::Match) return false;
  if (bound_names(clauses, end, names)) return !names.empty();
  // (With end 1 the first clause is that MATCH.)
  if (end != 1 || end + 1 != clauses.size()) return false;
  const auto& parts = clauses[0].match().pattern.parts;
  if (parts.size() != 1 || !parts[0].variable || parts[0].element.kind() != PatternElement::Kind::Chain)
    return false;
  std::vector<std::pair<std::string, int>> elements;
  if (!chain_variables(parts[0].element.chain(), elements)) return false;
  names.assign(1, *parts[0].variable);
  for (const auto& [name, element] : elements) {
    if (name == names.front()) return false;
    names.push_back(name);
  }
  return true;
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

// True when the property map reads nothing but parameters and literals.
bool reads_no_variable(const std::optional<PatternProperties>& properties) {
  if (!properties) return false;
  if (properties->kind() == PatternProperties::Kind::Parameter) return true;
  for (const auto& [key, value] : properties->map()) {
    if (value.kind() != Expression::Kind::Parameter && value.kind() != Expression::Kind::Literal) return false;
  }
  return true;
}

// At most this many parts are read as independent lookups.
constexpr size_t kMostLookups = 4;
using LookupNames = std::array<const std::string*, kMostLookups>;

// The number of parts of `match` when it is a product of independent node
// lookups: `MATCH (a:L {k: $x}), (b {k: 1}), ...` without WHERE or hints, two to
// kMostLookups parts, each one named node whose property map reads only
// parameters and literals, no name twice; their names in `names`. Zero for any
// other MATCH.
size_t looked_up_parts(const MatchClause& match, LookupNames& names) {
  const size_t count = match.pattern.parts.size();
  if (match.where_clause || !match.hints.empty() || count < 2 || count > kMostLookups) return 0;
  for (size_t i = 0; i < count; ++i) {
    const PatternPart& part = match.pattern.parts[i];
    if (part.variable || part.element.kind() != PatternElement::Kind::Chain) return 0;
    const PatternChain& chain = part.element.chain();
    if (!chain.chain.empty() || !chain.start.variable || !reads_no_variable(chain.start.properties)) return 0;
    for (size_t j = 0; j < i; ++j)
      if (*names[j] == *chain.start.variable) return 0;
    names[i] = &*chain.start.variable;
  }
  return count;
}

// `MATCH <part> RETURN <name>`.
std::vector<Clause> one_lookup(const PatternPart& part, const std::string& name) {
  MatchClause match;
  match.pattern.parts.push_back(part);
  std::vector<Clause> read;
  read.push_back(Clause{Clause::Kind::Match, std::move(match)});
  return reading_part(read, 1, {name});
}

// The rows of a product of `count` independent node lookups (looked_up_parts),
// as the row pipeline joins the parts: every match of the first part with every
// match of the second, and so on, in order. Each part is read on its own batched
// plan (kept under the part) rather than as a pattern of several parts, which
// costs more to set up for one or two rows. nullopt when a part's plan does not
// answer. The property maps read only parameters and literals, so no part can
// fail: a part without a match ends the reading at once.
std::optional<RecordSet> lookup_product(const MatchClause& match, const LookupNames& names, size_t count,
                                        const ExpressionEvaluator& evaluator, const EvalContext& base) {
  std::array<RecordSet, kMostLookups> found;
  for (size_t i = 0; i < count; ++i) {
    const PatternPart& part = match.pattern.parts[i];
    KeptPlan kept(&part);
    const BatchPlan* plan = reading_plan(
        kept, [&] { return std::make_shared<const std::vector<Clause>>(one_lookup(part, *names[i])); }, evaluator,
        base);
    if (plan == nullptr) return std::nullopt;
    auto rows = run_plan(*plan, evaluator, base);
    if (!rows) return std::nullopt;
    if (rows->records.empty()) return RecordSet{};
    found[i] = std::move(rows->records);
  }
  // The rows' layout: the names bound in order, as the row pipeline binds them.
  LayoutRef layout;
  for (size_t i = 0; i < count; ++i) layout = layout_appending(layout.get(), *names[i]);
  RecordSet out;
  std::array<size_t, kMostLookups> at{};
  while (true) {
    Record& row = out.emplace_back(layout);
    for (size_t i = 0; i < count; ++i) row.value(i) = found[i][at[i]].value(0);
    size_t i = count;
    while (i > 0 && ++at[i - 1] == found[i - 1].size()) at[--i] = 0;
    if (i == 0) break;
  }
  return out;
}

// The part's result from the rows of its reading clauses, every one made before
// the first change: the updating clause at `update` and the clauses after it run
// over them.
ExecResult<QueryResult> write_rows(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                   const EvalContext& base, size_t update, RecordSet rows) {
  // Every row is in before the first change.
  if (update + 1 == clauses.size() && runner.executor != nullptr) {
    // A closing updating clause: its rows go nowhere after it (so a SET does
    // not read their entities again after the writes), and it runs as the row
    // pipeline's one step after the rows would run it, without the pipeline.
    QueryResult result;
    const Clause& clause = clauses[update];
    std::optional<ExecStatus> gathered;
    if (clause.kind == Clause::Kind::Foreach)
      gathered = run_gathered_foreach(*runner.executor, clause.foreach(), base, rows, result.stats);
    auto done = gathered                          ? std::move(*gathered)
                : clause.kind == Clause::Kind::Set
                    ? apply_set(*runner.executor, clause.set().items, base, rows, result.stats,
                                /*rows_read_after=*/false)
                    : run_updating_clause(*runner.executor, clause, base, rows, result.stats,
                                          /*rows_read_after=*/false);
    if (!done.ok()) return ExecResult<QueryResult>(done.take_error());
    result.stats.derive_counters();
    return ExecResult<QueryResult>(std::move(result));
  }
  // The clauses after the writes may be answered batched again (after_writes.h),
  // and writes that follow one another need no pipeline.
  const std::optional<size_t> at = after_writes_at(runner, clauses, base);
  if (at && writes_in_turn(clauses, update, *at))
    return write_then_read(runner, clauses, base, update, *at, std::move(rows));
  ClausePipeline rest(runner, clauses, base);
  if (at) rest.stop_before(*at);
  for (Record& row : rows)
    if (!rest.pass_into(update, std::move(row))) break;
  if (at) return finish_after_writes(runner, clauses, base, rest, update, *at);
  return rest.finish_into(update);
}


}  // namespace

std::optional<ExecResult<QueryResult>> run_batched_update(const ClauseRunner& runner,
                                                          const std::vector<Clause>& clauses,
                                                          const EvalContext& base) {
  if (base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  const size_t update = first_update(clauses);
  if (update == 0 || update == clauses.size()) return std::nullopt;
  // A product of node lookups right before the writes: each part read alone.
  std::optional<RecordSet> product;
  if (update == 1 && clauses[0].kind == Clause::Kind::Match) {
    LookupNames names{};
    if (const size_t parts = looked_up_parts(clauses[0].match(), names))
      product = lookup_product(clauses[0].match(), names, parts, runner.evaluator, base);
  }
  if (product) return write_rows(runner, clauses, base, update, std::move(*product));
  // A closing DELETE of one variable: its ids read into a column, no row made.
  if (auto deleted = run_column_delete(runner, clauses, base)) return deleted;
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
  return write_rows(runner, clauses, base, update, std::move(rows->records));
}

}  // namespace kyv::vec
