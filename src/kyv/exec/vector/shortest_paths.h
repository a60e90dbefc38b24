// Shortest paths on the batched path: a part whose MATCH (or OPTIONAL MATCH)
// ends in a shortestPath or allShortestPaths part between two nodes that the
// clauses before it bind, as in
//   MATCH (a:Person {id: $x}), (b:Person {id: $y}), p = shortestPath((a)-[:KNOWS*]-(b)) RETURN length(p)
//   MATCH (a {id: $x}) MATCH (b) WHERE b.id IN $ys MATCH p = shortestPath((a)-[*..4]->(b)) RETURN b.id, length(p)
//   MATCH p = allShortestPaths((a:Person {id: $x})-[:KNOWS*]-(b:Person {id: $y})) RETURN nodes(p)
//
// The reading clauses before the shortest-path part (with the other parts of
// its MATCH and that MATCH's WHERE, when the WHERE does not read the path;
// consecutive MATCH clauses taken as one MATCH of their parts) are answered by
// the batched path as if a RETURN of the names they bind followed them. For
// each of their rows, in order, the search the row matcher runs for a start and
// an end candidate (match_detail::shortest_routes) finds the routes between the
// row's two nodes; those of allShortestPaths are found from both ends
// (both_ways_routes.h), in the same order. Each route gives a row (the input row
// and the path) that the WHERE of a MATCH holding the part alone judges, an
// OPTIONAL MATCH a row whose path is null where it keeps none. The clauses after
// the MATCH run batched on those rows (shortest_stage.h); where they do not, or
// a value of theirs needs the row pipeline on some row, or a LIMIT may stop the
// rows as they come (each search is then made only when a row is still wanted),
// the rows enter a ClausePipeline at the clause after the MATCH, which runs the
// rest of the part as always. Under such a LIMIT the reading rows, too, come a
// batch at a time as the scans make them, and the scans stop with the searches.
//
// The shortest-path part must be one hop between two different variables,
// without a property map on its relationship nor one on its ends that could fail
// (nothing in it can fail, and matching it for each row gives the rows, in the
// order, that matching it whole and joining it would) and without a relationship
// variable bound before it. Labels and property maps of its ends are tested on
// the nodes the earlier clauses bind; an end that nothing binds (not in an
// OPTIONAL MATCH) is found by them as a node part of its own after the other
// parts, the start's before the end's, as the row matcher's loops over start
// and end candidates find each pair. A relationship variable binds what the row
// matcher binds. The clauses after the MATCH may not
// update, call procedures or project `*`.
//
// The answer is the row pipeline's; whenever the reading clauses need the row
// pipeline, nothing has been done and it answers the whole part.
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

// Whether the part is of the form above, as its clauses alone decide it: a part
// that is not is never answered by run_batched_shortest_paths.
bool shortest_paths_form(const std::vector<Clause>& clauses);

// The part's result through the batched path; nullopt when the row pipeline
// must answer.
std::optional<ExecResult<QueryResult>> run_batched_shortest_paths(const ClauseRunner& runner,
                                                                  const std::vector<Clause>& clauses,
                                                                  const EvalContext& base);

}  // namespace kyv::vec
