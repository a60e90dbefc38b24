// StartFilter: the conjuncts of a MATCH's WHERE that read only the chain's start
// node (and parameters and literals), judged as soon as a start is found, before
// any of its hops is expanded.
//
// `MATCH (a)-[:KNOWS*2]->(f) WHERE a.id < 10` keeps no row of a start whose `id`
// is not below 10; judging that once per start skips the walks of all the others.
// The WHERE still judges every row the scan makes, so the rows and their order
// are those of the full walk. What must not change is the error: the evaluator
// reads an AND's conjuncts left to right and stops at the first false one, so a
// start dropped early must be one on which the whole WHERE is false or null
// without an error. That holds when every conjunct outside the pieces judged
// early cannot fail (vector/plan/where_anchor.h) and so does every piece but one that
// is the WHERE's first conjunct: a piece that fails to evaluate makes the scan
// give up (NeedsRows) and the row pipeline meets the error where it always would.
//
// Not thread-safe: a plan's filter serves one run at a time, as its predicates.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/expression/compiled_predicate.h"
#include "kyv/exec/vector/plan/where_anchor.h"
#include "kyv/store/function_ref.h"

namespace kyv::vec {

struct StartFilter {
  // The pieces of the WHERE's AND chain judged on the start, in written order.
  std::vector<std::unique_ptr<CompiledPredicate>> pieces;
  // The parameters the test of the rest of the WHERE assumed present (and lists
  // where an IN reads them): a run without them judges no start early.
  WhereAnchor assumed;
};

// The filter of `where` for the start node variable `start`, or nullptr when no
// piece may be judged early. `element` tells whether a name is a node or
// relationship variable of the pattern; `element_of` is the plan's map of names
// to elements (the start's is 0).
std::unique_ptr<StartFilter> find_start_filter(const Expression& where, std::string_view start,
                                               FunctionRef<bool(std::string_view)> element,
                                               CompiledValue::ElementOf element_of, const EvalContext& base);

// True when `filter` may judge the starts of a run over `context`.
bool start_filter_applies(const StartFilter& filter, const EvalContext& context);

}  // namespace kyv::vec
