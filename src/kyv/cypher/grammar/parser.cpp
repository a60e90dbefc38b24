/*
 * Turns a query text into a ParseTree, or into a syntax error that says where and why the parse
 * stopped. parse_query builds a Grammar over the text and hands the start rule to Grammar::run,
 * which picks the matching procedure in one switch. The procedures leave their records and failure
 * data in the Grammar, so parse_query reads the abort state first, then the result, and takes the
 * records only from a successful run. These are put into preorder last, because the tree finds
 * siblings by skipping over subtree sizes.
 */
#include "kyv/cypher/grammar/parser.h"

#include <cstdint>
#include <string>

#include "kyv/cypher/grammar/grammar.h"
#include "kyv/cypher/grammar/syntax_report.h"

namespace kyv {

namespace grammar {

// One procedure per rule. Inner rules of atomic rules run their scanner as an
// atomic rule of their own; dash and COMMA match their character directly.
bool Grammar::run(Rule start) {
  // Serves rules that have a scanner but no procedure of their own in Grammar. A scanner only
  // advances over a match, so atomic is given the start rule along with it. Inside atomic mode the
  // implicit skip does not run between elements, which keeps blanks from being accepted in the
  // middle of a number or a name.
  auto leaf = [this, start](bool (Grammar::*scan)()) { return atomic(start, [this, scan] { return (this->*scan)(); }); };
  switch (start) {
    // EOI needs its own case although it is written in capitals like the keywords; without one it
    // would reach the default and be tried as a word.
    case Rule::EOI: return EOI();
    // Unlike atomic, silent_atomic is given no rule, only the scanner to run.
    case Rule::WHITESPACE: return silent_atomic([this] { return scan_whitespace(); });
    case Rule::COMMENT: return silent_atomic([this] { return scan_comment(); });
    // The two comment rules do not go through leaf: started from here they are outside atomic
    // mode, so they use the variants that allow the implicit skip between their elements.
    case Rule::block_comment: return block_comment_rule();
    case Rule::line_comment: return line_comment_rule();
    case Rule::script: return script();
    case Rule::statement: return statement();
    case Rule::schema_command: return schema_command();
    case Rule::create_index: return create_index();
    case Rule::drop_index: return drop_index();
    case Rule::create_constraint: return create_constraint();
    case Rule::drop_constraint: return drop_constraint();
    case Rule::constraint_pattern: return constraint_pattern();
    case Rule::constraint_expr: return constraint_expr();
    case Rule::query: return query();
    case Rule::regular_query: return regular_query();
    case Rule::single_query: return single_query();
    case Rule::union_clause: return union_clause();
    case Rule::standalone_call: return standalone_call();
    case Rule::clause: return clause();
    case Rule::match_clause: return match_clause();
    case Rule::hint: return hint();
    case Rule::index_hint: return index_hint();
    case Rule::scan_hint: return scan_hint();
    case Rule::join_hint: return join_hint();
    case Rule::create_clause: return create_clause();
    case Rule::merge_clause: return merge_clause();
    case Rule::merge_action: return merge_action();
    case Rule::delete_clause: return delete_clause();
    case Rule::set_clause: return set_clause();
    case Rule::set_item: return set_item();
    case Rule::remove_clause: return remove_clause();
    case Rule::remove_item: return remove_item();
    case Rule::with_clause: return with_clause();
    case Rule::return_clause: return return_clause();
    case Rule::projection_body: return projection_body();
    case Rule::projection_items: return projection_items();
    case Rule::projection_item: return projection_item();
    case Rule::unwind_clause: return unwind_clause();
    case Rule::foreach_clause: return foreach_clause();
    case Rule::update_clause: return update_clause();
    case Rule::call_clause: return call_clause();
    case Rule::procedure_call: return procedure_call();
    case Rule::procedure_name: return procedure_name();
    case Rule::namespace_: return namespace_();
    case Rule::yield_clause: return yield_clause();
    case Rule::yield_items: return yield_items();
    case Rule::yield_item: return yield_item();
    case Rule::where_clause: return where_clause();
    case Rule::order_clause: return order_clause();
    case Rule::order_item: return order_item();
    case Rule::skip_clause: return skip_clause();
    case Rule::limit_clause: return limit_clause();
    case Rule::pattern: return pattern();
    case Rule::pattern_part: return pattern_part();
    case Rule::anonymous_pattern_part: return anonymous_pattern_part();
    case Rule::shortest_path_pattern: return shortest_path_pattern();
    case Rule::all_shortest_paths_pattern: return all_shortest_paths_pattern();
    case Rule::pattern_element: return pattern_element();
    case Rule::pattern_element_chain: return pattern_element_chain();
    case Rule::node_pattern: return node_pattern();
    case Rule::node_labels: return node_labels();
    case Rule::node_label: return node_label();
    case Rule::relationship_pattern: return relationship_pattern();
    case Rule::left_arrow_head: return left_arrow_head();
    case Rule::right_arrow_head: return right_arrow_head();
    case Rule::dash: return lit("-");
    case Rule::rel_detail: return rel_detail();
    case Rule::rel_types: return rel_types();
    case Rule::rel_type_name: return rel_type_name();
    case Rule::range_literal: return range_literal();
    case Rule::properties: return properties();
    case Rule::property_expr: return property_expr();
    case Rule::property_lookup: return property_lookup();
    case Rule::property_key_name: return property_key_name();
    case Rule::expression: return expression();
    case Rule::or_expression: return or_expression();
    case Rule::xor_expression: return xor_expression();
    case Rule::and_expression: return and_expression();
    case Rule::not_expression: return not_expression();
    case Rule::comparison_expression: return comparison_expression();
    case Rule::partial_comparison_expression: return partial_comparison_expression();
    case Rule::comparison_operator: return comparison_operator();
    case Rule::in_expression: return in_expression();
    case Rule::add_subtract_expression: return add_subtract_expression();
    case Rule::multiply_divide_expression: return multiply_divide_expression();
    case Rule::power_expression: return power_expression();
    case Rule::unary_expression: return unary_expression();
    case Rule::string_list_null_predicate_expression: return string_list_null_predicate_expression();
    case Rule::predicate_expression: return predicate_expression();
    case Rule::string_predicate: return string_predicate();
    case Rule::null_predicate: return null_predicate();
    case Rule::property_or_labels_expression: return property_or_labels_expression();
    // The six operators share one procedure, and start tells it which of them to match.
    case Rule::PLUS:
    case Rule::MINUS:
    case Rule::MULT:
    case Rule::DIV:
    case Rule::MOD:
    case Rule::REGEX_MATCH: return operator_rule(start);
    case Rule::bracket_access: return bracket_access();
    case Rule::bracket_contents: return bracket_contents();
    case Rule::slice_expression: return slice_expression();
    case Rule::bracket_expression: return bracket_expression();
    case Rule::bracket_unary: return bracket_unary();
    case Rule::bracket_atom: return bracket_atom();
    case Rule::atom: return atom();
    case Rule::literal: return literal();
    case Rule::number_literal: return number_literal();
    // The rules for whole numbers and strings call a procedure, while the narrower forms, such as
    // this one, hex_integer and escape_sequence, go through leaf.
    case Rule::double_literal: return leaf(&Grammar::scan_double_literal);
    case Rule::exponent_decimal_real: return leaf(&Grammar::scan_exponent_decimal_real);
    case Rule::regular_decimal_real: return leaf(&Grammar::scan_regular_decimal_real);
    case Rule::leading_dot_decimal: return leaf(&Grammar::scan_leading_dot_decimal);
    case Rule::integer_literal: return integer_literal();
    case Rule::hex_integer: return leaf(&Grammar::scan_hex_integer);
    case Rule::octal_integer: return leaf(&Grammar::scan_octal_integer);
    case Rule::string_literal: return string_literal();
    case Rule::escape_sequence: return leaf(&Grammar::scan_escape_sequence);
    case Rule::unicode_escape: return leaf(&Grammar::scan_unicode_escape);
    case Rule::boolean_literal: return boolean_literal();
    case Rule::null_literal: return null_literal();
    case Rule::map_literal: return map_literal();
    case Rule::map_entry: return map_entry();
    case Rule::list_literal: return list_literal();
    case Rule::parameter: return parameter();
    case Rule::case_expression: return case_expression();
    case Rule::case_alternatives: return case_alternatives();
    case Rule::else_clause: return else_clause();
    case Rule::count_all: return count_all();
    case Rule::list_comprehension: return list_comprehension();
    case Rule::pattern_comprehension: return pattern_comprehension();
    case Rule::filter_expression: return filter_expression();
    case Rule::quantifier: return quantifier();
    case Rule::reduce_expression: return reduce_expression();
    case Rule::extract_expression: return extract_expression();
    // These four rules differ only in their leading word, so one procedure takes both the rule and
    // the word. The keyword rules ALL, ANY_KW, NONE and SINGLE are separate and reach the default
    // below.
    case Rule::all_expression: return word_filter_expression(start, "all");
    case Rule::any_expression: return word_filter_expression(start, "any");
    case Rule::none_expression: return word_filter_expression(start, "none");
    case Rule::single_expression: return word_filter_expression(start, "single");
    case Rule::relationships_pattern: return relationships_pattern();
    case Rule::function_invocation: return function_invocation();
    case Rule::function_name: return function_name();
    case Rule::existential_subquery: return existential_subquery();
    case Rule::parenthesized_expression: return parenthesized_expression();
    case Rule::variable: return variable();
    case Rule::expression_list: return expression_list();
    case Rule::symbol: return symbol();
    case Rule::escaped_symbolic_name: return leaf(&Grammar::scan_escaped_symbolic_name);
    case Rule::unescaped_symbolic_name: return leaf(&Grammar::scan_unescaped_symbolic_name);
    case Rule::reserved_word: return reserved_word();
    case Rule::COMMA: return lit(",");
    // A rule that is not a keyword must have a case above. If one is added to Rule without it, the
    // code still compiles and the rule is tried as a keyword here.
    default: return kw(start);  // the 58 keyword rules
  }
}

}  // namespace grammar

// Returns a tree that views the text without copying it, so the caller must keep the text alive as
// long as the tree or a node of it is in use. Each way out other than the last is a syntax error
// built from the same text.
ParseResult<ParseTree> parse_query(std::string_view text, Rule start) {
  // Offsets are stored in 32 bits, and a node can end at text.size(), so the length itself has to
  // fit. The check comes before any parsing and reports position 0, since no single byte is at
  // fault.
  if (text.size() >= UINT32_MAX) {
    return fail(ParseError::syntax_error(grammar::syntax_error_with_message(text, 0, "query text too long")));
  }
  // Declared outside the block so that the records outlive the Grammar that produced them.
  std::vector<NodeRecord> records;
  {
    // The Grammar lives only in this block. Its end frees the parse state before to_preorder
    // allocates, so the two are not held in memory together.
    grammar::Grammar g(text);
    const bool ok = g.run(start);
    // Tested before ok, so that a parse cut off by the nesting limit is reported as such, at the
    // place where it stopped, and not as a list of expected rules.
    if (g.aborted()) {
      return fail(ParseError::syntax_error(grammar::syntax_error_with_message(text, g.abort_position(), "nesting too deep")));
    }
    // The report points at the furthest position reached, not at where the start rule gave up.
    // After backtracking that may be far earlier: if every alternative fails, the start rule
    // itself fails at byte 0.
    if (!ok) return fail(ParseError::syntax_error(grammar::syntax_error_at(text, g.furthest(), g.expected())));
    // Must come before the closing brace, while the Grammar still exists.
    records = g.take_records();
  }  // the remembered outcomes go before the tree is laid out
  // ParseTree relies on preorder: a node's first child is the next record, and adding a record's
  // size leads to its next sibling. Records in the order the parse left them must not be passed to
  // it directly.
  return ParseTree(text, grammar::to_preorder(records));
}

}  // namespace kyv
