// Pattern matching end to end on a small fixture graph, on all four stores.
#include "exec/match/matcher_test_support.h"

namespace kyv::matcher_test {
namespace {

// a:P -ab:K-> b:P -bc:K-> c:Q -cd:L-> d ; a -aa:L-> a (self-loop) ; e:P:Q alone
constexpr const char* kFixture =
    "CREATE (a:P {name: 'a', age: 30}), (b:P {name: 'b', age: 30.0}), (c:Q {name: 'c'}), (d {name: 'd'}), "
    "(e:P:Q {name: 'e', k: null}), "
    "(a)-[:K {name: 'ab', w: 1}]->(b), (b)-[:K {name: 'bc', w: 2}]->(c), (c)-[:L {name: 'cd'}]->(d), "
    "(a)-[:L {name: 'aa'}]->(a)";

struct Case {
  const char* query;
  const char* expected;  // sorted rows
};

class Matching : public StoreTest {
 protected:
  // The base must create the store before the fixture can be loaded into it.
  void SetUp() override {
    StoreTest::SetUp();
    load(kFixture);
  }
  // The cases of one call share a store, so their queries must leave the graph unchanged. A
  // failing case does not stop the ones after it.
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(run_sorted(c.query), c.expected) << c.query;
  }
};

// Several labels must all be present, so only e is both P and Q. A null in the pattern's map
// rejects no node here: a and b were created without k and still match. In the last case n is
// already bound, and the second MATCH only filters it by label.
TEST_P(Matching, NodeCandidates) {
  check({
      {"MATCH (n:P) RETURN n", "a | b | e"},
      {"MATCH (n:P:Q) RETURN n", "e"},
      {"MATCH (n:Missing) RETURN n", ""},
      {"MATCH (n {age: 30}) RETURN n", "a | b"},  // 30 matches 30.0
      {"MATCH (n:P {k: null}) RETURN n", "a | b | e"},
      {"MATCH (n {name: 'zz'}) RETURN n", ""},
      {"MATCH (n) WITH n MATCH (n:Q) RETURN n", "c | e"},
  });
  // Passes the whole property map as a parameter, so $p is {name: 'b'}.
  EXPECT_EQ(run_sorted("MATCH (n:P $p) RETURN n", [] {
              ParameterMap m;
              ValueMap p;
              p.insert("name", Value::string("b"));
              m.insert("p", Value::map(std::move(p)));
              return m;
            }()),
            "b");
  EXPECT_EQ(run_sorted("MATCH (n:P $p) RETURN n"), "a | b | e");  // a missing map imposes nothing
}

// Type names are case-sensitive: k finds nothing where K would. The pattern from c back to c is
// empty because either neighbour could return only over the relationship just used. For the same
// reason the two-hop case lists aa then ab, but not aa twice.
TEST_P(Matching, SingleHopDirectionsAndTypes) {
  check({
      {"MATCH (x {name: 'b'})-[r]->(y) RETURN r, y", ":bc c"},
      {"MATCH (x {name: 'b'})<-[r]-(y) RETURN r, y", ":ab a"},
      {"MATCH (x {name: 'b'})-[r]-(y) RETURN r, y", ":ab a | :bc c"},
      {"MATCH (x {name: 'a'})-[r]-(y) RETURN r, y", ":aa a | :ab b"},  // self-loop listed once
      {"MATCH (x)-[r:K|L]->(y:Q) RETURN x, r", "b :bc"},
      {"MATCH (x)-[r:k]->(y) RETURN r", ""},
      {"MATCH (x)-[r {w: 2}]->(y) RETURN r", ":bc"},
      {"MATCH (a)-[r]->(a) RETURN a, r", "a :aa"},
      {"MATCH (a)-[]-(b)-[]-(c) WHERE a.name = 'c' AND c.name = 'c' RETURN b", ""},
      {"MATCH (x)-[r1]->(y)-[r2]->(z) RETURN r1, r2", ":aa :ab | :ab :bc | :bc :cd"},
  });
}

// Walking back from d reaches a twice, over cd, bc, ab and again with the self-loop aa added. A
// range whose minimum exceeds its maximum matches nothing, while a zero length yields the start
// node with an empty list. Sorting is by text, so "[:ab,:bc]" comes before "[:ab]" because a comma
// sorts before a bracket.
TEST_P(Matching, VariableLength) {
  check({
      {"MATCH (x {name: 'a'})-[r:K*]->(y) RETURN r, y", "[:ab,:bc] c | [:ab] b"},
      {"MATCH (x {name: 'a'})-[r:K*0..]->(y) RETURN r, y", "[:ab,:bc] c | [:ab] b | [] a"},
      {"MATCH (x {name: 'a'})-[:K*2..2]->(y) RETURN y", "c"},
      {"MATCH (x {name: 'a'})-[*3..2]->(y) RETURN y", ""},
      {"MATCH (x {name: 'a'})-[*0..0]->(y) RETURN y", "a"},
      {"MATCH (x {name: 'd'})<-[*]-(y) RETURN y", "a | a | b | c"},
      {"MATCH p = (x {name: 'a'})-[:K*]->(y {name: 'c'}) RETURN p", "<a-ab-b-bc-c>"},
  });
}

// Paths must include the nodes the pattern leaves unnamed and those inside a variable-length hop.
// With length 0 the path is the single start node, which is how *0..1 from a to a gives "<a>".
TEST_P(Matching, NamedPathsAreComplete) {
  check({
      {"MATCH p = (x {name: 'a'}) RETURN p", "<a>"},
      {"MATCH p = (x {name: 'a'})-[:K]->()-[:K]->(z) RETURN p", "<a-ab-b-bc-c>"},
      {"MATCH p = ({name: 'a'})-[:K*1..1]->()-->()-[*]->() RETURN p", "<a-ab-b-bc-c-cd-d>"},
      {"MATCH p = (x {name: 'a'})-[:K*0..1]->(y {name: 'a'}) RETURN p", "<a>"},
      {"MATCH p = (a)-[r:L]->(a) RETURN p", "<a-aa-a>"},
  });
}

// In the first case, taking ab leads to a, where only aa is still unused, and taking bc leads to
// c, where only cd is. Neither can be extended to two hops, so each gives one row.
TEST_P(Matching, UniquenessOverTheWholeChain) {
  // The variable-length hop must not reuse the relationship of the first hop.
  check({
      {"MATCH (x {name: 'b'})-[r1]-(y)-[r2*1..2]-(z) RETURN r1, r2, z",
       ":ab [:aa] a | :bc [:cd] d"},
      // A single hop after a variable-length hop must not reuse the first hop's relationship.
      {"MATCH (x {name: 'b'})-[r1:K]-(y)-[:L*]-(z)-[r2:K]-(w) RETURN r1, r2", ""},
      {"MATCH (x {name: 'a'})-[:K*]->(y)<-[r]-(z) RETURN r", ""},
  });
}

// A variable bound to null or to a number is not free to be bound again. Were m unbound in the
// first case, a's outgoing relationships ab and aa would both match.
TEST_P(Matching, NullAndNonEntityBindingsMatchNothing) {
  check({
      {"OPTIONAL MATCH (m:Missing) MATCH (a {name: 'a'})-[r]->(m) RETURN a", ""},
      {"OPTIONAL MATCH ()-[q:Missing]->() MATCH (a {name: 'a'})-[q]->(b) RETURN b", ""},
      {"WITH 1 AS y MATCH (a {name: 'a'})-[:K]->(y) RETURN a", ""},
      {"OPTIONAL MATCH ()-[q:Missing*]->() MATCH (a {name: 'a'})-[q*]->(b) RETURN b", ""},
  });
}

// Here r is already the list [ab, bc], so the hop has to follow exactly that list from its start
// node, which ends at c. Its length of 2 must still fit the range and its types the pattern, hence
// the two empty results. In the last case the first hop has used ab and stands at b, where the
// list cannot start.
TEST_P(Matching, BoundRelationshipList) {
  check({
      {"MATCH (a {name: 'a'})-[r:K*2]->(c) WITH a, r MATCH (a)-[r*]->(z) RETURN z", "c"},
      {"MATCH (a {name: 'a'})-[r:K*2]->(c) WITH a, r MATCH (a)-[r*1..1]->(z) RETURN z", ""},
      {"MATCH (a {name: 'a'})-[r:K*2]->(c) WITH a, r MATCH (a)-[r:L*]->(z) RETURN z", ""},
      {"MATCH (a {name: 'a'})-[r:K*2]->(c) WITH a, r MATCH (a)-[:K]->()-[r*]->(z) RETURN z", ""},
  });
}

// Parts without a common variable are combined freely, while a shared one must agree: ab and bc
// join only at b, giving a and c. One part without matches empties the whole MATCH.
TEST_P(Matching, JoinAndOptional) {
  check({
      {"MATCH (a {name: 'a'}), (b {name: 'b'}) RETURN a, b", "a b"},
      {"MATCH (a)-[:K]->(b), (b)-[:K]->(c) RETURN a, c", "a c"},
      {"MATCH (a:Q), (b:Missing) RETURN a", ""},
      {"OPTIONAL MATCH (a {name: 'a'}), (b:Missing) RETURN a", "a"},
  });
}

// The minimum length decides the paths from a to itself: the default of 1 needs the self-loop, and
// 0 gives the node alone. A property map applies to each relationship on the way, so {w: 1}
// rejects bc, whose w is 2. The path is listed from the left node of the pattern even when the
// arrow points back. Where no path fits, there is no row, but a pattern without a relationship is
// an error.
TEST_P(Matching, ShortestPaths) {
  check({
      {"MATCH p = shortestPath((x {name: 'a'})-[*]->(y {name: 'd'})) RETURN p", "<a-ab-b-bc-c-cd-d>"},
      {"MATCH p = shortestPath((x {name: 'd'})-[*]->(y {name: 'a'})) RETURN p", ""},
      {"MATCH p = shortestPath((x {name: 'd'})<-[*]-(y {name: 'a'})) RETURN p", "<d-cd-c-bc-b-ab-a>"},
      {"MATCH p = shortestPath((x {name: 'a'})-[:K*]->(y {name: 'd'})) RETURN p", ""},
      {"MATCH p = shortestPath((x {name: 'a'})-[*..2]->(y {name: 'd'})) RETURN p", ""},
      {"MATCH p = shortestPath((x {name: 'a'})-[*]->(y {name: 'a'})) RETURN p", "<a-aa-a>"},
      {"MATCH p = shortestPath((x {name: 'a'})-[*0..]->(y {name: 'a'})) RETURN p", "<a>"},
      {"MATCH p = shortestPath((x {name: 'a'})-[* {w: 1}]->(y {name: 'c'})) RETURN p", ""},
      {"MATCH p = shortestPath((x {name: 'a'})-[r*]->(y {name: 'c'})) RETURN r", "[:ab,:bc]"},
      {"MATCH p = allShortestPaths((x {name: 'a'})-[*]-(y {name: 'c'})) RETURN p", "<a-ab-b-bc-c>"},
      {"MATCH p = shortestPath((x {name: 'b'})-[*2..]-(y {name: 'c'})) RETURN p", ""},
      {"MATCH p = shortestPath((x)-[*]->(x)) RETURN p", "<a-aa-a>"},
      {"MATCH p = shortestPath((x {name: 'a'})) RETURN p",
       "error: Path error: shortestPath requires at least one relationship"},
  });
}

INSTANTIATE_TEST_SUITE_P(All, Matching, kAllStores, store_name);

}  // namespace
}  // namespace kyv::matcher_test
