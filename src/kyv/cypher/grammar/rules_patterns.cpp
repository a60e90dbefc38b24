// Graph patterns, property lookups and property expressions.
#include "kyv/cypher/grammar/grammar.h"

namespace kyv::grammar {

// The first part stands outside the star, so a pattern has at least one part, and a comma counts
// only with a part after it: "(a), (b)" gives two pattern_part matches.
bool Grammar::pattern() {
  return normal(Rule::pattern, seq(KYV_R(pattern_part), star(seq(KYV_T(","), KYV_R(pattern_part)))));
}

// (symbol "=")? anonymous_pattern_part
bool Grammar::pattern_part() {
  return normal(Rule::pattern_part, seq(opt(seq(KYV_R(symbol), KYV_T("="))), KYV_R(anonymous_pattern_part)));
}

// In "shortestPath((a)-[*]->(b))" the outer parentheses belong to the path function's rule and the
// inner ones to node_pattern.
bool Grammar::anonymous_pattern_part() {
  return normal(Rule::anonymous_pattern_part,
                alt(KYV_R(shortest_path_pattern), KYV_R(all_shortest_paths_pattern), KYV_R(pattern_element)));
}

bool Grammar::shortest_path_pattern() {
  auto word = [this] { return ilit("shortestPath"); };
  return normal(Rule::shortest_path_pattern, seq(word, KYV_T("("), KYV_R(pattern_element), KYV_T(")")));
}

bool Grammar::all_shortest_paths_pattern() {
  auto word = [this] { return ilit("allShortestPaths"); };
  return normal(Rule::all_shortest_paths_pattern, seq(word, KYV_T("("), KYV_R(pattern_element), KYV_T(")")));
}

// node_pattern pattern_element_chain* | "(" pattern_element ")"; the
// parenthesised form opens a nesting level.
bool Grammar::pattern_element() {
  // Both alternatives begin with "(". In "((a)-->(b))" node_pattern fails at the second "(", which
  // starts neither a symbol, a label nor properties, so the other alternative takes the outer pair
  // and this rule runs again on "(a)-->(b)".
  return nested(Rule::pattern_element, alt(seq(KYV_R(node_pattern), star(KYV_R(pattern_element_chain))),
                                           seq(KYV_T("("), KYV_R(pattern_element), KYV_T(")"))));
}

// A relationship counts only together with the node after it, so a path cannot end in a bare
// "-->".
bool Grammar::pattern_element_chain() {
  return normal(Rule::pattern_element_chain, seq(KYV_R(relationship_pattern), KYV_R(node_pattern)));
}

// "(" symbol? node_labels? properties? ")"
bool Grammar::node_pattern() {
  // With all three inner parts absent this matches "()". Their order is fixed: labels come before
  // properties.
  return normal(Rule::node_pattern, seq(KYV_T("("), opt(KYV_R(symbol)), opt(KYV_R(node_labels)),
                                        opt(KYV_R(properties)), KYV_T(")")));
}

bool Grammar::node_labels() { return normal(Rule::node_labels, plus(KYV_R(node_label))); }

// Each label brings its own colon, so ":A:B" is two node_label matches.
bool Grammar::node_label() { return normal(Rule::node_label, seq(KYV_T(":"), KYV_R(symbol))); }

// left_arrow_head? dash rel_detail? dash right_arrow_head?
bool Grammar::relationship_pattern() {
  // Both dashes are required even without a detail, and the two heads are independent: "--",
  // "<--", "-->", "<-->" and "-[r]->" all match.
  return normal(Rule::relationship_pattern, seq(opt(KYV_R(left_arrow_head)), KYV_T("-"), opt(KYV_R(rel_detail)),
                                                KYV_T("-"), opt(KYV_R(right_arrow_head))));
}

bool Grammar::left_arrow_head() { return normal(Rule::left_arrow_head, KYV_T("<")); }

bool Grammar::right_arrow_head() { return normal(Rule::right_arrow_head, KYV_T(">")); }

// "[" symbol? rel_types? range_literal? properties? "]"
bool Grammar::rel_detail() {
  // "[r:KNOWS*1..3 {since: 2000}]" uses all four optional parts, which must come in this order;
  // "[]" uses none.
  return normal(Rule::rel_detail, seq(KYV_T("["), opt(KYV_R(symbol)), opt(KYV_R(rel_types)),
                                      opt(KYV_R(range_literal)), opt(KYV_R(properties)), KYV_T("]")));
}

// ":" rel_type_name ("|" ":"? rel_type_name)*
bool Grammar::rel_types() {
  // The colon after a bar is optional, so ":A|B" and ":A|:B" yield the same two rel_type_name
  // matches.
  return normal(Rule::rel_types, seq(KYV_T(":"), KYV_R(rel_type_name),
                                     star(seq(KYV_T("|"), opt(KYV_T(":")), KYV_R(rel_type_name)))));
}

bool Grammar::rel_type_name() { return normal(Rule::rel_type_name, KYV_R(symbol)); }

// "*" (integer_literal (".." integer_literal?)? | ".." integer_literal?)?
bool Grammar::range_literal() {
  // Accepts "*", "*2", "*2..", "*2..5", "*.." and "*..5". A number without ".." after it, as in
  // "*2", matches the first inner alternative with its optional tail absent.
  return normal(Rule::range_literal,
                seq(KYV_T("*"), opt(alt(seq(KYV_R(integer_literal), opt(seq(KYV_T(".."), opt(KYV_R(integer_literal))))),
                                        seq(KYV_T(".."), opt(KYV_R(integer_literal)))))));
}

bool Grammar::properties() { return normal(Rule::properties, alt(KYV_R(map_literal), KYV_R(parameter))); }

// At least one lookup is required, so a bare atom is not a property_expr; "n.a.b" is one atom and
// two lookups.
bool Grammar::property_expr() { return normal(Rule::property_expr, seq(KYV_R(atom), plus(KYV_R(property_lookup)))); }

bool Grammar::property_lookup() { return normal(Rule::property_lookup, seq(KYV_T("."), KYV_R(property_key_name))); }

bool Grammar::property_key_name() { return normal(Rule::property_key_name, KYV_R(symbol)); }

// Unlike pattern_element, this needs at least one chain: "(n)" alone does not match, "(n)-->()"
// does.
bool Grammar::relationships_pattern() {
  return normal(Rule::relationships_pattern, seq(KYV_R(node_pattern), plus(KYV_R(pattern_element_chain))));
}

}  // namespace kyv::grammar
