// Updating clauses: CREATE, MERGE with its actions, DELETE, SET, REMOVE, FOREACH.
#include "kyv/cypher/ast/tree_builder.h"

namespace kyv {

namespace {

// The first character of `s` that is neither a blank nor inside a comment, or 0.
char first_token_char(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      // The search starts after the opening two characters, so the star in them cannot also close
      // the comment.
      size_t close = s.find("*/", i + 2);
      if (close == std::string_view::npos) return 0;
      i = close + 1;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      size_t eol = s.find_first_of("\r\n", i);
      // A line comment that runs to the end of the text leaves no token behind it.
      if (eol == std::string_view::npos) return 0;
      i = eol;
      continue;
    }
    return c;
  }
  return 0;
}

// The first action's clause is moved in whole; later ones add their items at the end, which keeps
// text order. The target stays empty when no action of that kind occurs, so an absent action
// differs from an empty one.
void append_items(std::optional<SetClause>& target, SetClause&& more) {
  if (!target) {
    target = std::move(more);
    return;
  }
  for (auto& item : more.items) target->items.push_back(std::move(item));
}

}  // namespace

auto TreeBuilder::create_clause(const ParseNode& n) -> R<Clause> {
  OptionalNode p = find_child(n, Rule::pattern);
  if (!p) return fail(missing("pattern"));
  KYV_BUILD(Pattern built, pattern(*p));
  return Clause{Clause::Kind::Create, CreateClause{std::move(built)}};
}

// Every ON CREATE action adds its items to on_create and every ON MATCH action to
// on_match, in text order, so several actions of one kind all apply.
auto TreeBuilder::merge_clause(const ParseNode& n) -> R<Clause> {
  std::optional<PatternPart> part;
  std::optional<SetClause> on_create, on_match;
  for (const auto& child : n.children) {
    if (child.rule == Rule::pattern_part) {
      KYV_BUILD(part, pattern_part(child));
    } else if (child.rule == Rule::merge_action) {
      // The keyword and the set clause are siblings under the action, so both are collected before
      // the items are assigned to a side.
      bool is_match = false, is_create = false;
      std::optional<SetClause> items;
      for (const auto& a : child.children) {
        if (a.rule == Rule::MATCH) is_match = true;
        else if (a.rule == Rule::CREATE) is_create = true;
        else if (a.rule == Rule::set_clause) {
          KYV_BUILD(items, set_clause(a));
        }
      }
      if (!items) continue;
      if (is_match) append_items(on_match, std::move(*items));
      else if (is_create) append_items(on_create, std::move(*items));
    }
  }
  // Checked after the loop, because the pattern is found by rule among the children and not by
  // position.
  if (!part) return fail(missing("pattern"));
  return Clause{Clause::Kind::Merge,
                MergeClause{std::move(*part), std::move(on_create), std::move(on_match)}};
}

// DETACH is a flag of the whole clause, not of one expression: DETACH DELETE a, b gives detach =
// true and two expressions in text order.
auto TreeBuilder::delete_clause(const ParseNode& n) -> R<Clause> {
  DeleteClause d;
  for (const auto& child : n.children) {
    if (child.rule == Rule::DETACH) {
      d.detach = true;
    } else if (child.rule == Rule::expression_list) {
      for (const auto& e : child.children) {
        KYV_BUILD(Expression built, expression(e));
        d.expressions.push_back(std::move(built));
      }
    }
  }
  return Clause{Clause::Kind::Delete, std::move(d)};
}

// The rules of an item's first two children select its form: n.x = 1 sets one property, n:A adds
// labels, and n = m or n += m works on all properties. It returns a bare SetClause because
// merge_clause() needs one for its actions as well.
auto TreeBuilder::set_clause(const ParseNode& n) -> R<SetClause> {
  SetClause s;
  for (const auto& item : n.children) {
    if (item.rule != Rule::set_item) continue;
    // Both children are referenced below, so the count must be checked first.
    if (item.children.size() < 2) return fail(missing("set item parts"));
    const ParseNode& first = item.children[0];
    const ParseNode& second = item.children[1];
    if (first.rule == Rule::property_expr) {
      // The target is built as an ordinary expression and then taken apart: n.age gives the object
      // n and the key "age". The result must therefore be a property access that has an object;
      // anything else is rejected.
      KYV_BUILD(Expression target, expression(first));
      KYV_BUILD(Expression value, expression(second));
      auto* access = target.get_if<ex::PropertyAccess>();
      if (!access || !access->object)
        return fail(ParseError::unexpected_rule("property access", "expression"));
      // Object and key are moved out of the target, which must not be read as an expression
      // afterwards.
      Expression object = std::move(*access->object);
      std::string key = std::move(access->key);
      s.items.push_back(SetItem{set_item::Property{std::move(object), std::move(key), std::move(value)}});
    } else if (first.rule == Rule::symbol) {
      std::string variable = name(first);
      if (second.rule == Rule::node_labels) {
        s.items.push_back(SetItem{set_item::Labels{std::move(variable), node_labels(second)}});
        continue;
      }
      KYV_BUILD(Expression value, expression(second));
      // "=" and "+=" leave no node: the text between the two children tells them apart.
      std::string_view between = std::string_view(text(item)).substr(first.end - item.start, second.start - first.end);
      if (first_token_char(between) == '+')
        s.items.push_back(SetItem{set_item::MergeProperties{std::move(variable), std::move(value)}});
      else
        s.items.push_back(SetItem{set_item::AllProperties{std::move(variable), std::move(value)}});
    } else {
      return fail(unexpected("property or symbol", first.rule));
    }
  }
  return s;
}

// Mirrors set_clause() without values: a property expression gives an object and a key, a symbol
// gives a variable with labels.
auto TreeBuilder::remove_clause(const ParseNode& n) -> R<RemoveClause> {
  RemoveClause r;
  for (const auto& item : n.children) {
    if (item.rule != Rule::remove_item) continue;
    if (item.children.empty()) return fail(missing("remove item"));
    const ParseNode& first = item.children[0];
    if (first.rule == Rule::property_expr) {
      KYV_BUILD(Expression target, expression(first));
      auto* access = target.get_if<ex::PropertyAccess>();
      if (!access || !access->object)
        return fail(ParseError::unexpected_rule("property access", "expression"));
      Expression object = std::move(*access->object);
      std::string key = std::move(access->key);
      r.items.push_back(RemoveItem{remove_item::Property{std::move(object), std::move(key)}});
    } else if (first.rule == Rule::symbol) {
      // A bare variable does not say what to remove, so labels must follow it.
      if (item.children.size() < 2 || item.children[1].rule != Rule::node_labels)
        return fail(missing("labels"));
      r.items.push_back(RemoveItem{remove_item::Labels{name(first), node_labels(item.children[1])}});
    } else {
      return fail(unexpected("property or symbol", first.rule));
    }
  }
  return r;
}

namespace {

// Moves the payload out of a Clause into the narrower UpdateClause. T must be the alternative the
// clause holds, otherwise std::get throws; each caller below names the type that its builder has
// just stored.
template <typename T>
UpdateClause update_of(Clause&& c) {
  return UpdateClause{std::move(std::get<T>(c.value))};
}

}  // namespace

// Builds the clauses allowed in a FOREACH body with the same builders used for top-level clauses.
// SET and REMOVE come back as bare payloads and need no unwrapping.
auto TreeBuilder::update_clause(const ParseNode& inner) -> R<UpdateClause> {
  switch (inner.rule) {
    case Rule::create_clause: {
      KYV_BUILD(Clause c, create_clause(inner));
      return update_of<CreateClause>(std::move(c));
    }
    case Rule::merge_clause: {
      KYV_BUILD(Clause c, merge_clause(inner));
      return update_of<MergeClause>(std::move(c));
    }
    case Rule::set_clause: {
      KYV_BUILD(SetClause s, set_clause(inner));
      return UpdateClause{std::move(s)};
    }
    case Rule::delete_clause: {
      KYV_BUILD(Clause c, delete_clause(inner));
      return update_of<DeleteClause>(std::move(c));
    }
    case Rule::remove_clause: {
      KYV_BUILD(RemoveClause r, remove_clause(inner));
      return UpdateClause{std::move(r)};
    }
    case Rule::foreach_clause: {
      KYV_BUILD(Clause c, foreach_clause(inner));
      return update_of<ForeachClause>(std::move(c));
    }
    default: return fail(unexpected("update clause", inner.rule));
  }
}

// Bridges two error styles: foreach_into() returns false and leaves the error in the builder, and
// take_error() turns it back into a result.
auto TreeBuilder::foreach_clause(const ParseNode& n) -> R<Clause> {
  ForeachClause f;
  if (!foreach_into(n, f)) return fail(take_error());
  return Clause{Clause::Kind::Foreach, std::move(f)};
}

// Nested FOREACH bodies recurse through this function alone, which keeps no
// result temporaries in its frame.
bool TreeBuilder::foreach_into(const ParseNode& n, ForeachClause& f) {
  // Checked on entry to every nesting level, before any child is built.
  if (stack_guard_.exhausted()) return failed(too_deep());
  bool has_variable = false, has_list = false;
  for (const auto& child : n.children) {
    if (child.rule == Rule::symbol) {
      // Only the first symbol names the loop variable; a later one would not overwrite it.
      if (!has_variable) f.variable = name(child);
      has_variable = true;
    } else if (child.rule == Rule::expression) {
      if (!expression_into(child, f.expression)) return false;
      has_list = true;
    } else if (child.rule == Rule::update_clause) {
      OptionalNode inner = first_child(child);
      if (!inner) return failed(missing("update clause"));
      if (inner->rule == Rule::foreach_clause) {
        // The nested clause is appended empty and filled in place. The reference stays valid
        // during the recursion because that call appends to the nested clause's own vector, not to
        // f.clauses. On failure a partly filled entry stays behind, but foreach_clause() then
        // drops the whole tree.
        auto& nested = f.clauses.emplace_back(UpdateClause{ForeachClause{}});
        if (!foreach_into(*inner, std::get<ForeachClause>(nested.value))) return false;
      } else if (!update_into(*inner, f.clauses)) {
        return false;
      }
    }
  }
  if (!has_variable) return failed(missing("variable"));
  if (!has_list) return failed(missing("expression"));
  return true;
}

// Holds the result temporary in its own frame, which is gone before foreach_into() moves to the
// next child. Nothing is appended when the build fails, and the error is passed on through
// failed().
bool TreeBuilder::update_into(const ParseNode& inner, std::vector<UpdateClause>& out) {
  auto u = update_clause(inner);
  if (!u.ok()) return failed(u);
  out.push_back(std::move(u).value());
  return true;
}

}  // namespace kyv
