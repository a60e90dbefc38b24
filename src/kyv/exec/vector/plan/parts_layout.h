// PartsLayout: the parts of one MATCH pattern laid out over the columns of a
// batch, for a pattern that is not one plain chain: several comma-separated
// parts, a part that names a node variable twice, or a named path.
//
// Every node and relationship pattern of every part has a column: nodes at even
// elements, relationships at odd ones, as the compiled values expect. A variable
// an earlier position already binds (in an earlier part, or earlier in the same
// part) is held to that column's value instead of taking a column of its own.
//
// A variable-length hop has a relationship column too, which holds no stored
// relationship (kNoRelationship): its relationships are a list, written into the
// value slot of the same number where a plan reads the hop's variable (listed).
//
// Fits a pattern whose parts are chains of at most kMaxHops hops (no shortest
// path), whose columns fit kMaxElements, and in which no name is both a node and
// a relationship variable, no relationship variable repeats within a part, a
// variable-length hop's variable is named nowhere else, no path variable names
// anything else and no named path holds a variable-length hop.
//
// Immutable once made but for `listed`, which the plan sets while it is made;
// shared by the runs of a kept plan.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/vector/core/batch.h"

namespace kyv::vec {

// What a position of a part finds bound before it is matched.
enum class Bound : uint8_t {
  Free,     // nothing: the position binds its column
  Earlier,  // an earlier part bound the column
  Here,     // an earlier position of the same part bound the column
};

// A node bound before a hop that a later hop of the pattern joins to the hop's
// target by one relationship: the target can only be a node that `from` reaches
// in `direction` along a relationship `rel` allows.
struct Reach {
  int from = -1;  // the column of the bound node
  RelationshipDirection direction = RelationshipDirection::Both;
  const RelationshipPattern* rel = nullptr;
};

struct PartLayout {
  const PatternChain* chain = nullptr;
  std::optional<std::string> path;  // the part's path variable
  // Node position i (0: the start, i + 1: the target of hop i) and hop i.
  std::vector<int> nodes, rels;
  std::vector<Bound> node_bound, rel_bound;
  // A part after the first whose start no earlier part binds: matched whole
  // once, its rows replayed for each row of the earlier parts that they agree
  // with on the `shared` columns (those an earlier part binds).
  bool replayed = false;
  std::vector<int> shared;
  // The columns the part writes (its own and the shared ones), each once.
  std::vector<int> columns;
  // Per hop whose target binds its column: what later hops say of the target.
  std::vector<std::vector<Reach>> reaches;
  // A part whose start binds its column, when a hop joins the start to an
  // entity bound before the pattern: the start can only be a node that entity
  // reaches. Such a part is walked from those starts, not replayed.
  std::vector<Reach> start_reaches;
};

struct PartsLayout {
  std::vector<PartLayout> parts;
  // The node and relationship variables and their columns, in binding order.
  std::vector<std::pair<std::string, int>> variables;
  // The nodes and relationships bound before the pattern (a WITH's items) and
  // their columns: every position naming one is held to its column.
  std::vector<std::pair<std::string, int>> bound_before;
  // The columns in use (even: nodes, odd: relationships).
  std::array<bool, kMaxElements> columns{};
  // The variables of variable-length hops (in `variables` with column -1) and
  // the columns of their hops; `listed`: the hops whose lists the rows hold.
  std::vector<std::pair<std::string, int>> hop_lists;
  std::array<bool, kMaxElements> listed{};

  // The column of the variable-length hop whose variable is `name`, marked in
  // `listed`; -1 when no such hop.
  int list_column(std::string_view name);

  // The part whose path variable is `name`, or -1.
  int path_part(std::string_view name) const;
  // The columns of part `k`'s path in path order: start node, then relationship
  // and node of each hop.
  std::vector<int> path_columns(size_t k) const;
};

// The layout of `match`'s pattern, or null when it does not fit (see above).
std::unique_ptr<PartsLayout> lay_out_parts(const MatchClause& match);

// As above, with the entities `bound_before` (name, column: nodes at even, and
// relationships at odd columns) bound before the pattern, and the columns marked
// in `taken` (those and any other the batch holds) left out of the new ones.
std::unique_ptr<PartsLayout> lay_out_parts(const MatchClause& match,
                                           const std::vector<std::pair<std::string, int>>& bound_before,
                                           const std::array<bool, kMaxElements>& taken);

// The first node pattern the store may look up by a property value that the
// scan does not start from (neither the first part's start nor a pattern naming
// its variable, nor one past a variable-length hop of its part), when the first
// part's start gives no properties; nullptr otherwise. The row matcher starts from such a node's few nodes and reaches
// the others from them (see looked_up_later_is_selective in batch_plan.h).
const NodePattern* looked_up_later(const PartsLayout& layout);

}  // namespace kyv::vec
