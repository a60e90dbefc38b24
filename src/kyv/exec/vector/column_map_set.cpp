#include "kyv/exec/vector/column_map_set.h"

#include <algorithm>

#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/property_map_filler.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

// Rows replaced between two polls.
constexpr size_t kPollRows = 1024;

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

ExecStatus replace_maps(GraphBackend& store, bool nodes, std::span<const uint64_t> ids,
                        std::vector<std::vector<PropertyValue>>& values, std::span<const PropertyKey> keys,
                        std::span<const uint32_t> numbers, PropertyKeySet& counted) {
  for (size_t r = 0; r < ids.size(); ++r) {
    if (r % kPollRows == 0) poll_interrupt();
    PropertyMapFiller map(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) map.add(keys[k], std::move(values[k][r]));
    KYV_TRY_STATUS(nodes ? store.replace_node_properties(ids[r], map.take())
                         : store.replace_relationship_properties(ids[r], map.take()));
    for (const uint32_t number : numbers) counted.insert(ids[r], number);
  }
  return Unit{};
}

}  // namespace kyv::vec
