// Atoms: the innermost operands of expressions.
#include "kyv/cypher/grammar/grammar.h"

namespace kyv::grammar {

// Tried in this order; the first that matches wins. A failed alternative (a list
// literal that meets "|", a node pattern without a relationship) may have read a
// long text that the next one reads again, so the outcome at each position is
// remembered.
bool Grammar::atom() {
  return memoized(kMemoAtom, Rule::atom,
                  alt(KYV_R(literal), KYV_R(parameter), KYV_R(case_expression), KYV_R(count_all),
                      KYV_R(list_comprehension), KYV_R(pattern_comprehension), KYV_R(quantifier),
                      KYV_R(reduce_expression), KYV_R(extract_expression),
                      [this] { return word_filter_expression(Rule::all_expression, "all"); },
                      [this] { return word_filter_expression(Rule::any_expression, "any"); },
                      [this] { return word_filter_expression(Rule::none_expression, "none"); },
                      [this] { return word_filter_expression(Rule::single_expression, "single"); },
                      KYV_R(relationships_pattern), KYV_R(function_invocation), KYV_R(existential_subquery),
                      KYV_R(parenthesized_expression), KYV_R(variable)));
}

// "$" (symbol | ASCII_DIGIT+), blanks allowed after "$" and between the digits.
bool Grammar::parameter() {
  return normal(Rule::parameter, seq(KYV_T("$"), alt(KYV_R(symbol), plus([this] { return digit(); }))));
}

// CASE (expression case_alternatives+ else_clause? END | case_alternatives+ else_clause? END)
bool Grammar::case_expression() {
  return normal(Rule::case_expression,
                seq(KYV_K(CASE), alt(seq(KYV_R(expression), plus(KYV_R(case_alternatives)), opt(KYV_R(else_clause)),
                                         KYV_K(END)),
                                     seq(plus(KYV_R(case_alternatives)), opt(KYV_R(else_clause)), KYV_K(END)))));
}

bool Grammar::case_alternatives() {
  return normal(Rule::case_alternatives,
                seq(KYV_K(WHEN), KYV_R(expression), KYV_K(THEN), KYV_R(expression)));
}

bool Grammar::else_clause() { return normal(Rule::else_clause, seq(KYV_K(ELSE), KYV_R(expression))); }

bool Grammar::count_all() {
  auto word = [this] { return ilit("count"); };
  return normal(Rule::count_all, seq(word, KYV_T("("), KYV_T("*"), KYV_T(")")));
}

// "[" filter_expression ("|" expression)? "]"
bool Grammar::list_comprehension() {
  return normal(Rule::list_comprehension, seq(KYV_T("["), KYV_R(filter_expression),
                                              opt(seq(KYV_T("|"), KYV_R(expression))), KYV_T("]")));
}

// "[" (symbol "=")? relationships_pattern where_clause? "|" expression "]"
bool Grammar::pattern_comprehension() {
  return normal(Rule::pattern_comprehension,
                seq(KYV_T("["), opt(seq(KYV_R(symbol), KYV_T("="))), KYV_R(relationships_pattern),
                    opt(KYV_R(where_clause)), KYV_T("|"), KYV_R(expression), KYV_T("]")));
}

// symbol IN expression (WHERE expression)?
bool Grammar::filter_expression() {
  return normal(Rule::filter_expression, seq(KYV_R(symbol), KYV_K(IN), KYV_R(expression),
                                             opt(seq(KYV_K(WHERE), KYV_R(expression)))));
}

bool Grammar::quantifier() {
  return normal(Rule::quantifier, seq(alt(KYV_K(ALL), KYV_K(ANY_KW), KYV_K(NONE), KYV_K(SINGLE)), KYV_T("("),
                                      KYV_R(filter_expression), KYV_T(")")));
}

// ^"reduce" "(" symbol "=" expression "," symbol IN expression "|" expression ")"
bool Grammar::reduce_expression() {
  auto word = [this] { return ilit("reduce"); };
  return normal(Rule::reduce_expression,
                seq(word, KYV_T("("), KYV_R(symbol), KYV_T("="), KYV_R(expression), KYV_T(","), KYV_R(symbol),
                    KYV_K(IN), KYV_R(expression), KYV_T("|"), KYV_R(expression), KYV_T(")")));
}

// ^"extract" "(" filter_expression ("|" expression)? ")"
bool Grammar::extract_expression() {
  auto word = [this] { return ilit("extract"); };
  return normal(Rule::extract_expression, seq(word, KYV_T("("), KYV_R(filter_expression),
                                              opt(seq(KYV_T("|"), KYV_R(expression))), KYV_T(")")));
}

// ^"all" | ^"any" | ^"none" | ^"single", then "(" filter_expression ")"
bool Grammar::word_filter_expression(Rule r, std::string_view word) {
  auto w = [this, word] { return ilit(word); };
  return normal(r, seq(w, KYV_T("("), KYV_R(filter_expression), KYV_T(")")));
}

// function_name "(" DISTINCT? (expression ("," expression)*)? ")"
bool Grammar::function_invocation() {
  return normal(Rule::function_invocation,
                seq(KYV_R(function_name), KYV_T("("), opt(KYV_K(DISTINCT)),
                    opt(seq(KYV_R(expression), star(seq(KYV_T(","), KYV_R(expression))))), KYV_T(")")));
}

bool Grammar::function_name() { return normal(Rule::function_name, seq(KYV_R(namespace_), KYV_R(symbol))); }

bool Grammar::expression_list() {
  return normal(Rule::expression_list, seq(KYV_R(expression), star(seq(KYV_T(","), KYV_R(expression)))));
}

// EXISTS "{" (regular_query | pattern where_clause?) "}"
bool Grammar::existential_subquery() {
  return normal(Rule::existential_subquery,
                seq(KYV_K(EXISTS), KYV_T("{"), alt(KYV_R(regular_query), seq(KYV_R(pattern), opt(KYV_R(where_clause)))),
                    KYV_T("}")));
}

bool Grammar::parenthesized_expression() {
  return normal(Rule::parenthesized_expression, seq(KYV_T("("), KYV_R(expression), KYV_T(")")));
}

bool Grammar::variable() { return normal(Rule::variable, KYV_R(symbol)); }

}  // namespace kyv::grammar
