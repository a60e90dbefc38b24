#include "kyv/exec/vector/join/optional_counts.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/exec/projection/projection.h"

namespace kyv::vec {

namespace {

void chain_names(const PatternElement& element, std::vector<std::string>& names) {
  if (element.kind() != PatternElement::Kind::Chain) {
    chain_names(element.inner(), names);
    return;
  }
  const PatternChain& chain = element.chain();
  if (chain.start.variable) names.push_back(*chain.start.variable);
  for (const auto& [rel, node] : chain.chain) {
    if (rel.variable) names.push_back(*rel.variable);
    if (node.variable) names.push_back(*node.variable);
  }
}

bool bound(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether `e` holds a pattern or subquery, whose names are not its children.
bool holds_pattern(const Expression& e) {
  return e.is(Expression::Kind::PatternPredicate) || e.is(Expression::Kind::PatternComprehension) ||
         e.is(Expression::Kind::ExistsSubquery);
}

// Whether `e` names `a` or `b` anywhere (a variable, as any scope may bind it);
// a pattern or subquery is taken to name them.
bool reads(const Expression& e, std::string_view a, std::string_view b) {
  if (holds_pattern(e)) return true;
  if (e.is(Expression::Kind::Variable)) {
    const std::string& name = e.as<ex::Variable>().name;
    return name == a || name == b;
  }
  bool found = false;
  for_each_child(e, [&](const Expression& child) { found = found || reads(child, a, b); });
  return found;
}

// The variable `count(v)` counts (no DISTINCT), or nullptr.
const std::string* counted(const Expression& e) {
  if (!e.is(Expression::Kind::FunctionCall)) return nullptr;
  const FunctionCall& call = e.as<FunctionCall>();
  if (!call.namespace_.empty() || call.distinct || call.arguments.size() != 1) return nullptr;
  std::string name = call.name;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name != "count" || !call.arguments.front().is(Expression::Kind::Variable)) return nullptr;
  return &call.arguments.front().as<ex::Variable>().name;
}

// Whether `e` is count(*), or count(v) of `r` or `f` (either may be empty: unnamed).
bool counts_matches(const Expression& e, const std::string& r, const std::string& f) {
  if (e.is(Expression::Kind::CountAll)) return true;
  const std::string* v = counted(e);
  return v != nullptr && ((!r.empty() && *v == r) || (!f.empty() && *v == f));
}

}  // namespace

namespace {

// The projection clauses[k + 1] with the OPTIONAL MATCH clauses[k] folded into
// it, or nullopt. `names` are the names bound before the OPTIONAL MATCH, `node`
// (when given) the one node each row of them binds and no two rows share.
std::optional<Clause> fold_optional_at(const std::vector<Clause>& clauses, size_t k,
                                       const std::vector<std::string>& names, const std::string* node,
                                       std::vector<bool>* counted_items = nullptr) {
  if (clauses.size() < k + 2 || clauses[k].kind != Clause::Kind::OptionalMatch) return std::nullopt;
  const Clause& projecting = clauses[k + 1];
  if (projecting.kind != Clause::Kind::With && projecting.kind != Clause::Kind::Return) return std::nullopt;
  const Projection& projection =
      projecting.kind == Clause::Kind::With ? projecting.with().projection : projecting.return_().projection;
  if (projection.items.kind != ProjectionItems::Kind::Explicit) return std::nullopt;
  const MatchClause& optional = clauses[k].match();
  if (!optional.hints.empty() || optional.pattern.parts.size() != 1 || optional.pattern.parts[0].variable)
    return std::nullopt;
  const PatternElement& element = optional.pattern.parts[0].element;
  if (element.kind() != PatternElement::Kind::Chain || element.chain().chain.size() != 1) return std::nullopt;
  const PatternChain& chain = element.chain();
  const auto& [rel, far] = chain.chain[0];
  // The hop starts at a node of c and introduces both its relationship and far node.
  if (!chain.start.variable || !bound(names, *chain.start.variable) || !chain.start.labels.empty() ||
      chain.start.properties)
    return std::nullopt;
  if (rel.length || rel.properties || (rel.variable && bound(names, *rel.variable))) return std::nullopt;
  if (far.properties ||
      (far.variable && (bound(names, *far.variable) || (rel.variable && *far.variable == *rel.variable))))
    return std::nullopt;
  static const std::string kUnnamed;
  const std::string& r = rel.variable ? *rel.variable : kUnnamed;
  const std::string& f = far.variable ? *far.variable : kUnnamed;
  // Only count(r), count(f) and count(*) read the hop; the other items are keys.
  bool counts = false;
  for (const ProjectionItem& item : projection.items.items) {
    if (counts_matches(item.expression, r, f)) {
      counts = true;
      continue;
    }
    if (reads(item.expression, r, f) || contains_aggregate(item.expression)) return std::nullopt;
  }
  if (!counts) return std::nullopt;
  if (projection.order_by)
    for (const OrderItem& o : *projection.order_by)
      if (reads(o.expression, r, f)) return std::nullopt;
  if (projecting.kind == Clause::Kind::With && projecting.with().where_clause &&
      reads(*projecting.with().where_clause, r, f))
    return std::nullopt;

  // Rows of one node each, grouped by that node: one row per group, each count
  // that row's own.
  bool per_row = false;
  if (node != nullptr)
    for (const ProjectionItem& item : projection.items.items)
      per_row = per_row || (item.expression.is(Expression::Kind::Variable) &&
                            item.expression.as<ex::Variable>().name == *node);

  // count(v) -> sum(size([(a)-[r:T]->(f:L) WHERE w | a])) (size(...) per row);
  // count(*) counts a row of nulls where the hop has no match:
  // sum(CASE WHEN size(...) = 0 THEN 1 ELSE size(...) END). Under their column names.
  auto size_of_matches = [&]() {
    PatternComprehension comprehension;
    comprehension.pattern = optional.pattern;
    if (optional.where_clause) comprehension.filter = Box<Expression>(Expression(*optional.where_clause));
    comprehension.projection = Box<Expression>(Expression(ex::Variable{*chain.start.variable}));
    FunctionCall size{{}, "size", {}, false};
    size.arguments.push_back(Expression(std::move(comprehension)));
    return Expression(std::move(size));
  };
  const std::vector<std::string> columns = projection_column_names(projection.items.items);
  Projection folded = projection;
  if (counted_items != nullptr) counted_items->assign(folded.items.items.size(), false);
  for (size_t i = 0; i < folded.items.items.size(); ++i) {
    ProjectionItem& item = folded.items.items[i];
    if (!counts_matches(item.expression, r, f)) continue;
    if (counted_items != nullptr) (*counted_items)[i] = true;
    Expression count = size_of_matches();
    if (item.expression.is(Expression::Kind::CountAll)) {
      CaseExpression at_least_one;
      at_least_one.alternatives.emplace_back(
          Expression(ex::BinaryOp{Box<Expression>(size_of_matches()), BinaryOperator::Equal,
                                  Box<Expression>(Expression(ex::Literal{Value::integer(0)}))}),
          Expression(ex::Literal{Value::integer(1)}));
      at_least_one.default_ = Box<Expression>(std::move(count));
      count = Expression(std::move(at_least_one));
    }
    if (per_row) {
      item.expression = std::move(count);
    } else {
      FunctionCall sum{{}, "sum", {}, false};
      sum.arguments.push_back(std::move(count));
      item.expression = Expression(std::move(sum));
    }
    item.alias = columns[i];
  }
  if (projecting.kind == Clause::Kind::With) {
    WithClause with = projecting.with();
    with.projection = std::move(folded);
    return Clause{Clause::Kind::With, std::move(with)};
  }
  ReturnClause returned = projecting.return_();
  returned.projection = std::move(folded);
  return Clause{Clause::Kind::Return, std::move(returned)};
}

// Whether every variable `e` names, anywhere in it, is one of `names` (false
// for a pattern or subquery).
bool names_only(const Expression& e, const std::vector<std::string>& names) {
  if (holds_pattern(e)) return false;
  if (e.is(Expression::Kind::Variable)) return bound(names, e.as<ex::Variable>().name);
  bool only = true;
  for_each_child(e, [&](const Expression& child) { only = only && names_only(child, names); });
  return only;
}

// `MATCH c WITH w RETURN items` as `MATCH c RETURN items'`, where the WITH only
// projects (no aggregate, DISTINCT, WHERE or paging) and the RETURN (without
// ORDER BY) reads it only through items that name one of its columns (each of
// its computed columns named so at least once), items `counted` marks (the
// folded counts, which read nothing but a node the WITH passes on as it is), or
// items that read nothing but such passed nodes: each item naming a computed
// column takes that column's expression, evaluated on the same rows. nullopt
// when the clauses are not of that form. `nodes` are c's node names.
std::optional<Clause> inlined_return(const WithClause& with, const Clause& returning, const std::vector<bool>& counted,
                                     const std::vector<std::string>& nodes) {
  const Projection& w = with.projection;
  if (returning.kind != Clause::Kind::Return || with.where_clause || w.distinct || w.order_by || w.skip || w.limit ||
      w.items.kind != ProjectionItems::Kind::Explicit)
    return std::nullopt;
  const std::vector<std::string> columns = projection_column_names(w.items.items);
  std::vector<std::string> passed;  // nodes of c passed on as they are
  for (size_t i = 0; i < w.items.items.size(); ++i) {
    const Expression& e = w.items.items[i].expression;
    if (contains_aggregate(e)) return std::nullopt;
    if (e.is(Expression::Kind::Variable) && e.as<ex::Variable>().name == columns[i] && bound(nodes, columns[i]))
      passed.push_back(columns[i]);
  }
  const Projection& r = returning.return_().projection;
  if (r.order_by || r.items.kind != ProjectionItems::Kind::Explicit || counted.size() != r.items.items.size())
    return std::nullopt;
  const std::vector<std::string> names = projection_column_names(r.items.items);
  std::vector<bool> used(columns.size(), false);
  ReturnClause out = returning.return_();
  for (size_t j = 0; j < r.items.items.size(); ++j) {
    const Expression& e = r.items.items[j].expression;
    if (counted[j] || names_only(e, passed)) continue;
    if (!e.is(Expression::Kind::Variable)) return std::nullopt;
    const auto at = std::find(columns.begin(), columns.end(), e.as<ex::Variable>().name);
    if (at == columns.end()) return std::nullopt;
    const size_t i = static_cast<size_t>(at - columns.begin());
    used[i] = true;
    ProjectionItem& item = out.projection.items.items[j];
    item.expression = w.items.items[i].expression;
    item.alias = names[j];
  }
  // A computed column the RETURN drops would no longer be evaluated.
  for (size_t i = 0; i < columns.size(); ++i)
    if (!used[i] && !bound(passed, columns[i])) return std::nullopt;
  return Clause{Clause::Kind::Return, std::move(out)};
}

// The node names of a MATCH's pattern.
void node_names(const PatternElement& element, std::vector<std::string>& names) {
  if (element.kind() != PatternElement::Kind::Chain) {
    node_names(element.inner(), names);
    return;
  }
  const PatternChain& chain = element.chain();
  if (chain.start.variable) names.push_back(*chain.start.variable);
  for (const auto& step : chain.chain)
    if (step.second.variable) names.push_back(*step.second.variable);
}

}  // namespace

std::shared_ptr<const std::vector<Clause>> fold_optional_counts(const std::vector<Clause>& clauses) {
  if (clauses.size() < 3 || clauses[0].kind != Clause::Kind::Match) return nullptr;
  const MatchClause& match = clauses[0].match();
  std::vector<Clause> work;
  bool changed = false;
  // MATCH c OPTIONAL MATCH hop WITH|RETURN ...
  std::vector<std::string> names;
  for (const PatternPart& part : match.pattern.parts) {
    if (part.variable) names.push_back(*part.variable);
    chain_names(part.element, names);
  }
  const std::vector<PatternPart>& first = match.pattern.parts;
  const std::string* node = first.size() == 1 && first[0].element.kind() == PatternElement::Kind::Chain &&
                                    first[0].element.chain().chain.empty() && first[0].element.chain().start.variable
                                ? &*first[0].element.chain().start.variable
                                : nullptr;
  if (auto projection = fold_optional_at(clauses, 1, names, node)) {
    work.push_back(clauses[0]);
    work.push_back(std::move(*projection));
    for (size_t i = 3; i < clauses.size(); ++i) work.push_back(clauses[i]);
    changed = true;
  }
  const std::vector<Clause>& now = changed ? work : clauses;
  // MATCH c WITH ..., n, ... OPTIONAL MATCH hop WITH|RETURN ..., where n is a
  // node of c the WITH passes on as it is: its rows bind that node.
  if (now.size() >= 4 && now[1].kind == Clause::Kind::With &&
      now[1].with().projection.items.kind == ProjectionItems::Kind::Explicit) {
    std::vector<std::string> nodes;
    for (const PatternPart& part : match.pattern.parts) node_names(part.element, nodes);
    const std::vector<ProjectionItem>& items = now[1].with().projection.items.items;
    const std::vector<std::string> passed = projection_column_names(items);
    // The hop may start only at a node passed on under its own name.
    std::vector<std::string> bound_nodes;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].expression.is(Expression::Kind::Variable) &&
          items[i].expression.as<ex::Variable>().name == passed[i] && bound(nodes, passed[i]))
        bound_nodes.push_back(passed[i]);
    const Clause& optional = now[2];
    const bool starts_at_passed_node =
        optional.kind == Clause::Kind::OptionalMatch && optional.match().pattern.parts.size() == 1 &&
        optional.match().pattern.parts[0].element.kind() == PatternElement::Kind::Chain &&
        optional.match().pattern.parts[0].element.chain().start.variable &&
        bound(bound_nodes, *optional.match().pattern.parts[0].element.chain().start.variable);
    std::vector<bool> counted_items;
    if (starts_at_passed_node) {
      if (auto projection = fold_optional_at(now, 2, passed, nullptr, &counted_items)) {
        std::vector<Clause> again;
        again.push_back(now[0]);
        if (auto returned = inlined_return(now[1].with(), *projection, counted_items, nodes)) {
          again.push_back(std::move(*returned));
        } else {
          again.push_back(now[1]);
          again.push_back(std::move(*projection));
        }
        for (size_t i = 4; i < now.size(); ++i) again.push_back(now[i]);
        work = std::move(again);
        changed = true;
      }
    }
  }
  if (!changed) return nullptr;
  return std::make_shared<const std::vector<Clause>>(std::move(work));
}

std::shared_ptr<const std::vector<Clause>> fold_match_counts(const std::vector<Clause>& clauses) {
  if (clauses.size() < 2 || clauses[0].kind != Clause::Kind::Match || clauses[1].kind != Clause::Kind::With)
    return nullptr;
  const MatchClause& match = clauses[0].match();
  if (!match.hints.empty() || match.where_clause || match.pattern.parts.size() != 1 ||
      match.pattern.parts[0].variable)
    return nullptr;
  const PatternElement& element = match.pattern.parts[0].element;
  if (element.kind() != PatternElement::Kind::Chain || element.chain().chain.size() != 1) return nullptr;
  const PatternChain& chain = element.chain();
  const auto& [rel, far] = chain.chain[0];
  if (!chain.start.variable) return nullptr;
  const std::string& node = *chain.start.variable;
  // The far end adds no test that could make the scan start there, and no name
  // ties it to the start or the relationship.
  if (rel.length || rel.properties || far.properties || !far.labels.empty()) return nullptr;
  if ((rel.variable && *rel.variable == node) || (far.variable && *far.variable == node) ||
      (rel.variable && far.variable && *rel.variable == *far.variable))
    return nullptr;
  static const std::string kUnnamed;
  const std::string& r = rel.variable ? *rel.variable : kUnnamed;
  const std::string& f = far.variable ? *far.variable : kUnnamed;
  const WithClause& with = clauses[1].with();
  const Projection& projection = with.projection;
  if (projection.items.kind != ProjectionItems::Kind::Explicit || projection.distinct || projection.order_by ||
      projection.skip || projection.limit || with.where_clause)
    return nullptr;
  // The node is a key, so each group is one match of the node: the counts are its own.
  bool keyed = false;
  std::optional<size_t> first_count;
  for (size_t i = 0; i < projection.items.items.size(); ++i) {
    const Expression& e = projection.items.items[i].expression;
    if (counts_matches(e, r, f)) {
      if (!first_count) first_count = i;
      continue;
    }
    if (reads(e, r, f) || contains_aggregate(e)) return nullptr;
    keyed = keyed || (e.is(Expression::Kind::Variable) && e.as<ex::Variable>().name == node);
  }
  if (!keyed || !first_count) return nullptr;

  // count(...) -> size([(node)-[r:T]->(f) | node]): the start's labels and map
  // are the MATCH's, tested there.
  Pattern hop = match.pattern;
  PatternChain& hop_chain = std::get<PatternChain>(hop.parts[0].element.value);
  hop_chain.start.labels.clear();
  hop_chain.start.properties.reset();
  const std::vector<std::string> columns = projection_column_names(projection.items.items);
  WithClause folded = with;
  for (size_t i = 0; i < folded.projection.items.items.size(); ++i) {
    ProjectionItem& item = folded.projection.items.items[i];
    if (!counts_matches(item.expression, r, f)) continue;
    PatternComprehension comprehension;
    comprehension.pattern = hop;
    comprehension.projection = Box<Expression>(Expression(ex::Variable{node}));
    FunctionCall size{{}, "size", {}, false};
    size.arguments.push_back(Expression(std::move(comprehension)));
    item.expression = Expression(std::move(size));
    item.alias = columns[i];
  }
  // A node without a match makes no row.
  folded.where_clause = Expression(ex::BinaryOp{Box<Expression>(Expression(ex::Variable{columns[*first_count]})),
                                                BinaryOperator::GreaterThan,
                                                Box<Expression>(Expression(ex::Literal{Value::integer(0)}))});
  MatchClause nodes = match;
  PatternChain& node_chain = std::get<PatternChain>(nodes.pattern.parts[0].element.value);
  node_chain.chain.clear();
  auto out = std::make_shared<std::vector<Clause>>();
  out->push_back(Clause{Clause::Kind::Match, std::move(nodes)});
  out->push_back(Clause{Clause::Kind::With, std::move(folded)});
  for (size_t i = 2; i < clauses.size(); ++i) out->push_back(clauses[i]);
  return out;
}

}  // namespace kyv::vec
