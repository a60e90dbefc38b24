/*
 * Hashes property values for lookup and keeps the groups of an index in step with its nodes. A
 * change reaching refresh or update_labelled is handed to Index::update, which works out the hash
 * the node should have now and moves its position between groups if that differs. `where` and
 * `groups` mirror each other: a Place gives the slot its position holds in a group, so both change
 * together. add and recompute_bits maintain the set of indexes and the filters that decide which
 * of them a change reaches.
 */
#include "kyv/store/property_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "kyv/value/ordered_map.h"

namespace kyv {

namespace {

// Tags keep values of different kinds apart (an integer and a float of the same
// value share the number tag).
enum Tag : uint64_t {
  kNullTag = 0x6e756c6c,
  kFalseTag = 0x66616c73,
  kTrueTag = 0x74727565,
  kNumberTag = 0x6e756d62,
  kStringTag = 0x73747269,
  kListTag = 0x6c697374,
  kOtherTag = 0x6f746872,
};

uint64_t combine(uint64_t seed, uint64_t v) {
  return mix_int_hash(seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)));
}

uint64_t number_hash(double d) { return number_hash_in_lookup(d); }

// The hash of a scalar, or absent for the kinds that are not indexed.
std::optional<uint64_t> scalar_hash(const PropertyValue& v) {
  using K = PropertyValue::Kind;
  switch (v.kind()) {
    case K::Bool: return combine(v.as_bool() ? kTrueTag : kFalseTag, 0);
    // Conversion to double puts 5 and 5.0 in one group, but also 2^53 and 2^53 + 1, which rounds
    // to 2^53.
    case K::Integer: return number_hash(static_cast<double>(v.as_int()));
    case K::Float: return number_hash(v.as_float());
    case K::String: return combine(kStringTag, hash_text(v.as_string()));
    default: return std::nullopt;
  }
}

// Must fold as number_lookup_hash does: a stored 5 is folded there and 5.0 here, and both have to
// reach the same group.
uint64_t not_all_ones(uint64_t h) { return h == ~uint64_t{0} ? h - 1 : h; }

}  // namespace

std::optional<uint64_t> lookup_hash_of_other(const PropertyValue& value) {
  if (!value.is(PropertyValue::Kind::List)) {
    std::optional<uint64_t> h = scalar_hash(value);
    if (h) return not_all_ones(*h);
    return std::nullopt;
  }
  // Elements that are not scalars all hash alike: equal lists still hash alike,
  // and the caller's test tells such lists apart.
  uint64_t h = combine(kListTag, value.as_list().size());
  for (const PropertyValue& e : value.as_list()) {
    std::optional<uint64_t> eh = scalar_hash(e);
    // Each result seeds the next step, so order counts. [[1]] and [[2]] share a hash, while [null]
    // has another tag.
    h = combine(h, eh ? *eh : (e.is_null() ? kNullTag : kOtherTag));
  }
  return not_all_ones(h);
}

// ---------------------------------------------------------------- one index

void PropertyIndexes::Index::update(uint32_t pos, const NodeView* node) {
  // Stays absent for a removed node, a missing label or key, or a value that is not indexed; each
  // means the position must not be in this index.
  std::optional<uint64_t> wanted;
  bool wanted_loose = false;
  if (node != nullptr && (label == kEveryNode || node->labels().contains_number(label)))
    if (const PropertyValueHandle v = node->properties().find(key)) {
      wanted = lookup_hash(*v);
      wanted_loose = wanted && (!v->is(PropertyValue::Kind::Integer) || !exact_integer(v->as_int()) ||
                                *wanted == kSharedHash);
    }
  Place* now = where.find(pos);
  if (now != nullptr) {
    if (wanted && *wanted == now->hash) {
      // The same number may change kind (5 to 5.0): the count follows.
      if (now->loose != wanted_loose) {
        loose = wanted_loose ? loose + 1 : loose - 1;
        now->loose = wanted_loose;
      }
      return;
    }
    if (now->loose) --loose;
    // Reads the old hash and slot through `now`, so it has to run before either is overwritten or
    // erased.
    leave_group(*now);
    if (!wanted) {
      where.erase(pos);
      return;
    }
  } else if (!wanted) {
    return;
  } else {
    now = &where.get_or_insert(pos);
  }
  Group& g = groups.get_or_insert(*wanted);
  *now = Place{*wanted, g.size, wanted_loose};
  if (wanted_loose) ++loose;
  // Comes after the Place has taken g.size, which is the slot this push fills.
  g.push(pos);
}

void PropertyIndexes::Index::leave_group(const Place& place) {
  Group* g = groups.find(place.hash);
  if (g == nullptr) return;
  // Cannot wrap below zero, since emptied groups are erased. Removing slot 0 of {7, 9, 4} moves 4
  // there, sets its Place to 0 and leaves {4, 9}.
  uint32_t last = g->size - 1;
  if (place.at != last) {
    uint32_t moved = g->at(last);
    g->set(place.at, moved);
    if (Place* p = where.find(moved)) p->at = place.at;
  }
  g->pop();
  // numbered_holds_integer takes a group's presence as a yes, so an empty one must not remain.
  if (g->size == 0) groups.erase(place.hash);
}

// ---------------------------------------------------------------- the set of indexes

void PropertyIndexes::refresh(uint32_t pos, const NodeView* node) {
  for (auto& index : indexes_) index->update(pos, node);
}

// `labelled` only selects the indexes; `node` is the state to record, null on removal.
void PropertyIndexes::update_labelled(uint32_t pos, const NodeView& labelled, const NodeView* node) {
  const size_t count = labelled.labels().size();
  for (size_t i = 0; i < count; ++i) {
    const uint32_t label = labelled.labels().number_at(i);
    // Labels 3 and 67 share a filter bit, so the exact label is still compared.
    if ((label_bits_ & bit(label)) != 0) update_if(pos, node, [label](const Index& x) { return x.label == label; });
  }
  if (every_node_) update_if(pos, node, [](const Index& x) { return x.label == kEveryNode; });
}

PropertyIndexes::Index* PropertyIndexes::find(uint32_t label, PropertyKey key) {
  for (auto& index : indexes_)
    if (index->label == label && index->key == key) return index.get();
  return nullptr;
}

PropertyIndexes::Index& PropertyIndexes::add(uint32_t label, PropertyKey key) {
  if (indexes_.size() >= kMaxIndexes) {
    size_t oldest = 0;
    for (size_t i = 1; i < indexes_.size(); ++i)
      if (indexes_[i]->last_use < indexes_[oldest]->last_use) oldest = i;
    // The erase below frees the Index, so the remembered pointer must go first.
    if (indexes_[oldest].get() == last_found_) last_found_ = nullptr;
    indexes_.erase(indexes_.begin() + static_cast<std::ptrdiff_t>(oldest));
  }
  // Starts empty: the caller fills it and sets last_use.
  auto index = std::make_unique<Index>();
  index->label = label;
  index->key = key;
  indexes_.push_back(std::move(index));
  recompute_bits();
  return *indexes_.back();
}

void PropertyIndexes::recompute_bits() {
  // Rebuilt from zero because an evicted index may share its bit with one that stays.
  label_bits_ = key_bits_ = 0;
  every_node_ = false;
  for (const auto& index : indexes_) {
    every_node_ = every_node_ || index->label == kEveryNode;
    label_bits_ |= bit(index->label);
    key_bits_ |= bit(index->key);
  }
}

std::vector<std::pair<std::string, std::string>> PropertyIndexes::indexed_pairs() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& index : indexes_)
    out.emplace_back(index->label == kEveryNode ? std::string() : InternedNames::labels().name(index->label),
                     property_key_name(index->key));
  return out;
}

}  // namespace kyv
