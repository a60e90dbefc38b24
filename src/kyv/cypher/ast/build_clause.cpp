// Reading and projecting clauses: MATCH with hints, WITH, RETURN, UNWIND, CALL ... YIELD.
#include "kyv/cypher/ast/tree_builder.h"

namespace kyv {

namespace {

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank_char(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank_char(s.back())) s.remove_suffix(1);
  return s;
}

// Turns a builder's result for a clause body into a result for a Clause, adding the kind on
// success and passing the error through unchanged on failure.
template <typename T>
ParseResult<Clause> wrapped(Clause::Kind kind, ParseResult<T>&& r) {
  if (!r.ok()) return r.take_error();
  return Clause{kind, std::move(r).value()};
}

}  // namespace

// Dispatches on the rule. Most builders return a finished Clause because they choose the kind
// themselves; set_clause() and remove_clause() return only the body, so wrapped() adds the kind
// here.
auto TreeBuilder::clause(const ParseNode& n) -> R<Clause> {
  switch (n.rule) {
    case Rule::match_clause: return match_clause(n);
    case Rule::create_clause: return create_clause(n);
    case Rule::merge_clause: return merge_clause(n);
    case Rule::delete_clause: return delete_clause(n);
    case Rule::set_clause: return wrapped(Clause::Kind::Set, set_clause(n));
    case Rule::remove_clause: return wrapped(Clause::Kind::Remove, remove_clause(n));
    case Rule::foreach_clause: return foreach_clause(n);
    case Rule::with_clause: return with_clause(n);
    case Rule::return_clause: return return_clause(n);
    case Rule::unwind_clause: return unwind_clause(n);
    case Rule::call_clause: return call_clause(n);
    default: return fail(unexpected("clause", n.rule));
  }
}

// The result has three outcomes: an error, success holding an expression, and success holding
// nothing when the node has no expression child. Callers must check the inner optional as well as
// the result.
auto TreeBuilder::where_clause(const ParseNode& n) -> R<std::optional<Expression>> {
  OptionalNode e = find_child(n, Rule::expression);
  if (!e) return std::optional<Expression>();
  KYV_BUILD(Expression built, expression(*e));
  return std::optional<Expression>(std::move(built));
}

auto TreeBuilder::match_clause(const ParseNode& n) -> R<Clause> {
  MatchClause m;
  bool optional = false;
  bool has_pattern = false;
  for (const auto& child : n.children) {
    switch (child.rule) {
      case Rule::OPTIONAL: optional = true; break;
      case Rule::pattern: {
        KYV_BUILD(m.pattern, pattern(child));
        has_pattern = true;
        break;
      }
      case Rule::hint: {
        auto h = hint(child);
        if (!h.ok()) return h.take_error();
        m.hints.push_back(std::move(h).value());
        break;
      }
      case Rule::where_clause:
        // The optional is emplaced only once an expression has been found, so a where node without
        // one leaves the clause unfiltered. Building directly into it avoids passing the
        // expression through a result object.
        if (OptionalNode e = find_child(child, Rule::expression))
          if (!expression_into(*e, m.where_clause.emplace())) return fail(take_error());
        break;
      default: break;
    }
  }
  if (!has_pattern) return fail(missing("pattern"));
  // OPTIONAL is a token beside the pattern, so the kind can be chosen only after all children were
  // seen.
  return Clause{optional ? Clause::Kind::OptionalMatch : Clause::Kind::Match, std::move(m)};
}

// The first child that is not the USING keyword decides the kind of hint, and its own children
// supply the names.
auto TreeBuilder::hint(const ParseNode& n) -> R<Hint> {
  OptionalNode kind;
  for (const auto& child : n.children) {
    if (child.rule != Rule::USING) {
      kind = child;
      break;
    }
  }
  if (!kind) return fail(missing("hint"));
  std::vector<std::string> symbols;
  std::string property;
  for (const auto& part : kind->children) {
    if (part.rule == Rule::symbol) symbols.push_back(name(part));
    else if (part.rule == Rule::property_key_name) property = name(part);
  }
  // Padding to two entries makes symbols[0] and symbols[1] valid for the index and scan hints; a
  // name that was not found comes out as an empty string.
  symbols.resize(std::max<size_t>(symbols.size(), 2));
  switch (kind->rule) {
    case Rule::index_hint:
      return Hint{hint::UseIndex{std::move(symbols[0]), std::move(symbols[1]), std::move(property)}};
    case Rule::scan_hint: return Hint{hint::UseScan{std::move(symbols[0]), std::move(symbols[1])}};
    case Rule::join_hint: {
      // The names are collected again because symbols may have been padded: for a join on the
      // single variable a it holds {"a", ""}, and the empty entry would pass for a second
      // variable.
      std::vector<std::string> variables;
      for (const auto& part : kind->children)
        if (part.rule == Rule::symbol) variables.push_back(name(part));
      return Hint{hint::UseJoin{std::move(variables)}};
    }
    default: return fail(unexpected("hint", kind->rule));
  }
}

auto TreeBuilder::with_clause(const ParseNode& n) -> R<Clause> {
  std::optional<Projection> projection_body;
  std::optional<Expression> where;
  for (const auto& child : n.children) {
    if (child.rule == Rule::projection_body) {
      KYV_BUILD(projection_body, projection(child));
    } else if (child.rule == Rule::where_clause) {
      KYV_BUILD(auto w, where_clause(child));
      // A where node that held no expression leaves where untouched, so WithClause sees the same
      // empty optional as when no WHERE was written.
      if (w) where = std::move(w);
    }
  }
  if (!projection_body) return fail(missing("projection"));
  return Clause{Clause::Kind::With, WithClause{std::move(*projection_body), std::move(where)}};
}

auto TreeBuilder::return_clause(const ParseNode& n) -> R<Clause> {
  OptionalNode body = find_child(n, Rule::projection_body);
  if (!body) return fail(missing("projection_body"));
  KYV_BUILD(Projection p, projection(*body));
  return Clause{Clause::Kind::Return, ReturnClause{std::move(p)}};
}

// Both parts are optionals so that presence is tested, not content: a symbol whose name is empty
// still counts as a variable.
auto TreeBuilder::unwind_clause(const ParseNode& n) -> R<Clause> {
  std::optional<Expression> list;
  std::optional<std::string> variable;
  for (const auto& child : n.children) {
    if (child.rule == Rule::expression) {
      KYV_BUILD(list, expression(child));
    } else if (child.rule == Rule::symbol) {
      variable = name(child);
    }
  }
  if (!list) return fail(missing("expression"));
  if (!variable) return fail(missing("variable"));
  return Clause{Clause::Kind::Unwind, UnwindClause{std::move(*list), std::move(*variable)}};
}

// YIELD may be missing and is then passed on as an empty optional, which stays distinct from a
// YieldClause with no items. The procedure is required.
auto TreeBuilder::call_clause(const ParseNode& n) -> R<Clause> {
  std::optional<ProcedureCall> procedure;
  std::optional<YieldClause> yield;
  for (const auto& child : n.children) {
    if (child.rule == Rule::procedure_call) {
      KYV_BUILD(procedure, procedure_call(child));
    } else if (child.rule == Rule::yield_clause) {
      KYV_BUILD(yield, yield_clause(child));
    }
  }
  if (!procedure) return fail(missing("procedure"));
  return Clause{Clause::Kind::Call, CallClause{std::move(*procedure), std::move(yield)}};
}

// Collects what a procedure call yields and an optional filter on it. The items are either
// everything, marked by kind All with an empty list, or an explicit list in written order.
auto TreeBuilder::yield_clause(const ParseNode& n) -> R<YieldClause> {
  YieldClause y;
  for (const auto& child : n.children) {
    if (child.rule == Rule::yield_items) {
      // The star is recognised by the text of the node and not by a child rule; the text is
      // trimmed first because blanks around the star would defeat the comparison.
      if (trim_blanks(text(child)) == "*") {
        y.items.kind = YieldItems::Kind::All;
        continue;
      }
      y.items.kind = YieldItems::Kind::Explicit;
      for (const auto& item : child.children) {
        if (item.rule != Rule::yield_item) continue;
        YieldItem built;
        for (const auto& part : item.children) {
          if (part.rule != Rule::symbol) continue;
          // The first symbol is the yielded name and a later one its alias: "label AS l" gives
          // name "label" and alias "l", while "label" alone leaves alias as it was constructed.
          if (built.name.empty()) built.name = name(part);
          else built.alias = name(part);
        }
        y.items.items.push_back(std::move(built));
      }
    } else if (child.rule == Rule::where_clause) {
      KYV_BUILD(auto where, where_clause(child));
      if (where) y.where_clause = std::move(where);
    }
  }
  return y;
}

// Splits the qualified name as function_into() does: for a.b.proc the namespace segments go to
// namespace_ and the last symbol to name. Arguments keep their order. Nothing here records whether
// parentheses were written, so a call without any arguments just has an empty list.
auto TreeBuilder::procedure_call(const ParseNode& n) -> R<ProcedureCall> {
  ProcedureCall p;
  for (const auto& child : n.children) {
    if (child.rule == Rule::procedure_name) {
      for (const auto& part : child.children) {
        if (part.rule == Rule::namespace_) {
          for (const auto& segment : part.children) p.namespace_.push_back(name(segment));
        } else if (part.rule == Rule::symbol) {
          p.name = name(part);
        }
      }
    } else if (child.rule == Rule::expression) {
      KYV_BUILD(Expression arg, expression(child));
      p.arguments.push_back(std::move(arg));
    }
  }
  return p;
}

}  // namespace kyv
