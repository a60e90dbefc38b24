// MERGE of one node from a parameter list, run without rows:
//
//   UNWIND $rows AS r MERGE (v:L {k: <row value>, ...})
//     [ON CREATE SET v.a = <expression>, ...] [ON MATCH SET v.b = <expression>, ...]
//
// closing the part, the map's values reading only r, the parameters and
// literals, every SET item one property of v. Each element in turn: the map's
// values read once (a Null is refused as the row pipeline refuses it), the
// candidates found through the (label, key) lookup where the store keeps one,
// then each match's ON MATCH items, or the node made and its ON CREATE items:
// the items of one node evaluated first, then written, with v and r bound. A
// node made for an earlier element is a match of a later one. Where the node
// has a label and no item writes a key of its map, the elements go a batch at
// a time: the batch's maps read, their first values looked up through the
// store at once, then each element merged in order, an element whose value a
// node made in the batch may hold looked up again in the store as it is then.
// Errors, their texts and rows, the statistics and the changes are the row
// pipeline's.
//
// Not thread-safe: one call serves one run of one part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"
#include "kyv/value/value.h"

namespace kyv {

// True when `merge`, after `UNWIND ... AS <row>`, has the form above.
bool merges_row_node(const MergeClause& merge, const std::string& row);

// The part's result (or its error). REQUIRES: merges_row_node(merge, row);
// `list` is the unwound list. `merged`, when given, receives the rows the
// MERGE hands on, in order: each element with each of its matches, or with
// the node made for it, as (element, node id).
ExecResult<QueryResult> merge_row_nodes(Executor& executor, const MergeClause& merge, const std::string& row,
                                        const ValueList& list, const EvalContext& base,
                                        std::vector<std::pair<size_t, uint64_t>>* merged = nullptr);

}  // namespace kyv
