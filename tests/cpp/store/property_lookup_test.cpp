// Lookups of nodes by (label, property key, value) on every store, and by (key,
// value) among every node (an empty label below): a lookup hands out, in the
// label's own order (the walk of every node's), the label's nodes whose property equals
// the value under the query language's equality, and the index behind it stays
// exact through creates, property and label changes, deletions, restores and
// whole maps replaced.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>

#include "kyv/value/interned_names.h"
#include "kyv/value/property_key.h"
#include "kyv/value/value_order.h"
#include "store_test_support.h"

namespace kyv::store_test {
namespace {

using PV = PropertyValue;

// Checks property lookups against a plain walk of the nodes. `expected` walks and tests node by
// node, `lookup` asks the store and records what it hands out, and `expect_agrees` compares the
// two. The typed tests run this on fresh stores of the types in AllStores, first with fixed values
// and single changes, then with random sequences of changes. An index comes into being when its
// (label, key) pair is first looked up, so a test of index upkeep has to look up before it changes
// anything.
PV list(std::vector<PV> items) { return PV::list(std::move(items)); }

// The walk of the label's nodes, or of every node for an empty label.
void walk(const GraphBackend& g, std::string_view label, NodeVisitor visit) {
  // The empty label stands for every node throughout these helpers, so a single comparison serves
  // both kinds of lookup.
  if (label.empty()) {
    g.for_each_node(visit);
  } else {
    g.for_each_node_with_label(label, visit);
  }
}

std::vector<uint64_t> label_walk(const GraphBackend& g, std::string_view label) {
  std::vector<uint64_t> out;
  walk(g, label, [&](const NodeView& n) {
    // Returning true asks for the next node; a false would end the walk and cut the reference list
    // short.
    out.push_back(n.id());
    return true;
  });
  return out;
}

bool matches(const NodeView& n, std::string_view key, const PV& value) {
  // A node without the key is compared as if it held null, so the test needs no separate branch
  // for a missing property.
  const PropertyValueHandle p = n.properties().find(key);
  return values_equal(property_value_to_value(value), p ? property_value_to_value(*p) : Value::null());
}

// The nodes a caller keeps: the label walk, tested one by one.
std::vector<uint64_t> expected(const GraphBackend& g, std::string_view label, std::string_view key, const PV& value) {
  std::vector<uint64_t> out;
  walk(g, label, [&](const NodeView& n) {
    if (matches(n, key, value)) out.push_back(n.id());
    return true;
  });
  return out;
}

// Keeps candidates apart from matches, because a lookup may hand out nodes that fail the equality
// test. For the integer 2^53 + 1, a node holding 2^53 may be visited, but it must not be kept.
struct Lookup {
  // How the lookup ended: Completed, Stopped by the visitor, or NotIndexable for a kind of value
  // it refuses. The two lists mean a full answer only with Completed.
  LookupWalk walk;
  std::vector<uint64_t> visited;  // every candidate handed out
  std::vector<uint64_t> kept;     // those that pass the caller's test
};

Lookup lookup(const GraphBackend& g, std::string_view label, std::string_view key, const PV& value) {
  Lookup r;
  // Does what a real caller has to do: it takes the candidate, tests the property itself, and goes
  // on to the end.
  auto visit = [&](const NodeView& n) {
    r.visited.push_back(n.id());
    if (matches(n, key, value)) r.kept.push_back(n.id());
    return true;
  };
  r.walk = label.empty() ? g.for_each_node_with_property(key, value, visit)
                         : g.for_each_node_with_label_property(label, key, value, visit);
  return r;
}

// Walks `whole` once and moves on in `part` at each hit. For part {2, 5} and whole {1, 2, 4, 5}, i
// becomes 1 at the 2 and 2 at the 5, so it holds; {5, 2} stops at 1 and fails. An id handed out
// twice fails too, as the walk has it once. An empty part passes.
bool is_subsequence(const std::vector<uint64_t>& part, const std::vector<uint64_t>& whole) {
  size_t i = 0;
  for (uint64_t x : whole)
    if (i < part.size() && part[i] == x) ++i;
  return i == part.size();
}

// Lookup agrees with the walk: the same kept nodes in the same order, and the
// candidates are label members in label order.
template <typename Store>
void expect_agrees(const Store& g, std::string_view label, std::string_view key, const PV& value) {
  // The lookup runs first, so a pair not asked for before is indexed here from the nodes as they
  // stand now.
  Lookup r = lookup(g, label, key, value);
  // A failed ASSERT returns from this helper only, and the calling test carries on.
  ASSERT_EQ(r.walk, LookupWalk::Completed);
  EXPECT_EQ(r.kept, expected(g, label, key, value)) << label << "." << key;
  EXPECT_TRUE(is_subsequence(r.visited, label_walk(g, label))) << label << "." << key;
}

// Holds no state: each test makes its own TypeParam, so no index or node carries over between
// tests.
template <typename Store>
class PropertyLookup : public ::testing::Test {};
TYPED_TEST_SUITE(PropertyLookup, AllStores);

struct ValueCase {
  const char* name;
  PV wanted;
  std::vector<int> matches;  // indexes into the stored values below
};

TYPED_TEST(PropertyLookup, EqualityOfTheQueryLanguage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 2^53 is where doubles stop telling neighbouring integers apart: 2^53 + 1 converts to the same
  // double as 2^53. Both are stored below, so an index that groups numbers by their double must
  // still keep the two integers apart in what callers accept.
  const int64_t big = int64_t{1} << 53;
  // The position in this list is what the cases below refer to, so a new value belongs at the end,
  // or the indexes have to be renumbered.
  const std::vector<PV> stored{
      PV::integer(1),                          // 0
      PV::floating(1.0),                       // 1
      PV::floating(-0.0),                      // 2
      PV::integer(0),                          // 3
      PV::string("a"),                         // 4
      PV::string("A"),                         // 5
      PV::boolean(true),                       // 6
      list({PV::integer(1), PV::string("x")}),  // 7
      list({PV::floating(1.0), PV::string("x")}),  // 8
      list({PV::string("x"), PV::integer(1)}),  // 9
      list({PV::integer(1)}),                   // 10
      PV::floating(nan),                        // 11
      PV::integer(big),                         // 12
      PV::integer(big + 1),                     // 13
      list({PV::null(), PV::integer(2)}),       // 14
      PV::string(""),                           // 15
  };
  // Equality here is not transitive: the double 2^53 meets both large integers, yet the integer
  // 2^53 + 1 meets only itself. The expected indexes are written in ascending order, which the
  // comparison below relies on.
  const std::vector<ValueCase> cases{
      {"integer meets its float", PV::integer(1), {0, 1}},
      {"float meets its integer", PV::floating(1.0), {0, 1}},
      {"zero has one sign", PV::floating(0.0), {2, 3}},
      {"negative zero", PV::floating(-0.0), {2, 3}},
      {"strings byte for byte", PV::string("a"), {4}},
      {"empty string", PV::string(""), {15}},
      {"boolean is no number", PV::boolean(true), {6}},
      {"lists element by element", list({PV::floating(1.0), PV::string("x")}), {7, 8}},
      {"list order counts", list({PV::string("x"), PV::integer(1)}), {9}},
      {"null inside a list", list({PV::null(), PV::floating(2.0)}), {14}},
      {"NaN equals nothing", PV::floating(nan), {}},
      {"integers beyond doubles stay apart", PV::integer(big + 1), {13}},
      {"a float meets every integer of its value", PV::floating(static_cast<double>(big)), {12, 13}},
      {"absent value", PV::integer(7), {}},
  };
  TypeParam g;
  std::vector<uint64_t> ids;
  for (const PV& v : stored) {
    PropertyMap m;
    m.insert("k", v);
    ids.push_back(g.create_node({"L"}, std::move(m)));
  }
  // Both extra nodes hold a 1 that must not show up: one under the right key but the wrong label,
  // the other under the right label but the wrong key.
  g.create_node({"Other"}, props({{"k", 1}}));  // another label
  g.create_node({"L"}, props({{"j", 1}}));      // another key
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint64_t> want;
    for (int i : c.matches) want.push_back(ids[static_cast<size_t>(i)]);
    Lookup r = lookup(g, "L", "k", c.wanted);
    ASSERT_EQ(r.walk, LookupWalk::Completed);
    // `want` follows creation order while a lookup follows the label's order, so the ids are
    // sorted before comparing. This relies on ids rising as nodes are created. The order itself is
    // checked by `expect_agrees`.
    std::vector<uint64_t> kept_sorted = r.kept;
    std::sort(kept_sorted.begin(), kept_sorted.end());
    EXPECT_EQ(kept_sorted, want);
    expect_agrees(g, "L", "k", c.wanted);
  }
  // Integers and floats of one value share a group; other values stay out.
  EXPECT_EQ(lookup(g, "L", "k", PV::integer(1)).visited.size(), 2u);
  // Checks the candidates, not just the matches: "A", the empty string and the lists must not even
  // be visited.
  EXPECT_EQ(lookup(g, "L", "k", PV::string("a")).visited, std::vector<uint64_t>{ids[4]});
}

// A store that tells how many nodes its numbered lookup may visit, without
// visiting them, tells no fewer than it visits (and none for an empty label).
TYPED_TEST(PropertyLookup, CandidateCountsBoundTheLookup) {
  // The value 1 is held by 44 nodes: the 43 multiples of 7 from 0 to 294, and i = 1 itself. The 8
  // is held by one node, and the 7 by none, since i = 7 stores a 1.
  TypeParam g;
  for (int i = 0; i < 300; ++i) g.create_node({"L"}, props({{"k", i % 7 == 0 ? 1 : i}}));
  g.create_node({"E"}, props({{"k", 1}}));
  ASSERT_TRUE(g.delete_node(g.create_node({"E"}, props({{"k", 1}}))).ok());
  // Looked up after the nodes are created, when the names "L" and "k" are already in use and have
  // numbers.
  const uint32_t label = InternedNames::labels().find("L");
  const PropertyKey key = intern_property_key("k");
  for (const PV& v : {PV::integer(1), PV::floating(1.0), PV::integer(8), PV::integer(7), PV::string("1")}) {
    // An empty optional means the store gives no count, which is allowed. A count that is given
    // may be too high but never too low, as a caller could size its work by it.
    const std::optional<uint64_t> bound = g.count_label_property_candidates(label, key, v);
    size_t visited = 0;
    ASSERT_EQ(g.for_each_node_with_label_property_numbered(label, key, "L", "k", v,
                                                          [&](const NodeView&) { return ++visited, true; }),
              LookupWalk::Completed);
    if (bound) EXPECT_GE(*bound, visited);
    if (bound) EXPECT_GE(*bound, expected(g, "L", "k", v).size());
  }
  // No node holds 100000, so a store that answers at all must say exactly zero here, not merely
  // some upper bound.
  const std::optional<uint64_t> none = g.count_label_property_candidates(label, key, PV::integer(100000));
  if (none) EXPECT_EQ(*none, 0u);
  EXPECT_FALSE(g.count_label_property_candidates(label, key, PV::null()).has_value());
}

TYPED_TEST(PropertyLookup, KindsNotLookedUpAreRefused) {
  TypeParam g;
  g.create_node({"L"}, props({{"k", 1}}));
  PropertyMap m;
  m.insert("a", PV::integer(1));
  // Null, a map and a date are refused outright. The visitor must not run, because a caller told
  // NotIndexable has to fall back to its own walk and would otherwise see nodes twice.
  for (const PV& v : {PV::null(), PV::map(m), PV(DateValue{})}) {
    bool visited = false;
    EXPECT_EQ(g.for_each_node_with_label_property("L", "k", v, [&](const NodeView&) { return visited = true; }),
              LookupWalk::NotIndexable);
    EXPECT_FALSE(visited);
  }
  // A refused lookup must not leave an index behind for its pair either.
  EXPECT_TRUE(g.indexed_pairs().empty());
}

TYPED_TEST(PropertyLookup, OrderIsTheLabelWalkAndVisitorsStopIt) {
  TypeParam g;
  std::vector<uint64_t> ones;
  for (int i = 0; i < 200; ++i) {
    // Every third node gets 1 and the others get 1000 + i, which can never be 1, so `ones` lists
    // exactly the matching nodes.
    uint64_t id = g.create_node({"L"}, props({{"k", i % 3 == 0 ? 1 : 1000 + i}}));
    if (i % 3 == 0) ones.push_back(id);
  }
  // Deletions and reuse of slots shuffle the label's set.
  for (size_t i = 0; i < ones.size(); i += 4) ASSERT_TRUE(g.delete_node(ones[i]).ok());
  for (int i = 0; i < 20; ++i) g.create_node({"L"}, props({{"k", 1}}));
  Lookup r = lookup(g, "L", "k", PV::integer(1));
  // Compares the visited nodes, not the kept ones: for this value the candidates must be exactly
  // the matches, in the walk's order even after the deletions.
  EXPECT_EQ(r.visited, expected(g, "L", "k", PV::integer(1)));
  // With 200 nodes there are 67 ones. Taking every fourth from index 0 deletes (67 + 3) / 4 = 17
  // of them, and 20 are added, which leaves 70.
  EXPECT_EQ(r.visited.size(), ones.size() - (ones.size() + 3) / 4 + 20);
  size_t seen = 0;
  // The visitor returns false on its third call, so a fourth call would show up as seen = 4.
  EXPECT_EQ(g.for_each_node_with_label_property("L", "k", PV::integer(1), [&](const NodeView&) { return ++seen < 3; }),
            LookupWalk::Stopped);
  EXPECT_EQ(seen, 3u);
  // A label that no node has is an ordinary empty result, not a refusal: Completed tells the
  // caller there is nothing left to search.
  EXPECT_EQ(g.for_each_node_with_label_property("Missing", "k", PV::integer(1), [&](const NodeView&) { return true; }),
            LookupWalk::Completed);
  EXPECT_EQ(g.count_nodes_with_label("L"), label_walk(g, "L").size());
  EXPECT_EQ(g.count_nodes_with_label("Missing"), 0u);
}

// One change after the index is built, then the lookups that it affects.
struct ChangeCase {
  const char* name;
  // A plain function pointer works because the lambdas capture nothing. Taking the GraphBackend
  // base lets one table serve all store types.
  void (*change)(GraphBackend& g, uint64_t a, uint64_t b);
};

TYPED_TEST(PropertyLookup, EveryChangeKeepsTheIndexExact) {
  // At the start `a` is an L node with k = 1 and `b` an M node with k = 2. Results are discarded
  // on purpose: the checks compare with the walk of whatever state the change leaves.
  const std::vector<ChangeCase> cases{
      {"create", [](GraphBackend& g, uint64_t, uint64_t) { g.create_node({"L", "M"}, props({{"k", 1}})); }},
      {"set property", [](GraphBackend& g, uint64_t a, uint64_t) { (void)g.set_node_property(a, "k", PV::integer(2)); }},
      {"set property to a float", [](GraphBackend& g, uint64_t a, uint64_t) {
         (void)g.set_node_property(a, "k", PV::floating(2.0));
       }},
      {"set property to null", [](GraphBackend& g, uint64_t a, uint64_t) { (void)g.set_node_property(a, "k", PV::null()); }},
      {"set another property", [](GraphBackend& g, uint64_t, uint64_t b) { (void)g.set_node_property(b, "k", PV::integer(1)); }},
      {"remove property", [](GraphBackend& g, uint64_t a, uint64_t) { (void)g.remove_node_property(a, "k"); }},
      {"add label", [](GraphBackend& g, uint64_t, uint64_t b) { (void)g.add_label(b, "L"); }},
      {"remove label", [](GraphBackend& g, uint64_t a, uint64_t) { (void)g.remove_label(a, "L"); }},
      {"delete", [](GraphBackend& g, uint64_t a, uint64_t) { (void)g.delete_node(a); }},
      {"detach delete", [](GraphBackend& g, uint64_t, uint64_t b) { (void)g.detach_delete_node(b); }},
      {"delete and restore", [](GraphBackend& g, uint64_t a, uint64_t) {
         auto gone = g.detach_delete_node(a);
         if (gone.ok()) (void)g.restore_node(std::move(*gone));
       }},
      {"restore with other values", [](GraphBackend& g, uint64_t a, uint64_t) {
         // The record is altered between deletion and restore, so the index must take k = 2 from
         // the record given back and not bring back the 1 it had before.
         auto gone = g.detach_delete_node(a);
         if (!gone.ok()) return;
         gone->properties.insert("k", PV::integer(2));
         (void)g.restore_node(std::move(*gone));
       }},
      {"replace the whole map", [](GraphBackend& g, uint64_t a, uint64_t) {
         PropertyMap map;
         map.insert("k", PV::integer(2));
         (void)g.replace_node_properties(a, std::move(map));
       }},
      {"replace then set", [](GraphBackend& g, uint64_t a, uint64_t b) {
         // Starts from a copy of b's current properties so that only k differs, then changes `a`
         // as well: two updates reach the index before the next lookup.
         PropertyMap map = g.get_node(b)->properties().to_map();
         map.insert("k", PV::integer(1));
         (void)g.replace_node_properties(b, std::move(map));
         (void)g.set_node_property(a, "k", PV::integer(3));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam g;
    uint64_t a = g.create_node({"L"}, props({{"k", 1}}));
    uint64_t b = g.create_node({"M"}, props({{"k", 2}}));
    uint64_t c2 = g.create_node({"L", "M"}, props({{"k", 1}, {"j", 2}}));
    // Gives b a relationship, so that the detach delete case has something to detach.
    ASSERT_TRUE(g.create_relationship(b, c2, "R", {}).ok());
    // Builds the indexes on (L, k) and (M, k) before the change. Without this they would first be
    // built afterwards, from nodes already changed, and the test would say nothing about keeping
    // an index up to date.
    for (const char* label : {"L", "M"})
      for (int64_t v : {1, 2, 3}) expect_agrees(g, label, "k", PV::integer(v));
    c.change(g, a, b);
    // All three values are tried under both labels, so a node left behind in its old group is
    // caught as well as one missing from its new group.
    for (const char* label : {"L", "M"})
      for (int64_t v : {1, 2, 3}) {
        expect_agrees(g, label, "k", PV::integer(v));
        expect_agrees(g, label, "k", PV::floating(static_cast<double>(v)));
      }
    // The pair (M, j) is asked for here for the first time, so this covers an index built only
    // after the change.
    expect_agrees(g, "M", "j", PV::integer(2));
  }
}

TYPED_TEST(PropertyLookup, OnlyPairsAskedForGetAnIndexUpToTheCap) {
  TypeParam g;
  // The keys run from k0 to k4, each on two nodes, so several pairs could be indexed and the check
  // below shows that none is until asked for.
  for (int i = 0; i < 10; ++i) g.create_node({"L"}, props({{"k" + std::to_string(i % 5), i}}));
  EXPECT_TRUE(g.indexed_pairs().empty());
  // Walks by label and changes build nothing.
  (void)g.nodes_by_label("L");
  (void)g.set_node_property(1, "k0", PV::integer(9));
  EXPECT_TRUE(g.indexed_pairs().empty());
  expect_agrees(g, "L", "k0", PV::integer(9));
  // The lookup indexed its own pair alone, not the other keys of L.
  EXPECT_EQ(g.indexed_pairs(), (std::vector<std::pair<std::string, std::string>>{{"L", "k0"}}));
  const size_t cap = PropertyIndexes::kMaxIndexes;
  // No node has any of these keys, yet each lookup counts towards the cap. With k0 that makes cap
  // + 9 distinct pairs, so at least nine have to give way.
  for (size_t i = 0; i < cap + 8; ++i) expect_agrees(g, "L", "x" + std::to_string(i), PV::integer(1));
  auto pairs = g.indexed_pairs();
  EXPECT_EQ(pairs.size(), cap);
  // The newest pair must be among those kept: were the cap 4, the loop would end at x11, which is
  // x(cap + 7).
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::pair<std::string, std::string>{"L", "x" + std::to_string(cap + 7)}),
            pairs.end());
  // An evicted pair is built again, and still exact.
  (void)g.set_node_property(2, "k1", PV::integer(9));
  // k1 is looked up for the first time after its change, while k0 was the very first pair asked
  // for, before the loop overfilled the cap.
  expect_agrees(g, "L", "k1", PV::integer(9));
  expect_agrees(g, "L", "k0", PV::integer(9));
}

// ---------------------------------------------------------------- random model

template <typename Store>
class PropertyLookupModel : public ::testing::Test {};
TYPED_TEST_SUITE(PropertyLookupModel, AllStores);

// Applies random changes and, after each step, compares lookups with the walk. `live` and `dead`
// track only which ids exist; the expected answers come from the store's own walk, so no second
// copy of labels or properties has to be kept in step.
TYPED_TEST(PropertyLookupModel, RandomChangesKeepLookupsExact) {
  const std::vector<std::string> labels{"A", "B", "C"};
  const std::vector<std::string> keys{"p", "q"};
  const std::vector<PV> values{PV::integer(0),   PV::integer(1),     PV::floating(1.0), PV::floating(2.5),
                               PV::string("a"),  PV::string("b"),    PV::boolean(true), PV::null(),
                               list({PV::integer(1)}), list({PV::floating(1.0), PV::null()}),
                               // One double, two integers.
                               PV::integer(int64_t{1} << 53), PV::integer((int64_t{1} << 53) + 1)};
  uint64_t told = 0;  // answers of holds_label_property_integer
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    TypeParam g;
    std::vector<uint64_t> live;
    std::vector<GraphNode> dead;  // newest last
    // Needs a node in `live`: with none, pick would take a remainder by zero.
    auto random_live = [&]() { return live[pick(live.size())]; };
    // The id must be in `live`, since erasing at end() is undefined.
    auto forget = [&](uint64_t id) { live.erase(std::find(live.begin(), live.end(), id)); };
    for (int step = 0; step < 600; ++step) {
      // With no live node the step has to be a create, because most other operations draw one from
      // `live`.
      size_t op = live.empty() ? 0 : pick(10);
      switch (op) {
        case 0: {
          std::vector<std::string> ls;
          for (const auto& l : labels)
            if (pick(2)) ls.push_back(l);
          PropertyMap m;
          for (const auto& k : keys)
            if (pick(3)) m.insert(k, values[pick(values.size())]);
          live.push_back(g.create_node(std::move(ls), std::move(m)));
          break;
        }
        case 1:
          ASSERT_TRUE(g.set_node_property(random_live(), keys[pick(keys.size())], values[pick(values.size())]).ok());
          break;
        case 2: ASSERT_TRUE(g.remove_node_property(random_live(), keys[pick(keys.size())]).ok()); break;
        case 3: ASSERT_TRUE(g.add_label(random_live(), labels[pick(labels.size())]).ok()); break;
        case 4: ASSERT_TRUE(g.remove_label(random_live(), labels[pick(labels.size())]).ok()); break;
        case 5: {
          // Both ends may be the same node, so self-loops occur too. Relationships matter here
          // because they can make a plain delete fail.
          uint64_t a = random_live(), b = random_live();
          ASSERT_TRUE(g.create_relationship(a, b, "R", {}).ok());
          break;
        }
        case 6: {
          uint64_t id = random_live();
          // A refused delete is a valid outcome: the node stays in `live`, and the lookups below
          // must still find it.
          auto gone = pick(2) ? g.detach_delete_node(id) : g.delete_node(id);
          if (gone.ok()) {
            forget(id);
            dead.push_back(std::move(*gone));
          }
          break;
        }
        case 7:
          if (!dead.empty()) {
            GraphNode back = std::move(dead.back());
            dead.pop_back();
            // The id is read before the record is moved into the store, and goes back into `live`
            // because a restored node keeps it.
            uint64_t id = back.id;
            ASSERT_TRUE(g.restore_node(std::move(back)).ok());
            live.push_back(id);
          }
          break;
        case 8: {
          const uint64_t id = random_live();
          auto n = g.get_node(id);
          ASSERT_TRUE(n.has_value());
          PropertyMap map = n->properties().to_map();
          const std::string& k = keys[pick(keys.size())];
          // One time in three the key is dropped, otherwise it gets a new value, so a replaced map
          // may lack a key that the index still lists for the node.
          if (pick(3) == 0) map.erase(k); else map.insert(k, values[pick(values.size())]);
          ASSERT_TRUE(g.replace_node_properties(id, std::move(map)).ok());
          break;
        }
        default: break;  // lookups only
      }
      for (int i = 0; i < 4; ++i) {
        // Among every node as well as a label's.
        const std::string label = i == 3 ? std::string() : labels[pick(labels.size())];
        const std::string& key = keys[pick(keys.size())];
        const PV& value = values[pick(values.size())];
        // Null is a kind the lookup refuses, so there is no answer to compare.
        if (value.is_null()) continue;
        Lookup r = lookup(g, label, key, value);
        ASSERT_EQ(r.walk, LookupWalk::Completed);
        std::vector<uint64_t> want = expected(g, label, key, value);
        ASSERT_EQ(r.kept, want) << "step " << step << " " << label << "." << key;
        ASSERT_TRUE(is_subsequence(r.visited, label_walk(g, label)));
        // Nothing but matches, but for integers that share a double with another.
        if (!value.is(PV::Kind::Integer) || value.as_int() < (int64_t{1} << 53)) ASSERT_EQ(r.visited, want);
        // Where the index alone tells whether a node holds an integer, it tells
        // what the lookup found.
        const uint32_t label_number = InternedNames::labels().find(label);
        const PropertyKey key_number = find_property_key(key);
        // The index-only question needs a real label, an integer, and names that already have
        // numbers; without these there is nothing to ask.
        if (label.empty() || !value.is(PV::Kind::Integer) || label_number == InternedNames::kNone ||
            key_number == kNoPropertyKey)
          continue;
        if (const std::optional<bool> holds =
                g.holds_label_property_integer(label_number, key_number, label, key, value.as_int())) {
          ++told;
          // `want` also counts floats equal to the integer, so a node holding 1.0 must make the
          // answer for 1 true. A 2^53 alone must not make it true for 2^53 + 1.
          ASSERT_EQ(*holds, !want.empty()) << "step " << step << " " << label << "." << key;
        }
      }
    }
  }
  // An empty optional is accepted above, so a store that never answered would pass unnoticed; this
  // demands at least one real answer over the six seeds.
  EXPECT_GT(told, 0u);
}

}  // namespace
}  // namespace kyv::store_test
