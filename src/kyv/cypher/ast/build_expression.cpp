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
std::vector<ParseNode> operands_of(const ParseNode& n) {
  // Copies the operands into a vector so that in_predicate_into() can reach them by index.
  std::vector<ParseNode> out;
  for (const auto& c : n.children)
    if (!is_operator_keyword(c.rule)) out.push_back(c);
  return out;
}

// The only operand of a chain node, or null when it has none or several.
OptionalNode single_operand(const ParseNode& n, size_t& count) {
  // count tells the caller why the result is null: 0 means no operand and 2 means at least two,
  // since the scan stops at the second. It is reset here, so earlier values do not matter.
  OptionalNode only;
  count = 0;
  for (const auto& c : n.children) {
    if (is_operator_keyword(c.rule)) continue;
    if (++count == 1) only = c;
    else return std::nullopt;  // several: how many more does not matter
  }
  return only;
}

// The text must match exactly, without blanks around it; anything else gives nullopt, which
// comparison_into() reports as an error.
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


// The number literal at the head of an operand: followed through the predicate,
// postfix, atom and literal levels by first child only, so postfix steps and
// predicates after the literal are never entered.
OptionalNode head_number_literal(OptionalNode n) {
  // Only levels that add nothing before their first child are followed. Parentheses are not among
  // them, so in -(9223372036854775808) the walk ends at the parenthesized expression and returns
  // null. A level without children also ends in null.
  while (n) {
    switch (n->rule) {
      case Rule::number_literal: return n;
      case Rule::string_list_null_predicate_expression:
      case Rule::property_or_labels_expression:
      case Rule::atom:
      case Rule::literal: n = first_child(*n); break;
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

bool is_two_to_the_63(std::string_view text) {
  // Lowering the case lets 0X8000000000000000 match as well. The comparison is on spelling, not
  // value: the same number with extra leading zeros is not recognised.
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "9223372036854775808" || lower == "0x8000000000000000" ||
         lower == "0o1000000000000000000000";
}

}  // namespace

// Result-object form of expression_into() for callers outside the recursion; the recursive
// builders use the bool form directly.
auto TreeBuilder::expression(const ParseNode& n) -> R<Expression> {
  Expression out;
  if (!expression_into(n, out)) return fail(take_error());
  return out;
}

bool TreeBuilder::expression_into(const ParseNode& start, Expression& out) {
  // Checked once per call and not once per level, because only a call uses stack; the levels
  // passed in the loop below cost none. Every nested expression comes back through here, so this
  // check bounds the recursion.
  if (stack_guard_.exhausted()) return failed(too_deep());
  OptionalNode n = start;
  for (;;) {
    // Declared inside the loop so that each level starts again from zero; the NOT and sign cases
    // add to it directly.
    size_t count = 0;
    switch (n->rule) {
      case Rule::expression: {
        OptionalNode child = first_child(*n);
        if (!child) return failed(missing("expression"));
        n = child;
        continue;
      }
      case Rule::or_expression:
      case Rule::xor_expression:
      case Rule::and_expression:
      case Rule::power_expression:
      case Rule::in_expression: {
        // With exactly one operand the level applies nothing and the loop moves down to it. Past
        // this point there are at least two, which fold_chain_into() and in_predicate_into()
        // depend on.
        OptionalNode only = single_operand(*n, count);
        if (count == 0) return failed(missing("expression"));
        if (only) {
          n = only;
          continue;
        }
        switch (n->rule) {
          case Rule::or_expression: return fold_chain_into(*n, BinaryOperator::Or, out);
          case Rule::xor_expression: return fold_chain_into(*n, BinaryOperator::Xor, out);
          case Rule::and_expression: return fold_chain_into(*n, BinaryOperator::And, out);
          case Rule::power_expression: return fold_chain_into(*n, BinaryOperator::Power, out);
          default: return in_predicate_into(*n, out);
        }
      }
      // Counts the NOT tokens and keeps the operand. With none, the level is passed through;
      // otherwise the count goes to not_chain_into(), so NOT NOT x needs one call and not one per
      // NOT.
      case Rule::not_expression: {
        OptionalNode operand;
        for (const auto& c : n->children) {
          if (c.rule == Rule::NOT) ++count;
          else operand = c;
        }
        if (!operand) return failed(missing("expression"));
        if (count == 0) {
          n = operand;
          continue;
        }
        return not_chain_into(*operand, count, out);
      }
      case Rule::comparison_expression:
      case Rule::add_subtract_expression:
      case Rule::multiply_divide_expression:
      case Rule::string_list_null_predicate_expression: {
        // Two steps of the iterator are enough to tell none, one and several children apart. Here
        // every child counts, operators included: a lone child must be the operand, and a second
        // one means that there is something to apply.
        auto it = n->children.begin();
        if (it == n->children.end()) return failed(missing("expression"));
        if (++it == n->children.end()) {
          n = n->children.front();
          continue;
        }
        switch (n->rule) {
          case Rule::comparison_expression: return comparison_into(*n, out);
          case Rule::string_list_null_predicate_expression: return predicate_into(*n, out);
          default: return arithmetic_into(*n, out);
        }
      }
      case Rule::unary_expression: {
        OptionalNode operand;
        for (const auto& c : n->children) {
          if (is_sign(c.rule)) ++count;
          else operand = c;
        }
        if (!operand) return failed(missing("expression"));
        if (count == 0) {
          n = operand;
          continue;
        }
        // Unlike the NOT case, the whole node is passed on, because unary_into() needs the order
        // of the signs and not just their number.
        return unary_into(*n, out);
      }
      // The remaining rules end the descent: each has its own builder, which calls back into
      // expression_into() for the expressions nested in it.
      case Rule::property_or_labels_expression: return postfix_into(*n, out);
      case Rule::atom: return atom_into(*n, out);
      case Rule::property_expr: return property_chain_into(*n, out);
      default: return failed(unexpected("expression", n->rule));
    }
  }
}

// Wraps the operand once per NOT. Pairs are kept and not cancelled, so NOT NOT x becomes
// Not(Not(x)).
bool TreeBuilder::not_chain_into(const ParseNode& operand, size_t count, Expression& out) {
  if (!expression_into(operand, out)) return false;
  for (size_t i = 0; i < count; ++i) out = ex::UnaryOp{UnaryOperator::Not, box(std::move(out))};
  return true;
}

// Folds to the left, using out as the accumulator: a OR b OR c becomes (a OR b) OR c, and 2 ^ 3 ^
// 2 becomes (2 ^ 3) ^ 2. Each right operand is built before out is moved into the new node.
bool TreeBuilder::fold_chain_into(const ParseNode& n, BinaryOperator op, Expression& out) {
  bool first = true;
  for (const auto& c : n.children) {
    if (is_operator_keyword(c.rule)) continue;
    if (first) {
      if (!expression_into(c, out)) return false;
      first = false;
      continue;
    }
    Expression right;
    if (!expression_into(c, right)) return false;
    out = binary(std::move(out), op, std::move(right));
  }
  if (first) return failed(missing("expression"));
  return true;
}

// a < b <= c becomes (a < b) AND (b <= c), each inner operand built once and
// placed in both comparisons as separate copies.
bool TreeBuilder::comparison_into(const ParseNode& n, Expression& out) {
  Expression left;
  auto it = n.children.begin();
  if (!expression_into(*it, left)) return false;
  // The pairs are gathered first and joined by AND afterwards, because left must carry the shared
  // operand from one comparison to the next.
  std::vector<Expression> comparisons;
  while (++it != n.children.end()) {
    const ParseNode partial = *it;
    if (partial.rule != Rule::partial_comparison_expression) continue;
    if (partial.children.size() < 2) return failed(missing("expression"));
    const ParseNode& op_node = partial.children[0];
    auto op = comparison_operator(text(op_node));
    if (!op) return failed(unexpected("comparison operator", op_node.rule));
    Expression right;
    if (!expression_into(partial.children[1], right)) return false;
    // right is passed as a copy because it is needed again: for a < b <= c the first round stores
    // a < b and moves b into left, and the second stores b <= c.
    comparisons.push_back(binary(std::move(left), *op, right));
    left = std::move(right);
  }
  if (comparisons.empty()) {
    out = std::move(left);
    return true;
  }
  out = std::move(comparisons[0]);
  // Joined to the left as well: three comparisons become ((a < b) AND (b < c)) AND (c < d). A
  // single comparison gets no AND.
  for (size_t i = 1; i < comparisons.size(); ++i)
    out = binary(std::move(out), BinaryOperator::And, std::move(comparisons[i]));
  return true;
}

bool TreeBuilder::in_predicate_into(const ParseNode& n, Expression& out) {
  // expression_into() calls this only after counting at least two operands, so indexes 0 and 1
  // exist. Another caller would have to ensure the same.
  std::vector<ParseNode> operands = operands_of(n);
  Expression element, list;
  if (!expression_into(operands[0], element) || !expression_into(operands[1], list)) return false;
  out = ex::InPredicate{box(std::move(element)), box(std::move(list))};
  return true;
}

// Walks the children as operand, operator, operand and so on, folding to the left: 10 - 4 - 3
// becomes (10 - 4) - 3, which is 3 and not 9. It serves both the additive and the multiplicative
// level, since the precedence between them is already in the tree.
bool TreeBuilder::arithmetic_into(const ParseNode& n, Expression& out) {
  auto it = n.children.begin();
  const auto end = n.children.end();
  if (!expression_into(*it, out)) return false;
  while (++it != end) {
    // The rule is saved before the iterator moves on to the operand, since the operator is needed
    // after that step.
    const Rule op_rule = (*it).rule;
    if (++it == end) break;
    BinaryOperator op;
    switch (op_rule) {
      case Rule::PLUS: op = BinaryOperator::Add; break;
      case Rule::MINUS: op = BinaryOperator::Subtract; break;
      case Rule::MULT: op = BinaryOperator::Multiply; break;
      case Rule::DIV: op = BinaryOperator::Divide; break;
      case Rule::MOD: op = BinaryOperator::Modulo; break;
      default: return failed(unexpected("arithmetic operator", op_rule));
    }
    Expression right;
    if (!expression_into(*it, right)) return false;
    out = binary(std::move(out), op, std::move(right));
  }
  return true;
}

// Signs apply innermost last: -+x is Negate(Positive(x)). A single minus before
// 9223372036854775808 (or 0x8000000000000000, 0o1000000000000000000000) makes that
// literal the most negative integer, with whatever postfix steps and predicate
// follow it applied to the folded literal.
bool TreeBuilder::unary_into(const ParseNode& n, Expression& out) {
  std::vector<UnaryOperator> signs;
  OptionalNode operand;
  for (const auto& c : n.children) {
    if (c.rule == Rule::PLUS) signs.push_back(UnaryOperator::Positive);
    else if (c.rule == Rule::MINUS) signs.push_back(UnaryOperator::Negate);
    else operand = c;
  }
  // Positive 2^63 is one more than the largest signed 64-bit integer, so the literal cannot be
  // built first and negated afterwards. Only a single minus takes this path; other sign sequences
  // are applied one by one below.
  if (signs.size() == 1 && signs[0] == UnaryOperator::Negate) {
    OptionalNode number = head_number_literal(operand);
    if (number && is_two_to_the_63(text(*number))) {
      negated_min_literal_ = number;
      // The member marks the literal node while the operand is built. The outcome is stored first
      // so that the mark is cleared on failure as well as on success and cannot affect a later
      // literal.
      const bool ok = expression_into(*operand, out);
      negated_min_literal_.reset();
      return ok;
    }
  }
  if (!expression_into(*operand, out)) return false;
  // Runs from the last sign to the first, since the sign nearest the operand must end up
  // innermost. For -+x, i = 1 wraps x in Positive, then i = 0 wraps that in Negate.
  for (size_t i = signs.size(); i-- > 0;) out = ex::UnaryOp{signs[i], box(std::move(out))};
  return true;
}

bool TreeBuilder::predicate_into(const ParseNode& n, Expression& out) {
  Expression left;
  if (!expression_into(n.children[0], left)) return false;
  // expression_into() comes here only when there are at least two children, so child 1 exists. It
  // is a wrapper whose first child tells the null test from the string tests.
  OptionalNode kind = first_child(n.children[1]);
  if (!kind) return failed(missing("predicate"));
  if (kind->rule == Rule::null_predicate) {
    // IS NULL and IS NOT NULL share one node type; a NOT token among the children makes the flag
    // false.
    const bool is_null = !find_child(*kind, Rule::NOT);
    out = ex::NullPredicate{box(std::move(left)), is_null};
    return true;
  }
  if (kind->rule != Rule::string_predicate) return failed(unexpected("predicate", kind->rule));
  bool regex = false, has_right = false;
  StringOperator op = StringOperator::StartsWith;
  Expression right;
  for (const auto& c : kind->children) {
    switch (c.rule) {
      case Rule::STARTS: op = StringOperator::StartsWith; break;
      case Rule::ENDS: op = StringOperator::EndsWith; break;
      case Rule::CONTAINS: op = StringOperator::Contains; break;
      case Rule::REGEX_MATCH: regex = true; break;
      case Rule::property_or_labels_expression:
        if (!expression_into(c, right)) return false;
        has_right = true;
        break;
      default: break;
    }
  }
  if (!has_right) return failed(missing("predicate expression"));
  // A regular expression match becomes a binary operator and not a StringPredicate, so op is
  // ignored on this path.
  if (regex) out = binary(std::move(left), BinaryOperator::RegexMatch, std::move(right));
  else out = ex::StringPredicate{box(std::move(left)), op, box(std::move(right))};
  return true;
}

// The target of a SET or REMOVE item: an atom and its property lookups.
bool TreeBuilder::property_chain_into(const ParseNode& n, Expression& out) {
  // Keys are collected first and applied only once the atom is known to exist. A lookup without a
  // key child contributes an empty name and not an error.
  bool has_base = false;
  std::vector<std::string> keys;
  for (const auto& c : n.children) {
    if (c.rule == Rule::atom) {
      if (!atom_into(c, out)) return false;
      has_base = true;
    } else if (c.rule == Rule::property_lookup) {
      OptionalNode key = first_child(c);
      keys.push_back(key ? name(*key) : std::string());
    }
  }
  if (!has_base) return failed(missing("atom"));
  // Applied in written order, so the first key is innermost: a.b.c gives keys {b, c} and becomes
  // PropertyAccess(PropertyAccess(a, b), c).
  for (auto& key : keys) out = ex::PropertyAccess{box(std::move(out)), std::move(key)};
  return true;
}

}  // namespace kyv
