/*
 * Splits a projection item such as `sum(x) * 2 + 1` into one aggregate, computed over compiled
 * values, and the expression around it, evaluated once the aggregate's value is known. Lowering
 * copies the item, lowers the aggregate's argument and puts `min(__aggregate)` in its place.
 * Recombining binds the finished value to that name in a single record and evaluates the copy over
 * a group of that record alone. Either step gives nullopt when it cannot produce a result.
 */
#include "kyv/exec/vector/recombined_aggregate.h"

#include <string>
#include <vector>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/exec/projection/group_evaluation.h"
#include "kyv/functions/function_registry.h"

namespace kyv::vec {

namespace {

using Kind = Expression::Kind;

// The variable the record of one group binds to the aggregate's value.
constexpr const char* kAggregateName = "__aggregate";

bool is_aggregate(const Expression& e) {
  if (e.is(Kind::CountAll)) return true;
  const auto* call = e.get_if<FunctionCall>();
  return call != nullptr && call->namespace_.empty() && is_aggregate_function(call->name);
}

// Finds the one aggregate of `e`; false when there is none, more than one, one
// of another form than a call of one argument holding no aggregate or count(*),
// or a part outside it whose value would depend on more than that aggregate.
bool find_aggregate(Expression& e, Expression*& found) {
  // `found` is shared by the whole walk, so in `sum(x) / count(x)` the second aggregate meets a
  // non-null `found` and is refused. A subtree without an aggregate returns true and leaves
  // `found` as it was, hence the caller's null test.
  if (is_aggregate(e)) {
    if (found != nullptr) return false;
    if (const auto* call = e.get_if<FunctionCall>()) {
      if (call->arguments.size() != 1 || contains_aggregate(call->arguments.front())) return false;
    }
    found = &e;
    return true;
  }
  switch (e.kind()) {
    case Kind::Literal:
    case Kind::PropertyAccess:
    case Kind::IndexAccess:
    case Kind::ListSlice:
    case Kind::BinaryOp:
    case Kind::UnaryOp:
    case Kind::List:
    case Kind::Map:
    case Kind::Case:
    case Kind::StringPredicate:
    case Kind::InPredicate:
    case Kind::NullPredicate:
    case Kind::Parenthesized: break;
    case Kind::FunctionCall: {
      const FunctionCall& call = e.as<FunctionCall>();
      if (!call.namespace_.empty() || call.arguments.empty()) return false;
      break;
    }
    // Variables land here: `sum(x) + n.age` is refused at `n`, since the recombining record binds
    // no such name.
    default: return false;
  }
  bool ok = true;
  for_each_child(e, [&](Expression& child) { ok = ok && find_aggregate(child, found); });
  return ok;
}

}  // namespace

std::optional<LoweredRecombination> lower_recombined_aggregate(const Expression& item,
                                                               CompiledValue::ElementOf element_of,
                                                               const EvalContext& base,
                                                               std::array<bool, kMaxElements>& uses) {
  if (is_aggregate(item)) return std::nullopt;
  auto made = std::make_shared<RecombinedAggregate>();
  made->stand_in = item;
  Expression* aggregate = nullptr;
  if (!find_aggregate(made->stand_in, aggregate) || aggregate == nullptr) return std::nullopt;
  LoweredRecombination out;
  std::string name = "count";
  bool distinct = false;
  if (const auto* call = aggregate->get_if<FunctionCall>()) {
    name = call->name;
    distinct = call->distinct;
    // Must be copied out before `*aggregate` is overwritten below, which destroys the original
    // call. For count(*) it stays default-constructed.
    made->argument = call->arguments.front();
  }
  auto start = new_aggregate(name, distinct, {});
  if (!start.ok()) return std::nullopt;
  out.start = std::move(*start);
  out.value = CompiledValue::lower(made->argument, element_of, base, uses);
  if (!out.value) return std::nullopt;
  // The minimum of one value is that value: with a sum of 10, `sum(x) * 2 + 1` becomes `min(10) *
  // 2 + 1`, 21.
  FunctionCall least{{}, "min", {}, false};
  least.arguments.push_back(Expression(ex::Variable{kAggregateName}));
  *aggregate = Expression(std::move(least));
  made->shape = row_shape_of({kAggregateName});
  out.recombined = std::move(made);
  return out;
}

std::optional<Value> recombine_aggregate(const RecombinedAggregate& recombined, Value aggregate,
                                         const ExpressionEvaluator& evaluator) {
  Record record(recombined.shape.layout);
  record.value(recombined.shape.slots[0]) = std::move(aggregate);
  const RecordGroup group{&record};
  // An empty context suffices because find_aggregate admits no outside names.
  const EvalContext base;
  auto v = evaluate_over_group(recombined.stand_in, evaluator, base, group);
  if (!v.ok()) return std::nullopt;
  return std::move(*v);
}

}  // namespace kyv::vec
