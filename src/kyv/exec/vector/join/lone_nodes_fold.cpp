/*
 * Joins a MATCH that only names single nodes with the MATCH right after it, so that both are
 * matched as one pattern: `MATCH (a:A), (b:B) MATCH (a)-->(b) WHERE w` becomes `MATCH (a:A),
 * (b:B), (a)-->(b) WHERE w`. The first one has no relationships, so the rule that relationships
 * within one MATCH differ gains no new pairs.
 */
#include "kyv/exec/vector/join/lone_nodes_fold.h"

namespace kyv::vec {

namespace {

// A MATCH of named lone node patterns only, without WHERE or hints.
bool lone_nodes(const Clause& clause) {
  if (clause.kind != Clause::Kind::Match) return false;
  const MatchClause& match = clause.match();
  if (match.where_clause || !match.hints.empty() || match.pattern.parts.empty()) return false;
  for (const PatternPart& part : match.pattern.parts) {
    if (part.variable || part.element.kind() != PatternElement::Kind::Chain) return false;
    const PatternChain& chain = part.element.chain();
    if (!chain.chain.empty() || !chain.start.variable) return false;
  }
  return true;
}

// Whether a property map reads only literals and parameters.
bool constant_map(const std::optional<PatternProperties>& properties) {
  // No map, or a whole map given as a parameter, reads nothing from the row; a map such as `{id:
  // a.id}` does and fails below.
  if (!properties || properties->kind() == PatternProperties::Kind::Parameter) return true;
  for (const auto& [key, value] : properties->map())
    if (!value.is(Expression::Kind::Literal) && !value.is(Expression::Kind::Parameter)) return false;
  return true;
}

// A MATCH (not optional) of chains whose property maps read only literals and parameters.
bool constant_maps(const Clause& clause) {
  if (clause.kind != Clause::Kind::Match || !clause.match().hints.empty()) return false;
  for (const PatternPart& part : clause.match().pattern.parts) {
    if (part.element.kind() != PatternElement::Kind::Chain) return false;
    const PatternChain& chain = part.element.chain();
    if (!constant_map(chain.start.properties)) return false;
    for (const auto& [rel, node] : chain.chain)
      if (!constant_map(rel.properties) || !constant_map(node.properties)) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<const std::vector<Clause>> fold_lone_node_matches(const std::vector<Clause>& clauses) {
  // Written as i + 1 so that an empty list does not wrap around.
  for (size_t i = 0; i + 1 < clauses.size(); ++i) {
    if (!lone_nodes(clauses[i]) || !constant_maps(clauses[i + 1])) continue;
    auto folded = std::make_shared<std::vector<Clause>>(clauses.begin(), clauses.begin() + static_cast<long>(i));
    MatchClause match = clauses[i].match();
    const MatchClause& next = clauses[i + 1].match();
    for (const PatternPart& part : next.pattern.parts) match.pattern.parts.push_back(part);
    // Nothing is overwritten, since lone_nodes admits no WHERE on the first clause.
    match.where_clause = next.where_clause;
    folded->push_back(Clause{Clause::Kind::Match, std::move(match)});
    // Skips both joined clauses. Only the first fitting pair is folded per call; null below means
    // that none was found.
    folded->insert(folded->end(), clauses.begin() + static_cast<long>(i) + 2, clauses.end());
    return folded;
  }
  return nullptr;
}

}  // namespace kyv::vec
