// SET of properties over the rows of a batched read, written a column at a time:
//
//   <reading clauses> SET v.a = <expression>, v:L, v.b = <expression>, ...
//
// closing the part (or followed by clauses that only read, which get the rows
// held across the write, held_rows.h), every item a property of the one variable v, which the
// reading clauses bind to nodes (or to relationships) alone, no value an
// aggregate. The reading clauses are answered by the batched road as if
// `RETURN v, <the values>` followed them, so that each value is computed by
// the compiled expressions a batch of rows at a time into columns, no row made
// (feed_plan); every value of every row is in hand before the first change, as
// the row pipeline's SET evaluates every item of every row before it writes.
// Reading clauses that pass a WITH (a grouping, ORDER BY, SKIP, LIMIT) and
// the stages after it (a later MATCH or UNWIND, more WITH clauses) hand the
// matches of their last stage to the values' output the same way, a batch at a
// time (with_columns.h's feed_returning); a closing WITH's rows or groups that
// the stage after it can take as columns reach it with no row made for one.
// Where the batched road plans no such stages, a closing WITH (no WHERE,
// ordering or paging) has its rows made by the batched road as a RETURN of its
// items would make them, and the values are evaluated over them row after
// row. The values are then checked as
// property values, and written in row order: a node's key a batch of rows at a
// time through the store's write_node_values (written by column, one undo
// entry keeping the old values as a block and one interrupt question per batch
// and key), a relationship's one by one. A value the plan holds as a constant
// (a literal, a parameter), or one that reads nothing of a row (literals and
// parameters through calls that give the same value each time, a temporal
// value written out as text: `datetime($t)`), is made and checked once and
// written as one value for every row (its copies sharing one box); the others are kept as 8-byte scalars while every value of the
// key has one kind (boolean, integer, float), as PropertyValues from the first
// of another kind; integer + - * over integers, ids, properties and the
// integers of value slots (a WITH's count) is computed for a batch's rows at
// once, a row it does not settle (a null, a float, an overflow) read as always.
// Targets that rise by one (a label's scan of a graph that only grew) are kept
// as their first and number, not listed. With one
// target variable, the key order and the values each entity ends with are those
// of writing the items row after row; the statistics count each (id, key) once.
// Label items of the same node (`v:L`), beside the properties or alone, add
// their labels after the properties are written, a batch of rows at a time,
// each label over the batch in the items' order (labels and properties are apart
// in the store, and each node gains its labels in the row pipeline's order), one
// interrupt question and undo entry per batch and label.
//
// A value the batched road cannot compute, or one that may not be stored,
// makes this road give up before any change: the row pipeline then meets the
// error at its row, as it always would.
//
// A list literal that reads the row (`[p.id, p.age]`) is computed as its
// elements, the list made row by row from their values.
//
// A closing REMOVE of one variable's properties and labels over such rows reads
// their targets the same way (`RETURN v`) and removes each (id, property) once,
// in the order the rows and items name them, as the row pipeline's REMOVE does,
// then each label over a batch of rows at a time (one interrupt question and
// undo entry per batch and label).
//
// Not thread-safe: one call serves one run of one part.
#pragma once

#include <optional>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"

namespace kyv::vec {

// The part's result through the column writes; nullopt, with nothing changed,
// when the part has another form or the row pipeline must answer.
std::optional<ExecResult<QueryResult>> run_column_set(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                                      const EvalContext& base);

// The same for a closing REMOVE of one node's (or relationship's) properties
// and labels.
std::optional<ExecResult<QueryResult>> run_column_remove(const ClauseRunner& runner,
                                                         const std::vector<Clause>& clauses, const EvalContext& base);

}  // namespace kyv::vec
