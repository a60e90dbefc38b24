/*
 * Evaluates expressions that contain aggregate calls over a group of rows. Each aggregate outside
 * a pattern comprehension is computed once and its node replaced by a variable with a reserved
 * name; the rewritten expression is then evaluated in a context that binds those names and the
 * group's first row. An aggregate that fails leaves its name unbound, and its error surfaces only
 * if evaluation reads that name. The order is therefore replace_aggregates, group_context,
 * evaluation, and take_placeholder_error on failure.
 */
#include "kyv/exec/projection/aggregate_placeholders.h"

#include <algorithm>
#include <optional>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/expression_text.h"
#include "kyv/functions/function_registry.h"

namespace kyv {

namespace {

using Kind = Expression::Kind;

// Names no query can bind: they start with a blank.
std::string placeholder_name(size_t index) { return " aggregate " + std::to_string(index); }

bool names_one_of(const std::string& name, const std::vector<std::string>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// `names` without `bound`: inside a comprehension its own variable hides an outer
// one of the same name.
std::vector<std::string> without(std::vector<std::string> names, const std::string& bound) {
  std::erase(names, bound);
  return names;
}

// The first of `names` that `e` reads as a free variable.
std::optional<std::string> first_use(const Expression& e, const std::vector<std::string>& names, int depth) {
  using Found = std::optional<std::string>;
  // Past the depth limit the search reports no use rather than an error.
  if (names.empty() || depth > kMaxEvaluationDepth) return std::nullopt;
  auto in = [&](const Box<Expression>& child, const std::vector<std::string>& visible) -> Found {
    return child ? first_use(*child, visible, depth + 1) : std::nullopt;
  };
  Found hit;
  switch (e.kind()) {
    case Kind::Variable:
      if (names_one_of(e.as<ex::Variable>().name, names)) return e.as<ex::Variable>().name;
      return std::nullopt;
    case Kind::ListComprehension: {
      const auto& l = e.as<ListComprehension>();
      // The list is evaluated before the comprehension's variable exists, so it is searched with
      // all names; only the filter and projection are searched without the hidden one.
      if ((hit = in(l.list, names))) return hit;
      const std::vector<std::string> inner = without(names, l.variable);
      if ((hit = in(l.filter, inner))) return hit;
      return in(l.projection, inner);
    }
    case Kind::Quantifier: {
      const auto& q = e.as<QuantifierExpression>();
      if ((hit = in(q.list, names))) return hit;
      return in(q.condition, without(names, q.variable));
    }
    case Kind::Reduce: {
      const auto& r = e.as<ReduceExpression>();
      if ((hit = in(r.init, names))) return hit;
      if ((hit = in(r.list, names))) return hit;
      return in(r.expression, without(without(names, r.accumulator), r.variable));
    }
    default:
      for_each_child(e, [&](const Expression& child) {
        if (!hit) hit = first_use(child, names, depth + 1);
      });
      return hit;
  }
}

class AggregateReplacer {
 public:
  AggregateReplacer(const ExpressionEvaluator& evaluator, const EvalContext& base, const RecordGroup& group,
                    AggregatePlaceholders& out)
      : evaluator_(evaluator), base_(base), group_(group), out_(out) {}

  // Rewrites `e` in place, top down. `scoped` holds the variables bound per list element around
  // `e`, and grows on the way into a comprehension, quantifier or reduce body. On failure the tree
  // may be left partly rewritten, with placeholders already added to the output.
  ExecStatus replace(Expression& e, const std::vector<std::string>& scoped, int depth) {
    if (depth > kMaxEvaluationDepth) return fail(nested_too_deeply());
    if (e.is(Kind::CountAll)) {
      stand_in(e, Value::integer(static_cast<int64_t>(group_.size())));
      return Unit{};
    }
    if (const auto* call = e.get_if<FunctionCall>(); call != nullptr && is_aggregate_function(call->name)) {
      // The group's rows give no single value for a per-element variable. In [x IN [1, 2] |
      // sum(x)] `scoped` is {x} and the call is refused, while [x IN [1, 2] | x + count(n)] passes
      // and uses one count for both elements.
      for (const Expression& argument : call->arguments) {
        if (std::optional<std::string> used = first_use(argument, scoped, 0)) {
          return fail(ExecutionError::aggregation_error(
              expression_to_text(e) + " uses " + *used +
              ", a variable bound for each element of the list around it; an aggregate is computed once per group"));
        }
      }
      // The value must be computed before stand_in, which overwrites `e` and with it the node
      // `call` points to. A failed result is stored, not returned, and the arguments are not
      // searched for further aggregates here.
      ExecResult<Value> value = evaluate_aggregate_call(*call, evaluator_, base_, group_);
      stand_in(e, std::move(value));
      return Unit{};
    }
    auto child = [&](Box<Expression>& c, const std::vector<std::string>& visible) -> ExecStatus {
      if (!c) return Unit{};
      return replace(*c, visible, depth + 1);
    };
    ExecStatus s = Unit{};
    switch (e.kind()) {
      case Kind::ListComprehension: {
        auto& l = e.as<ListComprehension>();
        if (!(s = child(l.list, scoped)).ok()) return s;
        const std::vector<std::string> inner = with(scoped, {l.variable});
        if (!(s = child(l.filter, inner)).ok()) return s;
        return child(l.projection, inner);
      }
      case Kind::Quantifier: {
        auto& q = e.as<QuantifierExpression>();
        if (!(s = child(q.list, scoped)).ok()) return s;
        return child(q.condition, with(scoped, {q.variable}));
      }
      case Kind::Reduce: {
        auto& r = e.as<ReduceExpression>();
        if (!(s = child(r.init, scoped)).ok()) return s;
        if (!(s = child(r.list, scoped)).ok()) return s;
        return child(r.expression, with(scoped, {r.accumulator, r.variable}));
      }
      case Kind::PatternComprehension: return Unit{};  // aggregates on its own rows
      default:
        for_each_child(e, [&](Expression& c) {
          // After the first failure the remaining children are left alone, so that error is the
          // one returned.
          if (s.ok()) s = replace(c, scoped, depth + 1);
        });
        return s;
    }
  }

 private:
  static std::vector<std::string> with(const std::vector<std::string>& scoped, std::vector<std::string> more) {
    for (const std::string& s : scoped)
      if (!names_one_of(s, more)) more.push_back(s);
    return more;
  }

  // The name takes its number from the current list length, so names[i] and values[i] belong
  // together. When `out` already holds two entries, the next name ends in 2; several expressions
  // can thus share one `out` without clashes.
  void stand_in(Expression& e, ExecResult<Value> value) {
    std::string name = placeholder_name(out_.names.size());
    e = Expression(ex::Variable{name});
    out_.names.push_back(std::move(name));
    out_.values.push_back(std::move(value));
  }

  const ExpressionEvaluator& evaluator_;
  const EvalContext& base_;
  const RecordGroup& group_;
  AggregatePlaceholders& out_;
};

}  // namespace

ExecStatus replace_aggregates(Expression& expression, const std::vector<std::string>& scoped,
                              const ExpressionEvaluator& evaluator, const EvalContext& base,
                              const RecordGroup& group, AggregatePlaceholders& out) {
  return AggregateReplacer(evaluator, base, group, out).replace(expression, scoped, 0);
}

void bind_placeholders(EvalContext& context, const AggregatePlaceholders& placeholders) {
  for (size_t i = 0; i < placeholders.names.size(); ++i) {
    // A failed aggregate stays unbound on purpose: reading it raises VariableNotFound, which
    // take_placeholder_error turns back into the stored error.
    if (placeholders.values[i].ok()) context.set(placeholders.names[i], *placeholders.values[i]);
  }
}

// Replaces `error` and returns true only when it is a missing variable whose text equals the name
// of a failed placeholder. Otherwise `error` is untouched, so a truly unknown variable keeps its
// own message.
bool take_placeholder_error(ExecutionError& error, const AggregatePlaceholders& placeholders) {
  if (error.kind != ExecutionError::Kind::VariableNotFound) return false;
  for (size_t i = 0; i < placeholders.names.size(); ++i) {
    if (error.text() == placeholders.names[i] && !placeholders.values[i].ok()) {
      error = placeholders.values[i].error();
      return true;
    }
  }
  return false;
}

EvalContext group_context(const EvalContext& base, const RecordGroup& group,
                          const AggregatePlaceholders& placeholders) {
  EvalContext context = EvalContext::layered_over(base);
  // Variables outside the aggregates read the group's first row; an empty group has none, so they
  // see only `base`.
  if (!group.empty()) context.bind_record(*group.front());
  bind_placeholders(context, placeholders);
  return context;
}

// For count(*) + 1 over three rows, the tree becomes a placeholder plus 1, the placeholder is
// bound to 3, and the result is 4.
ExecResult<Value> evaluate_with_aggregates(const Expression& expression, const ExpressionEvaluator& evaluator,
                                           const EvalContext& base, const RecordGroup& group) {
  // The rewrite destroys aggregate nodes, so it works on a copy and the caller's expression can be
  // used for the next group.
  Expression rewritten = expression;
  AggregatePlaceholders placeholders;
  auto replaced = replace_aggregates(rewritten, {}, evaluator, base, group, placeholders);
  if (!replaced.ok()) return replaced.take_error();
  const EvalContext context = group_context(base, group, placeholders);
  auto value = evaluate(evaluator, rewritten, context);
  if (value.ok()) return value;
  ExecutionError error = std::move(value.error());
  if (take_placeholder_error(error, placeholders)) return fail(std::move(error));
  // With no row to bind, reading a row variable may fail, and the result is then null. The
  // aggregate check comes first so that an aggregate's own error is still reported for an empty
  // group.
  if (group.empty()) return Value::null();
  return fail(std::move(error));
}

}  // namespace kyv
