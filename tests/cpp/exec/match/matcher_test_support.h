// Helpers of the matcher and updating-clause tests: the four store kinds, a small
// fixture loader, and a compact rendering of rows (nodes and relationships by
// their "name" property, so that texts agree across stores).
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exec/exec_test_support.h"
#include "kyv/exec/query_entry.h"
#include "kyv/store/graphrs_backend.h"
#include "kyv/store/networkit_backend.h"
#include "kyv/store/property_graph.h"
#include "kyv/store/rustworkx_core_backend.h"
#include "kyv/value/value_debug.h"

namespace kyv::matcher_test {

using exec_test::StoreKind;
using exec_test::make_store;

inline std::string store_name(const ::testing::TestParamInfo<StoreKind>& info) {
  return exec_test::store_name(info.param);
}

// Each suite instantiated with this generator runs its tests once per kind listed, so adding a
// store here extends them all.
inline const auto kAllStores = ::testing::Values(StoreKind::PropertyGraph, StoreKind::Graphrs,
                                                 StoreKind::RustworkxCore, StoreKind::NetworKit);

inline std::string render(const Value& v);

// The fallback is used both when the name is missing and when it is not a string, so a numeric
// name is never shown.
inline std::string entity_name(const ValueMap& props, const std::string& fallback) {
  const Value* n = props.find("name");
  return n && n->is(Value::Kind::String) ? n->as_string() : fallback;
}

// Unnamed nodes show as "#" and their id, and unnamed relationships as their type. Ids belong to a
// store, so a text meant to agree across stores needs named nodes.
inline std::string render(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Node: return entity_name(v.as_node().properties, "#" + std::to_string(v.as_node().id));
    case Value::Kind::Relationship:
      return ":" + entity_name(v.as_relationship().properties, v.as_relationship().rel_type);
    case Value::Kind::List: {
      std::string out = "[";
      for (size_t i = 0; i < v.as_list().size(); ++i) out += (i ? "," : "") + render(v.as_list()[i]);
      return out + "]";
    }
    case Value::Kind::Path: {
      const PathValue& p = v.as_path();
      std::string out = "<";
      // Relationship i is written after node i, so a complete path has one node more than it has
      // relationships.
      for (size_t i = 0; i < p.nodes.size(); ++i) {
        out += entity_name(p.nodes[i].properties, "#" + std::to_string(p.nodes[i].id));
        if (i < p.relationships.size())
          out += "-" + entity_name(p.relationships[i].properties, p.relationships[i].rel_type) + "-";
      }
      // Marks a path without its closing node, which could otherwise pass for a shorter one: node
      // a with relationship ab gives "<a-ab-?rels=1>".
      if (p.relationships.size() >= p.nodes.size()) out += "?rels=" + std::to_string(p.relationships.size());
      return out + ">";
    }
    // Strings get no quotes, so the string 'b' and a node named b render alike.
    case Value::Kind::String: return v.as_string();
    default: return format_value_debug(v);
  }
}

// Visible columns only ("__" columns left out): "a b | a b".
inline std::string rows_text(const RecordSet& rows) {
  // No rows give an empty text, which is what tests expect when nothing matches.
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += " | ";
    bool first = true;
    for (const std::string& c : rows[i].columns()) {
      if (c.rfind("__", 0) == 0) continue;
      if (!first) out += " ";
      first = false;
      out += render(*record_get(rows[i], c));
    }
  }
  return out;
}

// Zero counters are printed too, so an expected text must list all seven in this order.
inline std::string stats_text(const MutationStats& s) {
  return "nodes+" + std::to_string(s.nodes_created) + " nodes-" + std::to_string(s.nodes_deleted) + " rels+" +
         std::to_string(s.relationships_created) + " rels-" + std::to_string(s.relationships_deleted) + " props" +
         std::to_string(s.properties_set) + " labels+" + std::to_string(s.labels_added) + " labels-" +
         std::to_string(s.labels_removed);
}

class StoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override { store_ = make_store(GetParam()); }

  // Rows of the query, or "error: <text>".
  std::string run(const std::string& query, ParameterMap params = {}) {
    auto r = execute_with_params(*store_, query, std::move(params));
    if (!r.ok()) return "error: " + r.error().to_string();
    // Reached only on success: after a failed query the stats are still those of the last run that
    // succeeded.
    last_stats_ = r->stats;
    return rows_text(r->records);
  }
  // The rows in sorted order (stores differ in adjacency order).
  std::string run_sorted(const std::string& query, ParameterMap params = {}) {
    std::string text = run(query, std::move(params));
    // An error is returned as it is, because sorting would treat its message as rows.
    if (text.rfind("error: ", 0) == 0) return text;
    return exec_test::sorted_rows_text(text);
  }
  // Runs a setup query that must succeed.
  void load(const std::string& query) {
    // A failed assertion returns from this function only; called from SetUp, it also makes gtest
    // skip the test body. The stats of the last run are left alone.
    auto r = execute_with_params(*store_, query, {});
    ASSERT_TRUE(r.ok()) << query << ": " << r.error().to_string();
  }
  std::string stats() const { return stats_text(last_stats_); }

  std::unique_ptr<GraphBackend> store_;
  MutationStats last_stats_;
};

}  // namespace kyv::matcher_test
