#include "kyv/exec/vector/output/recombined_aggregate.h"

#include <string>
#include <vector>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/exec/projection/group_evaluation.h"
#include "kyv/functions/function_registry.h"
#include "kyv/functions/unicode_text.h"

namespace kyv::vec {

namespace {

using Kind = Expression::Kind;

// The variables the record of one group binds to the aggregates' values: this
// name followed by the aggregate's position.
constexpr const char* kAggregateName = "__aggregate";

bool is_aggregate(const Expression& e) {
  if (e.is(Kind::CountAll)) return true;
  const auto* call = e.get_if<FunctionCall>();
  return call != nullptr && call->namespace_.empty() && is_aggregate_function(call->name);
}

// Finds the aggregates of `e` in the order of its text, appended to `found`;
// false when one is of another form than a call of one argument holding no
// aggregate or count(*), or a part outside them has a value that would depend
// on more than those aggregates.
bool find_aggregates(Expression& e, std::vector<Expression*>& found) {
  if (is_aggregate(e)) {
    if (const auto* call = e.get_if<FunctionCall>()) {
      if (call->arguments.size() != 1 || contains_aggregate(call->arguments.front())) return false;
    }
    found.push_back(&e);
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
    default: return false;
  }
  bool ok = true;
  for_each_child(e, [&](Expression& child) { ok = ok && find_aggregates(child, found); });
  return ok;
}

// A bound that is an integer literal of at least 0.
std::optional<int64_t> literal_position(const Box<Expression>& bound) {
  if (!bound) return std::nullopt;
  const auto* literal = unparenthesized(*bound).get_if<ex::Literal>();
  if (literal == nullptr || !literal->value.is(Value::Kind::Integer) || literal->value.as_int() < 0) return std::nullopt;
  return literal->value.as_int();
}

bool is_collect(const Expression& e) {
  const auto* call = unparenthesized(e).get_if<FunctionCall>();
  return call != nullptr && call->namespace_.empty() && call->name.size() == 7 &&
         unicode_to_lower(call->name) == "collect";
}

// How many of a collect's first values `item` reads when it slices or indexes
// the collect from its start by integer literals; SIZE_MAX otherwise. A slice
// from a negative position counts from the end, so only one from a literal of
// at least 0 (or from the start) reads a prefix.
size_t prefix_read(const Expression& item) {
  const Expression& e = unparenthesized(item);
  if (const auto* slice = e.get_if<ex::ListSlice>()) {
    if (!is_collect(*slice->container)) return SIZE_MAX;
    if (slice->from && !literal_position(slice->from)) return SIZE_MAX;
    const auto to = literal_position(slice->to);
    return to ? static_cast<size_t>(*to) : SIZE_MAX;
  }
  if (const auto* index = e.get_if<ex::IndexAccess>()) {
    if (!is_collect(*index->container)) return SIZE_MAX;
    const auto at = literal_position(index->index);
    return at && *at < INT64_MAX ? static_cast<size_t>(*at) + 1 : SIZE_MAX;
  }
  return SIZE_MAX;
}

}  // namespace

std::optional<LoweredRecombination> lower_recombined_aggregate(const Expression& item,
                                                               CompiledValue::ElementOf element_of,
                                                               const EvalContext& base,
                                                               std::array<bool, kMaxElements>& uses) {
  if (is_aggregate(item)) return std::nullopt;
  auto made = std::make_shared<RecombinedAggregate>();
  made->stand_in = item;
  std::vector<Expression*> aggregates;
  if (!find_aggregates(made->stand_in, aggregates) || aggregates.empty()) return std::nullopt;
  LoweredRecombination out;
  std::vector<std::string> names;
  // The fed values may point into their arguments, which therefore never move.
  made->arguments.reserve(aggregates.size());
  for (Expression* aggregate : aggregates) {
    OutputItem fed;
    fed.kind = OutputItem::Kind::Aggregate;
    std::string name = "count";
    bool distinct = false;
    Expression& argument = made->arguments.emplace_back(ex::Literal{Value::integer(1)});
    if (const auto* call = aggregate->get_if<FunctionCall>()) {
      name = call->name;
      distinct = call->distinct;
      argument = call->arguments.front();
    }
    auto start = new_aggregate(name, distinct, {});
    if (!start.ok()) return std::nullopt;
    fed.start = std::move(*start);
    fed.value = CompiledValue::lower(argument, element_of, base, uses);
    if (!fed.value) return std::nullopt;
    names.push_back(kAggregateName + std::to_string(names.size()));
    FunctionCall least{{}, "min", {}, false};
    least.arguments.push_back(Expression(ex::Variable{names.back()}));
    *aggregate = Expression(std::move(least));
    if (names.size() == 1) {
      out.value = std::move(fed.value);
      out.start = std::move(*fed.start);
    } else {
      out.more.push_back(std::move(fed));
    }
  }
  out.keep = prefix_read(item);
  made->shape = row_shape_of(names);
  out.recombined = std::move(made);
  return out;
}

std::optional<Value> recombine_aggregate(const RecombinedAggregate& recombined, std::vector<Value> aggregates,
                                         const ExpressionEvaluator& evaluator) {
  Record record(recombined.shape.layout);
  for (size_t i = 0; i < aggregates.size(); ++i) record.value(recombined.shape.slots[i]) = std::move(aggregates[i]);
  const RecordGroup group{&record};
  const EvalContext base;
  auto v = evaluate_over_group(recombined.stand_in, evaluator, base, group);
  if (!v.ok()) return std::nullopt;
  return std::move(*v);
}

std::optional<Value> finish_output_item(const OutputItem& item, ExecResult<Value> v,
                                        std::vector<AggregateState> more, const ExpressionEvaluator& evaluator) {
  if (!v.ok()) return std::nullopt;
  if (item.recombined) {
    std::vector<Value> values;
    values.push_back(std::move(*v));
    for (AggregateState& further : more) {
      auto w = finish_aggregate(std::move(further));
      if (!w.ok()) return std::nullopt;
      values.push_back(std::move(*w));
    }
    return recombine_aggregate(*item.recombined, std::move(values), evaluator);
  }
  Value out = std::move(*v);
  for (const FunctionCall* call : item.wrappers) {
    ValueList arguments;
    arguments.push_back(std::move(out));
    auto applied = apply_function(evaluator, *call, std::move(arguments));
    if (!applied.ok()) return std::nullopt;
    out = std::move(*applied);
  }
  return out;
}

}  // namespace kyv::vec
