#include "kyv/exec/vector/path_columns.h"

#include "kyv/exec/vector/entity_columns.h"

namespace kyv::vec {

bool path_item(const PartsLayout* parts, const Expression& e, OutputItem& item,
               std::array<bool, kMaxElements>& uses) {
  if (parts == nullptr || e.kind() != Expression::Kind::Variable) return false;
  const int k = parts->path_part(e.as<ex::Variable>().name);
  if (k < 0) return false;
  item.kind = OutputItem::Kind::Path;
  item.path = parts->path_columns(static_cast<size_t>(k));
  for (int element : item.path) uses[static_cast<size_t>(element)] = true;
  return true;
}

Value path_value(const GraphBackend& store, const Batch& batch, const std::vector<int>& elements, size_t row) {
  PathValue path;
  path.nodes.reserve(elements.size() / 2 + 1);
  path.relationships.reserve(elements.size() / 2);
  for (size_t i = 0; i < elements.size(); ++i) {
    const uint64_t id = batch.ids[static_cast<size_t>(elements[i])][row];
    Value v = entity_value(store, i % 2 == 1, id);
    if (i % 2 == 0) {
      if (v.is(Value::Kind::Node)) path.nodes.push_back(v.as_node());
    } else if (v.is(Value::Kind::Relationship)) {
      path.relationships.push_back(v.as_relationship());
    }
  }
  return Value::path(std::move(path));
}

}  // namespace kyv::vec
