// PatternMatcher: finds the matches of a pattern in the store.
#pragma once

#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/match/node_pins.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/record.h"
#include "kyv/store/function_ref.h"
#include "kyv/value/errors.h"

namespace kyv {

class GraphBackend;
class FunctionRegistry;
struct Pattern;

struct PatternMatcher {
  const GraphBackend& store;
  const FunctionRegistry& functions;

  static PatternMatcher from(const ExpressionEvaluator& e) { return PatternMatcher{e.store, e.functions}; }
  ExpressionEvaluator evaluator() const { return ExpressionEvaluator{store, functions}; }
};

// Every match of `pattern` under the bindings of `context`, in the matcher's order.
// Each match row binds the pattern's named node and relationship variables, the path
// variable of a named part, and the internal columns "__last_node__",
// "__path_start_node__" and "__path_relationships__". Variables the context already
// binds restrict the match (a node variable bound to anything but that node matches
// nothing).
//
// optional = false: a part that finds nothing makes the result empty.
// optional = true: such a part is skipped; a result that would be empty, or hold only
// a row without columns, is one row without columns (never empty). A pattern
// without parts yields one row without columns.
//
// Several parts that can raise no error are matched as one traversal (PartPlan)
// unless the reference pipeline is forced; the rows are the same.
//
// Reads the store only.
ExecResult<RecordSet> match_pattern(const PatternMatcher& matcher, const Pattern& pattern,
                                    const EvalContext& context, bool optional);

// Whether match_pattern (without optional) would return at least one row. Stops at
// the first match found, so an existence test never enumerates every path.
ExecResult<bool> pattern_has_match(const PatternMatcher& matcher, const Pattern& pattern,
                                   const EvalContext& context);

// Streams the rows of match_pattern (without optional) into `sink`, one at a
// time, until the sink returns false; answers false when the sink stopped the
// match. One part streams (the last one with a variable-length hop, else the
// last one); the others are matched whole, and each streamed row is joined with
// every agreeing row of theirs. The rows are match_pattern's rows, columns and
// values alike; with one part they come in the same order, with several they come
// by the streamed part's row first.
ExecResult<bool> stream_pattern_matches(const PatternMatcher& matcher, const Pattern& pattern,
                                        const EvalContext& context, FunctionRef<bool(Record&&)> sink);

// Streams exactly the rows of match_pattern (without optional), in its order, into
// `sink` until the sink returns false; answers false when the sink stopped. When
// no part can raise an error, the parts are matched as one traversal (PartPlan in
// part_planner.h); otherwise every part is matched whole before the first row (so
// the parts' errors are those of match_pattern). Either way the join runs as
// nested loops, so a consumer that stops early never pays for the whole product
// of the parts. `pins` (node_pins.h), from the MATCH's WHERE, let the planned
// parts skip the nodes the WHERE cannot keep.
ExecResult<bool> stream_joined_matches(const PatternMatcher& matcher, const Pattern& pattern,
                                       const EvalContext& context, FunctionRef<bool(Record&&)> sink,
                                       const std::vector<match_detail::NodePin>* pins = nullptr);

// The join of two parts' rows: every (left, right) pair, left outermost, whose
// shared columns (other than the internal "__" columns) hold equal values, merged
// with the right row's values winning.
RecordSet join_records(RecordSet left, RecordSet right);

}  // namespace kyv
