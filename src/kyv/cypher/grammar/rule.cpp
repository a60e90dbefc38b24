/*
 * Maps a Rule to its printable name through a table indexed by the rule's numeric value. The table
 * is private to the file and constant, so rule_name can be called from several threads at once and
 * does no allocation.
 */
#include "kyv/cypher/grammar/rule.h"

namespace kyv {
namespace {

// Entries must stand in the order of the Rule enumerators, since nothing but position ties a name
// to its rule: index 0 is "EOI" and, at six names a row, "statement" is index 6. When a rule is
// added, insert its name at the same place. A name too many fails to compile, but a missing one
// leaves a null pointer at the end, and swapped names go unnoticed. The text can differ from the
// enumerator, as "namespace" does for Rule::namespace_, because namespace is a reserved word in
// C++.
constexpr const char* kNames[kRuleCount] = {
    "EOI", "WHITESPACE", "COMMENT", "block_comment", "line_comment", "script",
    "statement", "schema_command", "create_index", "drop_index", "create_constraint", "drop_constraint",
    "constraint_pattern", "constraint_expr", "UNIQUE", "query", "regular_query", "single_query",
    "union_clause", "UNION", "ALL", "standalone_call", "clause", "match_clause",
    "OPTIONAL", "MATCH", "hint", "USING", "index_hint", "scan_hint",
    "join_hint", "INDEX", "SCAN", "JOIN", "create_clause", "CREATE",
    "merge_clause", "MERGE", "merge_action", "delete_clause", "DETACH", "DELETE",
    "set_clause", "SET", "set_item", "remove_clause", "REMOVE", "remove_item",
    "with_clause", "WITH", "return_clause", "RETURN", "projection_body", "projection_items",
    "projection_item", "DISTINCT", "AS", "unwind_clause", "UNWIND", "foreach_clause",
    "FOREACH", "update_clause", "call_clause", "CALL", "procedure_call", "procedure_name",
    "namespace", "yield_clause", "YIELD", "yield_items", "yield_item", "where_clause",
    "WHERE", "order_clause", "ORDER", "BY", "order_item", "ASC",
    "DESC", "skip_clause", "SKIP", "limit_clause", "LIMIT", "pattern",
    "pattern_part", "anonymous_pattern_part", "shortest_path_pattern", "all_shortest_paths_pattern", "pattern_element", "pattern_element_chain",
    "node_pattern", "node_labels", "node_label", "relationship_pattern", "left_arrow_head", "right_arrow_head",
    "dash", "rel_detail", "rel_types", "rel_type_name", "range_literal", "properties",
    "property_expr", "property_lookup", "property_key_name", "expression", "or_expression", "OR",
    "xor_expression", "XOR", "and_expression", "AND", "not_expression", "NOT",
    "comparison_expression", "partial_comparison_expression", "comparison_operator", "in_expression", "add_subtract_expression", "PLUS",
    "MINUS", "multiply_divide_expression", "MULT", "DIV", "MOD", "power_expression",
    "unary_expression", "string_list_null_predicate_expression", "predicate_expression", "string_predicate", "STARTS", "ENDS",
    "CONTAINS", "REGEX_MATCH", "WITH_KW", "IN", "null_predicate", "IS",
    "NULL", "property_or_labels_expression", "bracket_access", "bracket_contents", "slice_expression", "bracket_expression",
    "bracket_unary", "bracket_atom", "atom", "literal", "number_literal", "double_literal",
    "exponent_decimal_real", "regular_decimal_real", "leading_dot_decimal", "integer_literal", "hex_integer", "octal_integer",
    "string_literal", "escape_sequence", "unicode_escape", "boolean_literal", "TRUE", "FALSE",
    "null_literal", "map_literal", "map_entry", "list_literal", "parameter", "case_expression",
    "CASE", "case_alternatives", "WHEN", "THEN", "else_clause", "ELSE",
    "END", "count_all", "list_comprehension", "pattern_comprehension", "filter_expression", "quantifier",
    "reduce_expression", "extract_expression", "all_expression", "any_expression", "none_expression", "single_expression",
    "relationships_pattern", "function_invocation", "function_name", "existential_subquery", "EXISTS", "parenthesized_expression",
    "variable", "expression_list", "symbol", "escaped_symbolic_name", "unescaped_symbolic_name", "reserved_word",
    "ASCENDING", "DESCENDING", "ON", "DROP_KW", "CONSTRAINT", "ASSERT",
    "SINGLE", "ANY_KW", "NONE", "COMMA",
};

}  // namespace

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* rule_name(Rule rule) {
  const auto i = static_cast<size_t>(rule);
  // Values outside the table give an empty string and not a read past its end. NodeRecord::kNone,
  // 255, cast to a Rule is one such value, as kRuleCount is below 255.
  return i < kRuleCount ? kNames[i] : "";
}

}  // namespace kyv
