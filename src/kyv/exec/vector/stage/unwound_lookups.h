// UnwoundLookups: `UNWIND <list> AS x MATCH (n:L {k: x, ...}) ...`, a MATCH of one
// node pattern of one label whose map's entries are x, parameters and literals,
// answered for the list's elements a block at a time: the values of the map's
// first entry looked up through the store's index together
// (GraphBackend::for_each_node_with_label_property_of_each), each candidate then
// tested as the pattern's own test does (a text or integer compared in place),
// and the matches written into the scan's batch element after element, each
// element's in the order of its own lookup, as the row pipeline matches the
// pattern once per element. An element whose first value the index does not
// look up (null, a float, a list, ...) is matched by the pattern's own walk of
// its candidates. No scan, context or evaluation is made per element.
//
// The answer is the row pipeline's: an entry's value is read once per run (a
// parameter or literal) or is the element itself, so no value read can fail;
// a test that fails (never, for these values) makes the part give up.
//
// Not thread-safe: a plan serves one run at a time.
#pragma once

#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/scan/chain_scan.h"
#include "kyv/store/function_ref.h"
#include "kyv/value/value.h"

namespace kyv::vec {

// Whether the UNWIND and MATCH of `plan` are of the form above, with nothing
// else between the MATCH and its WHERE (no anchor, start filter, optional rows,
// path, counted hop or first MATCH), so that unwound_lookups may answer them.
bool unwound_lookups_apply(const BatchPlan& plan);

// The matches of the plan's node pattern for each element of `list`, written into
// `batch` (the node in element 0 when the plan uses it, the element in the
// UNWIND's slot when it is read past the pattern) and handed to `sink` as the
// batch fills; the rows still in `batch` at the end are left to the caller.
// `early`: the sink may soon want no more rows (ChainScan::hand_on_early).
// REQUIRES: unwound_lookups_apply(plan).
ScanEnd unwound_lookups(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base,
                        const ValueList& list, Batch& batch, FunctionRef<bool(Batch&)> sink, bool early);

}  // namespace kyv::vec
