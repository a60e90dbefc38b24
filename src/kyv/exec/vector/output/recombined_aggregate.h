// RecombinedAggregate: an aggregating item that computes over its aggregates
// (`count(*) * 2`, `collect(x)[0]`, `avg(x.age) + 1`, `{n: count(*)}`,
// `count(*) + sum(x)`, `collect(a)[0..toInteger(count(*) / 2)]`).
//
// The batched outputs feed each of the item's aggregates as they feed a plain one
// (an OutputItem of kind Aggregate; count(*) counts a constant 1). Their finished
// values are put back into the item's expression by the row pipeline's own
// evaluation over a group (evaluate_over_group): each aggregate stands there as
// min() of a variable of its own, over a group of one record binding the values
// (the min of one value is that value), so every operator, call, index and CASE
// around them behaves as it does in the row pipeline. Only for an expression that
// reads no variable and no parameter outside its aggregates and calls no function
// without arguments, so that nothing but the aggregates' values depends on the
// group or the run; over no row at all (an empty group) the row pipeline answers.
//
// Thread-safe once made: it is only read.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/projection/aggregate_state.h"
#include "kyv/exec/run/record.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/expression/compiled_value.h"
#include "kyv/exec/vector/plan/batch_plan.h"

namespace kyv::vec {

struct RecombinedAggregate {
  Expression stand_in{ex::CountAll{}};  // the item, each aggregate replaced by min(<its variable>)
  RowShape shape;                       // the layout of the one record binding the variables
  // The aggregates' arguments in the order of the item's text, which the fed
  // values were lowered from (count(*) counts a 1 on each row).
  std::vector<Expression> arguments;
};

// What lowering gives: the first aggregate's fed value and starting state, the
// others as Aggregate items, and the expression they are recombined into.
struct LoweredRecombination {
  std::unique_ptr<CompiledValue> value;
  AggregateState start;
  std::vector<OutputItem> more;
  std::shared_ptr<const RecombinedAggregate> recombined;
  // The values of the first aggregate that the item reads (OutputItem::keep):
  // only the first `keep` of a collect sliced or indexed from its start by
  // integer literals (`collect(x)[..5]`, `collect(x)[1..3]`, `collect(x)[0]`).
  size_t keep = SIZE_MAX;
};

// For an item holding aggregates (calls of one argument that hold no aggregate,
// or count(*)) beneath operators, calls, lists, maps, indexes and CASE: each
// aggregate's argument lowered through `element_of` (the elements it reads marked
// in `uses`) and the recombination. nullopt for any other item.
std::optional<LoweredRecombination> lower_recombined_aggregate(const Expression& item,
                                                               CompiledValue::ElementOf element_of,
                                                               const EvalContext& base,
                                                               std::array<bool, kMaxElements>& uses);

// The item's value from its aggregates' finished values, in the order of
// `recombined.arguments`; nullopt when the evaluation fails (the row pipeline
// then reports it).
std::optional<Value> recombine_aggregate(const RecombinedAggregate& recombined, std::vector<Value> aggregates,
                                         const ExpressionEvaluator& evaluator);

// The value of an aggregate item: its aggregate's result `v` passed through the
// calls around it (OutputItem::wrappers), or recombined with the results of its
// further aggregates (`more`, one state per item.more); nullopt when one fails.
std::optional<Value> finish_output_item(const OutputItem& item, ExecResult<Value> v,
                                        std::vector<AggregateState> more, const ExpressionEvaluator& evaluator);

}  // namespace kyv::vec
