// The clauses: reading (MATCH, UNWIND), updating (CREATE, MERGE, SET, DELETE,
// REMOVE, FOREACH), projecting (WITH, RETURN) and procedure calls (CALL).
#include "kyv/cypher/grammar/grammar.h"

namespace kyv::grammar {

// ---- reading clauses ----------------------------------------------------------------

// OPTIONAL? MATCH pattern hint* where_clause?
bool Grammar::match_clause() {
  // The order is fixed: hints stand between the pattern and WHERE, and a hint written after WHERE
  // is no longer part of this clause. OPTIONAL without a MATCH after it fails the rule.
  return normal(Rule::match_clause, seq(opt(KYV_K(OPTIONAL)), KYV_K(MATCH), KYV_R(pattern), star(KYV_R(hint)),
                                        opt(KYV_R(where_clause))));
}

// The three forms begin with different keywords, so at most one of them can match and their order
// does not affect the result.
bool Grammar::hint() {
  return normal(Rule::hint, seq(KYV_K(USING), alt(KYV_R(index_hint), KYV_R(scan_hint), KYV_R(join_hint))));
}

// Takes exactly one property key: `INDEX n:Person(name)` matches, while `INDEX n:Person(name,
// age)` fails at the comma.
bool Grammar::index_hint() {
  return normal(Rule::index_hint, seq(KYV_K(INDEX), KYV_R(symbol), KYV_T(":"), KYV_R(symbol), KYV_T("("),
                                      KYV_R(property_key_name), KYV_T(")")));
}

bool Grammar::scan_hint() {
  return normal(Rule::scan_hint, seq(KYV_K(SCAN), KYV_R(symbol), KYV_T(":"), KYV_R(symbol)));
}

bool Grammar::join_hint() {
  return normal(Rule::join_hint,
                seq(KYV_K(JOIN), KYV_K(ON), KYV_R(symbol), star(seq(KYV_T(","), KYV_R(symbol)))));
}

// Shared by MATCH, WITH, YIELD, pattern comprehensions and existential subqueries, so a change
// here reaches all of them. filter_expression spells out its own WHERE and is not affected.
bool Grammar::where_clause() { return normal(Rule::where_clause, seq(KYV_K(WHERE), KYV_R(expression))); }

// The name after AS is required here, unlike in projection_item and yield_item.
bool Grammar::unwind_clause() {
  return normal(Rule::unwind_clause, seq(KYV_K(UNWIND), KYV_R(expression), KYV_K(AS), KYV_R(symbol)));
}

// ---- updating clauses ---------------------------------------------------------------

bool Grammar::create_clause() { return normal(Rule::create_clause, seq(KYV_K(CREATE), KYV_R(pattern))); }

// MERGE takes a single pattern_part where CREATE takes a whole pattern. The actions may come in
// either order and may repeat.
bool Grammar::merge_clause() {
  return normal(Rule::merge_clause, seq(KYV_K(MERGE), KYV_R(pattern_part), star(KYV_R(merge_action))));
}

// The action holds a whole set_clause, so `ON CREATE SET n.a = 1, n.b = 2` is one action with two
// items.
bool Grammar::merge_action() {
  return normal(Rule::merge_action, seq(KYV_K(ON), alt(KYV_K(MATCH), KYV_K(CREATE)), KYV_R(set_clause)));
}

bool Grammar::set_clause() {
  return normal(Rule::set_clause, seq(KYV_K(SET), KYV_R(set_item), star(seq(KYV_T(","), KYV_R(set_item)))));
}

// property_expr "=" expression | symbol "=" expression | symbol ("+=" expression | node_labels):
// the last two forms share their leading symbol, matched once.
bool Grammar::set_item() {
  // With `n += {a: 1}` the second form reads `n`, finds no "=" and gives up; the third reads `n`
  // again and takes "+=".
  return normal(Rule::set_item,
                alt(seq(KYV_R(property_expr), KYV_T("="), KYV_R(expression)),
                    seq(KYV_R(symbol), KYV_T("="), KYV_R(expression)),
                    seq(KYV_R(symbol), alt(seq(KYV_T("+="), KYV_R(expression)), KYV_R(node_labels)))));
}

// The targets are full expressions, so `DELETE 1 + 2` matches as well. Whether a target can be
// deleted is not decided by this rule.
bool Grammar::delete_clause() {
  return normal(Rule::delete_clause, seq(opt(KYV_K(DETACH)), KYV_K(DELETE), KYV_R(expression_list)));
}

bool Grammar::remove_clause() {
  return normal(Rule::remove_clause,
                seq(KYV_K(REMOVE), KYV_R(remove_item), star(seq(KYV_T(","), KYV_R(remove_item)))));
}

// A bare symbol does not satisfy the second form: at least the node_labels after it must match.
bool Grammar::remove_item() {
  return normal(Rule::remove_item, alt(KYV_R(property_expr), seq(KYV_R(symbol), KYV_R(node_labels))));
}

// FOREACH "(" symbol IN expression "|" update_clause+ ")"; a FOREACH body opens a nesting level.
bool Grammar::foreach_clause() {
  // update_clause lists foreach_clause again, a recursion that does not pass through expression,
  // so it needs a nesting level of its own. The body needs at least one updating clause, and
  // reading clauses are not accepted in it.
  return nested(Rule::foreach_clause, seq(KYV_K(FOREACH), KYV_T("("), KYV_R(symbol), KYV_K(IN), KYV_R(expression),
                                          KYV_T("|"), plus(KYV_R(update_clause)), KYV_T(")")));
}

bool Grammar::update_clause() {
  return normal(Rule::update_clause, alt(KYV_R(create_clause), KYV_R(merge_clause), KYV_R(set_clause),
                                         KYV_R(delete_clause), KYV_R(remove_clause), KYV_R(foreach_clause)));
}

// ---- projection clauses -------------------------------------------------------------

bool Grammar::with_clause() {
  // WHERE comes after the whole projection body: `WITH n LIMIT 3 WHERE n.x > 1` matches in full,
  // but in `WITH n WHERE n.x > 1 LIMIT 3` the clause ends before LIMIT.
  return normal(Rule::with_clause, seq(KYV_K(WITH), KYV_R(projection_body), opt(KYV_R(where_clause))));
}

bool Grammar::return_clause() { return normal(Rule::return_clause, seq(KYV_K(RETURN), KYV_R(projection_body))); }

bool Grammar::projection_body() {
  // DISTINCT is tried before the items, so a first item named `distinct` must be written in
  // backquotes. ORDER BY, SKIP and LIMIT are each optional but keep this order: after `LIMIT 5` a
  // SKIP is left unread.
  return normal(Rule::projection_body, seq(opt(KYV_K(DISTINCT)), KYV_R(projection_items), opt(KYV_R(order_clause)),
                                           opt(KYV_R(skip_clause)), opt(KYV_R(limit_clause))));
}

// "*" ("," projection_item)* | projection_item ("," projection_item)*
bool Grammar::projection_items() {
  return normal(Rule::projection_items,
                alt(seq(KYV_T("*"), star(seq(KYV_T(","), KYV_R(projection_item)))),
                    seq(KYV_R(projection_item), star(seq(KYV_T(","), KYV_R(projection_item))))));
}

bool Grammar::projection_item() {
  return normal(Rule::projection_item, seq(KYV_R(expression), opt(seq(KYV_K(AS), KYV_R(symbol)))));
}

bool Grammar::order_clause() {
  return normal(Rule::order_clause,
                seq(KYV_K(ORDER), KYV_K(BY), KYV_R(order_item), star(seq(KYV_T(","), KYV_R(order_item)))));
}

// The direction has four spellings, because ASC and DESC also accept their long forms. With none
// given the rule still matches, and the default is left to whoever reads the result.
bool Grammar::order_item() {
  return normal(Rule::order_item, seq(KYV_R(expression), opt(alt(KYV_K(ASC), KYV_K(DESC)))));
}

// The count is a full expression, so `SKIP $page * 10` matches; that it is a number is not checked
// here.
bool Grammar::skip_clause() { return normal(Rule::skip_clause, seq(KYV_K(SKIP), KYV_R(expression))); }

bool Grammar::limit_clause() { return normal(Rule::limit_clause, seq(KYV_K(LIMIT), KYV_R(expression))); }

// ---- procedure calls --------------------------------------------------------------

bool Grammar::standalone_call() { return normal(Rule::standalone_call, seq(KYV_K(CALL), KYV_R(procedure_call))); }

// Differs from standalone_call in the optional YIELD.
bool Grammar::call_clause() {
  return normal(Rule::call_clause, seq(KYV_K(CALL), KYV_R(procedure_call), opt(KYV_R(yield_clause))));
}

// procedure_name ("(" (expression ("," expression)*)? ")")?
bool Grammar::procedure_call() {
  // The outer opt lets the parentheses be left out and the inner one lets them be empty, so `CALL
  // db.labels` and `CALL db.labels()` both match.
  return normal(Rule::procedure_call,
                seq(KYV_R(procedure_name),
                    opt(seq(KYV_T("("), opt(seq(KYV_R(expression), star(seq(KYV_T(","), KYV_R(expression))))),
                            KYV_T(")")))));
}

// For `db.index.list`, namespace_ takes `db.` and `index.`, then stops because no dot follows
// `list`, which becomes the symbol.
bool Grammar::procedure_name() { return normal(Rule::procedure_name, seq(KYV_R(namespace_), KYV_R(symbol))); }

// (symbol ".")*
bool Grammar::namespace_() { return normal(Rule::namespace_, star(seq(KYV_R(symbol), KYV_T(".")))); }

bool Grammar::yield_clause() {
  return normal(Rule::yield_clause, seq(KYV_K(YIELD), KYV_R(yield_items), opt(KYV_R(where_clause))));
}

// "*" | yield_item ("," yield_item)*
bool Grammar::yield_items() {
  // Unlike in projection_items, "*" stands alone here and no further items may follow it.
  return normal(Rule::yield_items,
                alt(KYV_T("*"), seq(KYV_R(yield_item), star(seq(KYV_T(","), KYV_R(yield_item))))));
}

// What is yielded is a plain name, not an expression, so `YIELD a + b` stops after `a`.
bool Grammar::yield_item() {
  return normal(Rule::yield_item, seq(KYV_R(symbol), opt(seq(KYV_K(AS), KYV_R(symbol)))));
}

}  // namespace kyv::grammar
