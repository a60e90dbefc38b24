// RecombinedAggregate: an aggregating item that computes over its one aggregate
// (`count(*) * 2`, `collect(x)[0]`, `avg(x.age) + 1`, `{n: count(*)}`).
//
// The batched outputs feed the item's aggregate as they feed a plain one (an
// OutputItem of kind Aggregate; count(*) counts a constant 1). Its finished value
// is put back into the item's expression by the row pipeline's own evaluation
// over a group (evaluate_over_group): the aggregate stands there as min() of a
// variable, over a group of one record binding the value (the min of one value
// is that value), so every operator, call, index and CASE around it behaves as it
// does in the row pipeline. Only for an expression that reads no variable and no
// parameter outside its aggregate and calls no function without arguments, so
// that nothing but the aggregate's value depends on the group or the run; over
// no row at all (an empty group) the row pipeline answers.
//
// Thread-safe once made: it is only read.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/projection/aggregate_state.h"
#include "kyv/exec/record.h"
#include "kyv/exec/vector/batch.h"
#include "kyv/exec/vector/compiled_value.h"

namespace kyv::vec {

struct RecombinedAggregate {
  Expression stand_in{ex::CountAll{}};  // the item, its aggregate replaced by min(<variable>)
  RowShape shape;                       // the layout of the one record binding the variable
  // The aggregate's argument, which the fed value was lowered from (count(*)
  // counts a 1 on each row).
  Expression argument{ex::Literal{Value::integer(1)}};
};

// What lowering gives: the aggregate's fed value and starting state, and the
// expression it is recombined into.
struct LoweredRecombination {
  std::unique_ptr<CompiledValue> value;
  AggregateState start;
  std::shared_ptr<const RecombinedAggregate> recombined;
};

// For an item holding exactly one aggregate (a call of one argument that holds
// no aggregate, or count(*)) beneath operators, calls, lists, maps, indexes and
// CASE: the aggregate's argument lowered through `element_of` (the elements it
// reads marked in `uses`) and the recombination. nullopt for any other item.
std::optional<LoweredRecombination> lower_recombined_aggregate(const Expression& item,
                                                               CompiledValue::ElementOf element_of,
                                                               const EvalContext& base,
                                                               std::array<bool, kMaxElements>& uses);

// The item's value from its aggregate's finished value; nullopt when the
// evaluation fails (the row pipeline then reports it).
std::optional<Value> recombine_aggregate(const RecombinedAggregate& recombined, Value aggregate,
                                         const ExpressionEvaluator& evaluator);

}  // namespace kyv::vec
