#include "kyv/exec/vector/stage/optional_chains.h"

#include <algorithm>
#include <memory>
#include <string>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/exec/projection/projection.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/vector/plan/where_anchor.h"
#include "kyv/exec/vector/stage/optional_parts.h"

namespace kyv::vec {

namespace {

// The most WITH clauses put into one part.
constexpr size_t kMostStages = 8;

bool optional_at(const std::vector<Clause>& clauses, size_t i) {
  return i < clauses.size() && clauses[i].kind == Clause::Kind::OptionalMatch;
}

bool names_after(const Clause& clause, std::vector<std::string>& names);

// True when `e` names one of `names` (a name a comprehension binds counted too).
bool reads_any(const Expression& e, const std::vector<std::string>& names) {
  if (e.kind() == Expression::Kind::Variable)
    return std::find(names.begin(), names.end(), e.as<ex::Variable>().name) != names.end();
  bool found = false;
  for_each_child(e, [&](const Expression& child) { found = found || reads_any(child, names); });
  return found;
}

// True when the MATCH at `i` follows a MATCH whose WHERE reads a name bound
// before that MATCH (an UNWIND's element, a WITH's item): that WHERE then keeps
// or rejects the rows of the clauses before it, which a WITH of every name put
// after it passes on to the MATCH at `i` unchanged.
bool match_after_outer_where(const std::vector<Clause>& clauses, size_t i) {
  if (i < 2 || clauses[i].kind != Clause::Kind::Match || clauses[i - 1].kind != Clause::Kind::Match) return false;
  const auto& where = clauses[i - 1].match().where_clause;
  if (!where) return false;
  std::vector<std::string> before;
  for (size_t k = 0; k + 1 < i; ++k)
    if (!names_after(clauses[k], before)) return false;
  return reads_any(*where, before);
}

// True when the MATCH or OPTIONAL MATCH at `i` follows a MATCH, starts at a node
// not bound before and reads a name bound before in a property map or its WHERE
// (`MATCH (p) MATCH (f:Person {city: p.city})`): after a WITH of every name the
// stage looks the start up, or scans it, for each row, where the two clauses
// planned as one would run row by row.
bool match_reading_before(const std::vector<Clause>& clauses, size_t i) {
  if (i == 0 || clauses[i - 1].kind != Clause::Kind::Match) return false;
  if (clauses[i].kind != Clause::Kind::Match && clauses[i].kind != Clause::Kind::OptionalMatch) return false;
  const MatchClause& match = clauses[i].match();
  const PatternChain* chain = plain_chain(match);
  if (chain == nullptr || !chain->start.variable) return false;
  std::vector<std::string> before;
  for (size_t k = 0; k < i; ++k)
    if (!names_after(clauses[k], before)) return false;
  if (std::find(before.begin(), before.end(), *chain->start.variable) != before.end()) return false;
  auto map_reads = [&](const std::optional<PatternProperties>& p) {
    if (!p || p->kind() != PatternProperties::Kind::Map) return false;
    for (const auto& [key, value] : p->map())
      if (reads_any(value, before)) return true;
    return false;
  };
  if (map_reads(chain->start.properties)) return true;
  for (const auto& [rel, node] : chain->chain)
    if (map_reads(rel.properties) || map_reads(node.properties)) return true;
  return match.where_clause && reads_any(*match.where_clause, before);
}

// True when the MATCH at `i` follows a MATCH and its WHERE pins the id of its
// chain's start, a node not bound before, or of the chain's first relationship
// to a value (`MATCH (a {id: $x}) MATCH (b) WHERE id(b) = id(a) + 1`): after a
// WITH of every name the stage scans from the pinned node for each row
// (with_stage.h), where the two MATCH clauses planned as one walk every start.
bool match_pinned_by_id(const std::vector<Clause>& clauses, size_t i) {
  if (i == 0 || clauses[i].kind != Clause::Kind::Match || clauses[i - 1].kind != Clause::Kind::Match) return false;
  const MatchClause& match = clauses[i].match();
  const PatternChain* chain = plain_chain(match);
  if (!match.where_clause || chain == nullptr || (!chain->start.variable && first_hop_of(*chain) == nullptr))
    return false;
  std::vector<std::string> before;
  std::vector<std::string> elements = pattern_variable_names(match.pattern);
  for (size_t k = 0; k < i; ++k) {
    if (!names_after(clauses[k], before)) return false;
    if (clauses[k].kind == Clause::Kind::Match || clauses[k].kind == Clause::Kind::OptionalMatch)
      for (const std::string& name : pattern_variable_names(clauses[k].match().pattern)) elements.push_back(name);
  }
  auto in = [](const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  // A chain from a node bound before is walked from that node already.
  if (chain->start.variable && in(before, *chain->start.variable)) return false;
  auto bound = [&](std::string_view name) { return in(before, name); };
  auto element = [&](std::string_view name) { return in(elements, name); };
  const auto anchor = find_where_anchor(*match.where_clause, chain->start.variable.value_or(std::string()), element,
                                        bound, first_hop_of(*chain));
  return anchor && anchor->by_id;
}

// True when the OPTIONAL MATCH at `i` is planned as a stage after a WITH put
// before it: it follows another OPTIONAL MATCH, or it follows a MATCH and is one
// hop from a new start to a node of that MATCH (reaching_optional.h) or a
// pattern the parts scan walks (optional_parts.h); or when the clause at `i` is
// an UNWIND after a MATCH or OPTIONAL MATCH; or when it is a MATCH after a MATCH
// whose WHERE reads a name bound before it (match_after_outer_where), or a MATCH
// after a MATCH whose id its WHERE pins (match_pinned_by_id), or a MATCH or
// OPTIONAL MATCH from a new start that reads the rows' names (match_reading_before).
bool stage_before(const std::vector<Clause>& clauses, size_t i) {
  if (i == 0) return false;
  // An UNWIND right after a MATCH: the UNWIND and what follows it run as a
  // stage (a MATCH after it from each element, a list of nodes unwound as ids,
  // node_lists.h; or the unwound values alone, to a WITH or RETURN).
  if (clauses[i].kind == Clause::Kind::Unwind)
    return (clauses[i - 1].kind == Clause::Kind::Match || clauses[i - 1].kind == Clause::Kind::OptionalMatch) &&
           i + 1 < clauses.size();
  if (match_after_outer_where(clauses, i) || match_pinned_by_id(clauses, i) || match_reading_before(clauses, i))
    return true;
  if (!optional_at(clauses, i)) return false;
  if (optional_at(clauses, i - 1)) return true;
  if (clauses[i - 1].kind != Clause::Kind::Match) return false;
  // A pattern of parts is walked from the row's bound nodes (optional_parts.h).
  if (walked_as_parts(clauses[i].match())) return true;
  const Pattern& pattern = clauses[i].match().pattern;
  if (pattern.parts.size() != 1 || pattern.parts.front().variable ||
      pattern.parts.front().element.kind() != PatternElement::Kind::Chain)
    return false;
  const PatternChain& chain = pattern.parts.front().element.chain();
  if (chain.chain.size() != 1) return false;
  const std::vector<std::string> names = pattern_variable_names(clauses[i - 1].match().pattern);
  auto bound = [&](const std::optional<std::string>& name) {
    return name && std::find(names.begin(), names.end(), *name) != names.end();
  };
  return !bound(chain.start.variable) && bound(chain.chain.front().second.variable);
}

// Brings `names` (those the rows show before `clause`) up to date past it;
// false for a clause whose names are not known here.
bool names_after(const Clause& clause, std::vector<std::string>& names) {
  auto add = [&](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  switch (clause.kind) {
    case Clause::Kind::Unwind:
      add(clause.unwind().variable);
      return true;
    case Clause::Kind::Match:
    case Clause::Kind::OptionalMatch:
      for (const std::string& name : pattern_variable_names(clause.match().pattern)) add(name);
      return true;
    case Clause::Kind::With: {
      const ProjectionItems& items = clause.with().projection.items;
      if (items.kind != ProjectionItems::Kind::Explicit) return false;
      names = projection_column_names(items.items);
      return true;
    }
    default:
      return false;
  }
}

// `WITH <names>`, each name passed on as itself.
Clause passing_with(const std::vector<std::string>& names) {
  WithClause with;
  with.projection.items.kind = ProjectionItems::Kind::Explicit;
  for (const std::string& name : names)
    with.projection.items.items.push_back(ProjectionItem{Expression(ex::Variable{name}), std::nullopt, name});
  return Clause{Clause::Kind::With, std::move(with)};
}

// `clauses` with a passing WITH before each OPTIONAL MATCH planned as a stage;
// nullopt when a name is not known or a later projection
// lists `*`.
std::optional<std::vector<Clause>> with_between_optionals(const std::vector<Clause>& clauses) {
  size_t last = 0;  // the position of the last OPTIONAL MATCH planned as a stage
  size_t stages = 0;
  for (size_t i = 1; i < clauses.size(); ++i) {
    if (!stage_before(clauses, i)) continue;
    last = i;
    // Each WITH lists every name and each stage is planned within the one
    // before: a long run of clauses stays with the row pipeline.
    if (++stages > kMostStages) return std::nullopt;
  }
  if (last == 0) return std::nullopt;
  for (size_t i = last; i < clauses.size(); ++i) {
    const Clause& clause = clauses[i];
    const Projection* projection = clause.kind == Clause::Kind::With     ? &clause.with().projection
                                   : clause.kind == Clause::Kind::Return ? &clause.return_().projection
                                                                         : nullptr;
    if (projection != nullptr && projection->items.kind != ProjectionItems::Kind::Explicit) return std::nullopt;
  }
  std::vector<Clause> spaced;
  spaced.reserve(clauses.size() + last);
  std::vector<std::string> names;
  for (size_t i = 0; i < clauses.size(); ++i) {
    spaced.push_back(clauses[i]);
    if (i >= last) continue;
    if (!names_after(clauses[i], names)) return std::nullopt;
    if (stage_before(clauses, i + 1)) {
      // A WITH passes on at least one name.
      if (names.empty()) return std::nullopt;
      spaced.push_back(passing_with(names));
    }
  }
  return spaced;
}

}  // namespace

bool staged_optionals(const std::vector<Clause>& clauses) {
  for (size_t i = 1; i < clauses.size(); ++i)
    if (stage_before(clauses, i)) return true;
  return false;
}

std::optional<BatchPlan> plan_staged_optionals(const std::vector<Clause>& clauses,
                                                 const ExpressionEvaluator& evaluator, const EvalContext& base) {
  auto spaced = with_between_optionals(clauses);
  if (!spaced) return std::nullopt;
  auto own = std::make_shared<const std::vector<Clause>>(std::move(*spaced));
  auto plan = plan_batched(*own, evaluator, base);
  // The first plan ends at a WITH, the first one put in at the latest.
  if (!plan || plan->with == nullptr) return std::nullopt;
  plan->own_clauses = std::move(own);
  return plan;
}

}  // namespace kyv::vec
