// The nodes and relationships of batch columns made into values, late: a column
// holds ids, and the value of a whole node or relationship is made only for a row
// that leaves the batched path.
//
// The values are those the row matcher binds: pending values on the run's
// pending list (read when first asked for, and before any change) where the
// store keeps one, else read whole.
//
// Thread-safety: as the store's reads.
#pragma once

#include <cstdint>

#include "kyv/value/value.h"

namespace kyv {

class GraphBackend;

namespace vec {

// The value of node `id`, or of relationship `id` with its stored endpoints;
// null for kNoEntity (a null element of the row).
// REQUIRES: the store holds the entity, unless `id` is kNoEntity.
Value entity_value(const GraphBackend& store, bool relationship, uint64_t id);

}  // namespace vec
}  // namespace kyv
