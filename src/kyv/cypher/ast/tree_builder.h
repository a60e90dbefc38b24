// TreeBuilder: the walk from parse-tree nodes to syntax-tree values (internal).
//
// One member function per grammar rule; each reads a node's rule, text and
// children, passes over children it does not name (keywords above all), and
// returns an owned value or the first ParseError met below it. The operations
// are split over the build_*.cpp files by area.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/cypher/grammar/parse_tree.h"
#include "kyv/value/errors.h"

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

// First direct child of `node` with rule `rule`, or null.
const ParseNode* find_child(const ParseNode& node, Rule rule);
// First direct child, or null.
inline const ParseNode* first_child(const ParseNode& node) {
  return node.children.empty() ? nullptr : &node.children.front();
}

ParseError unexpected(const char* expected, Rule found);
ParseError missing(const char* element);

class TreeBuilder {
 public:
  template <typename T>
  using R = ParseResult<T>;

  explicit TreeBuilder(std::string_view source) : src_(source) {}

  std::string_view text(const ParseNode& n) const { return n.text(src_); }
  // The unescaped name held by a symbol node (or any node whose text is a name).
  std::string name(const ParseNode& n) const;

  // statements and queries (build_statement.cpp)
  R<std::vector<Statement>> statements(const std::vector<ParseNode>& roots);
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

  // operators and predicates (build_expression.cpp)
  R<Expression> expression(const ParseNode& n);

  // postfix and bracket access (build_postfix.cpp)
  R<Expression> postfix_expression(const ParseNode& n);
  R<Expression> bracket_expression(const ParseNode& n);

  // atoms, calls, parameters, maps (build_atom.cpp)
  R<Expression> atom(const ParseNode& n);
  R<Expression> function_invocation(const ParseNode& n);
  std::string parameter_name(const ParseNode& n) const;
  R<ExpressionMap> map_literal(const ParseNode& n);

  // literals (build_literal.cpp)
  R<Expression> literal(const ParseNode& n);

  // patterns (build_pattern.cpp)
  R<Pattern> pattern(const ParseNode& n);
  R<PatternPart> pattern_part(const ParseNode& n);
  R<Pattern> relationships_pattern(const ParseNode& n);
  std::vector<std::string> node_labels(const ParseNode& n) const;

 private:
  // build_expression.cpp
  R<Expression> fold_chain(const ParseNode& n, BinaryOperator op);
  R<Expression> comparison(const ParseNode& n);
  R<Expression> in_predicate(const ParseNode& n);
  R<Expression> arithmetic(const ParseNode& n);
  R<Expression> unary(const ParseNode& n);
  R<Expression> predicate(const ParseNode& n);
  R<Expression> property_chain(const ParseNode& n);

  // build_postfix.cpp
  R<Expression> bracket_unary(const ParseNode& n);
  R<Expression> bracket_atom(const ParseNode& n);

  // build_atom.cpp
  R<Expression> case_expression(const ParseNode& n);
  R<Expression> list_comprehension(const ParseNode& n);
  R<Expression> pattern_comprehension(const ParseNode& n);
  R<Expression> quantifier(const ParseNode& n, QuantifierKind kind);
  R<Expression> reduce(const ParseNode& n);
  R<Expression> exists_subquery(const ParseNode& n);
  R<Expression> parenthesized(const ParseNode& n);

  // build_literal.cpp
  R<Expression> number_literal(const ParseNode& n);
  R<Expression> string_literal(const ParseNode& n);
  R<Expression> list_literal(const ParseNode& n);

  // build_pattern.cpp
  R<PatternElement> pattern_element(const ParseNode& n);
  R<NodePattern> node_pattern(const ParseNode& n);
  R<std::pair<RelationshipPattern, NodePattern>> pattern_step(const ParseNode& n);
  R<PatternProperties> properties(const ParseNode& n);
  R<RelationshipLength> range_literal(const ParseNode& n);

  std::string_view src_;
  // A number literal that a minus sign in front of it turns into the most
  // negative integer (-9223372036854775808 and its hex and octal twins).
  const ParseNode* negated_min_literal_ = nullptr;
};

}  // namespace kyv
