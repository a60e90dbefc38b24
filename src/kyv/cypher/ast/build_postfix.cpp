// Postfix steps after an atom (property lookups, label tests, index and slice),
// and the small arithmetic language inside square brackets.
#include "kyv/cypher/ast/tree_builder.h"

namespace kyv {

namespace {

Expression binary(Expression left, BinaryOperator op, Expression right) {
  return ex::BinaryOp{Box<Expression>(std::move(left)), op, Box<Expression>(std::move(right))};
}

}  // namespace

// Steps apply in text order, label tests included: n:A.x:B tests A on n, looks
// up x on that, and tests B on the result.
auto TreeBuilder::postfix_expression(const ParseNode& n) -> R<Expression> {
  std::optional<Expression> result;
  for (const auto& c : n.children) {
    switch (c.rule) {
      case Rule::atom: {
        KYV_BUILD(result, atom(c));
        break;
      }
      case Rule::property_lookup: {
        if (!result) return fail(missing("atom"));
        const ParseNode* key = first_child(c);
        result = ex::PropertyAccess{Box<Expression>(std::move(*result)), key ? name(*key) : std::string()};
        break;
      }
      case Rule::node_labels: {
        if (!result) return fail(missing("atom"));
        result = ex::LabelCheck{Box<Expression>(std::move(*result)), node_labels(c)};
        break;
      }
      case Rule::bracket_access: {
        if (!result) return fail(missing("atom"));
        const ParseNode* contents = first_child(c);
        const ParseNode* inner = contents ? first_child(*contents) : nullptr;
        if (!inner) return fail(missing("bracket contents"));
        if (inner->rule == Rule::slice_expression) {
          std::vector<Expression> bounds;
          for (const auto& b : inner->children) {
            if (b.rule != Rule::bracket_expression) continue;
            KYV_BUILD(Expression bound, bracket_expression(b));
            bounds.push_back(std::move(bound));
          }
          ex::ListSlice slice;
          slice.container = Box<Expression>(std::move(*result));
          const bool upper_only = text(*inner).substr(0, 2) == "..";
          if (upper_only) {
            if (!bounds.empty()) slice.to = Box<Expression>(std::move(bounds[0]));
          } else {
            if (!bounds.empty()) slice.from = Box<Expression>(std::move(bounds[0]));
            if (bounds.size() > 1) slice.to = Box<Expression>(std::move(bounds[1]));
          }
          result = std::move(slice);
        } else {
          KYV_BUILD(Expression index, bracket_expression(*inner));
          result = ex::IndexAccess{Box<Expression>(std::move(*result)), Box<Expression>(std::move(index))};
        }
        break;
      }
      default: break;
    }
  }
  if (!result) return fail(missing("atom"));
  return std::move(*result);
}

// Inside brackets the usual precedence holds: *, / and % bind tighter than + and -,
// each level grouping from the left (l[1 + 2 * 3] is l[1 + (2 * 3)]).
auto TreeBuilder::bracket_expression(const ParseNode& n) -> R<Expression> {
  const ParseNode* first = first_child(n);
  if (!first) return fail(missing("bracket expression"));
  KYV_BUILD(Expression term, bracket_unary(*first));
  std::optional<Expression> sum;
  BinaryOperator pending = BinaryOperator::Add;
  for (size_t i = 1; i + 1 < n.children.size(); i += 2) {
    const Rule op_rule = n.children[i].rule;
    KYV_BUILD(Expression operand, bracket_unary(n.children[i + 1]));
    switch (op_rule) {
      case Rule::MULT: term = binary(std::move(term), BinaryOperator::Multiply, std::move(operand)); break;
      case Rule::DIV: term = binary(std::move(term), BinaryOperator::Divide, std::move(operand)); break;
      case Rule::MOD: term = binary(std::move(term), BinaryOperator::Modulo, std::move(operand)); break;
      case Rule::PLUS:
      case Rule::MINUS:
        sum = sum ? binary(std::move(*sum), pending, std::move(term)) : std::move(term);
        pending = op_rule == Rule::PLUS ? BinaryOperator::Add : BinaryOperator::Subtract;
        term = std::move(operand);
        break;
      default: return fail(unexpected("arithmetic operator", op_rule));
    }
  }
  if (!sum) return term;
  return binary(std::move(*sum), pending, std::move(term));
}

auto TreeBuilder::bracket_unary(const ParseNode& n) -> R<Expression> {
  const ParseNode* sign = nullptr;
  const ParseNode* operand = nullptr;
  for (const auto& c : n.children) {
    if (c.rule == Rule::PLUS || c.rule == Rule::MINUS) sign = &c;
    else operand = &c;
  }
  if (!operand) return fail(missing("bracket_atom"));
  KYV_BUILD(Expression result, bracket_atom(*operand));
  if (sign && sign->rule == Rule::MINUS)
    return Expression(ex::UnaryOp{UnaryOperator::Negate, Box<Expression>(std::move(result))});
  return result;
}

auto TreeBuilder::bracket_atom(const ParseNode& n) -> R<Expression> {
  const ParseNode* child = first_child(n);
  if (!child) return fail(missing("bracket_atom"));
  switch (child->rule) {
    case Rule::literal: return literal(*child);
    case Rule::parameter: return Expression(ex::Parameter{parameter_name(*child)});
    case Rule::function_invocation: return function_invocation(*child);
    case Rule::parenthesized_expression: return parenthesized(*child);
    case Rule::variable: {
      const ParseNode* symbol = first_child(*child);
      return Expression(ex::Variable{symbol ? name(*symbol) : std::string()});
    }
    default: return fail(unexpected("bracket_atom", child->rule));
  }
}

}  // namespace kyv
