// HeldRows: the rows of a batched read held as columns across the write that
// closes the read, then handed to the reading clauses after that write:
//
//   <reading clauses> SET v.a = x, ... <reading clauses and projections>
//
// The row pipeline's updating clause gathers every row, writes, and only then
// hands the rows on, each node and relationship in them read again from the
// store. The column writes (column_set.h) read the rows a batch at a time
// before their first change; the names the rows bind are taken then beside the
// write's targets and values (`take`): a node or relationship as its id
// (kNoEntity for a null), any other value as it is. After the write the held
// rows become the rows of a WITH of those names put right after the write, and
// the clauses after it run as the stages after a WITH (with_stage.h), each row
// written straight into the first stage's input batch, its nodes and
// relationships read from the store as they now are. The plan of those stages
// is kept under the updating clause, and made after the write (a key the write
// stores first is then one the plan reads). A value that
// those stages never read (a WITH's count before a later MATCH, under a RETURN
// count(*)) is not held at all, nor read for the held rows: the names held are
// worked out once, by a plan of the stages made from what the reading clauses
// bind, and kept with the part's plans.
//
// A value that holds a node, relationship or path inside it (a list of nodes,
// say) is not held: the road gives up before the write, and the part goes to
// the other roads. Where the stages do not answer, the held rows are made into
// rows (nodes and relationships read from the store) and enter the row
// pipeline at the clause after the write, which answers as it always would.
//
// Not thread-safe: one object serves one run of one part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/plan/kept_plans.h"

namespace kyv::vec {

struct BatchPlan;
struct OutputItem;

// The names the rows after clauses [0, end) bind (reading clauses), in the
// order the row pipeline binds them: the columns of the last WITH, then each
// UNWIND's variable and each MATCH's new names, part by part, each chain from
// its start; false for clauses of another form (a named path, a WITH of `*`).
bool bound_names(const std::vector<Clause>& clauses, size_t end, std::vector<std::string>& names);

// True when clauses [at, end of part) read only (no updating clause or
// procedure call) and project no `*`: the clauses a HeldRows answers.
bool reads_after(const std::vector<Clause>& clauses, size_t at);

class HeldRows {
 public:
  // What a column holds.
  enum class Holds : uint8_t { Values, Nodes, Relationships };

  // `key` keeps the stages' plan and the names held from run to run.
  explicit HeldRows(const void* key) : kept_(key) {}

  // Works out the names to hold of the rows after clauses [0, end), the clause
  // at `end` the write; false when the rows are of another form (bound_names).
  bool choose_names(const ClauseRunner& runner, const std::vector<Clause>& clauses, size_t end,
                    const EvalContext& base);

  const std::vector<std::string>& names() const { return names_; }

  // Makes ready to take the items [first, first + names().size()) of
  // `returned`, the plan whose output takes the read's batches.
  void begin(const BatchPlan& returned, size_t first);

  // Takes the selected rows of `batch`; false when a value fails or holds a
  // node, relationship or path (the part then goes to the other roads).
  bool take(const GraphBackend& store, const Batch& batch, const Selection& selection);

  // The part's result (or its error): the clauses from `at` on run over the
  // held rows, as the row pipeline runs them once the write at `at - 1` is done.
  // REQUIRES: reads_after(clauses, at); choose_names gave true.
  ExecResult<QueryResult> read_after(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                     const EvalContext& base, size_t at);

 private:
  struct Column {
    Holds holds = Holds::Values;
    bool nullable = false;  // an entity column holding kNoEntity
    const OutputItem* item = nullptr;
    std::vector<uint64_t> ids;  // an entity column
    std::vector<Value> values;  // a value column
  };

  std::optional<ExecResult<QueryResult>> staged(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                                const EvalContext& base, size_t at);
  ExecResult<QueryResult> through_pipeline(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                           const EvalContext& base, size_t at);

  KeptPlan kept_;  // the stages' plan and the names held, leased for the run
  std::vector<std::string> names_;
  std::vector<Column> columns_;
  size_t size_ = 0;
};

}  // namespace kyv::vec
