// A closing FOREACH over rows all made before it (a batched read's, those of a
// parameter list), its writes gathered first:
//
//   <reading clauses> FOREACH (x IN <list> | SET ... REMOVE ... FOREACH (...))
//
// where the body holds only SET items of properties (`v.k = <expression>`),
// merged maps (`v += <expression>`) and labels (`v:L`), REMOVE items of
// properties and labels, and nested FOREACH clauses of the same kind. As the row pipeline does, every row's list is
// evaluated first, each row in turn (the first that fails fails the clause, with
// nothing changed); then for each row and each element of its list in order,
// the body's items are evaluated, the loop variable bound over the row.
//
// The body's values are evaluated before any change: a value the body computes
// reads the row's nodes and relationships as the row holds them, which the
// body's own writes never change (the rows are not read again inside the
// loop), so every value, target and nested list of every element is in hand
// before the first write. Only expressions that read nothing but the row, the
// loop variables, parameters and literals are taken (no pattern, subquery or
// label test, functions of values alone), so that nothing evaluated early could
// read what an earlier element writes. Then the writes are made in the order the
// row pipeline makes them: element after element, each SET's items in order,
// each REMOVE's distinct properties and then its labels, through the same store
// calls (writes of one node key that follow one another, as one item over many
// rows gives them, as one column: the same changes in order; many writes of a
// few node keys with removals among them key by key, each key one column, where
// that ends as the order would: no null value, no removed key written, every
// node given its new keys in one order), the statistics counting as those
// clauses count. A list of literals and parameters alone is
// made once for every row. An element's value that fails or may not be stored makes this road
// give up with nothing changed; the row pipeline then meets the error at its
// place.
//
// Not thread-safe: one call serves one run of one clause.
#pragma once

#include <optional>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"

namespace kyv {

// The FOREACH's writes over `rows` (its changes made, its statistics counted
// into `stats`), or the error of a row's list; nullopt, with nothing changed and
// `rows` as given, when the body has another form or a value needs the row
// pipeline. Once the writes begin, the nodes and relationships of `rows` that
// were not read yet are set aside (Null in their columns): nothing may read the
// rows after the clause.
std::optional<ExecStatus> run_gathered_foreach(Executor& executor, const ForeachClause& clause,
                                             const EvalContext& base, RecordSet& rows, MutationStats& stats);

}  // namespace kyv
