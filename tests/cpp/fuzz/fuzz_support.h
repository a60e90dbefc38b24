// Helpers of the robustness tests: the four store kinds, a small random graph
// built the same way in each, store snapshots and result texts that do not show
// relationship ids (the stores number relationships differently).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kyv/exec/query_entry.h"
#include "kyv/store/graphrs_backend.h"
#include "kyv/store/networkit_backend.h"
#include "kyv/store/property_graph.h"
#include "kyv/store/rustworkx_core_backend.h"
#include "kyv/value/property_value.h"
#include "kyv/value/value_debug.h"

namespace kyv::fuzz {

inline std::vector<std::unique_ptr<GraphBackend>> make_all_stores() {
  std::vector<std::unique_ptr<GraphBackend>> stores;
  stores.push_back(std::make_unique<PropertyGraph>());
  stores.push_back(std::make_unique<GraphrsBackend>());
  stores.push_back(std::make_unique<RustworkxCoreBackend>());
  stores.push_back(std::make_unique<NetworKitBackend>());
  return stores;
}

inline const char* kStoreNames[] = {"PropertyGraph", "Graphrs", "RustworkxCore", "NetworKit"};

// A small random multigraph (self-loops and parallel relationships included),
// made through the store interface so every store gets the same calls.
inline void build_random_graph(uint64_t seed, GraphBackend& store) {
  std::mt19937_64 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const char* labels[] = {"A", "B", "C"};
  const int nodes = pick(0, 5);
  std::vector<uint64_t> ids;
  for (int i = 0; i < nodes; ++i) {
    std::vector<std::string> ls;
    for (const char* l : labels)
      if (pick(0, 2) == 0) ls.push_back(l);
    PropertyMap props;
    props.insert("name", PropertyValue::string("n" + std::to_string(i)));
    if (pick(0, 3) != 0) props.insert("k", PropertyValue::integer(pick(-2, 3)));
    switch (pick(0, 4)) {
      case 0: props.insert("v", PropertyValue::floating(0.5 * pick(-3, 3))); break;
      case 1: props.insert("v", PropertyValue::string(pick(0, 1) ? "x" : "é")); break;
      case 2: {
        PropertyList l;
        l.push_back(PropertyValue::integer(pick(0, 2)));
        props.insert("v", PropertyValue::list(std::move(l)));
        break;
      }
      default: break;
    }
    ids.push_back(store.create_node(std::move(ls), std::move(props)));
  }
  if (ids.empty()) return;
  const int rels = pick(0, 7);
  for (int j = 0; j < rels; ++j) {
    PropertyMap props;
    props.insert("name", PropertyValue::string("r" + std::to_string(j)));
    if (pick(0, 1)) props.insert("w", PropertyValue::integer(pick(0, 3)));
    (void)store.create_relationship(ids[static_cast<size_t>(pick(0, nodes - 1))],
                                    ids[static_cast<size_t>(pick(0, nodes - 1))], pick(0, 2) ? "R" : "S",
                                    std::move(props));
  }
}

inline std::string masked_text(const Value& v, bool rel_ids);

// A node's text with its labels sorted (a label set's order carries no meaning).
inline std::string node_text(const NodeValue& n, bool rel_ids) {
  std::vector<std::string> labels = n.labels;
  std::sort(labels.begin(), labels.end());
  std::string out = "Node(" + std::to_string(n.id);
  for (const auto& l : labels) out += ":" + l;
  return out + " " + masked_text(Value::map(n.properties), rel_ids) + ")";
}

// A value's debug text with node labels sorted and, unless `rel_ids`,
// relationship ids left out.
inline std::string masked_text(const Value& v, bool rel_ids) {
  switch (v.kind()) {
    case Value::Kind::Node: return node_text(v.as_node(), rel_ids);
    case Value::Kind::Relationship: {
      const RelationshipValue& r = v.as_relationship();
      return "Rel(" + (rel_ids ? std::to_string(r.id) + " " : std::string()) + r.rel_type + " " +
             std::to_string(r.start_node_id) + "->" + std::to_string(r.end_node_id) + " " +
             masked_text(Value::map(r.properties), rel_ids) + ")";
    }
    case Value::Kind::List: {
      std::string out = "[";
      for (const Value& e : v.as_list()) out += masked_text(e, rel_ids) + ",";
      return out + "]";
    }
    case Value::Kind::Map: {
      // A relationship stored as a property is a map with its id under "_id";
      // a stored node keeps its labels under "_labels" in label-set order.
      const bool stored_rel = v.as_map().find("_type") && v.as_map().find("_start");
      std::string out = "{";
      for (const auto& [k, e] : v.as_map()) {
        if (k == "_id" && stored_rel && !rel_ids) continue;
        if (k == "_labels" && e.is(Value::Kind::List)) {
          std::vector<std::string> labels;
          for (const Value& l : e.as_list()) labels.push_back(masked_text(l, rel_ids));
          std::sort(labels.begin(), labels.end());
          out += k + ":[";
          for (const auto& l : labels) out += l + ",";
          out += "],";
          continue;
        }
        out += k + ":" + masked_text(e, rel_ids) + ",";
      }
      return out + "}";
    }
    case Value::Kind::Path: {
      std::string out = "<";
      const PathValue& p = v.as_path();
      for (const NodeValue& n : p.nodes) out += node_text(n, rel_ids) + ",";
      for (const RelationshipValue& r : p.relationships) out += masked_text(Value::relationship(r), rel_ids) + ",";
      return out + ">";
    }
    default: return format_value_debug(v);
  }
}

inline std::vector<std::string> row_texts(const QueryResult& r, bool mask) {
  std::vector<std::string> rows;
  for (const auto& rec : r.records) {
    std::string row;
    for (const auto& [name, value] : rec) row += name + "=" + masked_text(value, !mask) + "; ";
    rows.push_back(std::move(row));
  }
  return rows;
}

// The whole store as text. With `ids`, node and relationship ids show; without,
// relationships name their end nodes by content, so stores that number new
// records in another order still give the same text.
inline std::string store_text(const GraphBackend& store, bool ids) {
  auto node_content = [&](const NodeView& n) {
    std::vector<std::string> labels(n.labels().begin(), n.labels().end());
    std::sort(labels.begin(), labels.end());
    std::string t = ids ? std::to_string(n.id()) : std::string();
    for (const auto& l : labels) t += ":" + l;
    ValueMap m;
    for (const auto& [k, p] : n.properties()) m.insert(k, property_value_to_value(p));
    return "(" + t + masked_text(Value::map(std::move(m)), ids) + ")";
  };
  std::vector<std::string> nodes, rels;
  store.for_each_node([&](const NodeView& n) {
    nodes.push_back(node_content(n));
    return true;
  });
  store.for_each_relationship([&](const RelationshipView& r) {
    auto ends = store.relationship_endpoints(r.id());
    ValueMap m;
    for (const auto& [k, p] : r.properties()) m.insert(k, property_value_to_value(p));
    std::string t = node_content(*store.get_node(ends->start_node_id)) + "-[" +
                    (ids ? std::to_string(r.id()) : std::string()) + ":" + r.rel_type() +
                    masked_text(Value::map(std::move(m)), ids) + "]->" + node_content(*store.get_node(ends->end_node_id));
    rels.push_back(std::move(t));
    return true;
  });
  std::sort(nodes.begin(), nodes.end());
  std::sort(rels.begin(), rels.end());
  std::string out;
  for (const auto& n : nodes) out += n + "\n";
  for (const auto& r : rels) out += r + "\n";
  return out;
}

}  // namespace kyv::fuzz
