// Optional counts: an OPTIONAL MATCH whose matches are only counted per row,
// planned as a grouped join that walks each row's relationships once and hands
// on one row with their number, never a row per match.
//
// `MATCH c [WHERE w0] OPTIONAL MATCH (a)-[r:T]->(f:L) [WHERE w] WITH|RETURN ...`
// where `a` is a node c binds, the hop carries no property map or length and
// introduces r (and f, or leaves its far node unnamed), and the projection after it aggregates: each of its items
// either reads none of r and f and holds no aggregate (a grouping key), or is
// `count(r)` / `count(f)`. A row of c adds to count(r) the number of its matches
// that w keeps, none for the row of nulls the OPTIONAL MATCH passes on when w
// keeps none, so each such item equals
// `sum(size([(a)-[r:T]->(f:L) WHERE w | r]))` over the same rows of c, grouped
// the same way and in the same order of first rows; where c is one node `(n)`
// and n is a grouping key, each group is one row of c and the item is the
// size itself (the projection then aggregates nothing). The part is planned with
// that projection in place of the two clauses (compiled_patterns.h counts the
// matches from the store's lists, the count of one type read by the store).
// The same holds for such an OPTIONAL MATCH after `MATCH c WITH ...` that starts
// at a node of c the WITH passes on under its own name (each item a sum: the
// WITH's rows need not be one per node); a part of both forms, as
// `MATCH (n) OPTIONAL MATCH (n)-[o]->() WITH n, count(o) AS out OPTIONAL MATCH
// (n)<-[i]-() RETURN out, count(i)`, has both folded; where that WITH then only
// projects and the RETURN reads each of its computed columns by name, the WITH
// is inlined into the RETURN (the same expressions on the same rows), so the
// part needs no stage after a WITH.
// Errors: the comprehension judges every match by w as the OPTIONAL MATCH does,
// so a match on which w fails makes the batched road give up, and the row
// pipeline runs the part as written.
//
// The MATCH form, `MATCH (n...)-[r:T]->(f) WITH n, ..., count(r) AS d ...` (the
// part's first clause, no WHERE, the far node without labels or map, the WITH
// keyed by n without DISTINCT, WHERE or paging, its other items reading none of
// r and f and holding no aggregate, its counts count(r), count(f) or count(*)),
// is planned as `MATCH (n...) WITH n, ..., size([(n)-[r:T]->(f) | n]) AS d
// WHERE d > 0 ...`: the chain's matches come start by start in the order of
// the start's scan, so each group is one start, in the same order, and a start
// without a match makes no row. The sizes are counted from the store's lists.
//
// Thread-safe once made: the folded clauses are only read.
#pragma once

#include <memory>
#include <vector>

#include "kyv/cypher/ast/query.h"

namespace kyv::vec {

// `clauses` with the OPTIONAL MATCH at position 1 folded into the projection
// after it (see above), or nullptr when the part is not of that form.
std::shared_ptr<const std::vector<Clause>> fold_optional_counts(const std::vector<Clause>& clauses);

// `clauses` with the MATCH's hop at position 0 folded into the WITH after it
// (the MATCH form above), or nullptr when the part is not of that form.
std::shared_ptr<const std::vector<Clause>> fold_match_counts(const std::vector<Clause>& clauses);

}  // namespace kyv::vec
