// The batched path of the reading clauses that follow a part's writes:
// `<clauses that write> [...] WITH <items> [WHERE] <reading clauses>`, the
// reading clauses after the WITH holding a MATCH or OPTIONAL MATCH.
//
// The row pipeline runs the part up to the first WITH after its last updating
// clause, that WITH included: every write is done and every row the WITH
// passes on is made. The clauses after it then only read the changed store, so
// they are answered as a part of their own that the batched path may take:
//   UNWIND $<the rows> AS <row> WITH <row>.<name> AS <name>, ... <the clauses>
// over the WITH's rows in order (the parameter and the row variable named so
// that no query can name them). The answer, its errors included, is the row
// pipeline's; the statistics are those of the writes. Where the batched path
// does not answer the rest, the rows enter the row pipeline at the clause after
// the WITH, as they would have.
//
// A clause after the WITH that could stop the rows early (a LIMIT) is taken
// only where making every row cannot change what happens: the WITH gathers its
// rows anyway (it aggregates or sorts) or it follows the last write at once
// and its items cannot fail (variables, literals, parameters), without WHERE.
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

// The position of the WITH after which the part of `clauses` only reads, when
// the part has the form above and runs at the top of a statement; else nullopt.
std::optional<size_t> after_writes_with(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                        const EvalContext& base);

// The part's result (or its error) from `pipeline`, a ClausePipeline of the
// part into which the rows of clause `from` were handed (the unit row for the
// first clause), stopped before the clause after WITH `with`
// (after_writes_with): the reading clauses after the WITH answered as above.
// REQUIRES: pipeline.stop_before(with + 1) was called before any row was handed over.
ExecResult<QueryResult> finish_after_writes(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                            const EvalContext& base, ClausePipeline& pipeline, size_t from,
                                            size_t with);

// The part's result (or its error) with the reading clauses after its writes
// answered as above; nullopt, with nothing run, for a part of another form.
std::optional<ExecResult<QueryResult>> run_after_writes(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                                        const EvalContext& base);

}  // namespace kyv::vec
