// Postfix steps after an atom (property lookups, label tests, index and slice),
// and the small arithmetic language inside square brackets.
#include "kyv/cypher/ast/tree_builder.h"

namespace kyv {

// Steps apply in text order, label tests included: n:A.x:B tests A on n, looks
// up x on that, and tests B on the result.
bool TreeBuilder::postfix_into(const ParseNode& n, Expression& out) {
  // `out` always holds the expression built so far. A step needs something to wrap, so one that
  // comes before the atom is an error.
  bool has_base = false;
  for (const auto& c : n.children) {
    if (c.rule == Rule::atom) {
      if (!atom_into(c, out)) return false;
      has_base = true;
    } else if (c.rule == Rule::property_lookup || c.rule == Rule::node_labels ||
               c.rule == Rule::bracket_access) {
      if (!has_base) return failed(missing("atom"));
      if (!postfix_step_into(c, out)) return false;
    }
  }
  if (!has_base) return failed(missing("atom"));
  return true;
}

// Each step moves the current expression into a new node and stores that node back in `out`, so
// n.a.b becomes the lookup of b on the lookup of a on n. The new node is complete before the
// assignment, which makes reusing `out` valid.
bool TreeBuilder::postfix_step_into(const ParseNode& c, Expression& out) {
  if (c.rule == Rule::property_lookup) {
    OptionalNode key = first_child(c);
    out = ex::PropertyAccess{box(std::move(out)), key ? name(*key) : std::string()};
    return true;
  }
  if (c.rule == Rule::node_labels) {
    out = ex::LabelCheck{box(std::move(out)), node_labels(c)};
    return true;
  }
  OptionalNode contents = first_child(c);
  // The content sits two levels down, and either level may be absent; both cases end in the one
  // error below.
  OptionalNode inner = contents ? first_child(*contents) : std::nullopt;
  if (!inner) return failed(missing("bracket contents"));
  if (inner->rule != Rule::slice_expression) {
    Expression index;
    // The index is built before `out` is moved from, so a failure leaves the container expression
    // in place.
    if (!bracket_expression_into(*inner, index)) return false;
    out = ex::IndexAccess{box(std::move(out)), box(std::move(index))};
    return true;
  }
  // A single bound is the upper one when the slice's text begins with "..".
  const bool upper_first = text(*inner).substr(0, 2) == "..";
  ex::ListSlice slice;
  for (const auto& b : inner->children) {
    if (b.rule != Rule::bracket_expression) continue;
    Expression bound;
    if (!bracket_expression_into(b, bound)) return false;
    // Without leading dots the first bound fills `from`, and the second goes to `to` because
    // `from` is then set. So l[1..3] sets both, l[1..] only `from`, l[..3] only `to`, and l[..]
    // neither.
    Box<Expression>& slot = (upper_first || slice.from) ? slice.to : slice.from;
    slot = box(std::move(bound));
  }
  // The container is moved only after the bounds have succeeded.
  slice.container = box(std::move(out));
  out = std::move(slice);
  return true;
}

// Inside brackets the usual precedence holds: *, / and % bind tighter than + and -,
// each level grouping from the left (l[1 + 2 * 3] is l[1 + (2 * 3)]).
bool TreeBuilder::bracket_expression_into(const ParseNode& n, Expression& out) {
  OptionalNode first = first_child(n);
  if (!first) return failed(missing("bracket expression"));
  Expression term;
  if (!bracket_unary_into(*first, term)) return false;
  bool has_sum = false;
  // The initial operator is never applied: `pending` is read only when `has_sum` is true, and both
  // are set together.
  BinaryOperator pending = BinaryOperator::Add;
  auto it = n.children.begin();
  const auto end = n.children.end();
  // Children alternate between operand and operator, so each round advances twice: once to the
  // operator, whose rule is saved first, and once to its right operand.
  while (++it != end) {
    const Rule op_rule = (*it).rule;
    if (++it == end) break;
    Expression operand;
    if (!bracket_unary_into(*it, operand)) return false;
    switch (op_rule) {
      case Rule::MULT: term = binary(std::move(term), BinaryOperator::Multiply, std::move(operand)); break;
      case Rule::DIV: term = binary(std::move(term), BinaryOperator::Divide, std::move(operand)); break;
      case Rule::MOD: term = binary(std::move(term), BinaryOperator::Modulo, std::move(operand)); break;
      case Rule::PLUS:
      case Rule::MINUS:
        // A plus or minus ends the current term. It is joined by the operator that stood before
        // it, while the new operator waits in `pending` until its own right-hand term is complete,
        // since a * may still follow.
        out = has_sum ? binary(std::move(out), pending, std::move(term)) : std::move(term);
        has_sum = true;
        pending = op_rule == Rule::PLUS ? BinaryOperator::Add : BinaryOperator::Subtract;
        term = std::move(operand);
        break;
      default: return failed(unexpected("arithmetic operator", op_rule));
    }
  }
  // The last term has no operator after it to fold it in, so that is done here. Without any plus
  // or minus, it is the whole result.
  out = has_sum ? binary(std::move(out), pending, std::move(term)) : std::move(term);
  return true;
}

bool TreeBuilder::bracket_unary_into(const ParseNode& n, Expression& out) {
  OptionalNode sign;
  OptionalNode operand;
  for (const auto& c : n.children) {
    if (c.rule == Rule::PLUS || c.rule == Rule::MINUS) sign = c;
    else operand = c;
  }
  if (!operand) return failed(missing("bracket_atom"));
  if (!bracket_atom_into(*operand, out)) return false;
  // A leading plus leaves no node. A minus wraps the finished operand, so it binds tighter than
  // any operator between operands: -a * b is (-a) * b.
  if (sign && sign->rule == Rule::MINUS) out = ex::UnaryOp{UnaryOperator::Negate, box(std::move(out))};
  return true;
}

// Maps each kind of atom to the builder used for it, so a parenthesized expression goes back to
// the general parser functions and is not limited to bracket arithmetic.
bool TreeBuilder::bracket_atom_into(const ParseNode& n, Expression& out) {
  OptionalNode child = first_child(n);
  if (!child) return failed(missing("bracket_atom"));
  switch (child->rule) {
    case Rule::literal: return literal_into(*child, out);
    case Rule::parameter: out = ex::Parameter{parameter_name(*child)}; return true;
    case Rule::function_invocation: return function_into(*child, out);
    case Rule::parenthesized_expression: return parenthesized_into(*child, out);
    case Rule::variable: {
      OptionalNode symbol = first_child(*child);
      out = ex::Variable{symbol ? name(*symbol) : std::string()};
      return true;
    }
    default: return failed(unexpected("bracket_atom", child->rule));
  }
}

}  // namespace kyv
