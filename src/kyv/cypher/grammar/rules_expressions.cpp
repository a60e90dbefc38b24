// The expression precedence ladder, the operator rules and bracket access.
#include "kyv/cypher/grammar/grammar.h"

// Wraps operator_rule in a lambda so that it can be handed to seq, alt and star. It captures
// `this`, so it works only inside member functions.
#define KYV_O(op) [this] { return this->operator_rule(::kyv::Rule::op); }

namespace kyv::grammar {

// Every expression opens a nesting level: all recursion of the grammar passes
// through expression, pattern_element or foreach_clause.
bool Grammar::expression() { return nested(Rule::expression, KYV_R(or_expression)); }

// Each level of the ladder reads its operands with the next tighter level, so `a OR b AND c`
// groups as `a OR (b AND c)`. A chain such as `a OR b OR c` becomes one rule with three operands,
// not nested pairs.
bool Grammar::or_expression() {
  return normal(Rule::or_expression, seq(KYV_R(xor_expression), star(seq(KYV_K(OR), KYV_R(xor_expression)))));
}

bool Grammar::xor_expression() {
  return normal(Rule::xor_expression, seq(KYV_R(and_expression), star(seq(KYV_K(XOR), KYV_R(and_expression)))));
}

bool Grammar::and_expression() {
  return normal(Rule::and_expression, seq(KYV_R(not_expression), star(seq(KYV_K(AND), KYV_R(not_expression)))));
}

// NOT is looser than comparison, so `NOT a = b` negates the whole comparison. Repeated NOTs are
// taken by a loop and need no recursion.
bool Grammar::not_expression() {
  return normal(Rule::not_expression, seq(star(KYV_K(NOT)), KYV_R(comparison_expression)));
}

// Comparisons chain: `1 < x <= 10` is one operand followed by two partial comparisons, each
// holding its operator and right operand.
bool Grammar::comparison_expression() {
  return normal(Rule::comparison_expression,
                seq(KYV_R(in_expression), star(KYV_R(partial_comparison_expression))));
}

bool Grammar::partial_comparison_expression() {
  return normal(Rule::partial_comparison_expression, seq(KYV_R(comparison_operator), KYV_R(in_expression)));
}

// "<>" | "<=" | ">=" | "<" | ">" | "="
bool Grammar::comparison_operator() {
  // The two-character operators must come first. If "<" were tried before "<=", `a <= b` would
  // lose its "<" and leave "=" where an operand is expected.
  return normal(Rule::comparison_operator,
                alt(KYV_T("<>"), KYV_T("<="), KYV_T(">="), KYV_T("<"), KYV_T(">"), KYV_T("=")));
}

// opt rather than star allows a single IN at this level, so `a IN b IN c` leaves the second one
// unread. IN binds tighter than comparison: `a IN b = c` compares the result of `a IN b` with `c`.
bool Grammar::in_expression() {
  return normal(Rule::in_expression,
                seq(KYV_R(add_subtract_expression), opt(seq(KYV_K(IN), KYV_R(add_subtract_expression)))));
}

bool Grammar::add_subtract_expression() {
  // The operators are rules of their own, so PLUS and MINUS can be told apart afterwards. `1 - 2 +
  // 3` stays a flat list in written order.
  return normal(Rule::add_subtract_expression,
                seq(KYV_R(multiply_divide_expression),
                    star(seq(alt(KYV_O(PLUS), KYV_O(MINUS)), KYV_R(multiply_divide_expression)))));
}

bool Grammar::multiply_divide_expression() {
  return normal(Rule::multiply_divide_expression,
                seq(KYV_R(power_expression),
                    star(seq(alt(KYV_O(MULT), KYV_O(DIV), KYV_O(MOD)), KYV_R(power_expression)))));
}

// The operands are unary expressions, so `2 ^ -1` matches and in `-2 ^ 2` the sign belongs to the
// first operand. Which way a chain of powers is grouped is not settled here.
bool Grammar::power_expression() {
  return normal(Rule::power_expression, seq(KYV_R(unary_expression), star(seq(KYV_T("^"), KYV_R(unary_expression)))));
}

bool Grammar::unary_expression() {
  return normal(Rule::unary_expression,
                seq(star(alt(KYV_O(PLUS), KYV_O(MINUS))), KYV_R(string_list_null_predicate_expression)));
}

bool Grammar::string_list_null_predicate_expression() {
  return normal(Rule::string_list_null_predicate_expression,
                seq(KYV_R(property_or_labels_expression), opt(KYV_R(predicate_expression))));
}

bool Grammar::predicate_expression() {
  return normal(Rule::predicate_expression, alt(KYV_R(string_predicate), KYV_R(null_predicate)));
}

// (STARTS WITH_KW | ENDS WITH_KW | CONTAINS | REGEX_MATCH) property_or_labels_expression
bool Grammar::string_predicate() {
  // The right side is a bare operand, not a sum: in `a STARTS WITH 'x' + 'y'` the predicate ends
  // at 'x' and "+" applies to its result. "=~" is tried here, below comparison, before
  // comparison_operator could take its "=".
  return normal(Rule::string_predicate,
                seq(alt(seq(KYV_K(STARTS), KYV_K(WITH_KW)), seq(KYV_K(ENDS), KYV_K(WITH_KW)), KYV_K(CONTAINS),
                        KYV_O(REGEX_MATCH)),
                    KYV_R(property_or_labels_expression)));
}

bool Grammar::null_predicate() {
  return normal(Rule::null_predicate, seq(KYV_K(IS), opt(KYV_K(NOT)), KYV_K(NULL_)));
}

// atom (property_lookup | bracket_access | node_labels)*
bool Grammar::property_or_labels_expression() {
  // The suffixes repeat in any mix, so `n.list[0].name` is the atom `n` with three suffixes in a
  // row.
  return normal(Rule::property_or_labels_expression,
                seq(KYV_R(atom), star(alt(KYV_R(property_lookup), KYV_R(bracket_access), KYV_R(node_labels)))));
}

bool Grammar::operator_rule(Rule r) {
  std::string_view text;
  switch (r) {
    case Rule::PLUS: text = "+"; break;
    case Rule::MINUS: text = "-"; break;
    case Rule::MULT: text = "*"; break;
    case Rule::DIV: text = "/"; break;
    case Rule::MOD: text = "%"; break;
    case Rule::REGEX_MATCH: text = "=~"; break;
    // A rule that is no operator simply does not match, so a new operator needs a case here as
    // well as its use through KYV_O.
    default: return false;
  }
  return normal(r, [this, text] { return lit(text); });
}

// ---- bracket access -----------------------------------------------------------------

bool Grammar::bracket_access() {
  return normal(Rule::bracket_access, seq(KYV_T("["), KYV_R(bracket_contents), KYV_T("]")));
}

// The slice must come first. For `1..3` a plain index would match `1`, and bracket_access would
// then fail at ".." instead of finding "]".
bool Grammar::bracket_contents() {
  return normal(Rule::bracket_contents, alt(KYV_R(slice_expression), KYV_R(bracket_expression)));
}

bool Grammar::slice_expression() {
  // Both bounds are optional, so `[1..]`, `[..3]` and `[..]` match. `1..3` splits correctly
  // because the number scanners take a dot only when a digit follows it.
  return normal(Rule::slice_expression,
                seq(opt(KYV_R(bracket_expression)), KYV_T(".."), opt(KYV_R(bracket_expression))));
}

// A single index is first read as the lower bound of a slice, then again as the
// index: the outcome at each position is remembered so nesting stays linear.
bool Grammar::bracket_expression() {
  // All five operators share one level, so `1 + 2 * 3` comes out as a flat list and precedence
  // must be applied when it is read.
  return memoized(kMemoBracketExpression, Rule::bracket_expression,
                  seq(KYV_R(bracket_unary),
                      star(seq(alt(KYV_O(PLUS), KYV_O(MINUS), KYV_O(MULT), KYV_O(DIV), KYV_O(MOD)),
                               KYV_R(bracket_unary)))));
}

bool Grammar::bracket_unary() {
  return normal(Rule::bracket_unary, seq(opt(alt(KYV_O(PLUS), KYV_O(MINUS))), KYV_R(bracket_atom)));
}

// function_invocation precedes variable, or `size(x)` would match just `size`. A property lookup
// is no bracket atom: `list[(n.x)]` needs the parentheses.
bool Grammar::bracket_atom() {
  return normal(Rule::bracket_atom, alt(KYV_R(literal), KYV_R(parameter), KYV_R(function_invocation),
                                        KYV_R(parenthesized_expression), KYV_R(variable)));
}

}  // namespace kyv::grammar
