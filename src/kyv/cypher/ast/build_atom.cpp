// Atoms: CASE, count(*), comprehensions, quantifiers, reduce, pattern predicates,
// EXISTS, parentheses, variables; and function calls, parameters and map literals.
//
// atom() only dispatches; each form has its own function so the frame that
// recursion through nested parentheses passes stays small.
#include "kyv/cypher/ast/builder.h"
#include "kyv/cypher/ast/tree_builder.h"

namespace kyv {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

template <typename T>
Box<Expression> boxed(std::optional<T>& v) {
  return v ? Box<Expression>(std::move(*v)) : Box<Expression>();
}

}  // namespace

auto TreeBuilder::atom(const ParseNode& n) -> R<Expression> {
  const ParseNode* child = first_child(n);
  if (!child) return fail(missing("atom"));
  switch (child->rule) {
    case Rule::literal: return literal(*child);
    case Rule::parameter: return Expression(ex::Parameter{parameter_name(*child)});
    case Rule::case_expression: return case_expression(*child);
    case Rule::count_all: return Expression(ex::CountAll{});
    case Rule::list_comprehension: return list_comprehension(*child);
    case Rule::pattern_comprehension: return pattern_comprehension(*child);
    case Rule::quantifier: {
      QuantifierKind kind = QuantifierKind::All;
      for (const auto& c : child->children) {
        if (c.rule == Rule::ALL) kind = QuantifierKind::All;
        else if (c.rule == Rule::ANY_KW) kind = QuantifierKind::Any;
        else if (c.rule == Rule::NONE) kind = QuantifierKind::None;
        else if (c.rule == Rule::SINGLE) kind = QuantifierKind::Single;
      }
      return quantifier(*child, kind);
    }
    case Rule::all_expression: return quantifier(*child, QuantifierKind::All);
    case Rule::any_expression: return quantifier(*child, QuantifierKind::Any);
    case Rule::none_expression: return quantifier(*child, QuantifierKind::None);
    case Rule::single_expression: return quantifier(*child, QuantifierKind::Single);
    case Rule::reduce_expression: return reduce(*child);
    case Rule::relationships_pattern: {
      KYV_BUILD(Pattern p, relationships_pattern(*child));
      return Expression(ex::PatternPredicate{std::move(p)});
    }
    case Rule::function_invocation: return function_invocation(*child);
    case Rule::existential_subquery: return exists_subquery(*child);
    case Rule::parenthesized_expression: return parenthesized(*child);
    case Rule::variable: {
      const ParseNode* symbol = first_child(*child);
      return Expression(ex::Variable{symbol ? name(*symbol) : std::string()});
    }
    default: return fail(unexpected("atom", child->rule));
  }
}

auto TreeBuilder::parenthesized(const ParseNode& n) -> R<Expression> {
  const ParseNode* inner = first_child(n);
  if (!inner) return fail(missing("expression"));
  KYV_BUILD(Expression e, expression(*inner));
  return Expression(ex::Parenthesized{Box<Expression>(std::move(e))});
}

auto TreeBuilder::case_expression(const ParseNode& n) -> R<Expression> {
  CaseExpression c;
  bool operand_allowed = true;
  for (const auto& child : n.children) {
    if (child.rule == Rule::expression) {
      if (operand_allowed) {
        KYV_BUILD(Expression operand, expression(child));
        c.operand = Box<Expression>(std::move(operand));
      }
      operand_allowed = false;
    } else if (child.rule == Rule::case_alternatives) {
      std::vector<const ParseNode*> parts;
      for (const auto& p : child.children)
        if (p.rule == Rule::expression) parts.push_back(&p);
      if (parts.size() >= 2) {
        KYV_BUILD(Expression when, expression(*parts[0]));
        KYV_BUILD(Expression then, expression(*parts[1]));
        c.alternatives.emplace_back(std::move(when), std::move(then));
      }
      operand_allowed = false;
    } else if (child.rule == Rule::else_clause) {
      if (const ParseNode* e = find_child(child, Rule::expression)) {
        KYV_BUILD(Expression dflt, expression(*e));
        c.default_ = Box<Expression>(std::move(dflt));
      }
    }
  }
  return Expression(std::move(c));
}

auto TreeBuilder::list_comprehension(const ParseNode& n) -> R<Expression> {
  std::optional<std::string> variable;
  std::optional<Expression> list, filter, projection;
  for (const auto& child : n.children) {
    if (child.rule == Rule::filter_expression) {
      bool have_list = false;
      for (const auto& part : child.children) {
        if (part.rule == Rule::symbol) {
          variable = name(part);
        } else if (part.rule == Rule::expression) {
          if (!have_list) {
            KYV_BUILD(list, expression(part));
            have_list = true;
          } else {
            KYV_BUILD(filter, expression(part));
          }
        }
      }
    } else if (child.rule == Rule::expression) {
      KYV_BUILD(projection, expression(child));
    }
  }
  if (!variable) return fail(missing("variable"));
  if (!list) return fail(missing("list"));
  return Expression(
      ListComprehension{std::move(*variable), boxed(list), boxed(filter), boxed(projection)});
}

auto TreeBuilder::pattern_comprehension(const ParseNode& n) -> R<Expression> {
  std::optional<std::string> variable;
  std::optional<Pattern> pattern_found;
  std::optional<Expression> filter, projection;
  for (const auto& child : n.children) {
    switch (child.rule) {
      case Rule::relationships_pattern: {
        KYV_BUILD(pattern_found, relationships_pattern(child));
        break;
      }
      case Rule::symbol: variable = name(child); break;
      case Rule::where_clause: {
        KYV_BUILD(auto where, where_clause(child));
        if (where) filter = std::move(where);
        break;
      }
      case Rule::expression: {
        KYV_BUILD(projection, expression(child));
        break;
      }
      default: break;
    }
  }
  if (!pattern_found) return fail(missing("pattern"));
  if (!projection) return fail(missing("projection"));
  return Expression(PatternComprehension{std::move(variable), std::move(*pattern_found),
                                         boxed(filter), boxed(projection)});
}

auto TreeBuilder::quantifier(const ParseNode& n, QuantifierKind kind) -> R<Expression> {
  std::optional<std::string> variable;
  std::optional<Expression> list, condition;
  for (const auto& child : n.children) {
    if (child.rule != Rule::filter_expression) continue;
    bool have_list = false;
    for (const auto& part : child.children) {
      if (part.rule == Rule::symbol) {
        variable = name(part);
      } else if (part.rule == Rule::expression) {
        if (!have_list) {
          KYV_BUILD(list, expression(part));
          have_list = true;
        } else {
          KYV_BUILD(condition, expression(part));
        }
      }
    }
  }
  if (!variable) return fail(missing("variable"));
  if (!list) return fail(missing("list"));
  if (!condition) return fail(missing("condition"));
  return Expression(QuantifierExpression{kind, std::move(*variable), boxed(list), boxed(condition)});
}

auto TreeBuilder::reduce(const ParseNode& n) -> R<Expression> {
  std::vector<std::string> names;
  std::vector<Expression> parts;
  for (const auto& child : n.children) {
    if (child.rule == Rule::symbol) {
      names.push_back(name(child));
    } else if (child.rule == Rule::expression) {
      KYV_BUILD(Expression e, expression(child));
      parts.push_back(std::move(e));
    }
  }
  if (names.size() < 2 || parts.size() < 3) return fail(missing("reduce parts"));
  return Expression(ReduceExpression{std::move(names[0]), Box<Expression>(std::move(parts[0])),
                                     std::move(names[1]), Box<Expression>(std::move(parts[1])),
                                     Box<Expression>(std::move(parts[2]))});
}

// EXISTS { query } holds the query; EXISTS { pattern WHERE cond } becomes
// MATCH pattern WHERE cond RETURN *.
auto TreeBuilder::exists_subquery(const ParseNode& n) -> R<Expression> {
  std::optional<Pattern> pattern_found;
  std::optional<Expression> filter;
  for (const auto& child : n.children) {
    if (child.rule == Rule::regular_query) {
      KYV_BUILD(Query q, regular_query(child));
      return Expression(ex::ExistsSubquery{Box<Query>(std::move(q))});
    }
    if (child.rule == Rule::pattern) {
      KYV_BUILD(pattern_found, pattern(child));
    } else if (child.rule == Rule::where_clause) {
      for (const auto& e : child.children) {
        if (e.rule != Rule::expression) continue;
        KYV_BUILD(filter, expression(e));
      }
    }
  }
  if (!pattern_found) return fail(missing("exists subquery content"));
  Query q;
  SingleQuery& part = q.parts.emplace_back();
  part.clauses.push_back(
      Clause{Clause::Kind::Match, MatchClause{std::move(*pattern_found), std::move(filter), {}}});
  part.clauses.push_back(Clause{Clause::Kind::Return, ReturnClause{Projection{}}});
  return Expression(ex::ExistsSubquery{Box<Query>(std::move(q))});
}

auto TreeBuilder::function_invocation(const ParseNode& n) -> R<Expression> {
  FunctionCall f;
  for (const auto& child : n.children) {
    switch (child.rule) {
      case Rule::DISTINCT: f.distinct = true; break;
      case Rule::function_name:
        for (const auto& part : child.children) {
          if (part.rule == Rule::namespace_) {
            for (const auto& segment : part.children) f.namespace_.push_back(name(segment));
          } else if (part.rule == Rule::symbol) {
            f.name = name(part);
          }
        }
        break;
      case Rule::expression: {
        KYV_BUILD(Expression arg, expression(child));
        f.arguments.push_back(std::move(arg));
        break;
      }
      default: break;
    }
  }
  return Expression(std::move(f));
}

// The text after "$", trimmed; a name written between backquotes loses them.
std::string TreeBuilder::parameter_name(const ParseNode& n) const {
  std::string_view t = text(n);
  if (!t.empty() && t.front() == '$') t.remove_prefix(1);
  while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_blank(t.back())) t.remove_suffix(1);
  return unescape_symbol(t);
}

auto TreeBuilder::map_literal(const ParseNode& n) -> R<ExpressionMap> {
  ExpressionMap map;
  for (const auto& entry : n.children) {
    if (entry.rule != Rule::map_entry || entry.children.size() < 2) continue;
    std::string key = name(entry.children[0]);
    KYV_BUILD(Expression value, expression(entry.children[1]));
    map.insert(std::move(key), std::move(value));
  }
  return map;
}

}  // namespace kyv
