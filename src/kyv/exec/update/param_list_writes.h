// Writes of one updating clause, from a parameter list and after looked-up
// nodes, run without the row pipeline or the batched plans:
//
//   <one updating clause>
//   UNWIND $rows AS r <one closing updating clause>
//   [UNWIND $rows AS r] MATCH (a:L {k: r.k}), (b {k: $b}) <one closing updating clause>
//
// The first runs over the one empty row; the second makes the rows straight
// from the list (one per element, r bound), except a MERGE of one node keyed
// by r and a CREATE of one node, which run without rows (param_list_merge.h,
// param_list_create.h). The third finds, for every element
// (or once without an UNWIND), the candidates of each node part in the store's
// order, through the (label, key) lookup where the store keeps one, and joins
// the parts in written order, as the row pipeline does; the MATCH has one to
// four parts, each one named node whose property map reads only r, the
// parameters and literals, and no WHERE. Every row is made before the first
// change; the closing clause then runs over them as the row pipeline's last
// step runs it (nothing reads its rows after).
//
// A SET of one looked-up node's properties to values that read only r, the
// parameters and literals (`v.a = x`, or a merge `v += m` of such a map) skips
// the rows: it finds every row's nodes, then evaluates every value, then
// writes them in order: the phases of the row pipeline, so that the errors,
// their order, the statistics and the changes are the same. A SET of that node's labels, or a REMOVE of its properties and
// labels, skips the rows too: it finds every row's node, then writes on the
// found ids in row order (such items read no value, so no row fails them).
//
// Not thread-safe: one call serves one run of one part.
#pragma once

#include <optional>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"

namespace kyv {

// Whether the part is a MERGE of one node by a map of parameters and literals
// alone, run by run_point_node_merge (which run_param_list_writes would run).
bool merges_point_node_alone(const ClauseRunner& runner, const std::vector<Clause>& clauses, const EvalContext& base);

// The part's result, made where it is handed back.
// REQUIRES: merges_point_node_alone(runner, clauses, base).
ExecResult<QueryResult> run_point_node_merge(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                             const EvalContext& base);

// The part's result (or its error) through these writes; nullopt, with
// nothing changed, when the part has another form or the UNWIND's parameter is
// not a non-empty list.
std::optional<ExecResult<QueryResult>> run_param_list_writes(const ClauseRunner& runner,
                                                             const std::vector<Clause>& clauses,
                                                             const EvalContext& base);

// The rows that `[UNWIND $p AS r] MATCH <looked-up nodes>`, the first `count`
// clauses of `clauses` (the MATCH as above), hand to the clause after them, r
// bound and the nodes in the store's order, as the third form makes them; or
// the MATCH's error. nullopt, with nothing read, when those clauses are of
// another form, the part is not at the top of a statement, or the UNWIND's
// parameter is not a non-empty list.
std::optional<ExecResult<RecordSet>> looked_up_rows(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                                    size_t count, const EvalContext& base);

// What `[UNWIND $p AS r] MATCH (v ...) SET ...` (or REMOVE) wrote: the rows the
// clause hands on, each an element of the list (r) and the node v of that row.
struct WrittenNodes {
  const ValueList* list = nullptr;        // the UNWIND's elements (one Null element without an UNWIND)
  const std::string* row_name = nullptr;  // r, nullptr without an UNWIND
  const std::string* node = nullptr;      // v
  std::vector<std::pair<size_t, uint64_t>> rows;  // (element, node id), in the row pipeline's order
};

// `[UNWIND $p AS r] MATCH (v ...) SET v.a = ..., v += ...`, the first `count`
// clauses of `clauses` (one looked-up node, the values reading only r, the
// parameters and literals), or `... SET v:A` or `... REMOVE v.k, v:A` on v alone, when
// clauses follow: the writes as the closing clause makes them
// (the phases and errors of the row pipeline), their statistics in
// `result.stats` (the part's result, made where it is handed back), and the
// rows the SET hands on in `written`; or the first error. nullopt, with nothing
// run, for clauses of another form.
// REQUIRES: the clauses outlive `written` (it points into them).
std::optional<ExecStatus> set_looked_up_nodes(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                              size_t count, const EvalContext& base, QueryResult& result,
                                              WrittenNodes& written);

// `UNWIND $p AS r CREATE (v ...)` or `UNWIND $p AS r MERGE (v ...)`, the
// first `count` clauses of `clauses`, of one named node as param_list_create.h
// and param_list_merge.h make and merge it (the MERGE without ON MATCH items,
// which could change a node after an earlier row holding it was made), when
// clauses follow: the writes as
// that clause makes them, the statistics in `result.stats`, and the rows the
// clause hands on (each element with its node, or its matches) in `written`;
// or the clause's error. nullopt, with nothing run, for clauses of another
// form or an UNWIND's parameter that is not a non-empty list.
// REQUIRES: the clauses outlive `written` (it points into them).
std::optional<ExecStatus> write_unwound_nodes(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                              size_t count, const EvalContext& base, QueryResult& result,
                                              WrittenNodes& written);

// The rows of `written` as records: r bound, then v as the store holds it now.
RecordSet written_node_rows(GraphBackend& store, const WrittenNodes& written);

}  // namespace kyv
