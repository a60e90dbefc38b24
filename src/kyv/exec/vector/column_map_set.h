// The keys a closing SET of one variable writes, as column_set writes them:
//
//   SET v.a = x, v += {b: y, c: z}, v += $map      (each key its own column)
//   SET v = {a: x, b: y}, SET v = $map              (every row's map replaced)
//
// A merge of a literal map sets its keys in their written order as property
// items would, and one of a parameter's map sets that map's keys (constant over
// a run) to its values; a replace leaves each entity its map's keys alone, in
// the map's order (ready_for_replace), then writes them as a merge. Unlike a
// property item's value, an entry of a map is stored as the map form stores it
// (`stored_form`): a map, node or relationship inside it is never refused.
// Other sources (an entity's properties, a computed map) and a replace beside
// other items are left to the other roads.
//
// Not thread-safe: one call serves one run of one part.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/mutation_stats.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/property_value.h"

namespace kyv::vec {

// One key a SET writes on every row: its value computed over the row, or the
// constant of a parameter map's entry.
struct SetKey {
  const std::string* key = nullptr;
  const Expression* value = nullptr;  // nullptr: `constant`
  PropertyValue constant;
  bool as_is = false;  // a map's entry: stored as it is, never refused
};

// What the items of a closing SET write: their keys in item order (label items
// aside), and whether they replace each row's whole map (`v = map`, the one
// property-writing item).
struct SetKeys {
  std::vector<SetKey> keys;
  bool replace = false;
};

// The keys of `items` in a run over `base`; nullopt when an item has a source
// these columns do not hold (see above), or a map literal names a key twice.
std::optional<SetKeys> set_keys(const std::vector<SetItem>& items, const EvalContext& base);

// Readies every row's entity for a replace of its map written by the keys'
// columns (the merge's writes, a key over a batch of rows at a time): each
// entity is left holding, of its properties, only `keys` that it holds, in the
// keys' order, so that the keys it lacks, added at its end by the writes, come
// in their place. An entity whose kept keys already stand in that order loses
// the others one by one; one whose order differs has its map replaced by the
// keys' values of its row (`(*values[k])[r]`, copied), as the row pipeline's
// replace would. Rows in order (a repeated entity finds itself ready); one
// interrupt question per batch of rows.
ExecStatus ready_for_replace(GraphBackend& store, bool nodes, std::span<const uint64_t> ids,
                             std::span<const std::vector<PropertyValue>* const> values,
                             std::span<const PropertyKey> keys);

}  // namespace kyv::vec
