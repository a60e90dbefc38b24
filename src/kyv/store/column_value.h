// The pieces every property column reader shares: a stored value as a column
// read gives it, and the search of an entity's map for one key that tries first
// the position where the key was found last (maps made the same way hold their
// keys in the same order).
//
// Thread-safety: plain functions; `hint` belongs to one reader.
#pragma once

#include <cstddef>

#include "kyv/store/property_column_read.h"
#include "kyv/value/property_map.h"
#include "kyv/value/property_value.h"

namespace kyv {

// The value `v` (nullptr: absent; a stored null is absent too) as a column read gives it.
inline ColumnValue column_value_of(const PropertyValue* v) {
  ColumnValue out;
  if (v == nullptr) return out;
  switch (v->kind()) {
    case PropertyValue::Kind::Null: break;
    case PropertyValue::Kind::Bool: out.tag = ColumnValue::Tag::Bool, out.b = v->as_bool(); break;
    case PropertyValue::Kind::Integer: out.tag = ColumnValue::Tag::Int, out.i = v->as_int(); break;
    case PropertyValue::Kind::Float: out.tag = ColumnValue::Tag::Float, out.d = v->as_float(); break;
    default: out.tag = ColumnValue::Tag::Stored, out.stored = v; break;
  }
  return out;
}

// The value of `key` in `map`, or nullptr; `hint` is the position tried first
// and becomes the position where the key was found.
inline const PropertyValue* find_by_hint(const PropertyMap& map, PropertyKey key, size_t& hint) {
  const size_t n = map.size();
  if (n == 0) return nullptr;
  if (hint < n && map.key_at(hint) == key) return &map.value_at(hint);
  const size_t at = map.index_of(key);
  if (at == PropertyMap::npos) return nullptr;
  hint = at;
  return &map.value_at(at);
}

}  // namespace kyv
