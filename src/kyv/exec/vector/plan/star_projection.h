// StarProjection: `WITH *` (or `WITH *, <items>`) on the batched path, as the
// WITH of explicit items it stands for.
//
// `*` passes on every name the input rows bind. The batched path knows those
// names (the pattern's variables, an UNWIND's variable, the names a WITH stage
// sees), so the WITH is planned as one that lists each of them under its own
// name, followed by its own items: nodes and relationships stay ids in the
// columns, every other value a value slot. Its WHERE, DISTINCT, ORDER BY, SKIP
// and LIMIT stay as written; a WHERE then sees the projected names alone, which
// are all the input binds.
//
// A `*` copies the input's columns in the input's order, which a later `*`
// would show; the batched path does not keep that order, so it takes the WITH
// only when every later projection of the part lists its items.
//
// A plain `WITH * [WHERE w]` (no items of its own, no DISTINCT, ORDER BY, SKIP or
// LIMIT) straight after a MATCH changes no row but drops those w rejects: it is
// folded into that MATCH's WHERE (`w1 AND w`), so that the part is planned as if
// the WITH were not there. A row on which w fails where w1 rejects it makes the
// batched path give up, and the row pipeline, which runs the part as written,
// answers; on every other row the conjunction keeps what the two filters keep.
//
// Thread-safe once made: the expanded and folded clauses are only read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/vector/plan/batch_plan.h"

namespace kyv::vec {

// When `plan.with` has a `*`: expands it over `bound` (the names its input rows
// bind) into plan.own_with and points plan.with there. True when the plan's WITH
// has no `*` or was expanded; false when the batched path leaves it to the row
// pipeline (a hidden name bound, or a later `*` in `clauses`).
bool expand_star_with(BatchPlan& plan, const std::vector<std::string>& bound, const std::vector<Clause>& clauses);

// `clauses` with every plain `WITH *` after a MATCH folded into it, or nullptr
// when there is none to fold (or a later projection has a `*`).
std::shared_ptr<const std::vector<Clause>> fold_star_withs(const std::vector<Clause>& clauses);

}  // namespace kyv::vec
