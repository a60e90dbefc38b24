// Stand-in for the updating clauses until the real ones land.
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/updating_clauses.h"

namespace kyv {

namespace {
// Builds the error that every clause function below returns; passing "MERGE" gives the message
// "MERGE not available".
ExecutionError not_available(const char* what) {
  // The std::string conversion is needed because two C strings cannot be joined with +; `what`
  // must not be null.
  return ExecutionError::internal(std::string(what) + " not available");
}
}  // namespace

// Fails even for an empty row set, before the store is touched; the rows passed in are dropped.
ExecResult<ClauseResult> execute_create(Executor&, const std::vector<PatternPart>&, const EvalContext&, RecordSet) {
  return fail(not_available("CREATE"));
}
ExecResult<ClauseResult> execute_merge(Executor&, const MergeClause&, const EvalContext&, RecordSet) {
  return fail(not_available("MERGE"));
}
ExecResult<ClauseResult> execute_set(Executor&, const std::vector<SetItem>&, const EvalContext&, RecordSet) {
  return fail(not_available("SET"));
}
ExecResult<ClauseResult> execute_remove(Executor&, const std::vector<RemoveItem>&, const EvalContext&, RecordSet) {
  return fail(not_available("REMOVE"));
}
// The caller's running statistics stay unchanged, since the failure comes before anything is
// counted.
ExecResult<RecordSet> execute_delete(Executor&, const DeleteClause&, const EvalContext&, RecordSet, MutationStats&) {
  return fail(not_available("DELETE"));
}
// No nested clause runs, so the error names FOREACH and not a clause inside it.
ExecResult<ClauseResult> execute_foreach(Executor&, const ForeachClause&, const EvalContext&, RecordSet) {
  return fail(not_available("FOREACH"));
}

}  // namespace kyv
