// The grammar: one procedure per rule, written with the engine's combinators.
// Internal to the grammar; the rules live in the rules_*.cpp files by area.
#pragma once

#include <string_view>

#include "kyv/cypher/grammar/engine.h"

namespace kyv::grammar {

class Grammar : public Engine {
 public:
  explicit Grammar(std::string_view text) : Engine(text) {}

  // Runs the procedure of any rule at the current position (the parse entry).
  bool run(Rule start);
  using Engine::set_max_nesting;
  using Engine::set_memo_enabled;

  // ---- blanks, comments, names, keywords (rules_lexical.cpp) -----------------
  bool EOI();
  bool symbol();
  bool kw(Rule keyword);
  bool reserved_word();

  // ---- literals (rules_literals.cpp) ------------------------------------------
  bool literal();
  bool number_literal();
  bool integer_literal();
  bool string_literal();
  bool boolean_literal();
  bool null_literal();
  bool map_literal();
  bool map_entry();
  bool list_literal();

  // ---- statements and schema commands (rules_statements.cpp) -----------------
  bool script();
  bool statement();
  bool query();
  bool regular_query();
  bool union_clause();
  bool single_query();
  bool clause();
  bool schema_command();
  bool create_index();
  bool drop_index();
  bool create_constraint();
  bool drop_constraint();
  bool constraint_pattern();
  bool constraint_expr();

  // ---- clauses (rules_clauses.cpp) --------------------------------------------
  bool match_clause();
  bool hint();
  bool index_hint();
  bool scan_hint();
  bool join_hint();
  bool where_clause();
  bool unwind_clause();
  bool create_clause();
  bool merge_clause();
  bool merge_action();
  bool set_clause();
  bool set_item();
  bool delete_clause();
  bool remove_clause();
  bool remove_item();
  bool foreach_clause();
  bool update_clause();
  bool with_clause();
  bool return_clause();
  bool projection_body();
  bool projection_items();
  bool projection_item();
  bool order_clause();
  bool order_item();
  bool skip_clause();
  bool limit_clause();
  bool standalone_call();
  bool call_clause();
  bool procedure_call();
  bool procedure_name();
  bool namespace_();
  bool yield_clause();
  bool yield_items();
  bool yield_item();

  // ---- patterns (rules_patterns.cpp) ------------------------------------------
  bool pattern();
  bool pattern_part();
  bool anonymous_pattern_part();
  bool shortest_path_pattern();
  bool all_shortest_paths_pattern();
  bool pattern_element();
  bool pattern_element_chain();
  bool node_pattern();
  bool node_labels();
  bool node_label();
  bool relationship_pattern();
  bool left_arrow_head();
  bool right_arrow_head();
  bool rel_detail();
  bool rel_types();
  bool rel_type_name();
  bool range_literal();
  bool properties();
  bool property_expr();
  bool property_lookup();
  bool property_key_name();
  bool relationships_pattern();

  // ---- the expression ladder and bracket access (rules_expressions.cpp) -------
  bool expression();
  bool or_expression();
  bool xor_expression();
  bool and_expression();
  bool not_expression();
  bool comparison_expression();
  bool partial_comparison_expression();
  bool comparison_operator();
  bool in_expression();
  bool add_subtract_expression();
  bool multiply_divide_expression();
  bool power_expression();
  bool unary_expression();
  bool string_list_null_predicate_expression();
  bool predicate_expression();
  bool string_predicate();
  bool null_predicate();
  bool property_or_labels_expression();
  bool operator_rule(Rule r);  // PLUS, MINUS, MULT, DIV, MOD, REGEX_MATCH
  bool bracket_access();
  bool bracket_contents();
  bool slice_expression();
  bool bracket_expression();
  bool bracket_unary();
  bool bracket_atom();

  // ---- atoms (rules_atoms.cpp) ------------------------------------------------
  bool atom();
  bool parameter();
  bool case_expression();
  bool case_alternatives();
  bool else_clause();
  bool count_all();
  bool list_comprehension();
  bool pattern_comprehension();
  bool filter_expression();
  bool quantifier();
  bool reduce_expression();
  bool extract_expression();
  bool word_filter_expression(Rule r, std::string_view word);  // all/any/none/single_expression
  bool function_invocation();
  bool function_name();
  bool expression_list();
  bool existential_subquery();
  bool parenthesized_expression();
  bool variable();

  // ---- scanners of atomic rules: advance past a match, or fail in place --------
  bool scan_whitespace();
  bool scan_comment();
  bool scan_block_comment();
  bool scan_line_comment();
  bool scan_symbol();
  bool scan_escaped_symbolic_name();
  bool scan_unescaped_symbolic_name();
  bool scan_keyword(Rule keyword);
  bool scan_number_literal();
  bool scan_double_literal();
  bool scan_exponent_decimal_real();
  bool scan_regular_decimal_real();
  bool scan_leading_dot_decimal();
  bool scan_integer_literal();
  bool scan_hex_integer();
  bool scan_octal_integer();
  bool scan_string_literal();
  bool scan_escape_sequence();
  bool scan_unicode_escape();
  bool scan_null_literal();

  // block_comment and line_comment started outside atomic mode, where the
  // implicit skip runs between their elements.
  bool block_comment_rule();
  bool line_comment_rule();
};

}  // namespace kyv::grammar

// Shorthands for rule definitions (used only in the rules_*.cpp files).
#define KYV_R(rule) [this] { return this->rule(); }
#define KYV_K(word) [this] { return this->kw(::kyv::Rule::word); }
#define KYV_T(text) [this] { return this->lit(text); }
