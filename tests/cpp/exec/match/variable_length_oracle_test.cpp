// Variable-length matches checked against a brute-force enumerator on random
// small multigraphs (self-loops and parallel relationships included), on all four
// stores. The enumerator walks the store's adjacency lists (checked against the
// graph it built) recursively: every relationship-unique path within the bounds,
// the last candidate first and each path before its extensions, undirected
// duplicates dropped in favour of the first found. Rows are compared as multisets
// and then in order. The same enumerator answers shortestPath and
// allShortestPaths within length bounds: the shortest of its paths to each end.
#include <algorithm>
#include <map>
#include <set>

#include "exec/match/matcher_test_support.h"
#include "exec/match/random_graph_support.h"
#include "test_scale.h"

namespace kyv::matcher_test {
namespace {

// The test picks a direction by casting a number from 0 to 2, so the values must stay contiguous
// from 0.
enum class Dir { Out, In, Both };

// The text goes into the query and the two numbers drive the enumerator. They must say the same,
// or the two sides answer different questions.
struct Bounds {
  const char* text;
  uint32_t min;
  uint32_t max;
};

// A depth never gets this far: a path uses each relationship at most once, so the walk ends when
// the relationships run out.
constexpr uint32_t kUnbounded = UINT32_MAX;
// "*3..2" has its minimum above its maximum: the walk stops at depth 2, before a path is long
// enough to record, so no rows are expected. "*0..0" leaves just the start node, if its label
// fits.
const Bounds kBounds[] = {{"*", 1, kUnbounded}, {"*0..", 0, kUnbounded}, {"*..2", 1, 2}, {"*2", 2, 2},
                          {"*1..3", 1, 3},      {"*0..2", 0, 2},         {"*2..3", 2, 3}, {"*3..2", 3, 2},
                          {"*0..0", 0, 0}};

// As with the bounds, the text is for the query and the flags are for the enumerator.
struct Types {
  const char* text;
  bool a;
  bool b;
};
// ":B|A" allows the same relationships as no type at all, and the enumerator keeps the same order
// for both, since the candidates' order comes from the adjacency lists alone.
const Types kTypes[] = {{"", true, true}, {":A", true, false}, {":B|A", true, true}, {":B", false, true}};

// Both are indexes into the random graph, not store ids. For a self-loop, far is the node itself.
struct Hop {
  int edge;
  int far;
};

// There is one more node than relationships: a path of length zero has its start node and no
// relationships.
struct Found {
  std::vector<int> nodes;  // start first
  std::vector<int> edges;
};

class Enumerator {
 public:
  Enumerator(const GraphBackend& store, const RandomGraph& g, const BuiltGraph& b) : store_(store), g_(g), b_(b) {}

  // The store's lists must hold exactly the graph's relationships.
  void check_lists() const {
    // Multisets ignore the order of a list but catch a relationship that is missing or listed
    // twice. A self-loop is wanted in both the outgoing and the incoming list of its node.
    for (int i = 0; i < g_.nodes; ++i) {
      std::multiset<int> out, in, want_out, want_in;
      for (const Hop& h : list(i, Dir::Out)) out.insert(h.edge);
      for (const Hop& h : list(i, Dir::In)) in.insert(h.edge);
      for (size_t j = 0; j < g_.edges.size(); ++j) {
        if (g_.edges[j].from == i) want_out.insert(static_cast<int>(j));
        if (g_.edges[j].to == i) want_in.insert(static_cast<int>(j));
      }
      EXPECT_EQ(out, want_out) << "outgoing of " << node_name(i);
      EXPECT_EQ(in, want_in) << "incoming of " << node_name(i);
    }
  }

  // A node's candidates in the store's order; both directions: the outgoing list,
  // then the incoming relationships not listed yet (a self-loop once).
  std::vector<Hop> list(int node, Dir d) const {
    std::vector<Hop> out;
    const uint64_t id = b_.node_ids[static_cast<size_t>(node)];
    // Dir::Both passes this test and the next one, so both lists are read, outgoing first.
    if (d != Dir::In)
      for (const AdjacentRelationship& a : store_.outgoing_relationships(id))
        out.push_back(Hop{b_.edge_index.at(a.relationship.id()), b_.node_index.at(a.other_node_id)});
    if (d != Dir::Out) {
      // The count is taken before incoming entries are added, so these are compared with the
      // outgoing part alone. A self-loop r0 is met again here and skipped; parallel relationships
      // have different indexes and all stay.
      const size_t outgoing = out.size();
      for (const AdjacentRelationship& a : store_.incoming_relationships(id)) {
        Hop h{b_.edge_index.at(a.relationship.id()), b_.node_index.at(a.other_node_id)};
        bool listed = false;
        for (size_t k = 0; k < outgoing; ++k) listed = listed || out[k].edge == h.edge;
        if (!listed) out.push_back(h);
      }
    }
    return out;
  }

  // `undirected_once`: of the two orientations of one undirected path, keep the first.
  std::vector<Found> paths(int start, Dir d, const Types& types, const Bounds& bounds, bool target_labelled,
                           std::set<int> used, bool undirected_once = true) const {
    // The set `used` is this call's own copy. Relationships already in it on entry are barred from
    // every path, which is how a preceding hop is kept out.
    std::vector<Found> found;
    auto target_ok = [&](int n) { return !target_labelled || g_.labelled[static_cast<size_t>(n)]; };
    Found current{{start}, {}};
    // The walk records nothing at depth 0, so the path of length zero is added here, ahead of all
    // longer ones.
    if (bounds.min == 0 && target_ok(start)) found.push_back(current);
    walk(start, d, types, bounds, target_ok, used, current, found);
    if (d != Dir::Both || !undirected_once) return found;
    std::vector<Found> kept;
    // The key is the sorted pair of ends and the smaller of the relationship sequence and its
    // reverse. A cycle from n0 over r1 and r2 is found as {1,2} and as {2,1}; both give (0, 0,
    // {1,2}), so the second is dropped. The set lives for one call, so paths from different starts
    // are never matched with each other.
    std::set<std::tuple<int, int, std::vector<int>>> seen;
    for (Found& f : found) {
      std::vector<int> reversed(f.edges.rbegin(), f.edges.rend());
      int a = f.nodes.front(), z = f.nodes.back();
      if (seen.insert({std::min(a, z), std::max(a, z), std::min(f.edges, reversed)}).second) kept.push_back(std::move(f));
    }
    return kept;
  }

 private:
  // Depth-first search with backtracking: `current` and `used` are shared by the whole recursion,
  // and each call leaves them as it found them.
  template <typename TargetOk>
  void walk(int node, Dir d, const Types& types, const Bounds& bounds, const TargetOk& target_ok, std::set<int>& used,
            Found& current, std::vector<Found>& found) const {
    const size_t depth = current.edges.size();
    // Recording a path does not end it: the walk goes on through this node. The label is asked of
    // the end node alone, so nodes in between may lack it.
    if (depth > 0 && depth >= bounds.min && target_ok(node)) found.push_back(current);
    if (depth >= bounds.max) return;
    std::vector<Hop> hops = list(node, d);
    // Going backwards through the list is what puts the last candidate first; the order check in
    // compare() depends on it.
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
      const std::string& type = g_.edges[static_cast<size_t>(it->edge)].type;
      if (used.count(it->edge) != 0 || (type == "A" ? !types.a : !types.b)) continue;
      used.insert(it->edge);
      current.edges.push_back(it->edge);
      current.nodes.push_back(it->far);
      walk(it->far, d, types, bounds, target_ok, used, current, found);
      // Undo the step before the next candidate, or its path would begin with this one's
      // relationship and node.
      current.nodes.pop_back();
      current.edges.pop_back();
      used.erase(it->edge);
    }
  }

  // Held by reference: the store, the graph and the id maps must outlive the enumerator.
  const GraphBackend& store_;
  const RandomGraph& g_;
  const BuiltGraph& b_;
};

// Gives "[:r0,:r2]" for relationships 0 and 2, and "[]" for none; it has to match the way
// rows_text prints a relationship list.
std::string rels_text(const std::vector<int>& edges) {
  std::string out = "[";
  for (size_t k = 0; k < edges.size(); ++k) out += (k ? ",:" : ":") + edge_name(static_cast<size_t>(edges[k]));
  return out + "]";
}

// Gives "<n0-r1-n2>", or "<n0>" for length zero. No arrows are written, so the text is the same
// whichever way a relationship was crossed.
std::string path_text(const Found& f) {
  std::string out = "<";
  for (size_t k = 0; k < f.nodes.size(); ++k) {
    out += node_name(f.nodes[k]);
    if (k < f.edges.size()) out += "-" + edge_name(static_cast<size_t>(f.edges[k])) + "-";
  }
  return out + ">";
}

// Each record is printed as a set of its own, so that rows can be sorted and compared one by one.
std::vector<std::string> row_texts(const RecordSet& rows) {
  std::vector<std::string> out;
  for (const Record& r : rows) out.push_back(rows_text(RecordSet{r}));
  return out;
}

// Dir::In with ":A", "*1..3" and the variable "r" gives "<-[r:A*1..3]-". An empty variable leaves
// the relationships unnamed, as the path queries want.
std::string relationship_pattern(Dir d, const Types& t, const Bounds& b, const char* variable) {
  std::string inner = std::string("[") + variable + t.text + b.text + "]";
  switch (d) {
    case Dir::Out: return "-" + inner + "->";
    case Dir::In: return "<-" + inner + "-";
    case Dir::Both: return "-" + inner + "-";
  }
  return "";
}

class VariableLengthOracle : public StoreTest {
 protected:
  std::vector<std::string> rows_of(const std::string& query, ParameterMap params) {
    auto r = execute_with_params(*store_, query, std::move(params));
    if (!r.ok()) {
      ADD_FAILURE() << query << ": " << r.error().to_string();
      return {};
    }
    return row_texts(r->records);
  }
  // The rows of `query` against `expected`, as multisets; returns the row count.
  size_t compare_sets(const std::string& query, ParameterMap params, std::vector<std::string> expected,
                      uint32_t seed) {
    // Order is left out because the caller lists its expected routes grouped by end node, which
    // need not be the order of the query's rows.
    std::vector<std::string> actual = rows_of(query, std::move(params));
    std::sort(actual.begin(), actual.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(actual, expected) << "seed " << seed << ": " << query;
    return expected.size();
  }
  // Runs `query` and compares its rows with `expected`; returns the row count.
  size_t compare(const std::string& query, ParameterMap params, const std::vector<std::string>& expected,
                 uint32_t seed) {
    auto r = execute_with_params(*store_, query, std::move(params));
    if (!r.ok()) {
      ADD_FAILURE() << "seed " << seed << ": " << query << ": " << r.error().to_string();
      // A failed query adds nothing to the caller's count of compared rows.
      return 0;
    }
    std::vector<std::string> actual = row_texts(r->records);
    std::vector<std::string> a = actual, e = expected;
    std::sort(a.begin(), a.end());
    std::sort(e.begin(), e.end());
    EXPECT_EQ(a, e) << "seed " << seed << ": " << query;
    // Order is checked only once the multisets agree, so a missing or extra row is not reported a
    // second time as a wrong order.
    if (a == e) {
      EXPECT_EQ(actual, expected) << "order, seed " << seed << ": " << query;
    }
    return expected.size();
  }
};

TEST_P(VariableLengthOracle, RandomGraphsAgreeWithBruteForce) {
  size_t rows_compared = 0;
  const uint32_t seeds = 30 * static_cast<uint32_t>(test::test_scale());
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    store_ = make_store(GetParam());
    const RandomGraph g = random_graph(seed, 5, 6);
    const BuiltGraph built = build_graph(*store_, g);
    Enumerator oracle(*store_, g, built);
    oracle.check_lists();

    // Both generators are seeded from `seed` alone, so each store gets the same graphs and the
    // same queries.
    std::mt19937 rng(seed * 7919u);
    // Gives 0 to n - 1; n must be at least 1, since n - 1 would wrap around for 0.
    auto pick = [&](size_t n) { return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    // Twelve rounds run each of the four query shapes three times per graph.
    for (int q = 0; q < 12; ++q) {
      const Dir d = static_cast<Dir>(pick(3));
      const Types& t = kTypes[pick(std::size(kTypes))];
      const Bounds& b = kBounds[pick(std::size(kBounds))];
      const bool labelled = pick(3) == 0;
      const int s = static_cast<int>(pick(static_cast<size_t>(g.nodes)));
      const std::string target = labelled ? "(y:L)" : "(y)";
      ParameterMap params;
      params.insert("s", Value::string(node_name(s)));
      std::vector<std::string> expected;

      switch (q % 4) {
        case 0: {  // one start node
          for (const Found& f : oracle.paths(s, d, t, b, labelled, {}))
            expected.push_back(rels_text(f.edges) + " " + node_name(f.nodes.back()));
          rows_compared += compare("MATCH (x {name: $s})" + relationship_pattern(d, t, b, "r") + target + " RETURN r, y",
                                   std::move(params), expected, seed);
          break;
        }
        case 1: {  // after a single hop, whose relationship the path may not reuse
          // The single hop follows the list forwards, unlike the steps inside the walk, which go
          // backwards.
          for (const Hop& h : oracle.list(s, Dir::Both))
            for (const Found& f : oracle.paths(h.far, d, t, b, labelled, {h.edge}))
              expected.push_back(":" + edge_name(static_cast<size_t>(h.edge)) + " " + rels_text(f.edges) + " " +
                                 node_name(f.nodes.back()));
          rows_compared += compare("MATCH (x {name: $s})-[q]-(m)" + relationship_pattern(d, t, b, "r") + target +
                                       " RETURN q, r, y",
                                   std::move(params), expected, seed);
          break;
        }
        case 3: {  // shortest routes within the bounds to every end node
          std::map<int, std::vector<Found>> shortest;  // by end node
          // The label is not asked for here, and both orientations of a path are kept, since each
          // counts as a route of its own.
          for (Found& f : oracle.paths(s, d, t, b, false, {}, false)) {
            std::vector<Found>& best = shortest[f.nodes.back()];
            if (!best.empty() && best.front().edges.size() < f.edges.size()) continue;
            // A shorter route throws out the longer ones kept so far, and an equal one joins them:
            // lengths 3, 2, 2 to one end leave the two of length 2.
            if (!best.empty() && best.front().edges.size() > f.edges.size()) best.clear();
            best.push_back(std::move(f));
          }
          for (const auto& [end, routes] : shortest)
            for (const Found& f : routes) expected.push_back(path_text(f));
          const std::string part = "(x {name: $s})" + relationship_pattern(d, t, b, "") + "(y)";
          // Copied now because the next call moves `params` away, and the shortestPath query needs
          // them too.
          ParameterMap again = params;
          rows_compared += compare_sets("MATCH p = allShortestPaths(" + part + ") RETURN p", std::move(params),
                                        expected, seed);
          // shortestPath: one of them for every end node.
          std::vector<std::string> one = rows_of("MATCH p = shortestPath(" + part + ") RETURN p", std::move(again));
          EXPECT_EQ(one.size(), shortest.size()) << "seed " << seed << ": " << part;
          for (const std::string& row : one)
            EXPECT_NE(std::find(expected.begin(), expected.end(), row), expected.end())
                << "seed " << seed << ": " << part << " gave " << row;
          break;
        }
        default: {  // every start node, as named paths
          // Starts are taken in the store's own order, because compare() checks the order of rows
          // across start nodes too.
          for (const NodeView& n : store_->all_nodes())
            for (const Found& f : oracle.paths(built.node_index.at(n.id()), d, t, b, labelled, {}))
              expected.push_back(path_text(f));
          rows_compared += compare("MATCH p = (x)" + relationship_pattern(d, t, b, "") + target + " RETURN p",
                                   std::move(params), expected, seed);
          break;
        }
      }
    }
  }
  // The count is of expected rows, so the test also fails when the oracle itself finds too little
  // to compare.
  EXPECT_GT(rows_compared, 10u * seeds);  // the graphs are not all trivial
}

INSTANTIATE_TEST_SUITE_P(All, VariableLengthOracle, kAllStores, store_name);

}  // namespace
}  // namespace kyv::matcher_test
