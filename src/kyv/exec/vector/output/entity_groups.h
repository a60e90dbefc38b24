// EntityGroups: the groups of a grouping keyed by one whole node or
// relationship, numbered in order of first appearance and keyed by the id alone.
//
// Ids are dense in every store, so an id below kFlatIds finds its group in a
// flat array indexed by the id; a larger one (or kNoEntity, a null element) in
// a hash table. A group keeps only its id: the entity's value is made later, and
// only for the rows that leave (see defers_entity_columns), or never when the
// rows go on to a batched stage (handed_on_id).
//
// Not thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/output/key_tables.h"

namespace kyv {
class GraphBackend;
}

namespace kyv::vec {

class EntityGroups {
 public:
  // The group of entity `id`: size() before the call when it is new.
  size_t group_of(uint64_t id) {
    if (id < kFlatIds) {
      const auto at = static_cast<size_t>(id);
      if (at >= by_id_.size()) by_id_.resize(std::max(at + 1, by_id_.size() * 2), 0);
      if (by_id_[at] == 0) {
        by_id_[at] = static_cast<uint32_t>(ids_.size() + 1);
        ids_.push_back(id);
      }
      return by_id_[at] - 1;
    }
    return large_group(id);
  }
  size_t size() const { return ids_.size(); }
  uint64_t id(size_t group) const { return ids_[group]; }

 private:
  static constexpr uint64_t kFlatIds = uint64_t{1} << 24;
  size_t large_group(uint64_t id);

  std::vector<uint32_t> by_id_;     // id -> group + 1, 0 for none
  GroupTable large_{1};             // the large ids, numbered by the table
  std::vector<size_t> by_large_;    // a group of large_ -> its group
  std::vector<uint64_t> ids_;       // per group
};

// The WITH rows a grouping hands to a batched stage (with_stage.h) may hold a
// whole entity's id as an integer in the entity's column, which the stage reads
// back as the id: its value is then never made. A null entity stays null.
inline Value handed_on_id(uint64_t id) {
  return id == kNoEntity ? Value::null() : Value::integer(static_cast<int64_t>(id));
}

// The stored properties of node `id` (of relationship `id` when `relationship`),
// as a batch's column holds them; nullopt when the store has no such entity.
std::optional<PropertiesRef> stored_properties(const GraphBackend& store, bool relationship, uint64_t id);

// Whether the entity columns of a grouped projection may be left empty until
// its rows are paged: true when the projection is not DISTINCT (which compares
// whole rows) and its ORDER BY reads no column but those in `plain_columns` (the
// names of the columns that are not whole entities), so that sorting and paging
// never look at an entity column.
bool defers_entity_columns(const Projection& projection, const std::vector<std::string>& plain_columns);

}  // namespace kyv::vec
