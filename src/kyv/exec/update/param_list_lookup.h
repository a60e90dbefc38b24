// The test of a candidate the store's (label, key) lookup handed over, for a
// node pattern of one label and one map entry, taken without the pattern's
// test where the answer is plain.
//
// Thread-safety: a plain function over its arguments.
#pragma once

#include <optional>

#include "kyv/store/graph_backend.h"
#include "kyv/value/property_key.h"
#include "kyv/value/property_value.h"
#include "kyv/value/value.h"

namespace kyv {

// Whether `node`, a node of the pattern's label that the lookup of `wanted`
// under `key` handed over, holds `wanted` there: two texts are equal when their
// bytes are, two integers when their numbers are. nullopt for any other pair
// (or a key no node holds): the pattern's own test tells.
inline std::optional<bool> holds_plainly(const NodeView& node, PropertyKey key, const Value& wanted) {
  if (key == kNoPropertyKey) return std::nullopt;
  const PropertyValueHandle stored = node.properties().find(key);
  if (stored == nullptr) return std::nullopt;
  if (stored->is(PropertyValue::Kind::String) && wanted.is(Value::Kind::String))
    return stored->as_string() == wanted.as_string();
  if (stored->is(PropertyValue::Kind::Integer) && wanted.is(Value::Kind::Integer))
    return stored->as_int() == wanted.as_int();
  return std::nullopt;
}

}  // namespace kyv
