// Helpers of the query execution tests: the four store kinds, running a query and
// rendering its rows as text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kyv/exec/query_entry.h"
#include "kyv/store/graphrs_backend.h"
#include "kyv/store/networkit_backend.h"
#include "kyv/store/property_graph.h"
#include "kyv/store/rustworkx_core_backend.h"
#include "kyv/value/value_debug.h"

namespace kyv::exec_test {

enum class StoreKind { PropertyGraph, Graphrs, RustworkxCore, NetworKit };

inline const char* store_name(StoreKind k) {
  switch (k) {
    case StoreKind::PropertyGraph: return "PropertyGraph";
    case StoreKind::Graphrs: return "Graphrs";
    case StoreKind::RustworkxCore: return "RustworkxCore";
    case StoreKind::NetworKit: return "NetworKit";
  }
  return "?";
}

inline std::unique_ptr<GraphBackend> make_store(StoreKind k) {
  switch (k) {
    case StoreKind::PropertyGraph: return std::make_unique<PropertyGraph>();
    case StoreKind::Graphrs: return std::make_unique<GraphrsBackend>();
    case StoreKind::RustworkxCore: return std::make_unique<RustworkxCoreBackend>();
    case StoreKind::NetworKit: return std::make_unique<NetworKitBackend>();
  }
  return nullptr;
}

inline const std::vector<StoreKind>& all_store_kinds() {
  static const std::vector<StoreKind> kinds{StoreKind::PropertyGraph, StoreKind::Graphrs, StoreKind::RustworkxCore,
                                            StoreKind::NetworKit};
  return kinds;
}

// "a=Integer(1), b=Null" per row; rows joined with " | ".
inline std::string rows_text(const QueryResult& r) {
  std::string out;
  for (size_t i = 0; i < r.records.size(); ++i) {
    if (i > 0) out += " | ";
    bool first = true;
    for (const auto& [name, value] : r.records[i]) {
      if (!first) out += ", ";
      first = false;
      out += name + "=" + format_value_debug(value);
    }
  }
  return out;
}

// The rows of a rows text, and the text of rows again (joined with " | ").
inline std::vector<std::string> split_rows_text(const std::string& text) {
  std::vector<std::string> rows;
  for (size_t start = 0;;) {
    size_t bar = text.find(" | ", start);
    rows.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 3;
  }
  return rows;
}
inline std::string join_rows_text(const std::vector<std::string>& rows, size_t begin = 0, size_t end = SIZE_MAX) {
  std::string out;
  for (size_t i = begin; i < rows.size() && i < end; ++i) out += (i > begin ? " | " : "") + rows[i];
  return out;
}

// A rows text with its rows in sorted order, for results whose row order is not fixed.
inline std::string sorted_rows_text(const std::string& text) {
  std::vector<std::string> rows = split_rows_text(text);
  std::sort(rows.begin(), rows.end());
  return join_rows_text(rows);
}

// The rows text, or "error: <text>".
inline std::string run_text(GraphBackend& store, const std::string& query, ParameterMap params = {}) {
  auto r = execute_with_params(store, query, std::move(params));
  if (!r.ok()) return "error: " + r.error().to_string();
  return rows_text(*r);
}

inline std::string run_text(const std::string& query, ParameterMap params = {}) {
  PropertyGraph store;
  return run_text(store, query, std::move(params));
}

// The debug text of the single value `RETURN <expr> AS v` gives, or "error: <text>".
inline std::string eval_text(const std::string& expression, ParameterMap params = {}) {
  PropertyGraph store;
  auto r = execute_with_params(store, "RETURN " + expression + " AS v", std::move(params));
  if (!r.ok()) return "error: " + r.error().to_string();
  if (r->records.size() != 1) return "rows: " + std::to_string(r->records.size());
  const Value* v = record_get(r->records[0], "v");
  return v ? format_value_debug(*v) : "missing";
}

struct Case {
  std::string input;
  std::string expected;
};

inline void check_expressions(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(eval_text(c.input), c.expected) << c.input;
}

inline void check_queries(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(run_text(c.input), c.expected) << c.input;
}

}  // namespace kyv::exec_test
