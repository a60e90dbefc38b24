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

// Whether `e` names `a` or `b` anywhere (a variable, as any scope may bind it).
bool reads(const Expression& e, std::string_view a, std::string_view b) {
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

std::shared_ptr<const std::vector<Clause>> fold_optional_counts(const std::vector<Clause>& clauses) {
  if (clauses.size() < 3 || clauses[0].kind != Clause::Kind::Match || clauses[1].kind != Clause::Kind::OptionalMatch)
    return nullptr;
  const Clause& projecting = clauses[2];
  if (projecting.kind != Clause::Kind::With && projecting.kind != Clause::Kind::Return) return nullptr;
  const Projection& projection =
      projecting.kind == Clause::Kind::With ? projecting.with().projection : projecting.return_().projection;
  if (projection.items.kind != ProjectionItems::Kind::Explicit) return nullptr;
  const MatchClause& optional = clauses[1].match();
  if (!optional.hints.empty() || optional.pattern.parts.size() != 1 || optional.pattern.parts[0].variable) return nullptr;
  const PatternElement& element = optional.pattern.parts[0].element;
  if (element.kind() != PatternElement::Kind::Chain || element.chain().chain.size() != 1) return nullptr;
  const PatternChain& chain = element.chain();
  const auto& [rel, far] = chain.chain[0];
  std::vector<std::string> names;
  for (const PatternPart& part : clauses[0].match().pattern.parts) {
    if (part.variable) names.push_back(*part.variable);
    chain_names(part.element, names);
  }
  // The hop starts at a node of c and introduces both its relationship and far node.
  if (!chain.start.variable || !bound(names, *chain.start.variable) || !chain.start.labels.empty() ||
      chain.start.properties)
    return nullptr;
  if (!rel.variable || rel.length || rel.properties || bound(names, *rel.variable)) return nullptr;
  if (far.properties || (far.variable && (bound(names, *far.variable) || *far.variable == *rel.variable)))
    return nullptr;
  static const std::string kUnnamed;
  const std::string& r = *rel.variable;
  const std::string& f = far.variable ? *far.variable : kUnnamed;
  // Only count(r) and count(f) read the hop; the other items are keys.
  bool counts = false;
  for (const ProjectionItem& item : projection.items.items) {
    if (const std::string* v = counted(item.expression); v != nullptr && (*v == r || (!f.empty() && *v == f))) {
      counts = true;
      continue;
    }
    if (reads(item.expression, r, f) || contains_aggregate(item.expression)) return nullptr;
  }
  if (!counts) return nullptr;
  if (projection.order_by)
    for (const OrderItem& o : *projection.order_by)
      if (reads(o.expression, r, f)) return nullptr;
  if (projecting.kind == Clause::Kind::With && projecting.with().where_clause &&
      reads(*projecting.with().where_clause, r, f))
    return nullptr;

  // A MATCH of one node per row grouped by that node: one row per group, each
  // count that row's own.
  bool per_row = false;
  const std::vector<PatternPart>& first = clauses[0].match().pattern.parts;
  if (first.size() == 1 && first[0].element.kind() == PatternElement::Kind::Chain &&
      first[0].element.chain().chain.empty() && first[0].element.chain().start.variable) {
    const std::string& node = *first[0].element.chain().start.variable;
    for (const ProjectionItem& item : projection.items.items)
      per_row = per_row || (item.expression.is(Expression::Kind::Variable) &&
                            item.expression.as<ex::Variable>().name == node);
  }

  // count(v) -> sum(size([(a)-[r:T]->(f:L) WHERE w | r])) (size(...) per row),
  // under its column name.
  const std::vector<std::string> columns = projection_column_names(projection.items.items);
  Projection folded = projection;
  for (size_t i = 0; i < folded.items.items.size(); ++i) {
    ProjectionItem& item = folded.items.items[i];
    const std::string* v = counted(item.expression);
    if (v == nullptr || (*v != r && (f.empty() || *v != f))) continue;
    PatternComprehension comprehension;
    comprehension.pattern = optional.pattern;
    if (optional.where_clause) comprehension.filter = Box<Expression>(Expression(*optional.where_clause));
    comprehension.projection = Box<Expression>(Expression(ex::Variable{r}));
    FunctionCall size{{}, "size", {}, false};
    size.arguments.push_back(Expression(std::move(comprehension)));
    if (per_row) {
      item.expression = Expression(std::move(size));
    } else {
      FunctionCall sum{{}, "sum", {}, false};
      sum.arguments.push_back(Expression(std::move(size)));
      item.expression = Expression(std::move(sum));
    }
    item.alias = columns[i];
  }
  auto out = std::make_shared<std::vector<Clause>>();
  out->push_back(clauses[0]);
  if (projecting.kind == Clause::Kind::With) {
    WithClause with = projecting.with();
    with.projection = std::move(folded);
    out->push_back(Clause{Clause::Kind::With, std::move(with)});
  } else {
    ReturnClause returned = projecting.return_();
    returned.projection = std::move(folded);
    out->push_back(Clause{Clause::Kind::Return, std::move(returned)});
  }
  for (size_t i = 3; i < clauses.size(); ++i) out->push_back(clauses[i]);
  return out;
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
