// TreeBuilder: the walk from parse-tree nodes to syntax-tree values (internal).
//
// One member function per grammar rule; each reads a node's rule, text and
// children, passes over children it does not name (keywords above all), and
// returns an owned value or the first ParseError met below it. The operations
// are split over the build_*.cpp files by area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kyv/cypher/ast/node_arena.h"
#include "kyv/cypher/ast/query.h"
#include "kyv/cypher/grammar/parse_tree.h"
#include "kyv/value/errors.h"
#include "kyv/value/stack_guard.h"

// Evaluates `expr` (a ParseResult); returns its error from the enclosing function
// or assigns its value to `lhs` (which may be a declaration).
#define KYV_BUILD(lhs, expr) KYV_BUILD_IMPL_(KYV_BUILD_CAT_(kyv_built_, __LINE__), lhs, expr)
#define KYV_BUILD_CAT_(a, b) KYV_BUILD_CAT2_(a, b)
#define KYV_BUILD_CAT2_(a, b) a##b
#define KYV_BUILD_IMPL_(tmp, lhs, expr)       \
  auto tmp = (expr);                          \
  if (!tmp.ok()) return tmp.take_error();     \
  lhs = std::move(tmp).value()

namespace kyv {

// First direct child of `node` with rule `rule`, or none.
OptionalNode find_child(const ParseNode& node, Rule rule);
// First direct child, or none.
inline OptionalNode first_child(const ParseNode& node) {
  if (node.children.empty()) return std::nullopt;
  return node.children.front();
}

ParseError unexpected(const char* expected, Rule found);
ParseError missing(const char* element);

class TreeBuilder {
 public:
  template <typename T>
  using R = ParseResult<T>;

  explicit TreeBuilder(std::string_view source);

  std::string_view text(const ParseNode& n) const { return n.text(src_); }
  // The unescaped name held by a symbol node (or any node whose text is a name).
  std::string name(const ParseNode& n) const;

  // statements and queries (build_statement.cpp)
  R<std::vector<Statement>> statements(const NodeList& roots);
  R<Statement> statement(const ParseNode& n);
  R<Query> query(const ParseNode& n);
  R<Query> regular_query(const ParseNode& n);
  R<SingleQuery> single_query(const ParseNode& n);

  // reading and projecting clauses (build_clause.cpp)
  R<Clause> clause(const ParseNode& n);
  R<Clause> match_clause(const ParseNode& n);
  R<Hint> hint(const ParseNode& n);
  R<Clause> with_clause(const ParseNode& n);
  R<Clause> return_clause(const ParseNode& n);
  R<Clause> unwind_clause(const ParseNode& n);
  R<Clause> call_clause(const ParseNode& n);
  R<YieldClause> yield_clause(const ParseNode& n);
  R<ProcedureCall> procedure_call(const ParseNode& n);
  // The expression of a where_clause node, or nothing when it has none.
  R<std::optional<Expression>> where_clause(const ParseNode& n);

  // projections (build_projection.cpp)
  R<Projection> projection(const ParseNode& n);

  // updating clauses (build_update.cpp)
  R<Clause> create_clause(const ParseNode& n);
  R<Clause> merge_clause(const ParseNode& n);
  R<Clause> delete_clause(const ParseNode& n);
  R<SetClause> set_clause(const ParseNode& n);
  R<RemoveClause> remove_clause(const ParseNode& n);
  R<Clause> foreach_clause(const ParseNode& n);
  R<UpdateClause> update_clause(const ParseNode& n);

  // Expressions. The R<Expression> forms are the entries for clause builders;
  // inside expressions the *_into forms are used: they build into `out` and on
  // failure keep the error in the builder and return false, so the frames that
  // nested parentheses, lists and calls recurse through stay small.
  R<Expression> expression(const ParseNode& n);
  R<Expression> literal(const ParseNode& n);
  R<Expression> function_invocation(const ParseNode& n);
  std::string parameter_name(const ParseNode& n) const;
  R<ExpressionMap> map_literal(const ParseNode& n);

  // patterns (build_pattern.cpp)
  R<Pattern> pattern(const ParseNode& n);
  R<PatternPart> pattern_part(const ParseNode& n);
  R<Pattern> relationships_pattern(const ParseNode& n);
  std::vector<std::string> node_labels(const ParseNode& n) const;

 private:
  bool failed(ParseError e) {
    error_ = std::move(e);
    return false;
  }
  template <typename T>
  bool failed(R<T>& r) {
    error_ = std::move(r.error());
    return false;
  }
  ParseError take_error() { return std::move(*error_); }

  // A child box for the syntax tree: on the heap for the first few thousand,
  // then in the build's arena (the trees of large texts).
  Box<Expression> box(Expression e) {
    if (heap_boxes_ < kHeapBoxes) {
      ++heap_boxes_;
      return Box<Expression>(std::move(e));
    }
    return Box<Expression>::in_arena(arena_, std::move(e));
  }
  Expression binary(Expression left, BinaryOperator op, Expression right) {
    return ex::BinaryOp{box(std::move(left)), op, box(std::move(right))};
  }

  // A safety net below the grammar's nesting limit (see stack_guard.h).
  static ParseError too_deep();

  // build_update.cpp
  bool foreach_into(const ParseNode& n, ForeachClause& out);
  bool update_into(const ParseNode& inner, std::vector<UpdateClause>& out);

  // build_expression.cpp
  bool expression_into(const ParseNode& n, Expression& out);
  bool not_chain_into(const ParseNode& operand, size_t count, Expression& out);
  bool fold_chain_into(const ParseNode& n, BinaryOperator op, Expression& out);
  bool comparison_into(const ParseNode& n, Expression& out);
  bool in_predicate_into(const ParseNode& n, Expression& out);
  bool arithmetic_into(const ParseNode& n, Expression& out);
  bool unary_into(const ParseNode& n, Expression& out);
  bool predicate_into(const ParseNode& n, Expression& out);
  bool property_chain_into(const ParseNode& n, Expression& out);

  // build_postfix.cpp
  bool postfix_into(const ParseNode& n, Expression& out);
  bool postfix_step_into(const ParseNode& step, Expression& out);
  bool bracket_expression_into(const ParseNode& n, Expression& out);
  bool bracket_unary_into(const ParseNode& n, Expression& out);
  bool bracket_atom_into(const ParseNode& n, Expression& out);

  // build_atom.cpp
  bool atom_into(const ParseNode& n, Expression& out);
  bool case_into(const ParseNode& n, Expression& out);
  bool list_comprehension_into(const ParseNode& n, Expression& out);
  bool pattern_comprehension_into(const ParseNode& n, Expression& out);
  bool quantifier_into(const ParseNode& n, QuantifierKind kind, Expression& out);
  bool reduce_into(const ParseNode& n, Expression& out);
  bool exists_into(const ParseNode& n, Expression& out);
  bool parenthesized_into(const ParseNode& n, Expression& out);
  bool function_into(const ParseNode& n, Expression& out);
  bool map_into(const ParseNode& n, ExpressionMap& out);
  bool relationships_pattern_into(const ParseNode& n, Expression& out);

  // build_literal.cpp
  bool literal_into(const ParseNode& n, Expression& out);
  bool number_literal_into(const ParseNode& n, Expression& out);
  bool string_literal_into(const ParseNode& n, Expression& out);
  bool list_literal_into(const ParseNode& n, Expression& out);

  // build_pattern.cpp
  R<PatternElement> pattern_element(const ParseNode& n);
  R<NodePattern> node_pattern(const ParseNode& n);
  R<std::pair<RelationshipPattern, NodePattern>> pattern_step(const ParseNode& n);
  R<PatternProperties> properties(const ParseNode& n);
  R<RelationshipLength> range_literal(const ParseNode& n);

  std::string_view src_;
  static constexpr size_t kHeapBoxes = 4096;
  size_t heap_boxes_ = 0;
  NodeArena arena_;
  StackGuard stack_guard_;  // anchored where the build begins
  std::optional<ParseError> error_;  // the failure of the last *_into call
  // A number literal that a minus sign in front of it turns into the most
  // negative integer (-9223372036854775808 and its hex and octal twins).
  OptionalNode negated_min_literal_;
};

}  // namespace kyv
