// The precedence ladder: operator chains, NOT, comparisons, IN, signs and predicates.
//
// Levels that apply nothing (one operand, no NOT, no sign, no predicate) are
// passed through in a loop rather than by recursion, so each nesting level of the
// query costs only a few stack frames.
#include <cstdint>
#include <limits>

#include "kyv/cypher/ast/tree_builder.h"

namespace kyv {

namespace {

// Keyword tokens that stand between the operands of a chain.
bool is_operator_keyword(Rule r) {
  switch (r) {
    case Rule::OR: case Rule::XOR: case Rule::AND: case Rule::NOT: case Rule::STARTS:
    case Rule::ENDS: case Rule::CONTAINS: case Rule::IN: case Rule::IS: return true;
    default: return false;
  }
}

// The operand children of a chain node (its children less the operator keywords).
std::vector<const ParseNode*> operands_of(const ParseNode& n) {
  std::vector<const ParseNode*> out;
  for (const auto& c : n.children)
    if (!is_operator_keyword(c.rule)) out.push_back(&c);
  return out;
}

// The only operand of a chain node, or null when it has none or several.
const ParseNode* single_operand(const ParseNode& n, size_t& count) {
  const ParseNode* only = nullptr;
  count = 0;
  for (const auto& c : n.children) {
    if (is_operator_keyword(c.rule)) continue;
    if (++count == 1) only = &c;
  }
  return count == 1 ? only : nullptr;
}

std::optional<BinaryOperator> comparison_operator(std::string_view op) {
  if (op == "=") return BinaryOperator::Equal;
  if (op == "<>") return BinaryOperator::NotEqual;
  if (op == "<") return BinaryOperator::LessThan;
  if (op == "<=") return BinaryOperator::LessThanOrEqual;
  if (op == ">") return BinaryOperator::GreaterThan;
  if (op == ">=") return BinaryOperator::GreaterThanOrEqual;
  return std::nullopt;
}

bool is_sign(Rule r) { return r == Rule::PLUS || r == Rule::MINUS; }

Expression binary(Expression left, BinaryOperator op, Expression right) {
  return ex::BinaryOp{Box<Expression>(std::move(left)), op, Box<Expression>(std::move(right))};
}

// The number literal at the head of an operand: followed through the predicate,
// postfix, atom and literal levels by first child only, so postfix steps and
// predicates after the literal are never entered.
const ParseNode* head_number_literal(const ParseNode* n) {
  while (n) {
    switch (n->rule) {
      case Rule::number_literal: return n;
      case Rule::string_list_null_predicate_expression:
      case Rule::property_or_labels_expression:
      case Rule::atom:
      case Rule::literal: n = first_child(*n); break;
      default: return nullptr;
    }
  }
  return nullptr;
}

bool is_two_to_the_63(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "9223372036854775808" || lower == "0x8000000000000000" ||
         lower == "0o1000000000000000000000";
}

}  // namespace

auto TreeBuilder::expression(const ParseNode& start) -> R<Expression> {
  const ParseNode* n = &start;
  for (;;) {
    size_t count = 0;
    switch (n->rule) {
      case Rule::expression: {
        const ParseNode* child = first_child(*n);
        if (!child) return fail(missing("expression"));
        n = child;
        continue;
      }
      case Rule::or_expression:
      case Rule::xor_expression:
      case Rule::and_expression:
      case Rule::power_expression:
      case Rule::in_expression: {
        const ParseNode* only = single_operand(*n, count);
        if (count == 0) return fail(missing("expression"));
        if (only) {
          n = only;
          continue;
        }
        switch (n->rule) {
          case Rule::or_expression: return fold_chain(*n, BinaryOperator::Or);
          case Rule::xor_expression: return fold_chain(*n, BinaryOperator::Xor);
          case Rule::and_expression: return fold_chain(*n, BinaryOperator::And);
          case Rule::power_expression: return fold_chain(*n, BinaryOperator::Power);
          default: return in_predicate(*n);
        }
      }
      case Rule::not_expression: {
        const ParseNode* operand = nullptr;
        for (const auto& c : n->children) {
          if (c.rule == Rule::NOT) ++count;
          else operand = &c;
        }
        if (!operand) return fail(missing("expression"));
        if (count == 0) {
          n = operand;
          continue;
        }
        KYV_BUILD(Expression result, expression(*operand));
        for (size_t i = 0; i < count; ++i)
          result = ex::UnaryOp{UnaryOperator::Not, Box<Expression>(std::move(result))};
        return result;
      }
      case Rule::comparison_expression:
      case Rule::add_subtract_expression:
      case Rule::multiply_divide_expression:
      case Rule::string_list_null_predicate_expression: {
        if (n->children.empty()) return fail(missing("expression"));
        if (n->children.size() == 1) {
          n = &n->children.front();
          continue;
        }
        switch (n->rule) {
          case Rule::comparison_expression: return comparison(*n);
          case Rule::string_list_null_predicate_expression: return predicate(*n);
          default: return arithmetic(*n);
        }
      }
      case Rule::unary_expression: {
        const ParseNode* operand = nullptr;
        for (const auto& c : n->children) {
          if (is_sign(c.rule)) ++count;
          else operand = &c;
        }
        if (!operand) return fail(missing("expression"));
        if (count == 0) {
          n = operand;
          continue;
        }
        return unary(*n);
      }
      case Rule::property_or_labels_expression: return postfix_expression(*n);
      case Rule::atom: return atom(*n);
      case Rule::property_expr: return property_chain(*n);
      default: return fail(unexpected("expression", n->rule));
    }
  }
}

auto TreeBuilder::fold_chain(const ParseNode& n, BinaryOperator op) -> R<Expression> {
  std::vector<const ParseNode*> operands = operands_of(n);
  if (operands.empty()) return fail(missing("expression"));
  KYV_BUILD(Expression result, expression(*operands[0]));
  for (size_t i = 1; i < operands.size(); ++i) {
    KYV_BUILD(Expression right, expression(*operands[i]));
    result = binary(std::move(result), op, std::move(right));
  }
  return result;
}

// a < b <= c becomes (a < b) AND (b <= c), each inner operand built once and
// placed in both comparisons as separate copies.
auto TreeBuilder::comparison(const ParseNode& n) -> R<Expression> {
  KYV_BUILD(Expression left, expression(n.children.front()));
  std::vector<Expression> comparisons;
  for (size_t i = 1; i < n.children.size(); ++i) {
    const ParseNode& partial = n.children[i];
    if (partial.rule != Rule::partial_comparison_expression) continue;
    if (partial.children.size() < 2) return fail(missing("expression"));
    const ParseNode& op_node = partial.children[0];
    auto op = comparison_operator(text(op_node));
    if (!op) return fail(unexpected("comparison operator", op_node.rule));
    KYV_BUILD(Expression right, expression(partial.children[1]));
    comparisons.push_back(binary(std::move(left), *op, right));
    left = std::move(right);
  }
  if (comparisons.empty()) return left;
  Expression result = std::move(comparisons[0]);
  for (size_t i = 1; i < comparisons.size(); ++i)
    result = binary(std::move(result), BinaryOperator::And, std::move(comparisons[i]));
  return result;
}

auto TreeBuilder::in_predicate(const ParseNode& n) -> R<Expression> {
  std::vector<const ParseNode*> operands = operands_of(n);
  KYV_BUILD(Expression element, expression(*operands[0]));
  KYV_BUILD(Expression list, expression(*operands[1]));
  return Expression(ex::InPredicate{Box<Expression>(std::move(element)), Box<Expression>(std::move(list))});
}

auto TreeBuilder::arithmetic(const ParseNode& n) -> R<Expression> {
  KYV_BUILD(Expression result, expression(n.children.front()));
  for (size_t i = 1; i + 1 < n.children.size(); i += 2) {
    BinaryOperator op;
    switch (n.children[i].rule) {
      case Rule::PLUS: op = BinaryOperator::Add; break;
      case Rule::MINUS: op = BinaryOperator::Subtract; break;
      case Rule::MULT: op = BinaryOperator::Multiply; break;
      case Rule::DIV: op = BinaryOperator::Divide; break;
      case Rule::MOD: op = BinaryOperator::Modulo; break;
      default: return fail(unexpected("arithmetic operator", n.children[i].rule));
    }
    KYV_BUILD(Expression right, expression(n.children[i + 1]));
    result = binary(std::move(result), op, std::move(right));
  }
  return result;
}

// Signs apply innermost last: -+x is Negate(Positive(x)). A single minus before
// 9223372036854775808 (or 0x8000000000000000, 0o1000000000000000000000) makes that
// literal the most negative integer, with whatever postfix steps and predicate
// follow it applied to the folded literal.
auto TreeBuilder::unary(const ParseNode& n) -> R<Expression> {
  std::vector<UnaryOperator> signs;
  const ParseNode* operand = nullptr;
  for (const auto& c : n.children) {
    if (c.rule == Rule::PLUS) signs.push_back(UnaryOperator::Positive);
    else if (c.rule == Rule::MINUS) signs.push_back(UnaryOperator::Negate);
    else operand = &c;
  }
  if (signs.size() == 1 && signs[0] == UnaryOperator::Negate) {
    const ParseNode* number = head_number_literal(operand);
    if (number && is_two_to_the_63(text(*number))) {
      negated_min_literal_ = number;
      auto folded = expression(*operand);
      negated_min_literal_ = nullptr;
      return folded;
    }
  }
  KYV_BUILD(Expression result, expression(*operand));
  for (size_t i = signs.size(); i-- > 0;)
    result = ex::UnaryOp{signs[i], Box<Expression>(std::move(result))};
  return result;
}

auto TreeBuilder::predicate(const ParseNode& n) -> R<Expression> {
  KYV_BUILD(Expression left, expression(n.children[0]));
  const ParseNode* kind = first_child(n.children[1]);
  if (!kind) return fail(missing("predicate"));
  if (kind->rule == Rule::null_predicate) {
    const bool is_null = find_child(*kind, Rule::NOT) == nullptr;
    return Expression(ex::NullPredicate{Box<Expression>(std::move(left)), is_null});
  }
  if (kind->rule != Rule::string_predicate) return fail(unexpected("predicate", kind->rule));
  bool regex = false;
  StringOperator op = StringOperator::StartsWith;
  std::optional<Expression> right;
  for (const auto& c : kind->children) {
    switch (c.rule) {
      case Rule::STARTS: op = StringOperator::StartsWith; break;
      case Rule::ENDS: op = StringOperator::EndsWith; break;
      case Rule::CONTAINS: op = StringOperator::Contains; break;
      case Rule::REGEX_MATCH: regex = true; break;
      case Rule::property_or_labels_expression: {
        KYV_BUILD(right, expression(c));
        break;
      }
      default: break;
    }
  }
  if (!right) return fail(missing("predicate expression"));
  if (regex) return binary(std::move(left), BinaryOperator::RegexMatch, std::move(*right));
  return Expression(
      ex::StringPredicate{Box<Expression>(std::move(left)), op, Box<Expression>(std::move(*right))});
}

// The target of a SET or REMOVE item: an atom and its property lookups.
auto TreeBuilder::property_chain(const ParseNode& n) -> R<Expression> {
  std::optional<Expression> base;
  std::vector<std::string> keys;
  for (const auto& c : n.children) {
    if (c.rule == Rule::atom) {
      KYV_BUILD(base, atom(c));
    } else if (c.rule == Rule::property_lookup) {
      const ParseNode* key = first_child(c);
      keys.push_back(key ? name(*key) : std::string());
    }
  }
  if (!base) return fail(missing("atom"));
  Expression result = std::move(*base);
  for (auto& key : keys)
    result = ex::PropertyAccess{Box<Expression>(std::move(result)), std::move(key)};
  return result;
}

}  // namespace kyv
