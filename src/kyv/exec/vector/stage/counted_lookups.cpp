#include "kyv/exec/vector/stage/counted_lookups.h"

#include <bit>
#include <cctype>
#include <functional>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

constexpr size_t kMaxKeptDepth = 8;

// True when `a` and `b` are the same value: of one kind and equal within it (a
// float by its bits), a list element by element. Values of other kinds are not
// kept (false).
bool same_value(const Value& a, const Value& b, size_t depth = 0) {
  if (a.kind() != b.kind() || depth > kMaxKeptDepth) return false;
  switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Boolean: return a.as_bool() == b.as_bool();
    case Value::Kind::Integer: return a.as_int() == b.as_int();
    case Value::Kind::Float: return std::bit_cast<uint64_t>(a.as_float()) == std::bit_cast<uint64_t>(b.as_float());
    case Value::Kind::String: return a.as_string() == b.as_string();
    case Value::Kind::List: {
      const ValueList& x = a.as_list();
      const ValueList& y = b.as_list();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!same_value(x[i], y[i], depth + 1)) return false;
      return true;
    }
    default: return false;
  }
}

uint64_t kept_hash(const Value& v, size_t depth = 0) {
  uint64_t h = static_cast<uint64_t>(v.kind()) * 0x9E3779B97F4A7C15ull;
  switch (v.kind()) {
    case Value::Kind::Boolean: return h ^ (v.as_bool() ? 1 : 2);
    case Value::Kind::Integer: return h ^ std::hash<int64_t>{}(v.as_int());
    case Value::Kind::Float: return h ^ std::hash<uint64_t>{}(std::bit_cast<uint64_t>(v.as_float()));
    case Value::Kind::String: return h ^ std::hash<std::string>{}(v.as_string());
    case Value::Kind::List:
      if (depth < kMaxKeptDepth)
        for (const Value& e : v.as_list()) h = (h ^ kept_hash(e, depth + 1)) * 0xBF58476D1CE4E5B9ull;
      return h;
    default: return h;
  }
}

// True when `e` gives the same value each time it is evaluated over the same
// names: it calls no function that draws a new value.
bool repeatable(const Expression& e, size_t depth = 0) {
  if (depth > 64) return false;
  if (e.is(Expression::Kind::FunctionCall)) {
    std::string name = e.as<FunctionCall>().name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "rand" || name == "randomuuid") return false;
  }
  bool same = true;
  for_each_child(e, [&](const Expression& child) { same = same && repeatable(child, depth + 1); });
  return same;
}

// True when `e` reads the variable `name` other than as the argument of a
// `count(name)` (which counts the rows, the node being never null).
bool reads_outside_count(const Expression& e, const std::string& name, size_t depth = 0) {
  if (depth > 64) return true;
  if (e.is(Expression::Kind::Variable)) return e.as<ex::Variable>().name == name;
  if (e.is(Expression::Kind::FunctionCall)) {
    const FunctionCall& call = e.as<FunctionCall>();
    if (call.namespace_.empty() && call.arguments.size() == 1 && !call.distinct &&
        call.arguments[0].is(Expression::Kind::Variable) && call.arguments[0].as<ex::Variable>().name == name) {
      std::string lower = call.name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == "count") return false;
    }
  }
  switch (e.kind()) {
    // What these read is not walked here.
    case Expression::Kind::ExistsSubquery:
    case Expression::Kind::PatternPredicate:
    case Expression::Kind::PatternComprehension: return true;
    default: break;
  }
  bool reads = false;
  for_each_child(e, [&](const Expression& child) { reads = reads || reads_outside_count(child, name, depth + 1); });
  return reads;
}

}  // namespace

bool counts_lone_lookup(const BatchPlan& plan) {
  if (plan.output == BatchPlan::Output::Rows || plan.chain == nullptr || plan.optional || plan.parts ||
      plan.filter || plan.chain_path)
    return false;
  const PatternChain& chain = *plan.chain;
  if (!chain.chain.empty() || !chain.start.properties ||
      chain.start.properties->kind() != PatternProperties::Kind::Map)
    return false;
  for (const auto& [key, expression] : chain.start.properties->map())
    if (!repeatable(expression)) return false;
  // Every item is a key or the row count: nothing is fed a value of a match.
  for (const OutputItem& item : plan.items)
    if (item.kind != OutputItem::Kind::Count && item.kind != OutputItem::Kind::Value &&
        item.kind != OutputItem::Kind::Entity)
      return false;
  if (!chain.start.variable) return true;
  // The stage marks the start used whatever reads it: the projection is read.
  const Projection& projection = plan.with ? plan.with->projection : *plan.projection;
  if (projection.items.kind != ProjectionItems::Kind::Explicit) return false;
  const std::string& name = *chain.start.variable;
  for (const ProjectionItem& item : projection.items.items)
    if (reads_outside_count(item.expression, name)) return false;
  if (projection.order_by)
    for (const OrderItem& order : *projection.order_by)
      if (reads_outside_count(order.expression, name)) return false;
  if (plan.with && plan.with->where_clause && reads_outside_count(*plan.with->where_clause, name)) return false;
  return true;
}

std::optional<uint64_t> CountedLookups::count(const ExpressionEvaluator& evaluator, const EvalContext& context) {
  values_.clear();
  uint64_t hash = 0;
  bool kept = true;
  for (const auto& [key, expression] : node_.properties->map()) {
    auto value = evaluate(evaluator, expression, context);
    if (!value.ok()) return std::nullopt;
    hash = (hash ^ kept_hash(*value)) * 0x94D049BB133111EBull;
    kept = kept && same_value(*value, *value);
    values_.push_back(std::move(*value));
  }
  std::vector<Counted>* bucket = nullptr;
  if (kept) {
    bucket = &counted_[hash];
    for (const Counted& c : *bucket) {
      bool same = true;
      for (size_t i = 0; i < values_.size() && same; ++i) same = same_value(c.values[i], values_[i]);
      if (same) return c.count;
    }
  }
  match_detail::NodeConstraint test(node_);
  uint64_t found = 0;
  auto walked = match_detail::for_each_node_candidate(evaluator.store, evaluator, context, test,
                                                      [&](const NodeView&) {
                                                        poll_interrupt();
                                                        ++found;
                                                        return true;
                                                      });
  if (!walked.ok()) return std::nullopt;
  if (bucket != nullptr) bucket->push_back(Counted{values_, found});
  return found;
}

}  // namespace kyv::vec
