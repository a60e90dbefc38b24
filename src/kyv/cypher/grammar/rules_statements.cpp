// Scripts, statements, queries, UNION and the schema commands.
#include "kyv/cypher/grammar/grammar.h"

namespace kyv::grammar {

// SOI statement (";" statement)* ";"? EOI
bool Grammar::script() {
  // Consumes nothing; it only tests that the rule starts at the beginning of the text.
  auto soi = [this] { return pos_ == 0; };
  // In "q1; q2;" the last semicolon has no statement after it, so it falls to the optional one and
  // not to the repetition. EOI then demands that nothing is left over.
  return normal(Rule::script, seq(soi, KYV_R(statement), star(seq(KYV_T(";"), KYV_R(statement))), opt(KYV_T(";")),
                                  KYV_R(EOI)));
}

bool Grammar::statement() { return normal(Rule::statement, alt(KYV_R(query), KYV_R(schema_command))); }

bool Grammar::query() { return normal(Rule::query, alt(KYV_R(regular_query), KYV_R(standalone_call))); }

// Unions form a flat list: "q1 UNION q2 UNION ALL q3" is one single_query followed by two
// union_clause matches, and ALL belongs to the clause it stands in.
bool Grammar::regular_query() {
  return normal(Rule::regular_query, seq(KYV_R(single_query), star(KYV_R(union_clause))));
}

bool Grammar::union_clause() {
  return normal(Rule::union_clause, seq(KYV_K(UNION), opt(KYV_K(ALL)), KYV_R(single_query)));
}

// Any sequence of one or more clauses matches; this rule sets no order among them.
bool Grammar::single_query() { return normal(Rule::single_query, plus(KYV_R(clause))); }

bool Grammar::clause() {
  return normal(Rule::clause, alt(KYV_R(match_clause), KYV_R(unwind_clause), KYV_R(merge_clause), KYV_R(create_clause),
                                  KYV_R(set_clause), KYV_R(delete_clause), KYV_R(remove_clause),
                                  KYV_R(foreach_clause), KYV_R(with_clause), KYV_R(return_clause),
                                  KYV_R(call_clause)));
}

// CREATE also opens create_clause, and two of these commands share it; the keyword after it, INDEX
// or CONSTRAINT, tells them apart.
bool Grammar::schema_command() {
  return normal(Rule::schema_command, alt(KYV_R(create_index), KYV_R(drop_index), KYV_R(create_constraint),
                                          KYV_R(drop_constraint)));
}

// CREATE INDEX (ON ":" symbol "(" property_key_name ")")?
bool Grammar::create_index() {
  // The target is taken whole or not at all: "CREATE INDEX" and "CREATE INDEX ON :Person(name)"
  // both match.
  return normal(Rule::create_index,
                seq(KYV_K(CREATE), KYV_K(INDEX),
                    opt(seq(KYV_K(ON), KYV_T(":"), KYV_R(symbol), KYV_T("("), KYV_R(property_key_name), KYV_T(")")))));
}

// Unlike in create_index, the label and property are required here.
bool Grammar::drop_index() {
  return normal(Rule::drop_index, seq(KYV_K(DROP_KW), KYV_K(INDEX), KYV_K(ON), KYV_T(":"), KYV_R(symbol), KYV_T("("),
                                      KYV_R(property_key_name), KYV_T(")")));
}

bool Grammar::create_constraint() {
  return normal(Rule::create_constraint, seq(KYV_K(CREATE), KYV_K(CONSTRAINT), KYV_K(ON), KYV_R(constraint_pattern),
                                             KYV_K(ASSERT), KYV_R(constraint_expr)));
}

// The constraint is identified by repeating its pattern and condition, as in "DROP CONSTRAINT ON
// (p:Person) ASSERT p.name IS UNIQUE"; the syntax has no place for a name.
bool Grammar::drop_constraint() {
  return normal(Rule::drop_constraint, seq(KYV_K(DROP_KW), KYV_K(CONSTRAINT), KYV_K(ON), KYV_R(constraint_pattern),
                                           KYV_K(ASSERT), KYV_R(constraint_expr)));
}

// "(" symbol ":" symbol ")" | "()" "-[" symbol ":" symbol "]->" "()"
bool Grammar::constraint_pattern() {
  // Both the variable and the label or type are required, unlike in node_pattern. "(p:Person)"
  // takes the first form and "()-[r:KNOWS]->()" the second, whose end nodes must be empty.
  return normal(Rule::constraint_pattern,
                alt(seq(KYV_T("("), KYV_R(symbol), KYV_T(":"), KYV_R(symbol), KYV_T(")")),
                    seq(KYV_T("()"), KYV_T("-["), KYV_R(symbol), KYV_T(":"), KYV_R(symbol), KYV_T("]->"),
                        KYV_T("()"))));
}

// symbol "." symbol IS (NOT NULL | UNIQUE)
bool Grammar::constraint_expr() {
  // The first symbol is not compared here with the variable of constraint_pattern.
  return normal(Rule::constraint_expr, seq(KYV_R(symbol), KYV_T("."), KYV_R(symbol), KYV_K(IS),
                                           alt(seq(KYV_K(NOT), KYV_K(NULL_)), KYV_K(UNIQUE))));
}

}  // namespace kyv::grammar
