// Random query streams answered twice, on two copies of one random graph: as the
// engine plans and batches them, and through the row pipeline alone (the
// reference switch). After every statement the two must agree exactly: columns,
// rows in their order (values by their debug text), or the error's kind and
// text; the statement's statistics, counters and sets alike; and after a write
// the whole graph (ids, labels and properties in their order, relationships with
// their type and ends, each node's relationship lists, the walk orders). Graphs
// of 2,500 nodes let scans, groups, orders, failures and writes cross batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "exec/differential/query_generator.h"
#include "exec/exec_test_support.h"
#include "kyv/cypher/ast/builder.h"
#include "kyv/cypher/grammar/parser.h"
#include "kyv/exec/eval/run_caches.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/journaled_store.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/exec/run/row_layout.h"
#include "kyv/exec/statement_cache.h"
#include "kyv/exec/vector/plan/kept_plans.h"
#include "kyv/value/property_value.h"
#include "test_scale.h"

namespace kyv::difftest {
namespace {

using exec_test::StoreKind;

// What one statement gave: its answer as text and its statistics.
struct Outcome {
  std::string answer;  // columns and rows, or the error
  MutationStats stats;
};

std::string error_text(const QueryError& e) {
  if (e.kind == QueryError::Kind::Parse) {
    return "error Parse/" + std::to_string(static_cast<int>(e.parse.kind)) + ": " + e.to_string();
  }
  return "error Execution/" + std::to_string(static_cast<int>(e.execution.kind)) + ": " + e.to_string();
}

// The columns, then each row's values by name and debug text.
std::string answer_text(const QueryResult& result) {
  std::string out = "columns:";
  for (const std::string& c : result.columns) out += " " + c;
  for (const Record& row : result.records) {
    out += "\n ";
    for (const auto& [name, value] : row) out += " " + name + "=" + format_value_debug(value);
  }
  return out;
}

// Runs a script as the query entry does (the same statement cache, run caches,
// row layouts and kept plans; every change taken back when a statement fails),
// but keeps the statements' own statistics with their sets (united over the
// statements of a longer script), which the entry folds into counters.
Outcome run_statement(GraphBackend& store, const std::string& text, const ParameterMap& parameters, bool reference) {
  const bool previous = force_reference_pipeline(reference);
  struct Restore {
    bool previous;
    ~Restore() { force_reference_pipeline(previous); }
  } restore{previous};
  SharedStatements built = find_cached_statements(text);
  if (built == nullptr) {
    auto tree = parse_query(text, Rule::script);
    if (!tree.ok()) return {error_text(QueryError(tree.error())), {}};
    auto statements = build_statements(*tree);
    if (!statements.ok()) return {error_text(QueryError(statements.error())), {}};
    built = std::make_shared<const BuiltScript>(std::move(*statements));
    remember_statements(text, built);
  }
  JournaledStore journaled(store);
  Executor executor = new_executor(journaled);
  executor.parameters = std::make_shared<const ParameterMap>(parameters);
  RunCaches caches(&executor.procedures);
  ScopedRunCaches installed(caches);
  ScopedRowLayouts layouts(built->layouts);
  vec::ScopedKeptPlans plans(built->plans);
  Outcome out;
  QueryResult last;
  for (const Statement& statement : built->statements) {
    auto result = execute_statement(executor, statement);
    if (!result.ok()) {
      journaled.roll_back();
      out.answer = error_text(QueryError(std::move(result.error())));
      return out;
    }
    if (built->statements.size() == 1) {
      out.stats = std::move(result->stats);
    } else {
      merge_stats(out.stats, std::move(result->stats));
      out.stats.derive_counters();
    }
    last = std::move(*result);
  }
  journaled.read_all_pending();
  out.answer = answer_text(last);
  return out;
}

std::string properties_text(PropertiesRef properties) {
  std::string out = "{";
  for (const auto& [key, value] : properties) {
    out += key + ": " + format_value_debug(property_value_to_value(value)) + ", ";
  }
  return out + "}";
}

std::string counts_text(const GraphBackend& store) {
  return "nodes " + std::to_string(store.node_count()) + ", relationships " + std::to_string(store.edge_count()) + "\n";
}

// The whole graph in the store's walk orders.
std::string graph_text(const GraphBackend& store) {
  std::string out = counts_text(store);
  store.for_each_node([&](const NodeView& n) {
    out += std::to_string(n.id());
    for (const std::string& label : n.labels()) out += ":" + label;
    out += " " + properties_text(n.properties()) + " out";
    store.for_each_outgoing(n.id(), [&](uint64_t other, const RelationshipView& r) {
      out += " " + std::to_string(r.id()) + ">" + std::to_string(other);
      return true;
    });
    out += " in";
    store.for_each_incoming(n.id(), [&](uint64_t other, const RelationshipView& r) {
      out += " " + std::to_string(r.id()) + "<" + std::to_string(other);
      return true;
    });
    out += "\n";
    return true;
  });
  store.for_each_relationship([&](const RelationshipView& r) {
    const auto ends = store.relationship_endpoints(r.id());
    out += std::to_string(ends->start_node_id) + "-[" + std::to_string(r.id()) + ":" + r.rel_type() + " " +
           properties_text(r.properties()) + "]->" + std::to_string(ends->end_node_id) + "\n";
    return true;
  });
  return out;
}

const std::vector<const char*> kUpdating{"CREATE", "MERGE", "SET", "REMOVE", "DELETE", "FOREACH"};

// The largest node or relationship id of the store.
uint64_t largest_id(const GraphBackend& store) {
  uint64_t top = 0;
  store.for_each_node([&](const NodeView& n) { return top = std::max(top, n.id()), true; });
  store.for_each_relationship([&](const RelationshipView& r) { return top = std::max(top, r.id()), true; });
  return top;
}

// The counters of the statistics.
std::string counters_text(const MutationStats& s) {
  return "created " + std::to_string(s.nodes_created) + "/" + std::to_string(s.relationships_created) + " deleted " +
         std::to_string(s.nodes_deleted) + "/" + std::to_string(s.relationships_deleted) + " properties set " +
         std::to_string(s.properties_set) + " removed " + std::to_string(s.properties_removed) + " labels +" +
         std::to_string(s.labels_added) + " -" + std::to_string(s.labels_removed);
}

// The statistics as text: the counters, then each set's members among ids below
// `id_bound` (and the property names the statements use), in order; a member
// found nowhere there shows as a count of the unseen.
std::string stats_text(const MutationStats& s, uint64_t id_bound) {
  std::string out = counters_text(s);
  auto names = [&](const char* title, const std::unordered_set<std::string>& set) {
    std::vector<std::string> sorted(set.begin(), set.end());
    std::sort(sorted.begin(), sorted.end());
    out += std::string("\n") + title + ":";
    for (const std::string& n : sorted) out += " " + n;
  };
  auto ids = [&](const char* title, const EntityIdSet& set) {
    out += std::string("\n") + title + ":";
    size_t seen = 0;
    for (uint64_t id = 0; id < id_bound && seen < set.size(); ++id) {
      if (set.contains(id)) out += " " + std::to_string(id), ++seen;
    }
    if (seen != set.size()) out += " +" + std::to_string(set.size() - seen) + " unseen";
  };
  auto pairs = [&](const char* title, const PropertyKeySet& set) {
    out += std::string("\n") + title + ":";
    if (set.empty()) return;
    PropertyKeySet probe = set;  // an insert of a member answers false
    size_t seen = 0;
    for (uint64_t id = 0; id < id_bound && seen < set.size(); ++id) {
      for (const std::string& key : property_keys()) {
        if (!probe.insert(id, key)) out += " " + std::to_string(id) + "." + key, ++seen;
      }
    }
    if (seen != set.size()) out += " +" + std::to_string(set.size() - seen) + " unseen";
  };
  names("added labels", s.added_labels);
  names("removed labels", s.removed_labels);
  ids("created nodes", s.created_nodes);
  ids("created relationships", s.created_relationships);
  pairs("set node properties", s.set_node_properties);
  pairs("set relationship properties", s.set_relationship_properties);
  return out;
}

// Whether two sets hold the same members, wherever they lie: their union is no
// larger than either.
template <typename Set>
bool same_members(const Set& a, const Set& b) {
  Set both = a;
  both.insert_all(b);
  return a.size() == b.size() && both.size() == a.size();
}

bool same_sets(const MutationStats& a, const MutationStats& b) {
  return same_members(a.created_nodes, b.created_nodes) &&
         same_members(a.created_relationships, b.created_relationships) &&
         same_members(a.set_node_properties, b.set_node_properties) &&
         same_members(a.set_relationship_properties, b.set_relationship_properties);
}

std::string shown(const std::string& text, size_t limit = 1500) {
  return text.size() <= limit ? text : text.substr(0, limit) + "... (" + std::to_string(text.size()) + " characters)";
}

std::string parameters_text(const ParameterMap& parameters, const std::string& query) {
  std::string out;
  for (const auto& [name, value] : parameters) {
    if (query.find("$" + name) != std::string::npos) out += " $" + name + "=" + shown(format_value_debug(value), 300);
  }
  return out;
}

struct Stream {
  Family family;
  uint64_t seed;
  bool hubs;
  int statements;
};

// The streams of a family: fixed seeds, one with hubs where degrees matter. The
// statement counts are those of a `make test` run; KYV_TEST_SCALE multiplies them.
std::vector<Stream> streams_of(Family family) {
  switch (family) {
    case Family::LargeReads: return {{family, 3, true, 16}};
    case Family::LargeWrites: return {{family, 3, true, 8}};
    case Family::Traps: return {{family, 7, false, 10}};
    case Family::PartOrders: return {{family, 11, false, 6}, {family, 23, true, 6}};
    case Family::Parts:
    case Family::Paths:
    case Family::Optional:
    case Family::Clauses:
    case Family::With: return {{family, 11, false, 20}, {family, 23, false, 20}, {family, 5, true, 10}};
    case Family::Writes:
    case Family::AfterWrites: return {{family, 11, false, 30}, {family, 23, true, 30}};
    default: return {{family, 11, false, 20}, {family, 23, false, 20}};
  }
}

// Runs one stream on two copies of its graph, the second under the reference
// switch, and compares after every statement. A graph that differs ends the
// stream (what follows would differ for that reason alone).
void compare_stream(StoreKind kind, const Stream& stream) {
  const char* store = exec_test::store_name(kind);
  auto planned = exec_test::make_store(kind);
  auto reference = exec_test::make_store(kind);
  const GraphShape shape = family_graph(stream.family, stream.hubs);
  build_graph(*planned, stream.seed, shape);
  build_graph(*reference, stream.seed, shape);
  std::vector<uint64_t> node_ids;
  planned->for_each_node([&](const NodeView& n) { return node_ids.push_back(n.id()), true; });
  ASSERT_EQ(graph_text(*planned), graph_text(*reference)) << store << " seed " << stream.seed;

  Rng rng(stream.seed * 1000 + static_cast<uint64_t>(stream.family));
  int failures = 0;
  const int statements = stream.statements * test::test_scale();
  for (int i = 0; i < statements && failures < 3; ++i) {
    const std::vector<std::string> queries = generate(stream.family, rng);
    const bool many = std::any_of(queries.begin(), queries.end(),
                                  [](const std::string& q) { return q.find("$many") != std::string::npos; });
    const ParameterMap parameters = generate_parameters(rng, node_ids, many);
    for (const std::string& query : queries) {
      const uint64_t bound_before = std::max(largest_id(*planned), largest_id(*reference));
      const Outcome a = run_statement(*planned, query, parameters, false);
      const Outcome b = run_statement(*reference, query, parameters, true);
      const uint64_t bound = std::max({bound_before, largest_id(*planned), largest_id(*reference)}) + 2 +
                             std::max(a.stats.nodes_created + a.stats.relationships_created,
                                      b.stats.nodes_created + b.stats.relationships_created);
      const std::string stats_a = stats_text(a.stats, bound), stats_b = stats_text(b.stats, bound);
      std::string problems;
      if (a.answer != b.answer) {
        problems += "\nanswer, planned:\n" + shown(a.answer) + "\nanswer, reference:\n" + shown(b.answer);
      }
      if (stats_a != stats_b || !same_sets(a.stats, b.stats)) {
        problems += "\nstatistics, planned:\n" + shown(stats_a) + "\nstatistics, reference:\n" + shown(stats_b);
      }
      // A write is checked whole; a read by the counts only, which it must leave.
      const bool write = std::any_of(kUpdating.begin(), kUpdating.end(),
                                     [&](const char* w) { return query.find(w) != std::string::npos; });
      const std::string ga = write ? graph_text(*planned) : counts_text(*planned);
      const std::string gb = write ? graph_text(*reference) : counts_text(*reference);
      const bool graphs_differ = ga != gb;
      if (graphs_differ) {
        size_t at = 0;
        while (at < ga.size() && at < gb.size() && ga[at] == gb[at]) ++at;
        at = ga.rfind('\n', at) == std::string::npos ? 0 : ga.rfind('\n', at) + 1;
        problems += "\ngraph after the statement differs from: planned\n" + shown(ga.substr(at), 600) +
                    "\nreference\n" + shown(gb.substr(at), 600);
      }
      if (!problems.empty()) {
        ++failures;
        ADD_FAILURE() << store << " family=" << family_name(stream.family) << " seed=" << stream.seed
                      << (stream.hubs ? " (hubs)" : "") << " statement " << i << "\nquery: " << query
                      << "\nparameters:" << parameters_text(parameters, query) << problems;
      }
      if (graphs_differ) return;
    }
  }
}

class PlannedVsReference : public ::testing::TestWithParam<std::tuple<StoreKind, Family>> {};

TEST_P(PlannedVsReference, SameAnswersStatisticsAndGraph) {
  const auto [kind, family] = GetParam();
  for (const Stream& stream : streams_of(family)) compare_stream(kind, stream);
}

const Family kFamilies[] = {Family::Parts,      Family::PartOrders, Family::Paths,       Family::Optional,
                            Family::Clauses,    Family::With,       Family::Ordering,    Family::Unwind,
                            Family::Expressions, Family::Errors,    Family::Writes,      Family::LargeReads,
                            Family::LargeWrites, Family::Traps,      Family::AfterWrites};

INSTANTIATE_TEST_SUITE_P(
    Streams, PlannedVsReference,
    ::testing::Combine(::testing::ValuesIn(exec_test::all_store_kinds()), ::testing::ValuesIn(kFamilies)),
    [](const auto& info) {
      return std::string(exec_test::store_name(std::get<0>(info.param))) + "_" + family_name(std::get<1>(info.param));
    });

// The statement runner answers as the query entry does: rows, errors and counters.
TEST(PlannedVsReferenceRunner, AnswersAsTheQueryEntry) {
  for (const char* query : {"MATCH (n)-[r]->(m) RETURN n, r, m.v AS v ORDER BY id(r)",
                            "MATCH (n) RETURN n.v + n.s AS x",
                            "MATCH (n:A) SET n.t = 1, n:D CREATE (n)-[:X]->(:Y) RETURN count(*) AS c",
                            "MATCH (n) SET n.q = 1 WITH n WHERE n.v = 1 SET n.q = -n.s"}) {
    for (bool reference : {false, true}) {
      SCOPED_TRACE(std::string(query) + (reference ? " (reference)" : ""));
      PropertyGraph mine, entry;
      build_graph(mine, 7, {30, 50, false});
      build_graph(entry, 7, {30, 50, false});
      const Outcome outcome = run_statement(mine, query, {}, reference);
      const bool previous = force_reference_pipeline(reference);
      auto r = execute_with_params(entry, query, {});
      force_reference_pipeline(previous);
      EXPECT_EQ(outcome.answer, r.ok() ? answer_text(*r) : error_text(r.error()));
      if (r.ok()) {
        EXPECT_EQ(counters_text(outcome.stats), counters_text(r->stats));
      }
      EXPECT_EQ(graph_text(mine), graph_text(entry));
    }
  }
}

}  // namespace
}  // namespace kyv::difftest
