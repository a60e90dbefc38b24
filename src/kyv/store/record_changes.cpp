/*
 * Takes one property out of a map or a column store and hands back its value, and checks an id
 * before a record is restored under it.
 */
#include "kyv/store/record_changes.h"

#include <string>

namespace kyv {

std::optional<PropertyValue> take_property(PropertyMap& map, std::string_view name) {
  PropertyValue* v = map.find(name);
  if (!v) return std::nullopt;
  // The value is moved out first, because the erase ends the entry that v points at.
  std::optional<PropertyValue> out(std::move(*v));
  map.erase(name);
  return out;
}

std::optional<PropertyValue> take_property(PropertyColumns& columns, uint32_t slot, std::string_view name) {
  const PropertyKey key = find_property_key(name);
  if (key == kNoPropertyKey) return std::nullopt;
  return columns.remove(slot, key);
}

ExecStatus check_restorable(const char* what, uint64_t id, uint64_t first_id, uint64_t next_id, bool in_use) {
  const char* why = nullptr;
  // With first_id 1 and next_id 5, ids 1 to 4 pass this test, while 0 and 5 fail.
  if (id < first_id || id >= next_id)
    why = "the id was never handed out";
  else if (in_use)
    why = "the id is in use";
  if (why == nullptr) return Unit{};
  return fail(ExecutionError::constraint_violation(std::string("Cannot restore ") + what + " " + std::to_string(id) +
                                                   ": " + why));
}

}  // namespace kyv
