// The updating clauses over many rows: what a failing script leaves (nothing,
// down to the order of properties and labels), the statistics they count and the
// values their rows hold afterwards, on all four store kinds.
#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "kyv/exec/run/journaled_store.h"
#include "kyv/value/property_value.h"

namespace kyv::exec_test {
namespace {

// Every node and relationship with its id, its labels and properties in their
// stored order (relationships with their ends), in id order.
std::string exact_graph_text(const GraphBackend& store) {
  // Entries are printed in the order the store yields them and are not sorted, so a property that
  // comes back with the right value in the wrong place still changes the text.
  auto props = [](PropertiesRef m) {
    std::string out = "{";
    for (const auto& [k, v] : m) out += k + ":" + format_value_debug(property_value_to_value(v)) + ",";
    return out + "}";
  };
  std::vector<std::pair<uint64_t, std::string>> nodes, rels;
  store.for_each_node([&](const NodeView& n) {
    std::string text = std::to_string(n.id());
    for (const auto& l : n.labels()) text += ":" + std::string(l);
    nodes.emplace_back(n.id(), text + props(n.properties()));
    return true;
  });
  store.for_each_relationship([&](const RelationshipView& r) {
    auto ends = store.relationship_endpoints(r.id());
    rels.emplace_back(r.id(), std::to_string(ends->start_node_id) + "-[" + std::to_string(r.id()) + ":" +
                                  r.rel_type() + props(r.properties()) + "]->" + std::to_string(ends->end_node_id));
    return true;
  });
  // Pairs compare by the numeric id first, so node 10 follows node 9, which sorting the text alone
  // would not give. It also makes the result independent of the order in which a store visits its
  // entities.
  std::sort(nodes.begin(), nodes.end());
  std::sort(rels.begin(), rels.end());
  std::string out;
  for (const auto& n : nodes) out += n.second + "\n";
  for (const auto& r : rels) out += r.second + "\n";
  return out;
}

// Ann's three properties let a test take out the first or the middle one and see whether it
// returns to its place. Robot is on one node only, so deleting that node also removes the label,
// and its self-loop is the relationship that could be counted twice.
constexpr const char* kSeed =
    "CREATE (a:Person:Admin {name: 'Ann', age: 40, city: 'Oslo'}), (b:Person {name: 'Bob', age: 25}), "
    "(c:Robot {name: 'C3'}), (a)-[:KNOWS {since: 2020, w: 1}]->(b), (b)-[:KNOWS]->(c), (c)-[:SELF]->(c)";

class WriteUndo : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    store_ = make_store(GetParam());
    ASSERT_TRUE(execute_with_params(*store_, kSeed, {}).ok());
    // The :N nodes give the scripts thousands of rows to write and undo, with i from 1 to 3000, so
    // a failure at i = 2000 has rows on either side.
    ASSERT_TRUE(execute_with_params(*store_, "UNWIND range(1, 3000) AS i CREATE (:N {i: i, v: 0})", {}).ok());
  }
  std::unique_ptr<GraphBackend> store_;
};

// Each script changes properties and then fails: the graph comes back exactly,
// ids, values and the order of every node's and relationship's properties.
TEST_P(WriteUndo, EveryPropertyChangeIsTakenBackInPlace) {
  // Only the script with the CASE fails by itself, on storing a map; the others rely on the
  // statement appended in the loop. Several remove properties and add them again in another order,
  // such as age and city and then city and age, so putting back the values alone would not pass.
  const char* scripts[] = {
      "MATCH (a {name: 'Ann'}) SET a.name = 'X'",
      "MATCH (a {name: 'Ann'}) SET a.z = 1, a.name = null",
      "MATCH (a {name: 'Ann'}) SET a.age = 1 SET a.age = null SET a.age = 3 SET a.name = null",
      "MATCH (a {name: 'Ann'}) REMOVE a.name SET a.name = 'Z' REMOVE a.nothing",
      "MATCH (a {name: 'Ann'}) REMOVE a.age, a.city SET a.city = 'Rome', a.age = 9",
      "MATCH (a {name: 'Ann'}) SET a += {age: null, q: 1, name: 'Y'}",
      "MATCH (a {name: 'Ann'}) SET a = {q: 1} SET a.name = 'W', a.q = null",
      "MATCH ()-[k:KNOWS]->() SET k.since = null, k.x = 2 REMOVE k.w SET k.w = 5",
      "MATCH (c)-[s:SELF]->(c) SET s.loop = true, c.name = null REMOVE c:Robot SET c:Robot:Again",
      "MATCH (a:Person) REMOVE a:Person SET a:Person",
      "MATCH (n:N) SET n.v = n.i, n.w = 'w' REMOVE n.i",
      "MATCH (n:N) SET n.v = n.i WITH n SET n.w = CASE WHEN n.i = 2000 THEN {a: 1} ELSE n.i END",
      "MATCH (n:N) DETACH DELETE n WITH count(*) AS c MATCH (a {name: 'Ann'}) DETACH DELETE a",
      "MATCH (a {name: 'Ann'}), (b {name: 'Bob'}) CREATE (b)-[:NEW]->(a) SET a.age = 1 DETACH DELETE b",
      "MATCH (c:Robot) CREATE (c)-[:SELF {n: 2}]->(c) DETACH DELETE c",
      "MATCH (n:N) WHERE n.i <= 500 CREATE (n)-[:L {i: n.i}]->(:Extra {i: n.i})<-[:M]-(n) "
      "WITH count(*) AS c UNWIND range(1, 300) AS i MATCH (a:N {i: i}), (b:N {i: i + 1}) CREATE (a)-[:NEXT]->(b)",
  };
  // Taken once and compared after each script on the same store, so whatever one script left
  // behind would fail the later ones too.
  const std::string before = exact_graph_text(*store_);
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    // The parameter is not supplied, so the second statement fails after the first has done its
    // writes. The undo must therefore reach back over the whole script, not just over the
    // statement that failed.
    auto r = execute_with_params(*store_, std::string(script) + "; RETURN $missing", {});
    // A script that succeeded would have changed the store for good and made the later comparisons
    // meaningless, so the test stops here.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(exact_graph_text(*store_), before);
  }
}

// Here one statement fails inside its own second SET. By then v may be written on all 3000 nodes
// and w on some, and both must be undone. The error text is checked as well, so the failure is
// known to be the map at i = 2000 and nothing earlier.
TEST_P(WriteUndo, AWriteFailingOnALaterRowTakesBackTheEarlierRows) {
  const std::string before = exact_graph_text(*store_);
  auto r = execute_with_params(
      *store_, "MATCH (n:N) SET n.v = n.i WITH n SET n.w = CASE WHEN n.i = 2000 THEN {a: 1} ELSE n.i END", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "Type error: Cannot store map as property value");
  EXPECT_EQ(exact_graph_text(*store_), before);
}

// The cases fill these fields by position, so the seven numbers must keep this order: nodes,
// relationships, properties, labels.
struct Counted {
  const char* query;
  uint64_t nodes_created, nodes_deleted, relationships_created, relationships_deleted, properties_set,
      labels_added, labels_removed;
};

// Each (entity, property) pair and each label counts once however many rows
// write it; a self-loop is one deleted relationship.
TEST_P(WriteUndo, StatisticsCountEachChangeOnce) {
  // A null written by SET counts, unlike one in CREATE: += {a: 1, b: null} on 10 nodes gives 20,
  // while the FOREACH with y: null counts only x and w, 50 times each. The MERGE looks for i * 200
  // from 200 to 4000; 15 of these exist and 5 are created, so 15 seen, 5 i and 5 new make 25.
  // Deleting the Robot node takes two relationships, one KNOWS and the self-loop.
  const Counted cases[] = {
      {"MATCH (n:N) UNWIND [1, 2] AS k SET n.v = k", 0, 0, 0, 0, 3000, 0, 0},
      {"MATCH (n:N) SET n.v = 1, n.w = 2 SET n.v = 3", 0, 0, 0, 0, 6000, 0, 0},
      {"MATCH (n:N) WHERE n.i <= 10 SET n += {a: 1, b: null}", 0, 0, 0, 0, 20, 0, 0},
      {"MATCH (n:N) UNWIND [1, 2] AS k REMOVE n.v, n:N", 0, 0, 0, 0, 0, 0, 1},
      {"MATCH (n:N) WHERE n.i <= 10 SET n:A:B", 0, 0, 0, 0, 0, 2, 0},
      {"UNWIND range(1, 100) AS i CREATE (m:M {i: i})-[:R {k: i}]->(m) SET m.j = i", 100, 0, 100, 0, 300, 1, 0},
      {"MATCH (c:Robot) DETACH DELETE c", 0, 1, 0, 2, 0, 0, 1},
      {"UNWIND range(1, 20) AS i MERGE (n:N {i: i * 200}) ON CREATE SET n.new = true ON MATCH SET n.seen = i", 5, 0,
       0, 0, 25, 0, 0},
      {"UNWIND range(1, 3) AS i CREATE (x:T) WITH x DETACH DELETE x", 0, 0, 0, 0, 0, 1, 0},
      {"UNWIND range(1, 100) AS i CREATE (n:T) SET n = {a: i, b: null}, n += {c: i}", 100, 0, 0, 0, 300, 1, 0},
      {"FOREACH (x IN range(1, 50) | CREATE (:F {x: x, y: null})-[:R {w: x}]->(:G))", 100, 0, 50, 0, 100, 2, 0},
      {"MATCH (a {name: 'Ann'}) FOREACH (x IN range(1, 3) | CREATE (a)-[:F]->(p:Person {x: x}) SET p.y = x)", 3, 0,
       3, 0, 6, 0, 0},
      {"FOREACH (x IN range(1, 3) | CREATE (t:Tmp {x: x}) DELETE t)", 0, 0, 0, 0, 3, 1, 0},
      {"MATCH (a:Person) MERGE (a)-[:LIKES]->(b:Liked {k: 1}) ON CREATE SET b.by = a.name, a.likes = true "
       "ON MATCH SET b.again = true",
       2, 0, 2, 0, 6, 1, 0},
  };
  for (const Counted& c : cases) {
    SCOPED_TRACE(c.query);
    // The cases need the untouched seed: after the one that removes the label from every :N node,
    // a later MATCH (n:N) would find no rows.
    auto fresh = make_store(GetParam());
    ASSERT_TRUE(execute_with_params(*fresh, kSeed, {}).ok());
    ASSERT_TRUE(execute_with_params(*fresh, "UNWIND range(1, 3000) AS i CREATE (:N {i: i, v: 0})", {}).ok());
    auto r = execute_with_params(*fresh, c.query, {});
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    const MutationStats& s = r->stats;
    EXPECT_EQ(s.nodes_created, c.nodes_created);
    EXPECT_EQ(s.nodes_deleted, c.nodes_deleted);
    EXPECT_EQ(s.relationships_created, c.relationships_created);
    EXPECT_EQ(s.relationships_deleted, c.relationships_deleted);
    EXPECT_EQ(s.properties_set, c.properties_set);
    EXPECT_EQ(s.labels_added, c.labels_added);
    EXPECT_EQ(s.labels_removed, c.labels_removed);
  }
}

// A row's own node or relationship shows the write; a copy kept elsewhere in the
// row (a list, a map) stays the snapshot taken before it.
TEST_P(WriteUndo, RowsShowTheWriteAndKeptCopiesStaySnapshots) {
  // The list and the map are built before the SET, so was[0].age stays 40 and kept.r.w stays 1
  // while a.age reads 41 and k.w reads 7.
  auto r = execute_with_params(*store_,
                               "MATCH (a:Person)-[k:KNOWS]->(b:Person) WITH a, k, [a] AS was, {r: k} AS kept "
                               "SET a.age = a.age + 1, k.w = 7 REMOVE a.city "
                               "RETURN a.age AS age, a.city AS city, was[0].age AS before, was[0].city AS city_before, "
                               "k.w AS w, kept.r.w AS w_before",
                               {});
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(rows_text(*r),
            "age=Integer(41), city=Null, before=Integer(40), city_before=String(\"Oslo\"), w=Integer(7), "
            "w_before=Integer(1)");

  // Grouping by n gives each row a list holding just its own node, so old is the 0 from before the
  // write. ORDER BY v puts the rows at 10, 20 and 30, which the loop relies on to compute the
  // expected value from its index.
  auto many = execute_with_params(*store_,
                                  "MATCH (n:N) WHERE n.i <= 3 WITH n, collect(n) AS all SET n.v = n.i * 10 "
                                  "RETURN n.v AS v, all[0].v AS old, n AS node ORDER BY v",
                                  {});
  ASSERT_TRUE(many.ok()) << many.error().to_string();
  const std::vector<std::string> rows = split_rows_text(rows_text(*many));
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_NE(rows[i].find("v=Integer(" + std::to_string((i + 1) * 10) + "), old=Integer(0)"), std::string::npos)
        << rows[i];
    // The quoted key occurs only where the whole node is printed, so this checks that the returned
    // node carries the new value as well as n.v does.
    EXPECT_NE(rows[i].find("\"v\": Integer(" + std::to_string((i + 1) * 10) + ")"), std::string::npos) << rows[i];
  }
}

// `+=` sets each entry as SET of one property would: present ones in place, new
// ones at the end in the map's order; `=` leaves the map's entries alone.
TEST_P(WriteUndo, MapWritesKeepThePropertyOrder) {
  // b.age is read before the replace drops it, which is why j becomes 25.
  auto r = execute_with_params(*store_,
                               "MATCH (a {name: 'Ann'}), (b {name: 'Bob'}) "
                               "SET a += {z: 1, age: 41, y: null}, b = {k: 2, j: b.age} RETURN a, b",
                               {});
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  const std::string text = rows_text(*r);
  // The braces pin the whole map: age changes between name and city, while z and y go to the end,
  // y as a stored Null.
  EXPECT_NE(text.find("{\"name\": String(\"Ann\"), \"age\": Integer(41), \"city\": String(\"Oslo\"), "
                      "\"z\": Integer(1), \"y\": Null}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("{\"k\": Integer(2), \"j\": Integer(25)}"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(AllStores, WriteUndo, ::testing::ValuesIn(all_store_kinds()),
                         [](const auto& info) { return std::string(store_name(info.param)); });

// The journal keeps one property's value and place for a change to it alone.
TEST(PropertyJournal, OnePropertyComesBackToItsPlace) {
  PropertyGraph base;
  PropertyMap props;
  props.insert("a", PropertyValue::integer(1));
  props.insert("b", PropertyValue::integer(2));
  props.insert("c", PropertyValue::integer(3));
  const uint64_t n = base.create_node({"A"}, props);
  JournaledStore store(base);
  // Removing "a" and setting it again below gives the journal two changes to one property, and the
  // undo has to cross both to reach the value 1 in first place.
  ASSERT_TRUE(store.remove_node_property(n, "a").ok());
  ASSERT_TRUE(store.remove_node_property(n, "absent").ok());  // changes nothing, journals nothing
  ASSERT_TRUE(store.set_node_property(n, "a", PropertyValue::integer(10)).ok());
  ASSERT_TRUE(store.set_node_property(n, "b", PropertyValue::integer(20)).ok());
  ASSERT_TRUE(store.set_node_property(n, "d", PropertyValue::integer(4)).ok());
  // One entry each for removing a and setting a, b and d; the absent key adds none.
  EXPECT_EQ(store.journal().size(), 4u);
  store.roll_back();
  std::string text;
  // Reads base and not the wrapper, so it is the underlying graph that must hold the old values in
  // the old order, without d.
  for (const auto& [k, v] : base.get_node(n)->properties()) text += k + "=" + std::to_string(v.as_int()) + " ";
  EXPECT_EQ(text, "a=1 b=2 c=3 ");
}

}  // namespace
}  // namespace kyv::exec_test
