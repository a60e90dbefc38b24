#include "kyv/exec/vector/column_map_set.h"

#include <algorithm>

#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/property_map_filler.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

// Rows readied between two interrupt questions.
constexpr size_t kPollRows = 1024;

// The place of each key in a replace's keys, looked up as an entity's keys are
// walked: by a scan while they are few, else by a binary search over them sorted.
class KeyPlaces {
 public:
  explicit KeyPlaces(std::span<const PropertyKey> keys) : keys_(keys) {
    if (keys.size() <= kScanned) return;
    for (size_t i = 0; i < keys.size(); ++i) sorted_.emplace_back(keys[i], i);
    std::sort(sorted_.begin(), sorted_.end());
  }
  // The place of `key`, or npos.
  size_t find(PropertyKey key) const {
    if (sorted_.empty()) {
      for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == key) return i;
      return npos;
    }
    auto at = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair<PropertyKey, size_t>(key, 0));
    return at != sorted_.end() && at->first == key ? at->second : npos;
  }
  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  static constexpr size_t kScanned = 16;
  std::span<const PropertyKey> keys_;
  std::vector<std::pair<PropertyKey, size_t>> sorted_;
};

// The keys of a map source, appended to `out`: a literal map's entries, or a
// parameter map's. False for another source, a missing parameter or a key named
// twice.
bool map_keys(const Expression& source, const EvalContext& base, std::vector<SetKey>& out) {
  const size_t first = out.size();
  if (const auto* map = source.get_if<ex::Map>()) {
    for (const auto& [name, value] : map->entries) out.push_back(SetKey{&name, &value, PropertyValue::null(), true});
  } else if (const auto* parameter = source.get_if<ex::Parameter>()) {
    const Value* v = base.parameter(parameter->name);
    if (v == nullptr || !v->is(Value::Kind::Map)) return false;
    for (const auto& [name, value] : v->as_map()) out.push_back(SetKey{&name, nullptr, stored_form(value), true});
  } else {
    return false;
  }
  for (size_t i = first; i < out.size(); ++i)
    for (size_t j = first; j < i; ++j)
      if (*out[j].key == *out[i].key) return false;
  return true;
}

}  // namespace

std::optional<SetKeys> set_keys(const std::vector<SetItem>& items, const EvalContext& base) {
  SetKeys out;
  for (const SetItem& item : items) {
    switch (item.kind()) {
      case SetItem::Kind::Labels: break;
      case SetItem::Kind::Property: {
        const auto& p = std::get<set_item::Property>(item.value);
        out.keys.push_back(SetKey{&p.key, &p.value, PropertyValue::null(), false});
        break;
      }
      case SetItem::Kind::MergeProperties:
        if (!map_keys(std::get<set_item::MergeProperties>(item.value).value, base, out.keys)) return std::nullopt;
        break;
      case SetItem::Kind::AllProperties:
        // Alone among the items that write properties: its map is each row's whole map.
        if (out.replace || !out.keys.empty()) return std::nullopt;
        if (!map_keys(std::get<set_item::AllProperties>(item.value).value, base, out.keys)) return std::nullopt;
        out.replace = true;
        break;
    }
    if (out.replace && item.kind() != SetItem::Kind::AllProperties && item.kind() != SetItem::Kind::Labels)
      return std::nullopt;
  }
  return out;
}

ExecStatus ready_for_replace(GraphBackend& store, bool nodes, std::span<const uint64_t> ids,
                             std::span<const std::vector<PropertyValue>* const> values,
                             std::span<const PropertyKey> keys) {
  const KeyPlaces places(keys);
  std::vector<PropertyKey> others;  // an entity's keys that the map lacks
  for (size_t r = 0; r < ids.size(); ++r) {
    if (r % kPollRows == 0 && interrupt_requested(static_cast<uint32_t>(std::min(kPollRows, ids.size() - r))))
      throw WorkInterrupted{};
    const uint64_t id = ids[r];
    std::optional<PropertiesRef> held;
    if (nodes) {
      if (auto node = store.get_node(id)) held = node->properties();
    } else if (auto relationship = store.get_relationship(id)) {
      held = relationship->properties();
    }
    if (!held) return fail(nodes ? ExecutionError::node_not_found(id) : ExecutionError::relationship_not_found(id));
    const size_t size = held->size();
    // Most often the entity holds the keys themselves, in their order.
    if (size == keys.size()) {
      size_t i = 0;
      while (i < size && held->key_at(i) == keys[i]) ++i;
      if (i == size) continue;
    }
    others.clear();
    bool in_order = true;
    size_t next = 0;  // the place the next kept key must have
    for (size_t i = 0; i < size; ++i) {
      const PropertyKey key = held->key_at(i);
      const size_t place = places.find(key);
      if (place == KeyPlaces::npos) {
        others.push_back(key);
      } else if (place == next) {
        ++next;
      } else {
        in_order = false;
        break;
      }
    }
    if (in_order) {
      for (const PropertyKey key : others) {
        auto removed = nodes ? store.remove_node_property(id, property_key_name(key))
                             : store.remove_relationship_property(id, property_key_name(key));
        if (!removed.ok()) return removed.take_error();
      }
      continue;
    }
    PropertyMapFiller map(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) map.add(keys[k], PropertyValue((*values[k])[r]));
    KYV_TRY_STATUS(nodes ? store.replace_node_properties(id, map.take())
                         : store.replace_relationship_properties(id, map.take()));
  }
  return Unit{};
}

}  // namespace kyv::vec
