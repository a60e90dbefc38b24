// The same queries against a small graph in each of the four store kinds: the results
// must agree with the table (and so with each other).
#include "exec/exec_test_support.h"

namespace kyv::exec_test {
namespace {

// Expected texts below depend on this shape. Only Ann->Bob carries since, so {since: 2020} picks
// exactly that relationship. C3 has no age and no outgoing relationship, which makes it the row
// for null and no-match cases. It is also created third, and the delete cases in Graph expect its
// id, 3, in their error text, so adding or reordering nodes here changes those strings.
constexpr const char* kStoreQuerySeed =
    "CREATE (a:Person {name: 'Ann', age: 40}), (b:Person {name: 'Bob', age: 25}), (c:Robot {name: 'C3'}), "
    "(a)-[:KNOWS {since: 2020}]->(b), (b)-[:KNOWS]->(c)";

// Each TEST_P body runs once per store kind, with GetParam() naming the kind. Expected strings are
// shared by all kinds, so an answer that differs on one store fails only under that store's name.
class StoreQueries : public ::testing::TestWithParam<StoreKind> {
 protected:
  // Expected text joins columns with ", " and rows with " | ". A statement giving no rows reads as
  // an empty string, and a failing one as "error: " and its message, so failures are compared like
  // any other answer.
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // A new store for every case: some statements delete nodes or relationships, and a shared
      // store would pass those changes on to the cases after them.
      auto store = make_store(GetParam());
      auto seeded = execute_with_params(*store, kStoreQuerySeed, {});
      // A failed ASSERT returns from check() alone, skipping the remaining cases. The tests do
      // nothing after calling check(), so nothing goes on with an unseeded graph.
      ASSERT_TRUE(seeded.ok());
      // EXPECT rather than ASSERT, so one wrong answer still lets the later cases run; the query
      // is printed because the line number is the same for all of them.
      EXPECT_EQ(run_text(*store, c.input), c.expected) << c.input;
    }
  }
};

// WHERE takes values of any type: 0, null, '' and [] drop the row, while 1, 'x' and the NaN from
// 0.0 / 0.0 keep it, so the counts are 0 or all 3 nodes. A WHERE after OPTIONAL MATCH belongs to
// the optional part: b.age > 100 never holds, yet the three rows stay with b null.
TEST_P(StoreQueries, Match) {
  check({
      {"MATCH (n:Person) RETURN n.name AS name ORDER BY name",
       "name=String(\"Ann\") | name=String(\"Bob\")"},
      {"MATCH (n) WHERE 1 RETURN count(n) AS c",
       "c=Integer(3)"},
      {"MATCH (n) WHERE 0 RETURN count(n) AS c",
       "c=Integer(0)"},
      {"MATCH (n) WHERE null RETURN count(n) AS c",
       "c=Integer(0)"},
      {"MATCH (n) WHERE '' RETURN count(n) AS c",
       "c=Integer(0)"},
      {"MATCH (n) WHERE [] RETURN count(n) AS c",
       "c=Integer(0)"},
      {"MATCH (n) WHERE 'x' RETURN count(n) AS c",
       "c=Integer(3)"},
      {"MATCH (n) WHERE 0.0 / 0.0 RETURN count(n) AS c",
       "c=Integer(3)"},
      {"MATCH (n) WHERE n.missing RETURN count(n) AS c",
       "c=Integer(0)"},
      {"MATCH (n:Person) OPTIONAL MATCH (n)-[r:KNOWS]->(m:Robot) RETURN n.name AS n, m.name AS m ORDER BY n",
       "n=String(\"Ann\"), m=Null | n=String(\"Bob\"), m=String(\"C3\")"},
      {"OPTIONAL MATCH p = (a:Nope)-[r]->(b) RETURN p, a, r, b",
       "p=Null, a=Null, r=Null, b=Null"},
      {"MATCH (a) OPTIONAL MATCH (a)-->(b) WHERE b.age > 100 RETURN a.name AS a, b ORDER BY a",
       "a=String(\"Ann\"), b=Null | a=String(\"Bob\"), b=Null | a=String(\"C3\"), b=Null"},
      {"MATCH (a:Person) MATCH (a)-[:KNOWS]->(b) RETURN a.name AS a, b.name AS b ORDER BY a",
       "a=String(\"Ann\"), b=String(\"Bob\") | a=String(\"Bob\"), b=String(\"C3\")"},
      {"MATCH (a {name: 'Ann'}) MATCH (a)-[:KNOWS]->(b) WHERE b.age < 30 RETURN b.name AS b",
       "b=String(\"Bob\")"},
      {"MATCH (n:Nope) MATCH (m) RETURN count(*) AS c",
       "c=Integer(0)"},
      {"MATCH (n) WHERE count(*) > 0 RETURN n",
       "error: Internal error: count(*) not supported in basic evaluator"},
      {"MATCH (n) WHERE count(n) > 0 RETURN n",
       "error: Unknown function: count"},
      {"MATCH (n) WHERE n.missing.deeper IS NULL RETURN count(*) AS c",
       "c=Integer(3)"},
      // The first failing row's error is the one reported.
      {"MATCH (n) WHERE (CASE n.name WHEN 'Ann' THEN -n.name WHEN 'Bob' THEN -true ELSE true END) RETURN count(*)",
       "error: Type error: Cannot negate STRING"},
      {"MATCH (n) WHERE (CASE n.name WHEN 'Bob' THEN -true ELSE false END) RETURN count(*)",
       "error: Type error: Cannot negate BOOLEAN"},
  });
}

// What counts is whether the subquery gives a row, not what the row holds. RETURN count(q) gives
// one row even for C3, which has no match, so all 3 nodes pass; LIMIT 0 gives none, so 0 pass.
// WITH 1 AS one drops the outer p, so the p after it matches afresh and the answer is again 3
// rather than 2.
TEST_P(StoreQueries, Exists) {
  check({
      {"MATCH (p) WHERE EXISTS { MATCH (p)-->(q) RETURN q } RETURN p.name AS name ORDER BY name",
       "name=String(\"Ann\") | name=String(\"Bob\")"},
      {"MATCH (p) WHERE EXISTS { (p)-->() } RETURN count(p) AS c",
       "c=Integer(2)"},
      {"MATCH (p) WHERE EXISTS { MATCH (p)-->(q) WHERE q.age > 100 RETURN q } RETURN count(p) AS c",
       "c=Integer(0)"},
      {"MATCH (p) WHERE EXISTS { MATCH (p)-->(q) RETURN count(q) } RETURN count(p) AS c",
       "c=Integer(3)"},
      {"MATCH (p) WHERE EXISTS { MATCH (p)-->(q) RETURN q LIMIT 0 } RETURN count(p) AS c",
       "c=Integer(0)"},
      {"MATCH (p) WHERE EXISTS { WITH 1 AS one MATCH (p)-->(q) RETURN q } RETURN count(p) AS c",
       "c=Integer(3)"},
      {"MATCH (p) WHERE EXISTS { MATCH (n) WHERE 1 RETURN n } RETURN count(p) AS c",
       "c=Integer(3)"},
      {"MATCH (p) WHERE EXISTS { MATCH (a:NoSuchLabel) MATCH (b) RETURN b } RETURN count(p) AS c",
       "c=Integer(0)"},
      {"RETURN EXISTS { OPTIONAL MATCH (x:NoSuchLabel) RETURN x } AS e",
       "e=Boolean(true)"},
      {"MATCH (p:Robot) RETURN EXISTS { MATCH (p)-->(q) RETURN q } AS e",
       "e=Boolean(false)"},
      {"MATCH (p:Person) WITH p, EXISTS { MATCH (p)-[:KNOWS]->(:Robot) RETURN 1 } AS e RETURN p.name AS name, e ORDER BY name",
       "name=String(\"Ann\"), e=Boolean(false) | name=String(\"Bob\"), e=Boolean(true)"},
      {"RETURN EXISTS { MATCH (n) RETURN n CREATE (m) } AS e",
       "error: Internal error: Mutating clause in read-only EXISTS subquery"},
  });
}

// A pattern comprehension without matches gives an empty list and keeps its row, as for Ann once q
// must be a Robot. The same kind of pattern used as a predicate filters rows instead: only C3
// passes NOT (p)-->().
TEST_P(StoreQueries, Patterns) {
  check({
      {"MATCH (p:Person) RETURN p.name AS name, [(p)-->(q) | q.name] AS out ORDER BY name",
       "name=String(\"Ann\"), out=List([String(\"Bob\")]) | name=String(\"Bob\"), out=List([String(\"C3\")])"},
      {"MATCH (p:Person) RETURN p.name AS name, [(p)-->(q) WHERE q:Robot | q.name] AS out ORDER BY name",
       "name=String(\"Ann\"), out=List([]) | name=String(\"Bob\"), out=List([String(\"C3\")])"},
      {"RETURN [(a:Missing)-->(b) | b] AS out",
       "out=List([])"},
      {"MATCH (p:Person {name: 'Ann'}) RETURN [x = (p)-->() | length(x)] AS out",
       "out=List([Integer(1)])"},
      {"MATCH (p) WHERE (p)-->(:Robot) RETURN p.name AS name",
       "name=String(\"Bob\")"},
      {"MATCH (p) WHERE NOT (p)-->() RETURN p.name AS name",
       "name=String(\"C3\")"},
  });
}

// Reads after a delete differ by form: n.name and labels(n) fail on the deleted Robot, while
// n['name'] still gives C3, and endNode(r) gives null. In the last case r['since'] is null because
// Bob->C3 never had that property, so it says nothing about the delete. A chain such as
// r:KNOWS:LIKES needs every name to hold.
TEST_P(StoreQueries, Graph) {
  check({
      {"MATCH ()-[r:KNOWS {since: 2020}]->() RETURN startNode(r).name AS s, endNode(r).name AS e",
       "s=String(\"Ann\"), e=String(\"Bob\")"},
      // The whole stored node, not its id alone.
      {"MATCH ()-[r:KNOWS {since: 2020}]->() RETURN labels(startNode(r)) AS l, properties(endNode(r)) AS p",
       "l=List([String(\"Person\")]), p=Map({\"name\": String(\"Bob\"), \"age\": Integer(25)})"},
      {"MATCH ()-[r:KNOWS {since: 2020}]->() RETURN startNode(r, r) AS s",
       "error: Invalid argument: startNode() requires exactly 1 argument"},
      {"MATCH (n:Robot) RETURN endNode(n) AS e",
       "error: Type error: endNode() requires a relationship, got NODE"},
      {"MATCH ()-[r {since: 2020}]->() RETURN r:KNOWS AS a, r:KNOWS:LIKES AS b, r.since AS since, r['since'] AS s2, r.type AS t",
       "a=Boolean(true), b=Boolean(false), since=Integer(2020), s2=Integer(2020), t=Null"},
      {"MATCH (n:Person {name: 'Ann'}) RETURN n:Person AS a, n:Person:Robot AS b, n.id AS id, n['name'] AS name, labels(n) AS l",
       "a=Boolean(true), b=Boolean(false), id=Null, name=String(\"Ann\"), l=List([String(\"Person\")])"},
      {"MATCH (n {name: 'C3'}) RETURN n:Robot AS a, [x IN [n] | x.name] AS names",
       "a=Boolean(true), names=List([String(\"C3\")])"},
      {"MATCH (n:Robot) DETACH DELETE n RETURN n.name AS name",
       "error: Node not found: 3"},
      {"MATCH (n:Robot) DETACH DELETE n RETURN labels(n) AS l",
       "error: Node not found: 3"},
      {"MATCH (n:Robot) DETACH DELETE n RETURN n['name'] AS name",
       "name=String(\"C3\")"},
      {"MATCH (a:Person)-[r]->(b:Robot) DETACH DELETE b RETURN endNode(r) AS e, startNode(r).name AS s",
       "e=Null, s=String(\"Bob\")"},
      {"MATCH (a)-[r:KNOWS]->(b:Robot) DELETE r RETURN r['since'] AS s, r:KNOWS AS k",
       "s=Null, k=Boolean(true)"},
  });
}

// The call runs once per incoming row: 3 nodes times 2 labels gives 6, and no incoming rows give
// none. Standing alone, CALL returns its rows; after a MATCH and without RETURN the statement
// gives nothing. The label order is part of the expected text even where no ORDER BY asks for it.
TEST_P(StoreQueries, Call) {
  check({
      {"CALL db.labels()",
       "label=String(\"Person\") | label=String(\"Robot\")"},
      {"CALL db.labels() YIELD label RETURN label",
       "label=String(\"Person\") | label=String(\"Robot\")"},
      {"CALL db.labels() YIELD nope RETURN nope",
       "error: Variable not found: nope"},
      {"CALL db.labels() YIELD label AS l RETURN l",
       "l=String(\"Person\") | l=String(\"Robot\")"},
      {"CALL db.labels() YIELD * RETURN label",
       "label=String(\"Person\") | label=String(\"Robot\")"},
      {"MATCH (n) CALL db.labels() YIELD label WHERE label IN labels(n) RETURN n.name AS name, label ORDER BY name",
       "name=String(\"Ann\"), label=String(\"Person\") | name=String(\"Bob\"), label=String(\"Person\") | name=String(\"C3\"), label=String(\"Robot\")"},
      {"MATCH (n) CALL db.labels() YIELD label RETURN count(*) AS c",
       "c=Integer(6)"},
      {"MATCH (n:Nope) CALL db.labels() YIELD label RETURN label",
       ""},
      {"MATCH (n) CALL db.labels() YIELD label WHERE label = 'NoSuch' RETURN n",
       ""},
      {"MATCH (n) CALL db.labels()",
       ""},
      {"CALL db.relationshipTypes()",
       "relationshipType=String(\"KNOWS\")"},
  });
}

// After a plain WITH, n can still be read in WHERE and even in RETURN, though only name was
// projected. An aggregating WITH merges rows, so n is gone and reading it is an error. Grouping by
// labels(n) gives [Person] with 2 and [Robot] with 1, of which c > 1 keeps the first.
TEST_P(StoreQueries, With) {
  check({
      {"MATCH (n:Person) WITH n.name AS name WHERE n.age > 30 RETURN name, n.age AS age",
       "name=String(\"Ann\"), age=Integer(40)"},
      {"MATCH (n:Person) WITH n.age > 30 AS old, count(*) AS c WHERE n.name = 'Ann' RETURN old, c",
       "error: Variable not found: n"},
      {"MATCH (n) WITH labels(n) AS l, count(*) AS c WHERE c > 1 RETURN l, c",
       "l=List([String(\"Person\")]), c=Integer(2)"},
      {"MATCH (n:Person) WITH n ORDER BY n.age LIMIT 1 WHERE n.age < 100 RETURN n.name AS name",
       "name=String(\"Bob\")"},
      {"MATCH (n:Person) WITH n.name AS name ORDER BY name DESC WHERE n.age > 0 RETURN name, n.age AS age",
       "name=String(\"Bob\"), age=Integer(25) | name=String(\"Ann\"), age=Integer(40)"},
  });
}

// UNION removes duplicates across its branches: 3 names and then 2 repeated ones come out as 3
// rows, in the order of the first branch.
TEST_P(StoreQueries, Stats) {
  check({
      {"MATCH (n) RETURN n.name AS name ORDER BY name UNION MATCH (n:Person) RETURN n.name AS name",
       "name=String(\"Ann\") | name=String(\"Bob\") | name=String(\"C3\")"},
  });
}

// Kinds come from all_store_kinds(), so one added there is covered without a change here. The
// lambda puts the store's name in the test name; GoogleTest needs these names unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(AllStores, StoreQueries, ::testing::ValuesIn(all_store_kinds()),
                         [](const auto& info) { return std::string(store_name(info.param)); });

}  // namespace
}  // namespace kyv::exec_test
