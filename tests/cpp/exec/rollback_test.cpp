// A failing script leaves nothing behind: every change of every statement, the
// failing statement's own included, is taken back, on all four store kinds.
#include <algorithm>
#include <cctype>
#include <tuple>

#include "exec/exec_test_support.h"
#include "kyv/exec/run/journaled_store.h"
#include "kyv/value/property_value.h"

namespace kyv::exec_test {
namespace {

// The tests count on this seed holding three nodes and two relationships, and on Ann, Bob and the
// robot each being found by name or label.
constexpr const char* kRollbackSeed =
    "CREATE (a:Person {name: 'Ann', age: 40}), (b:Person {name: 'Bob', age: 25}), (c:Robot {name: 'C3'}), "
    "(a)-[:KNOWS {since: 2020}]->(b), (b)-[:KNOWS]->(c)";

// The properties are written in the order the store yields them, without sorting, so two texts
// agree only when the order agrees too. Each entry ends in a comma, and an empty set gives "{}".
std::string props_text(PropertiesRef m) {
  std::string out = "{";
  for (const auto& [k, v] : m) out += k + ":" + format_value_debug(property_value_to_value(v)) + ",";
  return out + "}";
}

// Labels are copied and sorted, so a label that was removed and put back in another position gives
// the same text; labels_in_order is the counterpart that keeps the position. Without ids, nodes
// with equal labels and properties read alike.
std::string node_text(const NodeView& n, bool with_ids) {
  std::vector<std::string> labels(n.labels().begin(), n.labels().end());
  std::sort(labels.begin(), labels.end());
  std::string out = with_ids ? std::to_string(n.id()) : "";
  for (const auto& l : labels) out += ":" + l;
  return out + props_text(n.properties());
}

// The whole graph as text: nodes and relationships (with their endpoints) in a
// canonical order; ids included only when asked for.
std::string graph_text(const GraphBackend& store, bool with_ids) {
  // Vectors rather than sets, so that duplicates stay: two identical nodes give two lines, and
  // losing one of them changes the text.
  std::vector<std::string> nodes, rels;
  store.for_each_node([&](const NodeView& n) {
    nodes.push_back(node_text(n, with_ids));
    return true;
  });
  store.for_each_relationship([&](const RelationshipView& r) {
    // Both endpoints are looked up in the store and written out in full, so a relationship put
    // back between the wrong nodes shows even when ids are left out.
    auto ends = store.relationship_endpoints(r.id());
    std::string text = node_text(*store.get_node(ends->start_node_id), with_ids) + "-[" +
                       (with_ids ? std::to_string(r.id()) : "") + ":" + r.rel_type() + props_text(r.properties()) +
                       "]->" + node_text(*store.get_node(ends->end_node_id), with_ids);
    rels.push_back(text);
    return true;
  });
  // Sorting drops the order in which the store walks its entries. A difference in slot order alone
  // is therefore invisible here and is left to store_picture.
  std::sort(nodes.begin(), nodes.end());
  std::sort(rels.begin(), rels.end());
  std::string out;
  for (const auto& n : nodes) out += n + "\n";
  for (const auto& r : rels) out += r + "\n";
  return out;
}

class Rollback : public ::testing::TestWithParam<StoreKind> {
 protected:
  // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs on a store that
  // was not seeded.
  void SetUp() override {
    store_ = make_store(GetParam());
    ASSERT_TRUE(execute_with_params(*store_, kRollbackSeed, {}).ok());
  }
  std::unique_ptr<GraphBackend> store_;
};

// The first four statements succeed and the fifth fails after its own CREATE and SET. If nothing
// were taken back there would be four nodes (3 - 1 robot + Fresh + Partial) but still two
// relationships (2 - 1 + NEW), so the relationship count alone would not notice; the text
// comparison does.
TEST_P(Rollback, EveryKindOfChangeOfEveryStatementIsTakenBack) {
  const std::string before = graph_text(*store_, false);
  auto r = execute_with_params(*store_,
                               "MATCH (a:Person {name: 'Ann'}) SET a.age = 41, a.extra = 'e' REMOVE a:Person SET a:Changed; "
                               "MATCH (c:Robot) DETACH DELETE c; "
                               "MATCH (b {name: 'Bob'}) REMOVE b.age CREATE (b)-[:NEW {w: 1}]->(:Fresh); "
                               "MATCH ()-[k:KNOWS]->() SET k.since = 1999; "
                               "CREATE (x:Partial {p: 1}) SET x.q = 2 RETURN $missing",
                               {});
  ASSERT_FALSE(r.ok());
  // The exact message pins the cause. A script refused for another reason, such as a parse error,
  // would leave the graph equal as well and prove nothing about taking changes back.
  EXPECT_EQ(r.error().to_string(), "Variable not found: parameter $missing");
  EXPECT_EQ(graph_text(*store_, false), before);
  EXPECT_EQ(store_->node_count(), 3u);
  EXPECT_EQ(store_->edge_count(), 2u);
}

// Here the failing statement is a bare RETURN, so everything to be taken back belongs to
// statements that had already finished. The second statement finds Ann by label because the first
// has removed her name.
TEST_P(Rollback, ChangesWithoutDeletionsKeepEveryId) {
  const std::string before = graph_text(*store_, true);
  auto r = execute_with_params(*store_,
                               "MATCH (a {name: 'Ann'}) SET a.age = 1, a:Extra REMOVE a.name; "
                               "MATCH (a:Person)-[k]->(b:Person) SET k += {w: 2} REMOVE b:Person; "
                               "CREATE (n:New)-[:R]->(m:New); RETURN $missing",
                               {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(graph_text(*store_, true), before);
}

// Writes and failure share a single statement, and the store starts empty, so both counts must
// come back to zero.
TEST_P(Rollback, TheFailingStatementsOwnWritesGoToo) {
  auto empty = make_store(GetParam());
  auto r = execute_with_params(*empty, "CREATE (:A)-[:R]->(:B) WITH 1 AS x RETURN $missing", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(empty->node_count(), 0u);
  EXPECT_EQ(empty->edge_count(), 0u);
}

// The two changes cancel out, which makes the order of undoing matter. Newest first, the deletion
// is undone and the node returns, then the creation is undone and it goes; in the other order the
// node would be left behind.
TEST_P(Rollback, ANodeCreatedAndDeletedByTheScriptStaysGone) {
  const std::string before = graph_text(*store_, true);
  auto r = execute_with_params(*store_, "CREATE (:T {k: 1}); MATCH (t:T) DELETE t; RETURN $missing", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(graph_text(*store_, true), before);
}

// The counterpart of the failing cases: success must not trigger a rollback. The node count is 3 +
// 1 - 1 = 3, the same as in the seed, so it is the relationship count, 2 - 1 = 1, that shows the
// deletion was kept.
TEST_P(Rollback, ASuccessfulScriptKeepsItsChanges) {
  auto r = execute_with_params(*store_, "CREATE (:T); MATCH (c:Robot) DETACH DELETE c", {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(store_->node_count(), 3u);
  EXPECT_EQ(store_->edge_count(), 1u);
}

// The CREATE is valid by itself, but the error in the second statement rejects the whole text, so
// X must not be in the graph afterwards.
TEST_P(Rollback, ParseAndBuildErrorsTouchNothing) {
  const std::string before = graph_text(*store_, true);
  auto r = execute_with_params(*store_, "CREATE (:X); RETURN 1 +", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, QueryError::Kind::Parse);
  EXPECT_EQ(graph_text(*store_, true), before);
}

// The store name goes into the test name unchanged, so it must be unique and hold only characters
// GoogleTest accepts there. Rollback tests defined further down are covered too, because
// parameterized suites are expanded at start-up.
INSTANTIATE_TEST_SUITE_P(AllStores, Rollback, ::testing::ValuesIn(all_store_kinds()),
                         [](const auto& info) { return std::string(store_name(info.param)); });

// The journal itself: each change is recorded and taken back newest first.
TEST(UndoJournal, RecordsAndTakesBackDirectChanges) {
  PropertyGraph base;
  // Created on the base before the journal wraps it, so this node is not recorded and must survive
  // the rollback.
  const uint64_t a = base.create_node({"A"}, PropertyMap{});
  JournaledStore store(base);
  const uint64_t b = store.create_node({"B"}, PropertyMap{});
  ASSERT_TRUE(store.create_relationship(a, b, "R", PropertyMap{}).ok());
  ASSERT_TRUE(store.set_node_property(a, "x", PropertyValue::integer(1)).ok());
  ASSERT_TRUE(store.add_label(a, "A").ok());  // already there: nothing to take back
  ASSERT_TRUE(store.add_label(a, "C").ok());
  ASSERT_TRUE(store.remove_label(a, "A").ok());
  // The copy already holds x = 1, so the replacement is {x: 1, y: 2}. Undoing it has to bring back
  // {x: 1}, and undoing the earlier property change then leaves an empty set.
  PropertyMap replaced = store.get_node(a)->properties().to_map();
  replaced.insert("y", PropertyValue::integer(2));
  ASSERT_TRUE(store.replace_node_properties(a, std::move(replaced)).ok());
  // Six records: node b, the relationship, property x, label C added, label A removed, and the
  // replaced properties. Adding the label A that was already there records nothing; if it did,
  // undoing it would strip a label the node had from the start.
  EXPECT_EQ(store.journal().size(), 6u);
  store.roll_back();
  EXPECT_TRUE(store.journal().empty());
  EXPECT_EQ(base.node_count(), 1u);
  EXPECT_EQ(base.edge_count(), 0u);
  // The checks read the base directly, since the journaled store writes through to it. Label A is
  // back, C is gone, and no property is left.
  EXPECT_EQ(node_text(*base.get_node(a), true), std::to_string(a) + ":A{}");
}

// ---- The whole store, exactly: a failed script leaves every id, slot order,
// label and property order and adjacency order as it found them.

// Freed slots are left behind by the second statement, so that the scripts
// below reuse some.
constexpr const char* kRichSeed =
    "CREATE (a:Person {name: 'Ann', age: 40}), (b:Person {name: 'Bob', age: 25}), (c:Robot {name: 'C3'}), "
    "(d:X:Y:Z {name: 'D', p: 1, q: 2}), "
    "(a)-[:KNOWS {since: 2020}]->(b), (b)-[:KNOWS]->(c), (a)-[:LIKES]->(c), (c)-[:LIKES]->(a), (a)-[:SELF]->(a), "
    "(b)-[:KNOWS {n: 2}]->(c), (d)-[:R]->(a), (c)-[:R]->(d), (a)-[:KNOWS {since: 2021}]->(b); "
    "CREATE (:Tmp {name: 't1'})-[:T]->(:Tmp {name: 't2'})-[:T]->(:Tmp {name: 't3'}); "
    "MATCH (t:Tmp) DETACH DELETE t";

// Unlike node_text this does not sort, so a label put back at the wrong position changes the text.
std::string labels_in_order(const NodeView& n) {
  std::string out;
  for (const auto& l : n.labels()) out += ":" + l;
  return out;
}

// Every node and relationship in the store's own orders (slots), with each
// node's lists in their order. Without ids, nodes are named by their `name`.
std::string store_picture(const GraphBackend& store, bool with_ids) {
  // A node that cannot be found and a node without a name both give "?", so pictures without ids
  // tell apart only nodes that have distinct names.
  auto name_of = [&](uint64_t id) {
    if (with_ids) return std::to_string(id);
    auto n = store.get_node(id);
    const PropertyValueHandle v = n ? n->properties().find("name") : nullptr;
    return v ? format_value_debug(property_value_to_value(*v)) : std::string("?");
  };
  auto rel_text = [&](const RelationshipView& r) {
    return (with_ids ? std::to_string(r.id()) : std::string()) + ":" + r.rel_type() + props_text(r.properties());
  };
  // The store's own counts come first, so a counter that has drifted shows even when the walks
  // below agree.
  std::string out = "nodes " + std::to_string(store.node_count()) + ", relationships " +
                    std::to_string(store.edge_count()) + "\n";
  store.for_each_node([&](const NodeView& n) {
    out += name_of(n.id()) + labels_in_order(n) + props_text(n.properties()) + " out";
    // A relationship is written three times in all: in the outgoing list of its start, in the
    // incoming list of its end, and in the relationship walk below. One restored in some of these
    // places but not in the others, or at another position in a list, changes the picture. A
    // self-relationship appears in both lists of its node.
    store.for_each_outgoing(n.id(), [&](uint64_t other, const RelationshipView& r) {
      out += " " + rel_text(r) + "->" + name_of(other);
      return true;
    });
    out += " in";
    store.for_each_incoming(n.id(), [&](uint64_t other, const RelationshipView& r) {
      out += " " + rel_text(r) + "<-" + name_of(other);
      return true;
    });
    out += "\n";
    return true;
  });
  store.for_each_relationship([&](const RelationshipView& r) {
    auto ends = store.relationship_endpoints(r.id());
    out += name_of(ends->start_node_id) + "-" + rel_text(r) + "->" + name_of(ends->end_node_id) + "\n";
    return true;
  });
  return out;
}

// The name becomes part of the test name, so names must still differ once every character other
// than a letter or digit has turned into an underscore.
struct FailingScript {
  const char* name;
  const char* script;
};

// Scripts fail in one of two ways: by reading a parameter that is not given, or by adding a
// positive number to the largest signed 64-bit integer. The sum depends on a value from the rows,
// so it fails once the writes have produced them: with two Person nodes deleted, count(*) is 2 and
// 2 + 9223372036854775807 overflows. A new script must parse and must fail while running, or
// TheStoreIsAsItWas rejects it.
const FailingScript kFailingScripts[] = {
    {"delete relationships", "MATCH ()-[r:KNOWS]->() DELETE r; RETURN $missing"},
    {"detach delete a hub", "MATCH (n:Person {name: 'Ann'}) DETACH DELETE n; RETURN $missing"},
    {"detach delete everything", "MATCH (n) DETACH DELETE n WITH count(*) AS c RETURN c + $missing"},
    {"delete in the failing statement",
     "MATCH (n:Person) DETACH DELETE n WITH count(*) AS c RETURN c + 9223372036854775807"},
    {"delete a middle relationship then create",
     "MATCH (:Person {name: 'Bob'})-[r:KNOWS {n: 2}]->() DELETE r; "
     "MATCH (b:Person {name: 'Bob'}), (c:Robot) CREATE (b)-[:KNOWS {n: 3}]->(c), (c)-[:NEW]->(:Fresh {name: 'f'}); "
     "RETURN $missing"},
    {"deleted slots reused by creations",
     "MATCH (c:Robot) DETACH DELETE c CREATE (:Robot {name: 'R2'})-[:KNOWS]->(:Robot {name: 'R3'}); "
     "MATCH (a {name: 'Ann'})-[s:SELF]->() DELETE s CREATE (a)-[:SELF {again: true}]->(a); RETURN $missing"},
    {"set, remove and labels",
     "MATCH (d:Y) REMOVE d:X, d:Y SET d:W, d.p = 10, d.z = 0 REMOVE d.q; "
     "MATCH (a {name: 'Ann'}) SET a = {name: 'Ann2'} SET a:Person:Extra; "
     "MATCH ()-[k:KNOWS]->() SET k += {since: 1} REMOVE k.n; RETURN $missing"},
    {"merge",
     "MERGE (x:Person {name: 'Ann'}) ON MATCH SET x.seen = 1 MERGE (y:Person {name: 'New'}) "
     "MERGE (x)-[:KNOWS]->(y); MATCH (n:Person {name: 'Bob'}) DETACH DELETE n; "
     "MERGE (z:Robot {name: 'C3'})-[:LIKES]->(w:Person {name: 'Ann'}) RETURN $missing"},
    {"foreach",
     "MATCH (n) WITH collect(n) AS ns FOREACH (x IN ns | SET x.f = 1 REMOVE x.age CREATE (x)-[:TAG]->(:Tag {name: 'tag'})); "
     "MATCH ()-[r:LIKES]->() DELETE r; MATCH (d:Z) DETACH DELETE d; RETURN $missing"},
    {"everything at once",
     "CREATE (x:X {name: 'x'}); MATCH (n:Person) SET n.k = 1 REMOVE n:Person; MATCH (c:Robot) DETACH DELETE c; "
     "CREATE (:Y {name: 'y'}); MATCH (x:X {name: 'x'}), (d {name: 'D'}) CREATE (x)-[:TO]->(d); "
     "MATCH (d {name: 'D'}) DETACH DELETE d; UNWIND range(1, 3) AS i CREATE (:Many {name: i}) "
     "WITH i WHERE i = 3 RETURN i + 9223372036854775807"},
    {"runs of creations with changes between them",
     "UNWIND range(1, 200) AS i CREATE (:Bulk {i: i}); MATCH (b:Bulk) WHERE b.i % 50 = 0 DETACH DELETE b; "
     "MATCH (a:Bulk {i: 1}), (p {name: 'Ann'}) CREATE (a)-[:TO]->(p) SET p.touched = true; "
     "UNWIND range(1, 100) AS i CREATE (m:More) SET m.i = i WITH m MATCH (t:Bulk {i: 2}) CREATE (m)-[:TO]->(t); "
     "RETURN $missing"},
    {"changes to nodes the script created",
     "UNWIND range(1, 20) AS i MERGE (c:City {name: 'c' + toString(i % 5)}) ON CREATE SET c.n = 1 "
     "ON MATCH SET c.n = c.n + 1; MATCH (c:City {name: 'c1'}) SET c = {name: 'c1', all: true} REMOVE c.all; "
     "MATCH (c:City {name: 'c2'}) SET c += {n: 0, m: 1} DELETE c; MATCH (r:Robot) DETACH DELETE r "
     "CREATE (q:Robot {name: 'R9'}) SET q.x = 1 REMOVE q.name; "
     "MATCH (a {name: 'Ann'}) SET a.age = 99 CREATE (k:K) SET k.v = a.age, a.k = 1; "
     "MATCH (c:City) SET c.n = c.n * 10 RETURN $missing"},
    {"point writes, one statement each",
     "MATCH (a:Person {name: 'Ann'}) SET a.age = 1; MATCH (b:Person {name: 'Bob'}) SET b.age = 2, b.extra = 'e'; "
     "MATCH (a:Person {name: 'Ann'}) SET a.age = 3, a.name = 'Ann'; "
     "MATCH (a:Person {name: 'Ann'}), (b:Person {name: 'Bob'}) MERGE (a)-[k:KNOWS]->(b) "
     "ON MATCH SET k.since = k.since + 1, k.added = 1; "
     "MATCH (a:Person {name: 'Ann'}), (c:Robot {name: 'C3'}) MERGE (a)-[l:LIKES]->(c) ON MATCH SET l.w = 1; "
     "MATCH (b:Person {name: 'Bob'}), (c:Robot {name: 'C3'}) MERGE (b)-[n:NEW]->(c) ON CREATE SET n.w = 2; "
     "MATCH ()-[k:KNOWS {n: 2}]->() SET k.m = 6, k.n = 5; RETURN $missing"},
    {"changes to created nodes in the failing statement",
     "MATCH (a {name: 'Ann'}) SET a.age = 7; "
     "UNWIND range(1, 30) AS i CREATE (n:Made {i: i}) SET n.j = i, n = {i: i, k: 0} "
     "WITH n, i MATCH (b {name: 'Bob'}) SET b.last = i, n.b = b.name WITH n, i WHERE i = 30 "
     "RETURN n.i + 9223372036854775807"},
};

// GoogleTest finds this by argument-dependent lookup and prints the short name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const FailingScript& f, std::ostream* os) { *os << f.name; }

// The parameter is a pair of store kind and script, so each script runs on each kind, with a
// freshly seeded store for each test.
class ExactRollback : public ::testing::TestWithParam<std::tuple<StoreKind, FailingScript>> {
 protected:
  void SetUp() override {
    store_ = make_store(std::get<0>(GetParam()));
    // The result is kept in a variable so that the message can say why the seed failed.
    auto seeded = execute_with_params(*store_, kRichSeed, {});
    ASSERT_TRUE(seeded.ok()) << seeded.error().to_string();
  }
  std::unique_ptr<GraphBackend> store_;
};

TEST_P(ExactRollback, TheStoreIsAsItWas) {
  const std::string before = store_picture(*store_, true);
  auto r = execute_with_params(*store_, std::get<1>(GetParam()).script, {});
  ASSERT_FALSE(r.ok());
  // An execution error proves that the script got past parsing. A typing mistake in a script would
  // otherwise leave the store unchanged and let the test pass for the wrong reason.
  EXPECT_EQ(r.error().kind, QueryError::Kind::Execution);
  EXPECT_EQ(store_picture(*store_, true), before);
}

// A later script then does exactly what it does on a store that never saw the
// failed one; only the ids that the failed script handed out stay used.
TEST_P(ExactRollback, LaterScriptsRunAsIfItHadNeverRun) {
  // The twin gets the same seed but not the failed script, which makes it the model for what the
  // later script should do.
  auto twin = make_store(std::get<0>(GetParam()));
  ASSERT_TRUE(execute_with_params(*twin, kRichSeed, {}).ok());
  ASSERT_FALSE(execute_with_params(*store_, std::get<1>(GetParam()).script, {}).ok());
  // This creates, deletes and then links a new node to an old one, so it depends on free slots,
  // adjacency lists and lookups having been restored, and not just on the visible contents.
  const char* later =
      "CREATE (:Later {name: 'l1'})-[:R]->(:Later {name: 'l2'}); MATCH (b {name: 'Bob'}) DETACH DELETE b; "
      "MATCH (a {name: 'Ann'}), (l:Later {name: 'l2'}) CREATE (l)-[:BACK]->(a)";
  ASSERT_TRUE(execute_with_params(*store_, later, {}).ok());
  ASSERT_TRUE(execute_with_params(*twin, later, {}).ok());
  // Ids are left out because the failed script may have used some up, which moves the later ones
  // on. Slot order and list order are still compared, with nodes told apart by name.
  EXPECT_EQ(store_picture(*store_, false), store_picture(*twin, false));
}

INSTANTIATE_TEST_SUITE_P(AllStores, ExactRollback,
                         ::testing::Combine(::testing::ValuesIn(all_store_kinds()),
                                            ::testing::ValuesIn(kFailingScripts)),
                         [](const auto& info) {
                           std::string name = std::string(store_name(std::get<0>(info.param))) + "_" +
                                              std::get<1>(info.param).name;
                           // GoogleTest allows no spaces or punctuation in test names: "set,
                           // remove and labels" becomes "set__remove_and_labels". The cast is
                           // needed because std::isalnum is undefined for negative char values.
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Ids handed out by a failed script stay used: the next creation goes on from
// where the script left the counters.
TEST_P(Rollback, IdsHandedOutByAFailedScriptAreNotHandedOutAgain) {
  // The lambda reaches the store through the fixture's store_ at the time of the call, so swapping
  // the pointer changes which store it probes. It uses EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  auto next_ids = [&] {
    auto r = execute_with_params(*store_, "CREATE (n:Probe)-[r:P]->(n) WITH n, r RETURN id(n) AS n, id(r) AS r", {});
    EXPECT_TRUE(r.ok());
    // The ids are turned into text before the probe is deleted again.
    std::string text = rows_text(*r);
    EXPECT_TRUE(execute_with_params(*store_, "MATCH (p:Probe) DETACH DELETE p", {}).ok());
    return text;
  };
  auto twin = make_store(GetParam());
  ASSERT_TRUE(execute_with_params(*twin, kRollbackSeed, {}).ok());
  // The twin completes the same creations that the failing script attempts: three nodes and one
  // relationship. Both stores have then handed out equally many ids since the seed.
  ASSERT_TRUE(execute_with_params(*twin, "CREATE (:A)-[:R]->(:B), (:C)", {}).ok());
  // The seed has one robot, so the MATCH gives one row and the CREATE runs once. The deletion
  // comes first so that a freed place is at hand, and still the ids must go on from the counters.
  auto r = execute_with_params(*store_, "MATCH (c:Robot) DETACH DELETE c CREATE (:A)-[:R]->(:B), (:C) RETURN $missing", {});
  ASSERT_FALSE(r.ok());
  // The twin is put in place of store_ for one call and then swapped back, so the same probe
  // measures both stores.
  std::swap(store_, twin);
  const std::string expected = next_ids();
  std::swap(store_, twin);
  EXPECT_EQ(next_ids(), expected);
}

// The journal notes a detach delete as single deletions, each with its place.
TEST(UndoJournal, DetachDeleteIsJournaledRelationshipByRelationship) {
  NetworKitBackend base;
  const uint64_t a = base.create_node({"A"}, PropertyMap{});
  const uint64_t b = base.create_node({"B"}, PropertyMap{});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(base.create_relationship(b, a, "R", PropertyMap{}).ok());
  ASSERT_TRUE(base.create_relationship(a, a, "S", PropertyMap{}).ok());
  const std::string before = store_picture(base, true);
  JournaledStore store(base);
  ASSERT_TRUE(store.detach_delete_node(a).ok());
  // Three relationships from b, the self-relationship and the node make five records. The
  // self-relationship counts once although it stands in both lists of a.
  ASSERT_EQ(store.journal().size(), 5u);
  // The relationships are recorded before the node. Undoing newest first therefore restores the
  // node before the relationships that need it as an endpoint.
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(store.journal()[i].kind(), UndoRecord::Kind::RelationshipDeleted);
    // The kind was asserted just before, so std::get finds the alternative it asks for. The place
    // is what lets a relationship return to its old position rather than to the end of a list.
    EXPECT_TRUE(std::get<undo::RelationshipDeleted>(store.journal()[i].change).place.has_value());
  }
  EXPECT_EQ(store.journal()[4].kind(), UndoRecord::Kind::NodeDeleted);
  // Deleting a node that is already gone fails and must add no record; an extra one would make the
  // rollback undo something that did not happen.
  EXPECT_FALSE(store.detach_delete_node(a).ok());
  EXPECT_EQ(store.journal().size(), 5u);
  store.roll_back();
  // Compared with ids and in the store's own order, so equal contents in another arrangement would
  // not pass.
  EXPECT_EQ(store_picture(base, true), before);
}

}  // namespace
}  // namespace kyv::exec_test
