// Atoms: CASE, count(*), comprehensions, quantifiers, reduce, pattern predicates,
// EXISTS, parentheses, variables; and function calls, parameters and map literals.
//
// atom_into() only dispatches; each form has its own function so the frame that
// recursion through nested parentheses passes stays small.
#include "kyv/cypher/ast/builder.h"
#include "kyv/cypher/ast/tree_builder.h"

namespace kyv {

namespace {

// Only spaces, tabs and line ends count; other whitespace, such as a form feed, is not trimmed
// from a parameter name.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Looks at the first child alone and hands it to the builder for its rule. Like the other _into
// functions, it returns true with the result in out, or false after failed() was given the error.
// After false, out must not be used: a builder may already have written part of its result there.
bool TreeBuilder::atom_into(const ParseNode& n, Expression& out) {
  OptionalNode child = first_child(n);
  if (!child) return failed(missing("atom"));
  switch (child->rule) {
    case Rule::literal: return literal_into(*child, out);
    case Rule::parameter: out = ex::Parameter{parameter_name(*child)}; return true;
    case Rule::case_expression: return case_into(*child, out);
    case Rule::count_all: out = ex::CountAll{}; return true;
    case Rule::list_comprehension: return list_comprehension_into(*child, out);
    case Rule::pattern_comprehension: return pattern_comprehension_into(*child, out);
    case Rule::quantifier: {
      // Here the kind comes from a keyword token among the children, while the four rules below
      // carry it in the rule itself. Both shapes meet in quantifier_into().
      QuantifierKind kind = QuantifierKind::All;
      for (const auto& c : child->children) {
        if (c.rule == Rule::ALL) kind = QuantifierKind::All;
        else if (c.rule == Rule::ANY_KW) kind = QuantifierKind::Any;
        else if (c.rule == Rule::NONE) kind = QuantifierKind::None;
        else if (c.rule == Rule::SINGLE) kind = QuantifierKind::Single;
      }
      return quantifier_into(*child, kind, out);
    }
    case Rule::all_expression: return quantifier_into(*child, QuantifierKind::All, out);
    case Rule::any_expression: return quantifier_into(*child, QuantifierKind::Any, out);
    case Rule::none_expression: return quantifier_into(*child, QuantifierKind::None, out);
    case Rule::single_expression: return quantifier_into(*child, QuantifierKind::Single, out);
    case Rule::reduce_expression: return reduce_into(*child, out);
    case Rule::relationships_pattern: return relationships_pattern_into(*child, out);
    case Rule::function_invocation: return function_into(*child, out);
    case Rule::existential_subquery: return exists_into(*child, out);
    case Rule::parenthesized_expression: return parenthesized_into(*child, out);
    case Rule::variable: {
      OptionalNode symbol = first_child(*child);
      // A variable node without a symbol child yields an empty name, not an error.
      out = ex::Variable{symbol ? name(*symbol) : std::string()};
      return true;
    }
    default: return failed(unexpected("atom", child->rule));
  }
}

bool TreeBuilder::relationships_pattern_into(const ParseNode& n, Expression& out) {
  // relationships_pattern() returns a result object where the _into functions return a bool, so
  // its error is handed to failed() to join the two styles.
  auto p = relationships_pattern(n);
  if (!p.ok()) return failed(p);
  out = ex::PatternPredicate{std::move(p).value()};
  return true;
}

bool TreeBuilder::parenthesized_into(const ParseNode& n, Expression& out) {
  OptionalNode inner = first_child(n);
  if (!inner) return failed(missing("expression"));
  if (!expression_into(*inner, out)) return false;
  // The inner expression is built straight into out and then wrapped. box() takes the value out of
  // out before the assignment replaces it, so no second Expression is needed in this recursive
  // frame. The wrapper keeps the parentheses visible in the tree.
  out = ex::Parenthesized{box(std::move(out))};
  return true;
}

// An expression child is the operand only when it comes first, before any alternative. CASE x WHEN
// 1 THEN 'a' END gives operand x and one pair; CASE WHEN x = 1 THEN 'a' END leaves the operand
// empty. An empty default_ likewise means that there was no ELSE expression.
bool TreeBuilder::case_into(const ParseNode& n, Expression& out) {
  CaseExpression c;
  bool operand_allowed = true;
  for (const auto& child : n.children) {
    if (child.rule == Rule::expression) {
      if (operand_allowed) {
        Expression operand;
        if (!expression_into(child, operand)) return false;
        c.operand = box(std::move(operand));
      }
      operand_allowed = false;
    } else if (child.rule == Rule::case_alternatives) {
      // The expressions of an alternative are told apart by order alone: the WHEN part comes first
      // and the THEN part second. Other children, such as keyword tokens, are passed over.
      OptionalNode parts[2];
      int found = 0;
      for (const auto& p : child.children)
        if (p.rule == Rule::expression && found < 2) parts[found++] = p;
      if (found == 2) {
        // The pair is filled in place inside the vector. A CASE nested in either part has a
        // CaseExpression of its own, so c.alternatives does not grow while this reference is in
        // use.
        auto& alternative = c.alternatives.emplace_back();
        if (!expression_into(*parts[0], alternative.first) || !expression_into(*parts[1], alternative.second))
          return false;
      }
      operand_allowed = false;
    } else if (child.rule == Rule::else_clause) {
      if (OptionalNode e = find_child(child, Rule::expression)) {
        Expression dflt;
        if (!expression_into(*e, dflt)) return false;
        c.default_ = box(std::move(dflt));
      }
    }
  }
  out = std::move(c);
  return true;
}

// For [x IN xs WHERE x > 1 | x * 2] the filter_expression child supplies x, xs and the condition,
// and the expression beside it is the projection. Variable and list are required. Filter and
// projection may be missing and then stay empty boxes, as in [x IN xs].
bool TreeBuilder::list_comprehension_into(const ParseNode& n, Expression& out) {
  ListComprehension c;
  bool has_variable = false;
  for (const auto& child : n.children) {
    if (child.rule == Rule::filter_expression) {
      for (const auto& part : child.children) {
        if (part.rule == Rule::symbol) {
          c.variable = name(part);
          has_variable = true;
        } else if (part.rule == Rule::expression) {
          // Position decides the role: while c.list is empty the expression becomes the list, and
          // the one after it becomes the filter.
          Expression e;
          if (!expression_into(part, e)) return false;
          (c.list ? c.filter : c.list) = box(std::move(e));
        }
      }
    } else if (child.rule == Rule::expression) {
      Expression e;
      if (!expression_into(child, e)) return false;
      c.projection = box(std::move(e));
    }
  }
  if (!has_variable) return failed(missing("variable"));
  if (!c.list) return failed(missing("list"));
  out = std::move(c);
  return true;
}

// For [p = (a)-->(b) WHERE a.x > 1 | b.y] this collects the variable p, the pattern, the filter
// and the projection. Here the variable is optional and the projection required, the reverse of a
// list comprehension.
bool TreeBuilder::pattern_comprehension_into(const ParseNode& n, Expression& out) {
  PatternComprehension c;
  bool has_pattern = false;
  for (const auto& child : n.children) {
    switch (child.rule) {
      case Rule::relationships_pattern: {
        auto p = relationships_pattern(child);
        if (!p.ok()) return failed(p);
        c.pattern = std::move(p).value();
        has_pattern = true;
        break;
      }
      case Rule::symbol: c.variable = name(child); break;
      case Rule::where_clause:
        if (OptionalNode e = find_child(child, Rule::expression)) {
          Expression filter;
          if (!expression_into(*e, filter)) return false;
          c.filter = box(std::move(filter));
        }
        break;
      case Rule::expression: {
        Expression projection;
        if (!expression_into(child, projection)) return false;
        c.projection = box(std::move(projection));
        break;
      }
      default: break;
    }
  }
  if (!has_pattern) return failed(missing("pattern"));
  if (!c.projection) return failed(missing("projection"));
  out = std::move(c);
  return true;
}

// Reads a filter_expression in the same way as list_comprehension_into(), first expression as the
// list and second as the condition, but here the condition is required: all(x IN xs) with no WHERE
// fails.
bool TreeBuilder::quantifier_into(const ParseNode& n, QuantifierKind kind, Expression& out) {
  QuantifierExpression q;
  q.quantifier = kind;
  bool has_variable = false;
  for (const auto& child : n.children) {
    if (child.rule != Rule::filter_expression) continue;
    for (const auto& part : child.children) {
      if (part.rule == Rule::symbol) {
        q.variable = name(part);
        has_variable = true;
      } else if (part.rule == Rule::expression) {
        Expression e;
        if (!expression_into(part, e)) return false;
        (q.list ? q.condition : q.list) = box(std::move(e));
      }
    }
  }
  if (!has_variable) return failed(missing("variable"));
  if (!q.list) return failed(missing("list"));
  if (!q.condition) return failed(missing("condition"));
  out = std::move(q);
  return true;
}

// Gathers symbols and expressions into two lists and assigns roles by position. For reduce(t = 0,
// x IN xs | t + x) the names are {t, x} and the parts {0, xs, t + x}, so the result is built from
// t, 0, x, xs and t + x in that order. Fewer than two names or three parts is an error, checked
// before any index is used.
bool TreeBuilder::reduce_into(const ParseNode& n, Expression& out) {
  std::vector<std::string> names;
  std::vector<Expression> parts;
  for (const auto& child : n.children) {
    if (child.rule == Rule::symbol) {
      names.push_back(name(child));
    } else if (child.rule == Rule::expression) {
      // The new element is filled through a reference into parts. Nested calls have their own
      // vectors, so parts cannot reallocate until this call returns.
      if (!expression_into(child, parts.emplace_back())) return false;
    }
  }
  if (names.size() < 2 || parts.size() < 3) return failed(missing("reduce parts"));
  out = ReduceExpression{std::move(names[0]), box(std::move(parts[0])), std::move(names[1]),
                         box(std::move(parts[1])), box(std::move(parts[2]))};
  return true;
}

// EXISTS { query } holds the query; EXISTS { pattern WHERE cond } becomes
// MATCH pattern WHERE cond RETURN *.
bool TreeBuilder::exists_into(const ParseNode& n, Expression& out) {
  // Both are optional so that absence can be told from an empty value: a missing pattern is an
  // error further down, while a missing filter simply leaves the MATCH without a condition.
  std::optional<Pattern> pattern_found;
  std::optional<Expression> filter;
  for (const auto& child : n.children) {
    if (child.rule == Rule::regular_query) {
      auto q = regular_query(child);
      if (!q.ok()) return failed(q);
      // A full query is complete in itself, so the function returns at once and the rewriting
      // below is reached only for the pattern form.
      out = ex::ExistsSubquery{Box<Query>(std::move(q).value())};
      return true;
    }
    if (child.rule == Rule::pattern) {
      auto p = pattern(child);
      if (!p.ok()) return failed(p);
      pattern_found = std::move(p).value();
    } else if (child.rule == Rule::where_clause) {
      for (const auto& e : child.children) {
        if (e.rule != Rule::expression) continue;
        if (!expression_into(e, filter.emplace())) return false;
      }
    }
  }
  if (!pattern_found) return failed(missing("exists subquery content"));
  Query q;
  SingleQuery& part = q.parts.emplace_back();
  part.clauses.push_back(
      Clause{Clause::Kind::Match, MatchClause{std::move(*pattern_found), std::move(filter), {}}});
  // The default Projection stands for RETURN *, so later stages see an ordinary MATCH and RETURN
  // query whichever form was written.
  part.clauses.push_back(Clause{Clause::Kind::Return, ReturnClause{Projection{}}});
  out = ex::ExistsSubquery{Box<Query>(std::move(q))};
  return true;
}

// Wrapper for callers that want a result object: the error that function_into() left through
// failed() is fetched with take_error().
auto TreeBuilder::function_invocation(const ParseNode& n) -> R<Expression> {
  Expression out;
  if (!function_into(n, out)) return fail(take_error());
  return out;
}

// A qualified name such as a.b.f is split: the children of the namespace node go to namespace_ in
// written order, and the symbol beside it becomes name. Arguments keep their written order, and
// DISTINCT is recorded as a flag.
bool TreeBuilder::function_into(const ParseNode& n, Expression& out) {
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
      case Rule::expression:
        if (!expression_into(child, f.arguments.emplace_back())) return false;
        break;
      default: break;
    }
  }
  out = std::move(f);
  return true;
}

// The text after "$", trimmed; a name written between backquotes loses them.
std::string TreeBuilder::parameter_name(const ParseNode& n) const {
  // Blanks are trimmed only after the "$" is gone, so both "$ limit" and "$limit " give "limit".
  // Trimming must also come before unescape_symbol(), so that a backquote stands at each end of a
  // quoted name.
  std::string_view t = text(n);
  if (!t.empty() && t.front() == '$') t.remove_prefix(1);
  while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_blank(t.back())) t.remove_suffix(1);
  return unescape_symbol(t);
}

auto TreeBuilder::map_literal(const ParseNode& n) -> R<ExpressionMap> {
  ExpressionMap map;
  if (!map_into(n, map)) return fail(take_error());
  return map;
}

// In each entry child 0 is the key and child 1 the value; entries with fewer than two children are
// skipped. A value that fails to build stops the loop, with the entries before it already in out.
bool TreeBuilder::map_into(const ParseNode& n, ExpressionMap& out) {
  for (const auto& entry : n.children) {
    if (entry.rule != Rule::map_entry || entry.children.size() < 2) continue;
    Expression value;
    if (!expression_into(entry.children[1], value)) return false;
    out.insert(name(entry.children[0]), std::move(value));
  }
  return true;
}

}  // namespace kyv
