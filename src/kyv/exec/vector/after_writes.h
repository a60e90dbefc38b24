// The batched path of the clauses that follow a part's writes:
// `<clauses that write> <reading clauses and projections>`, the clauses after
// the last updating clause reading the changed store only (a RETURN, WITH
// stages, MATCH, OPTIONAL MATCH, UNWIND).
//
// The last updating clause gathers its rows, so every row that reaches the
// clause after it is made before anything after it runs. Those rows are handed
// to the batched stages after a WITH (with_stage.h) as the rows of a WITH of
// the names they bind (`WITH a, b, ...` put right after the writes): a node or
// relationship column stays an id in the stage's batches, any other column a
// value slot, and the clauses after the writes run batched from there, on a
// plan kept with the part's plans (kept_plans.h) under the clause after the
// writes. A run whose columns hold other kinds than the kept plan's plans
// again and keeps the new plan.
//
// Updating clauses that follow one another straight from the rows of the
// reading clauses before them (or from the one empty row) run one after the
// other over the whole row set, as the row pipeline's gathering steps run
// them, without a pipeline; others run in a ClausePipeline stopped before the
// clause after the writes (ClausePipeline::stop_before). A SET of looked-up
// nodes and `UNWIND $p AS r CREATE|MERGE (v ...)` of one node write without
// rows and hand on their nodes' ids: a RETURN right after them reads those
// (written_return.h), other clauses get the rows made from them.
//
// The answer, its errors included, is the row pipeline's; the statistics are
// those of the writes. A stage reads nodes and relationships from the store,
// so the rows are taken only where every node and relationship in a column is
// as the store holds it now (still pending, or read since the last change to
// it); a row whose entity was deleted or changed after it was read, a plan the
// batched path does not answer and a stage that gives up send the rows into
// the row pipeline at the clause after the writes, as they would have gone.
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
class ClausePipeline;
}

namespace kyv::vec {

// The position of the clause after the part's last updating clause, when the
// part has such clauses after its writes, none of them a procedure call, and
// runs at the top of a statement; else nullopt.
std::optional<size_t> after_writes_at(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                      const EvalContext& base);

// True when clauses [from, at) are all updating clauses (write_then_read).
bool writes_in_turn(const std::vector<Clause>& clauses, size_t from, size_t at);

// The part's result (or its error): the updating clauses [from, at) run over
// `rows` (the rows that reach clause `from`) one after the other, then the
// clauses from `at` on answered as above.
// REQUIRES: at == after_writes_at(...) and writes_in_turn(clauses, from, at).
ExecResult<QueryResult> write_then_read(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                        const EvalContext& base, size_t from, size_t at, RecordSet rows);

// The part's result (or its error) from `pipeline`, a ClausePipeline of the
// part into which the rows of clause `from` were handed (the unit row for the
// first clause), stopped before clause `at` (after_writes_at): the clauses
// from `at` on answered as above.
// REQUIRES: pipeline.stop_before(at) was called before any row was handed over.
ExecResult<QueryResult> finish_after_writes(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                            const EvalContext& base, ClausePipeline& pipeline, size_t from,
                                            size_t at);

// The part's result (or its error) when its writes follow one another from the
// one empty row, or from the rows of `[UNWIND $p AS r] MATCH <looked-up nodes>`
// made straight from the list and the nodes' candidates (param_list_writes.h),
// or are an unwound CREATE or MERGE of one node (write_unwound_nodes), with
// the clauses after them answered as above; nullopt, with nothing run, for a
// part of another form.
std::optional<ExecResult<QueryResult>> run_writes_in_turn(const ClauseRunner& runner,
                                                          const std::vector<Clause>& clauses,
                                                          const EvalContext& base);

// The part's result (or its error) with the clauses after its writes answered
// as above; nullopt, with nothing run, for a part of another form.
std::optional<ExecResult<QueryResult>> run_after_writes(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                                        const EvalContext& base);

}  // namespace kyv::vec
