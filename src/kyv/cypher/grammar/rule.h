// The grammar's rules, in their fixed order: the order sorts the rule names of a
// syntax error, and each rule's printed name is its identifier. Two identifiers
// carry a trailing underscore because C++ reserves the word: `namespace_` prints
// "namespace" and `NULL_` prints "NULL".
#pragma once

#include <cstddef>
#include <cstdint>

namespace kyv {

// Numbers the grammar's rules from 0 upwards without gaps, since no enumerator sets a value of its
// own. The comment at the end of a row gives the value of its first rule: `create_constraint` is
// 10 and `UNIQUE`, four places on, is 14. The keyword table is indexed by these values, so a rule
// added in the middle moves the rules after it, both there and in the sorted names of a syntax
// error.
enum class Rule : uint16_t {
  EOI, WHITESPACE, COMMENT, block_comment, line_comment, script, statement, schema_command, create_index, drop_index,  // 0
  create_constraint, drop_constraint, constraint_pattern, constraint_expr, UNIQUE, query, regular_query, single_query, union_clause, UNION,  // 10
  ALL, standalone_call, clause, match_clause, OPTIONAL, MATCH, hint, USING, index_hint, scan_hint,  // 20
  join_hint, INDEX, SCAN, JOIN, create_clause, CREATE, merge_clause, MERGE, merge_action, delete_clause,  // 30
  DETACH, DELETE, set_clause, SET, set_item, remove_clause, REMOVE, remove_item, with_clause, WITH,  // 40
  return_clause, RETURN, projection_body, projection_items, projection_item, DISTINCT, AS, unwind_clause, UNWIND, foreach_clause,  // 50
  FOREACH, update_clause, call_clause, CALL, procedure_call, procedure_name, namespace_, yield_clause, YIELD, yield_items,  // 60
  yield_item, where_clause, WHERE, order_clause, ORDER, BY, order_item, ASC, DESC, skip_clause,  // 70
  SKIP, limit_clause, LIMIT, pattern, pattern_part, anonymous_pattern_part, shortest_path_pattern, all_shortest_paths_pattern, pattern_element, pattern_element_chain,  // 80
  node_pattern, node_labels, node_label, relationship_pattern, left_arrow_head, right_arrow_head, dash, rel_detail, rel_types, rel_type_name,  // 90
  range_literal, properties, property_expr, property_lookup, property_key_name, expression, or_expression, OR, xor_expression, XOR,  // 100
  and_expression, AND, not_expression, NOT, comparison_expression, partial_comparison_expression, comparison_operator, in_expression, add_subtract_expression, PLUS,  // 110
  MINUS, multiply_divide_expression, MULT, DIV, MOD, power_expression, unary_expression, string_list_null_predicate_expression, predicate_expression, string_predicate,  // 120
  // `WITH_KW` matches the same word as `WITH`. It serves STARTS WITH and ENDS WITH, while `WITH`
  // opens the clause, so the two uses stay distinct rules.
  STARTS, ENDS, CONTAINS, REGEX_MATCH, WITH_KW, IN, null_predicate, IS, NULL_, property_or_labels_expression,  // 130
  bracket_access, bracket_contents, slice_expression, bracket_expression, bracket_unary, bracket_atom, atom, literal, number_literal, double_literal,  // 140
  exponent_decimal_real, regular_decimal_real, leading_dot_decimal, integer_literal, hex_integer, octal_integer, string_literal, escape_sequence, unicode_escape, boolean_literal,  // 150
  TRUE, FALSE, null_literal, map_literal, map_entry, list_literal, parameter, case_expression, CASE, case_alternatives,  // 160
  WHEN, THEN, else_clause, ELSE, END, count_all, list_comprehension, pattern_comprehension, filter_expression, quantifier,  // 170
  reduce_expression, extract_expression, all_expression, any_expression, none_expression, single_expression, relationships_pattern, function_invocation, function_name, existential_subquery,  // 180
  // `ASCENDING` and `DESCENDING` match the long word alone, whereas `ASC` and `DESC` accept both
  // the long and the short form.
  EXISTS, parenthesized_expression, variable, expression_list, symbol, escaped_symbolic_name, unescaped_symbolic_name, reserved_word, ASCENDING, DESCENDING,  // 190
  ON, DROP_KW, CONSTRAINT, ASSERT, SINGLE, ANY_KW, NONE, COMMA,  // 200
};

// One more than the value of the last rule, `COMMA`, which is 207. It sizes the keyword table, so
// it has to grow with the enum: a keyword numbered 208 would fall outside the array.
constexpr size_t kRuleCount = 208;

// The printed name of a rule (its identifier).
const char* rule_name(Rule rule);

}  // namespace kyv
