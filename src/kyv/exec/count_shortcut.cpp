/*
 * Answers a MATCH followed by a RETURN of counts with one number taken from the store. The clause
 * shape is tested first, then the returned items, then the pattern. The store is asked only after
 * these tests pass, so a nullopt leaves nothing half done. That one number fills each returned
 * column of a single row.
 */
#include "kyv/exec/count_shortcut.h"

#include <algorithm>
#include <optional>

#include "kyv/exec/projection/projection.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

// A property map filters matches in a way a count cannot follow. The caller sets the label limit:
// one for a lone node, none for the ends of a relationship.
bool plain_node(const NodePattern& node, size_t max_labels) {
  return !node.properties && node.labels.size() <= max_labels;
}

// Whether every item is count(*) or count(v) of a variable of `pattern` (whose
// names are listed only once an item needs them).
bool counts_only(const Projection& p, const Pattern& pattern) {
  if (p.items.kind != ProjectionItems::Kind::Explicit || p.items.items.empty()) return false;
  // Each of these could change the one-row answer: LIMIT 0, for example, would drop the row.
  if (p.distinct || p.order_by || p.skip || p.limit) return false;
  std::optional<std::vector<std::string>> variables;
  for (const ProjectionItem& item : p.items.items) {
    const Expression& e = item.expression;
    if (e.kind() == Expression::Kind::CountAll) continue;
    if (e.kind() != Expression::Kind::FunctionCall) return false;
    const FunctionCall& call = e.as<FunctionCall>();
    // count(DISTINCT a) is refused because a node starting three relationships is matched three
    // times but counted once.
    if (!call.namespace_.empty() || call.distinct || call.arguments.size() != 1) return false;
    std::string lowered = call.name;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lowered != "count") return false;
    const Expression& argument = call.arguments.front();
    if (argument.kind() != Expression::Kind::Variable) return false;
    const std::string& name = argument.as<ex::Variable>().name;
    if (!variables) variables = pattern_variable_names(pattern);
    if (std::find(variables->begin(), variables->end(), name) == variables->end()) return false;
  }
  return true;
}

std::optional<uint64_t> count_matches(const GraphBackend& store, const Pattern& pattern) {
  if (pattern.parts.size() != 1) return std::nullopt;
  const PatternPart& part = pattern.parts.front();
  if (part.variable || part.element.kind() != PatternElement::Kind::Chain) return std::nullopt;
  const PatternChain& chain = part.element.chain();
  // An empty chain is a lone node, which the store can count in total or by one label.
  if (chain.chain.empty()) {
    if (!plain_node(chain.start, 1)) return std::nullopt;
    if (chain.start.labels.empty()) return store.node_count();
    return store.count_nodes_with_label(chain.start.labels.front());
  }
  if (chain.chain.size() != 1) return std::nullopt;
  const auto& [rel, end] = chain.chain.front();
  if (!plain_node(chain.start, 0) || !plain_node(end, 0)) return std::nullopt;
  // A pattern such as (a)-[r]->(a) matches self-loops only, while the store's count covers every
  // relationship.
  if (chain.start.variable && end.variable && *chain.start.variable == *end.variable) return std::nullopt;
  // Without a direction, a relationship between two different nodes matches once from each end, so
  // the stored count would be too low.
  if (rel.properties || rel.length || rel.direction == RelationshipDirection::Both) return std::nullopt;
  if (rel.variable && ((chain.start.variable && *rel.variable == *chain.start.variable) ||
                       (end.variable && *rel.variable == *end.variable)))
    return std::nullopt;
  if (rel.types.empty()) return store.edge_count();
  uint64_t count = 0;
  store.for_each_relationship([&](const RelationshipView& r) {
    poll_interrupt();
    // Testing membership counts a relationship once even if the pattern lists its type twice.
    if (std::find(rel.types.begin(), rel.types.end(), r.rel_type()) != rel.types.end()) ++count;
    return true;
  });
  return count;
}

}  // namespace

std::optional<QueryResult> count_shortcut(const GraphBackend& store, const std::vector<Clause>& clauses,
                                          const EvalContext& base) {
  if (clauses.size() != 2 || clauses[0].kind != Clause::Kind::Match || clauses[1].kind != Clause::Kind::Return)
    return std::nullopt;
  if (base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  const MatchClause& match = clauses[0].match();
  if (match.where_clause || !match.hints.empty()) return std::nullopt;
  const Projection& projection = clauses[1].return_().projection;
  if (!counts_only(projection, match.pattern)) return std::nullopt;
  auto count = count_matches(store, match.pattern);
  if (!count) return std::nullopt;
  QueryResult result;
  result.columns = projection_column_names(projection.items.items);
  // Zero matches still give one row holding 0, as an aggregate without grouping keys does.
  Record row;
  for (const std::string& name : result.columns) record_insert(row, name, Value::integer(static_cast<int64_t>(*count)));
  result.records.push_back(std::move(row));
  result.stats.derive_counters();
  return result;
}

}  // namespace kyv
