// shortestPath and allShortestPaths checked against networkx on random small
// multigraphs (data/shortest_paths.txt, written by data/make_shortest_paths.py),
// on all four stores: lengths, the set of node sequences, one route per distinct
// sequence of relationships (parallel relationships multiply the routes), along
// relationships the pattern allows. Directions: outgoing, incoming (the outgoing
// answer of the reversed pair, turned around), relationships of one type, and
// either direction. Every ordered pair is asked at once (one start, many ends)
// and a sample of pairs one by one; both must give the same routes in the same
// order.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "exec/match/matcher_test_support.h"
#include "exec/match/random_graph_support.h"

namespace kyv::matcher_test {
namespace {

struct Expected {
  int length = -1;                        // -1: no path
  std::set<std::vector<int>> node_paths;  // networkx's all shortest paths
};

struct FixtureGraph {
  RandomGraph graph;
  // (start, end, mode) -> expected, mode one of "out", "outA", "both"
  std::map<std::tuple<int, int, std::string>, Expected> pairs;
};

std::vector<int> parse_path(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, '-')) out.push_back(std::stoi(part));
  return out;
}

std::vector<FixtureGraph> load_fixture() {
  std::ifstream in(std::string(KYV_TEST_DATA_DIR) + "/shortest_paths.txt");
  std::vector<FixtureGraph> graphs;
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "graph") {
      graphs.emplace_back();
      words >> graphs.back().graph.nodes;
      graphs.back().graph.labelled.assign(static_cast<size_t>(graphs.back().graph.nodes), false);
    } else if (kind == "edge") {
      RandomEdge e;
      words >> e.from >> e.to >> e.type;
      graphs.back().graph.edges.push_back(e);
    } else if (kind == "pair") {
      int s = 0, t = 0;
      std::string mode, paths;
      Expected x;
      words >> s >> t >> mode >> x.length >> paths;
      if (x.length >= 0) {
        std::stringstream list(paths);
        std::string one;
        while (std::getline(list, one, ';')) x.node_paths.insert(parse_path(one));
      }
      graphs.back().pairs[{s, t, mode}] = std::move(x);
    }
  }
  return graphs;
}

struct Route {
  std::vector<int> nodes;
  std::vector<int> edges;
  bool operator==(const Route&) const = default;
};

int index_of(const ValueMap& properties) {
  const Value* name = properties.find("name");
  return name && name->is(Value::Kind::String) ? std::stoi(name->as_string().substr(1)) : -1;
}

// The routes of the rows' path column "p", by (start, end).
std::map<std::pair<int, int>, std::vector<Route>> routes_by_pair(const RecordSet& rows) {
  std::map<std::pair<int, int>, std::vector<Route>> out;
  for (const Record& row : rows) {
    const Value* p = record_get(row, "p");
    if (p == nullptr || !p->is(Value::Kind::Path)) {
      ADD_FAILURE() << "row without a path";
      continue;
    }
    Route r;
    for (const NodeValue& n : p->as_path().nodes) r.nodes.push_back(index_of(n.properties));
    for (const RelationshipValue& e : p->as_path().relationships) r.edges.push_back(index_of(e.properties));
    out[{r.nodes.front(), r.nodes.back()}].push_back(std::move(r));
  }
  return out;
}

struct Mode {
  const char* name;     // as in the fixture; "in" reads the reversed "out" pair
  const char* pattern;  // between (a) and (b)
};
const Mode kModes[] = {{"out", "-[*]->"}, {"in", "<-[*]-"}, {"outA", "-[:A*]->"}, {"both", "-[*]-"}};

class ShortestPathOracle : public StoreTest {
 protected:
  RecordSet rows_of(const std::string& query, ParameterMap params = {}) {
    auto r = execute_with_params(*store_, query, std::move(params));
    if (!r.ok()) {
      ADD_FAILURE() << query << ": " << r.error().to_string();
      return {};
    }
    return std::move(r->records);
  }
};

// Whether relationship `e` may lead from node u to node v in `mode`.
bool allowed(const RandomEdge& e, int u, int v, const std::string& mode) {
  if (mode == "out") return e.from == u && e.to == v;
  if (mode == "in") return e.from == v && e.to == u;
  if (mode == "outA") return e.type == "A" && e.from == u && e.to == v;
  return (e.from == u && e.to == v) || (e.from == v && e.to == u);
}

Expected expected_for(const FixtureGraph& f, int s, int t, const std::string& mode) {
  if (mode != "in") return f.pairs.at({s, t, mode});
  Expected x = f.pairs.at({t, s, "out"});
  std::set<std::vector<int>> reversed;
  for (const auto& p : x.node_paths) reversed.insert(std::vector<int>(p.rbegin(), p.rend()));
  x.node_paths = std::move(reversed);
  return x;
}

// Routes of one pair against networkx: lengths and steps along allowed
// relationships; with `all`, every node sequence and one route per distinct
// relationship sequence, else one route of those.
void check_routes(const FixtureGraph& f, int s, int t, const std::string& mode, const std::vector<Route>& routes,
                  bool all, const std::string& where) {
  const Expected x = expected_for(f, s, t, mode);
  if (x.length < 0) {
    EXPECT_TRUE(routes.empty()) << where;
    return;
  }
  size_t want_routes = 0;
  for (const auto& p : x.node_paths) {
    size_t product = 1;
    for (size_t k = 0; k + 1 < p.size(); ++k) {
      size_t m = 0;
      for (const RandomEdge& e : f.graph.edges) m += allowed(e, p[k], p[k + 1], mode) ? 1 : 0;
      product *= m;
    }
    want_routes += product;
  }
  std::set<std::vector<int>> node_paths;
  std::set<std::vector<int>> edge_paths;
  for (const Route& r : routes) {
    EXPECT_EQ(r.edges.size(), static_cast<size_t>(x.length)) << where;
    ASSERT_EQ(r.nodes.size(), r.edges.size() + 1) << where;
    for (size_t k = 0; k < r.edges.size(); ++k)
      EXPECT_TRUE(allowed(f.graph.edges[static_cast<size_t>(r.edges[k])], r.nodes[k], r.nodes[k + 1], mode)) << where;
    node_paths.insert(r.nodes);
    edge_paths.insert(r.edges);
  }
  if (!all) {
    ASSERT_EQ(routes.size(), 1u) << where;
    EXPECT_EQ(x.node_paths.count(routes.front().nodes), 1u) << where;
    return;
  }
  EXPECT_EQ(node_paths, x.node_paths) << where;
  EXPECT_EQ(edge_paths.size(), routes.size()) << where << ": a route listed twice";
  EXPECT_EQ(routes.size(), want_routes) << where;
}

TEST_P(ShortestPathOracle, AgreesWithNetworkx) {
  const std::vector<FixtureGraph> fixture = load_fixture();
  ASSERT_EQ(fixture.size(), 40u);
  size_t pairs_with_routes = 0, pairs_with_several = 0;
  for (size_t gi = 0; gi < fixture.size(); ++gi) {
    const FixtureGraph& f = fixture[gi];
    store_ = make_store(GetParam());
    build_graph(*store_, f.graph);
    std::mt19937 rng(static_cast<uint32_t>(gi) + 1);
    for (const Mode& mode : kModes) {
      const std::string pattern = std::string("(a)") + mode.pattern + "(b)";
      auto all = routes_by_pair(rows_of("MATCH p = allShortestPaths(" + pattern + ") RETURN p"));
      auto one = routes_by_pair(rows_of("MATCH p = shortestPath(" + pattern + ") RETURN p"));
      for (int s = 0; s < f.graph.nodes; ++s) {
        for (int t = 0; t < f.graph.nodes; ++t) {
          if (s == t) continue;  // a node to itself needs a cycle here, which networkx does not answer
          const std::string where = "graph " + std::to_string(gi) + " " + mode.name + " " + node_name(s) + "->" +
                                    node_name(t);
          const std::vector<Route>& routes = all[{s, t}];
          check_routes(f, s, t, mode.name, routes, true, where + " allShortestPaths");
          const std::vector<Route>& first = one[{s, t}];
          check_routes(f, s, t, mode.name, first, false, where + " shortestPath");
          if (!routes.empty()) {
            ++pairs_with_routes;
            pairs_with_several += routes.size() > 1 ? 1 : 0;
            ASSERT_EQ(first.size(), 1u) << where;
            // The first route found is the one every node was first reached by.
            EXPECT_EQ(first.front(), routes.front()) << where;
          } else {
            EXPECT_TRUE(first.empty()) << where;
          }
          // Asked alone, the pair gives the same routes in the same order.
          if (std::uniform_int_distribution<int>(0, 5)(rng) == 0) {
            ParameterMap params;
            params.insert("s", Value::string(node_name(s)));
            params.insert("t", Value::string(node_name(t)));
            const std::string alone = std::string("(a {name: $s})") + mode.pattern + "(b {name: $t})";
            auto by_one = routes_by_pair(rows_of("MATCH p = allShortestPaths(" + alone + ") RETURN p", params));
            EXPECT_EQ(by_one.size(), routes.empty() ? 0u : 1u) << where;
            EXPECT_EQ(by_one[std::make_pair(s, t)], routes) << where << " asked alone";
            auto single = routes_by_pair(rows_of("MATCH p = shortestPath(" + alone + ") RETURN p", params));
            EXPECT_EQ(single[std::make_pair(s, t)], first) << where << " asked alone";
          }
        }
      }
    }
  }
  EXPECT_GT(pairs_with_routes, 500u);
  EXPECT_GT(pairs_with_several, 100u);
}

INSTANTIATE_TEST_SUITE_P(All, ShortestPathOracle, kAllStores, store_name);

}  // namespace
}  // namespace kyv::matcher_test
