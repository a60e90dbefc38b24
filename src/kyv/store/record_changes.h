// Steps of changing stored records that every store takes the same way.
#pragma once

#include "kyv/store/property_columns.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "kyv/value/errors.h"
#include "kyv/value/property_value.h"

namespace kyv {

// Where a relationship's two endpoints are kept (slots or graph indexes).
struct EndpointPlaces {
  uint32_t start;
  uint32_t end;
};

// The places of a relationship's endpoints, read through `place_of(node id)`,
// which gives 0xFFFFFFFF for an unknown node: NodeNotFound(start) when the start
// is unknown, else NodeNotFound(end).
template <typename PlaceOf>
ExecResult<EndpointPlaces> endpoint_places(uint64_t start, uint64_t end, PlaceOf&& place_of) {
  constexpr uint32_t kUnknown = 0xFFFFFFFFu;
  const uint32_t a = place_of(start);
  if (a == kUnknown) return fail(ExecutionError::node_not_found(start));
  const uint32_t b = place_of(end);
  if (b == kUnknown) return fail(ExecutionError::node_not_found(end));
  return EndpointPlaces{a, b};
}

// Takes the property `name` out of the map: its value, or absent when the map
// has none.
std::optional<PropertyValue> take_property(PropertyMap& map, std::string_view name);
// The same for the properties of `slot` in `columns`.
std::optional<PropertyValue> take_property(PropertyColumns& columns, uint32_t slot, std::string_view name);

// Whether a deleted node or relationship (`what`) may come back under `id`, given
// that the store hands out ids from `first_id` and `next_id` is the next one:
// ConstraintViolation when the id was never handed out, else when it is
// `in_use`.
ExecStatus check_restorable(const char* what, uint64_t id, uint64_t first_id, uint64_t next_id, bool in_use);

}  // namespace kyv
