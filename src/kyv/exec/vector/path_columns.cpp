#include "kyv/exec/vector/path_columns.h"

#include "kyv/exec/entity_values.h"
#include "kyv/exec/vector/variable_hops.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/record_values.h"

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

const PatternChain* named_chain_with_variable_hops(const MatchClause& match) {
  if (!match.hints.empty() || match.pattern.parts.size() != 1) return nullptr;
  const PatternPart& part = match.pattern.parts.front();
  if (!part.variable || part.element.kind() != PatternElement::Kind::Chain) return nullptr;
  const PatternChain& chain = part.element.chain();
  if (chain.chain.size() > kMaxHops || !has_variable_hop(chain)) return nullptr;
  std::vector<std::pair<std::string, int>> variables;
  if (!chain_variables(chain, variables)) return nullptr;
  for (const auto& [name, element] : variables)
    if (name == *part.variable) return nullptr;
  return &chain;
}

namespace {

// The relationship `id` and the node past it from `from`, appended to `path`.
void append_step(const GraphBackend& store, uint64_t id, uint64_t& from, PathValue& path) {
  auto view = store.get_relationship(id);
  auto ends = store.relationship_endpoints(id);
  if (!view || !ends) return;
  path.relationships.push_back(relationship_value_from_view(*view, ends->start_node_id, ends->end_node_id));
  from = ends->start_node_id == from ? ends->end_node_id : ends->start_node_id;
  if (auto node = store.get_node(from)) path.nodes.push_back(node_value_from_record(*node));
}

}  // namespace

Value chain_path_value(const GraphBackend& store, const PatternChain& chain,
                       const std::array<uint64_t, kMaxElements>& ids, const std::vector<uint64_t>& walked,
                       const std::array<size_t, kMaxHops>& begins) {
  PathValue path;
  uint64_t at = ids[0];
  if (auto node = store.get_node(at)) path.nodes.push_back(node_value_from_record(*node));
  for (size_t k = 0; k < chain.chain.size(); ++k) {
    if (!chain.chain[k].first.length) {
      append_step(store, ids[2 * k + 1], at, path);
      continue;
    }
    size_t end = walked.size();
    for (size_t j = k + 1; j < chain.chain.size(); ++j)
      if (chain.chain[j].first.length) {
        end = begins[j];
        break;
      }
    for (size_t i = begins[k]; i < end; ++i) append_step(store, walked[i], at, path);
  }
  return Value::path(std::move(path));
}

Value path_value(const GraphBackend& store, const Batch& batch, const std::vector<int>& elements, size_t row) {
  // Each node and relationship is read whole into the path at once: a path's
  // entities are not left pending.
  PathValue path;
  path.nodes.reserve(elements.size() / 2 + 1);
  path.relationships.reserve(elements.size() / 2);
  for (size_t i = 0; i < elements.size(); ++i) {
    const uint64_t id = batch.ids[static_cast<size_t>(elements[i])][row];
    if (i % 2 == 0) {
      if (auto view = store.get_node(id)) path.nodes.push_back(node_value_from_record(*view));
      continue;
    }
    auto view = store.get_relationship(id);
    auto ends = store.relationship_endpoints(id);
    if (view && ends) path.relationships.push_back(relationship_value_from_view(*view, ends->start_node_id, ends->end_node_id));
  }
  return Value::path(std::move(path));
}

}  // namespace kyv::vec
