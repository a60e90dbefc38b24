/*
 * Hashes and compares values as grouping and DISTINCT keys, descending into lists, maps and paths.
 * The hash only narrows the candidates and the equality decides, so whatever compares equal must
 * also hash equal: a change to one side needs its match on the other. Lists of values get the same
 * pair of operations, position by position. ValueKeySet puts both to work, holding the values in a
 * vector and their positions in a hash index.
 */
#include "kyv/exec/projection/value_key.h"

#include <cmath>
#include <cstring>

#include "kyv/value/value_debug.h"

namespace kyv {

namespace {

using ValueKind = Value::Kind;

// Folds one more word into a running hash. The seed takes part in the sum and the shifts, so the
// order of folding matters and [1, 2] and [2, 1] generally hash apart.
size_t mix(size_t seed, uint64_t v) {
  uint64_t x = seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return static_cast<size_t>(x);
}

// Folds entries in iteration order, while same_maps pairs them by index; the two agree only as
// long as both walk a map in the same order.
size_t hash_map_key(size_t h, const ValueMap& m) {
  h = mix(h, m.size());
  for (const auto& [k, v] : m) {
    h = mix(h, hash_text(k));
    h = mix(h, hash_value_key(v));
  }
  return h;
}

// The size check comes first, so every index below is valid in both maps.
bool same_maps(const ValueMap& a, const ValueMap& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto& x = a.at_index(i);
    const auto& y = b.at_index(i);
    if (x.first != y.first || !same_value_key(x.second, y.second)) return false;
  }
  return true;
}

// Equal entities have equal ids, so the id is hash enough: nothing is read.
size_t hash_node(size_t h, uint64_t id) { return mix(h, id); }

// The id alone is not enough here: two snapshots of one node may hold different labels or
// properties. Such values share a hash and are told apart by this comparison.
bool same_nodes(const NodeValue& a, const NodeValue& b) {
  return a.id == b.id && a.labels == b.labels && same_maps(a.properties, b.properties);
}

// The complement keeps a relationship's id distinct from an equal node id, say 7 and 7, where a
// path folds both kinds into one hash.
size_t hash_relationship(size_t h, uint64_t id) { return mix(h, ~id); }

bool same_relationships(const RelationshipValue& a, const RelationshipValue& b) {
  return a.id == b.id && a.rel_type == b.rel_type && a.start_node_id == b.start_node_id &&
         a.end_node_id == b.end_node_id && same_maps(a.properties, b.properties);
}

// Hash and equality both go through these bits. Comparing with == instead would merge 0.0 with
// -0.0 and make a NaN differ from itself, giving each NaN row its own group.
uint64_t float_bits(double d) {
  if (std::isnan(d)) return 0x7ff8000000000000ULL;  // every NaN prints alike
  uint64_t bits;
  // Copying the bytes is a defined way to see a double's representation; reading it through a cast
  // pointer would break the aliasing rules.
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// Relies on the declaration order of the kinds: a kind placed after Date counts as temporal and is
// compared by its debug text.
bool is_temporal(ValueKind k) { return k >= ValueKind::Date; }

// Two values of one entity that are both still pending would read the same
// snapshot (the store as it is now), so they are the same without being read;
// otherwise their contents decide, as their texts would.
bool same_node_values(const Value& a, const Value& b) {
  // Different ids settle the matter before any contents are asked for.
  if (a.node_id() != b.node_id()) return false;
  if (a.is_pending_entity() && b.is_pending_entity()) return true;
  return same_nodes(a.as_node(), b.as_node());
}

bool same_relationship_values(const Value& a, const Value& b) {
  if (a.relationship_id() != b.relationship_id()) return false;
  if (a.is_pending_entity() && b.is_pending_entity()) return true;
  return same_relationships(a.as_relationship(), b.as_relationship());
}

}  // namespace

size_t hash_value_key(const Value& v) {
  // The kind goes in first, so Integer 1 and Float 1.0 start from different hashes, in line with
  // the kind check in same_value_key.
  size_t h = mix(process_hash_seed(), static_cast<uint64_t>(v.kind()));
  switch (v.kind()) {
    case ValueKind::Null: return h;
    case ValueKind::Boolean: return mix(h, v.as_bool() ? 1 : 0);
    case ValueKind::Integer: return mix(h, static_cast<uint64_t>(v.as_int()));
    case ValueKind::Float: return mix(h, float_bits(v.as_float()));
    case ValueKind::String: return mix(h, hash_text(v.as_string()));
    case ValueKind::List: {
      const ValueList& l = v.as_list();
      h = mix(h, l.size());
      for (const Value& e : l) h = mix(h, hash_value_key(e));
      return h;
    }
    case ValueKind::Map: return hash_map_key(h, v.as_map());
    case ValueKind::Node: return hash_node(h, v.node_id());
    case ValueKind::Relationship: return hash_relationship(h, v.relationship_id());
    case ValueKind::Path: {
      const PathValue& p = v.as_path();
      h = mix(h, p.nodes.size());
      // Only ids are folded, although same_value_key compares the full contents of a path; paths
      // that differ in a property alone collide and are separated there.
      for (const auto& n : p.nodes) h = hash_node(h, n.id);
      h = mix(h, p.relationships.size());
      for (const auto& r : p.relationships) h = hash_relationship(h, r.id);
      return h;
    }
    default: return mix(h, hash_text(format_value_debug(v)));
  }
}

bool same_value_key(const Value& a, const Value& b) {
  // Past this check both values have one kind, so each case may use the same accessor on both.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ValueKind::Null: return true;
    case ValueKind::Boolean: return a.as_bool() == b.as_bool();
    case ValueKind::Integer: return a.as_int() == b.as_int();
    case ValueKind::Float: return float_bits(a.as_float()) == float_bits(b.as_float());
    case ValueKind::String: return a.as_string() == b.as_string();
    case ValueKind::List: {
      const ValueList& x = a.as_list();
      const ValueList& y = b.as_list();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!same_value_key(x[i], y[i])) return false;
      return true;
    }
    case ValueKind::Map: return same_maps(a.as_map(), b.as_map());
    case ValueKind::Node: return same_node_values(a, b);
    case ValueKind::Relationship: return same_relationship_values(a, b);
    case ValueKind::Path: {
      const PathValue& x = a.as_path();
      const PathValue& y = b.as_path();
      if (x.nodes.size() != y.nodes.size() || x.relationships.size() != y.relationships.size()) return false;
      for (size_t i = 0; i < x.nodes.size(); ++i)
        if (!same_nodes(x.nodes[i], y.nodes[i])) return false;
      for (size_t i = 0; i < x.relationships.size(); ++i)
        if (!same_relationships(x.relationships[i], y.relationships[i])) return false;
      return true;
    }
    default:
      // Temporal values are small; their debug text is their identity.
      return is_temporal(a.kind()) && format_value_debug(a) == format_value_debug(b);
  }
}

size_t hash_value_keys(const Value* values, size_t count) {
  size_t h = mix(process_hash_seed(), count);
  for (size_t i = 0; i < count; ++i) h = mix(h, hash_value_key(values[i]));
  return h;
}

// Both arrays must hold at least `count` values. With a count of zero the result is true, so all
// empty keys are one key.
bool same_value_keys(const Value* a, const Value* b, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (!same_value_key(a[i], b[i])) return false;
  return true;
}

bool ValueKeySet::insert(Value value) {
  // Taken before the value is moved into the vector below. Inserting 3, 5, 3 returns true, true,
  // false and leaves two values, at positions 0 and 1.
  const uint64_t hash = hash_value_key(value);
  auto same = [&](uint32_t i) { return same_value_key(values_[i], value); };
  if (slots_.find(hash, same) != HashSlots::npos) return false;
  // The value first: an index entry never names a value that is not there.
  values_.push_back(std::move(value));
  slots_.insert(hash, static_cast<uint32_t>(values_.size() - 1));
  return true;
}

}  // namespace kyv
