// The updating clauses end to end: what they write, the rows they pass on and
// their statistics, on all four stores.
#include "exec/match/matcher_test_support.h"

namespace kyv::matcher_test {
namespace {

// Each Case is one row of a table that check() runs on a store of its own: setup first, then query
// with its rows and statistics, then a second read of what the store holds. An empty setup, stats
// or after skips its step, but empty rows is still compared and demands that the query print
// nothing. In the same way an empty after_rows beside a non-empty after asserts that the later
// read finds nothing.
struct Case {
  const char* setup;     // run first, may be empty
  const char* query;
  const char* rows;      // sorted rows, or "error: ..."; a trailing '*' makes it a prefix
  const char* stats;     // of `query`, empty when not checked
  const char* after;     // a read query run afterwards, may be empty
  // Compared in full, since the '*' prefix works for rows only, and ignored when after is empty.
  const char* after_rows;
};

class Updating : public StoreTest {
 protected:
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // A new store per case keeps one case's writes from the next and makes ids predictable: a
      // case in Set names its only node as id 1 in the expected error.
      store_ = make_store(GetParam());
      if (*c.setup) load(c.setup);
      // Cleared between setup and query, so counts left by setup or by the case before cannot be
      // taken for those of query.
      last_stats_ = MutationStats{};
      std::string rows = run_sorted(c.query);
      std::string want = c.rows;
      if (!want.empty() && want.back() == '*') {  // a prefix: the text differs between stores
        want.pop_back();
        // Cutting rows to the length of want leaves a shorter text whole, so a result that stops
        // early still fails. For "error: *" the first seven characters are compared, which accepts
        // any error but no rows.
        rows = rows.substr(0, want.size());
      }
      EXPECT_EQ(rows, want) << c.query;
      if (*c.stats) {
        EXPECT_EQ(stats(), c.stats) << c.query;
      }
      // For a refused query this is the proof that nothing was written or lost: the refused [:R*2]
      // pattern is followed by a read of all nodes that must come back empty.
      if (*c.after) {
        EXPECT_EQ(run_sorted(c.after), c.after_rows) << c.query << " then " << c.after;
      }
    }
  }
};

// The counts follow the data and not the pattern: two :L nodes add one label, and {a: null, b: 1}
// sets one property. A path prints in the order it was written, even over a relationship that
// points backwards. CREATE on a bound variable is refused with a text that depends on the value it
// holds: a node, an INTEGER or NULL.
TEST_P(Updating, Create) {
  check({
      {"", "CREATE (a:L {name: 'a'}), (b:L {name: 'b'}) RETURN a, b", "a b",
       "nodes+2 nodes-0 rels+0 rels-0 props2 labels+1 labels-0", "", ""},
      {"", "CREATE (a {name: 'a'})-[:R {name: 'r'}]->(a) RETURN a", "a",
       "nodes+1 nodes-0 rels+1 rels-0 props2 labels+0 labels-0", "MATCH (x)-[r]->(x) RETURN r", ":r"},
      {"", "CREATE (n {a: null, b: 1}) RETURN n.a, n.b", "Null Integer(1)",
       "nodes+1 nodes-0 rels+0 rels-0 props1 labels+0 labels-0", "", ""},
      {"", "CREATE p = ({name: 'x'})-[:R {name: 'r'}]->({name: 'y'})<-[:S {name: 's'}]-({name: 'z'}) RETURN p",
       "<x-r-y-s-z>", "", "", ""},
      {"", "CREATE (a {name: 'a'})<-[:R]-(b {name: 'b'})", "", "", "MATCH (x)-[:R]->(y) RETURN x, y", "b a"},
      // Refusals.
      {"", "CREATE (a)-[:R*2]->(b)", "error: Constraint violation: Semantic error: Variable length relationships cannot be used in CREATE", "", "MATCH (n) RETURN n", ""},
      {"", "CREATE (a)-[r]->(b)", "error: Constraint violation: Semantic error: Exactly one relationship type must be specified for CREATE", "", "", ""},
      {"", "CREATE (a)-[:R|S]->(b)", "error: Constraint violation: Semantic error: Exactly one relationship type must be specified for CREATE", "", "", ""},
      {"CREATE ({name: 'n'})", "MATCH (n) CREATE (n:X)",
       "error: Constraint violation: Semantic error: Cannot add labels or properties to node `n` in CREATE: the variable is already bound",
       "", "MATCH (n:X) RETURN n", ""},
      {"", "WITH 1 AS n CREATE (n)",
       "error: Constraint violation: Semantic error: Cannot create node `n`: the variable is bound to INTEGER", "",
       "MATCH (n) RETURN n", ""},
      {"", "OPTIONAL MATCH (n:Missing) CREATE (n)",
       "error: Constraint violation: Semantic error: Cannot create node `n`: the variable is bound to NULL", "", "", ""},
  });
}

// Rows of parameter maps written by CREATE: written maps and parameter maps of a
// few and of many names (more than fit a map's inline gathering), names in written
// order, nulls kept as the store keeps them but not counted, and the first failing
// row's error with nothing left behind.
TEST_P(Updating, CreateFromParameterRows) {
  // The name comes in as a Value so that a row can carry a null; the other entries derive from i,
  // so row 2 has age 22 and city "c0".
  auto row = [](int64_t i, Value name) {
    ValueMap m;
    m.insert("id", Value::integer(i));
    m.insert("name", std::move(name));
    m.insert("age", Value::integer(20 + i));
    m.insert("city", Value::string("c" + std::to_string(i % 2)));
    return Value::map(std::move(m));
  };
  ValueList rows = {row(1, Value::string("a")), row(2, Value::null()), row(3, Value::string("a long name of many bytes"))};
  ParameterMap params;
  params.insert("rows", Value::list(rows));
  EXPECT_EQ(run("UNWIND $rows AS r CREATE (:P {id: r.id, name: r.name, age: r.age, city: r.city})", params), "");
  // Three rows of four properties make 12, less the null name of row 2, which gives 11.
  EXPECT_EQ(stats(), "nodes+3 nodes-0 rels+0 rels-0 props11 labels+1 labels-0");
  EXPECT_EQ(run_sorted("MATCH (n:P) RETURN properties(n)"),
            "Map({\"id\": Integer(1), \"name\": String(\"a\"), \"age\": Integer(21), \"city\": String(\"c1\")}) | "
            "Map({\"id\": Integer(2), \"name\": Null, \"age\": Integer(22), \"city\": String(\"c0\")}) | "
            "Map({\"id\": Integer(3), \"name\": String(\"a long name of many bytes\"), \"age\": Integer(23), "
            "\"city\": String(\"c1\")})");

  store_ = make_store(GetParam());
  ValueMap wide;
  // The names run backwards through the alphabet, so a store or map that sorted its keys would
  // show in keys(n).
  const char* names[] = {"k", "j", "i", "h", "g", "f", "e", "d", "c", "b", "a"};
  // Index 4 is "g", the one null; "a" gets 10, the value n.a must return below.
  for (int64_t i = 0; i < 11; ++i) wide.insert(names[i], i == 4 ? Value::null() : Value::integer(i));
  ParameterMap wide_params;
  wide_params.insert("props", Value::map(wide));
  wide_params.insert("rows", Value::list({Value::map(wide), Value::map(wide)}));
  // keys(n) leaves out the null "g", while properties(n) above shows a null name as an entry.
  EXPECT_EQ(run("CREATE (n:W $props) RETURN keys(n)", wide_params),
            "[k,j,i,h,f,e,d,c,b,a]");
  EXPECT_EQ(stats(), "nodes+1 nodes-0 rels+0 rels-0 props10 labels+1 labels-0");
  EXPECT_EQ(run("UNWIND $rows AS r CREATE (n:V {k: r.k, j: r.j, i: r.i, h: r.h, g: r.g, f: r.f, e: r.e, d: r.d, "
                "c: r.c, b: r.b, a: r.a}) RETURN keys(n), n.a",
                wide_params),
            "[k,j,i,h,f,e,d,c,b,a] Integer(10) | [k,j,i,h,f,e,d,c,b,a] Integer(10)");
  // Two nodes with ten non-null properties each make 20, and their shared label counts once.
  EXPECT_EQ(stats(), "nodes+2 nodes-0 rels+0 rels-0 props20 labels+1 labels-0");

  // The count at the end must be zero, so the :V nodes written above may not be in this store.
  store_ = make_store(GetParam());
  ParameterMap failing;
  // The bad row stands between two good ones, so the first row is well formed and the error comes
  // from reading a property of the integer 7.
  failing.insert("rows", Value::list({row(1, Value::string("a")), Value::integer(7), row(3, Value::string("c"))}));
  EXPECT_EQ(run("UNWIND $rows AS r CREATE (:P {id: r.id, name: r.name})", failing),
            "error: Type error: Cannot access property 'id' on type INTEGER");
  EXPECT_EQ(run("MATCH (n) RETURN count(n)"), "Integer(0)");
}

// Right-hand sides in one SET read the values from before the clause: with a = 1, "n.a = 2, n.b =
// n.a" stores 1 in b. A replace counts only the entries it writes, not those it drops, and SET
// n:A:B counts two labels although both nodes already carry A. Writes to a null target are skipped
// without an error, but a node deleted earlier in the query is an error.
TEST_P(Updating, Set) {
  check({
      {"CREATE ({name: 'n', a: 1})", "MATCH (n) SET n.a = 2, n.b = n.a RETURN n.a, n.b", "Integer(2) Integer(1)",
       "nodes+0 nodes-0 rels+0 rels-0 props2 labels+0 labels-0", "", ""},
      {"CREATE ({name: 'n', a: 1, b: 2})", "MATCH (n) SET n += {a: 3, z: 4} RETURN keys(n)",
       "[name,a,b,z]", "nodes+0 nodes-0 rels+0 rels-0 props2 labels+0 labels-0", "", ""},
      {"CREATE ({name: 'n', a: 1})", "MATCH (n) SET n = {b: 1} RETURN keys(n)", "[b]",
       "nodes+0 nodes-0 rels+0 rels-0 props1 labels+0 labels-0", "", ""},
      {"CREATE (:A {name: 'n'}), (:A {name: 'm'})", "MATCH (n:A) SET n:A:B RETURN n", "m | n",
       "nodes+0 nodes-0 rels+0 rels-0 props0 labels+2 labels-0", "", ""},
      {"CREATE ({name: 'n'})", "MATCH (n) SET n.p = {a: 1}", "error: Type error: Cannot store map as property value", "",
       "", ""},
      {"CREATE ({name: 'n'})", "MATCH (n) SET n.p = [1, [n]]", "error: Type error: Cannot store NODE as property value",
       "", "", ""},
      {"", "OPTIONAL MATCH (x:Missing) SET x.p = 1, x = {a: 1}, x += {a: 1}, x:L", "", "", "", ""},
      // A replace on a deleted node fails like a single property.
      {"CREATE ({name: 'n'})", "MATCH (n) DELETE n SET n = {x: 1}", "error: Node not found: 1", "", "", ""},
  });
}

// A later row sees what an earlier one made: UNWIND [1, 1] creates one node and returns it twice.
// When the whole path is found, only ON MATCH runs, so a.made stays Null. When it is not, nodes
// already bound are reused: with a from MATCH, one node and one relationship are created. A bound
// node that lacks the pattern's label is refused and left as it was.
TEST_P(Updating, Merge) {
  check({
      {"", "UNWIND [1, 1] AS x MERGE (n:N {v: x}) RETURN n.v", "Integer(1) | Integer(1)",
       "nodes+1 nodes-0 rels+0 rels-0 props1 labels+1 labels-0", "", ""},
      {"", "MERGE (n:Person {name: null})",
       "error: Constraint violation: Semantic error: Cannot merge node with null property value for key 'name'", "",
       "", ""},
      {"", "MERGE (a:A)-[:R]->(b:B {k: null})",
       "error: Constraint violation: Cannot merge node with null property value for key 'k'", "", "", ""},
      {"", "MERGE p = (a:A {name: 'a'})-[:R {name: 'r'}]->(:B {name: 'b'}) RETURN p", "<a-r-b>",
       "nodes+2 nodes-0 rels+1 rels-0 props3 labels+2 labels-0", "", ""},
      {"CREATE (:A {name: 'a'})-[:R {name: 'r'}]->(:B {name: 'b'})",
       "MERGE p = (a:A)-[:R]->() ON MATCH SET a.seen = true ON CREATE SET a.made = true RETURN p, a.seen, a.made",
       "<a-r-b> Boolean(true) Null", "nodes+0 nodes-0 rels+0 rels-0 props1 labels+0 labels-0", "", ""},
      {"CREATE (:A {name: 'a'})", "MATCH (a:A) MERGE (a)-[:R {name: 'r'}]->(b:B {name: 'b'}) RETURN a, b", "a b",
       "nodes+1 nodes-0 rels+1 rels-0 props2 labels+1 labels-0", "", ""},
      {"CREATE (:A {name: 'a'})", "MATCH (a:A) MERGE (a:C)-[:R]->(b:B)",
       "error: Constraint violation: Semantic error: Cannot merge: node `a` is already bound to a node that does not "
       "match the pattern",
       "", "MATCH (n) RETURN n", "a"},
      {"", "MERGE (a)-[:R*2]->(b)",
       "error: Constraint violation: Semantic error: Variable length relationships cannot be used in MERGE", "", "", ""},
      {"", "MERGE p = shortestPath((a)-[:R*]->(b))",
       "error: Constraint violation: Semantic error: shortestPath and allShortestPaths cannot be used in MERGE", "",
       "", ""},
  });
}

// Plain DELETE fails on a node that still has relationships, unless the same clause deletes those
// too, as DELETE p does for a path. Removed properties are not counted, and a label counts as
// removed once, when its last node loses it: two :P nodes give labels-1. A node created and
// deleted in one query leaves both node counts at zero, yet its label still counts as added.
TEST_P(Updating, DeleteAndRemove) {
  check({
      {"CREATE (a {name: 'a'})-[:R]->(b {name: 'b'})", "MATCH (n) DELETE n", "error: *", "", "MATCH (n) RETURN n",
       "a | b"},
      {"CREATE (a:T {name: 'a'})-[:R]->(a)", "MATCH (n) DETACH DELETE n", "",
       "nodes+0 nodes-1 rels+0 rels-1 props0 labels+0 labels-1", "MATCH (n) RETURN n", ""},
      {"CREATE (a {name: 'a'})-[:R]->(b {name: 'b'})", "MATCH p = (a)-[r]->(b) DELETE p", "",
       "nodes+0 nodes-2 rels+0 rels-1 props0 labels+0 labels-0", "MATCH (n) RETURN n", ""},
      {"", "CREATE (n:Tmp) DELETE n", "", "nodes+0 nodes-0 rels+0 rels-0 props0 labels+1 labels-0", "", ""},
      {"CREATE ({name: 'a'})", "MATCH (n) DELETE 1", "error: Delete error: Cannot delete INTEGER", "", "", ""},
      {"CREATE (:P {name: 'a', age: 1}), (:P {name: 'b'})", "MATCH (n:P) REMOVE n:P, n.age RETURN n, n.age",
       "a Null | b Null", "nodes+0 nodes-0 rels+0 rels-0 props0 labels+0 labels-1", "MATCH (n:P) RETURN n", ""},
      {"", "OPTIONAL MATCH (n:Nothing) REMOVE n.p, n:L", "", "", "", ""},
  });
}

// A null list runs the body zero times and is no error. The nested loops create 11, 21, 12 and 22
// in that order; the read afterwards is sorted, hence 11, 12, 21, 22.
TEST_P(Updating, Foreach) {
  check({
      {"", "FOREACH (x IN [1, 2, 3] | CREATE (:N {v: x}))", "",
       "nodes+3 nodes-0 rels+0 rels-0 props3 labels+1 labels-0", "MATCH (n:N) RETURN n.v",
       "Integer(1) | Integer(2) | Integer(3)"},
      {"", "FOREACH (x IN null | CREATE (:N))", "", "nodes+0 nodes-0 rels+0 rels-0 props0 labels+0 labels-0", "", ""},
      // Rows pass from one body clause to the next.
      {"", "FOREACH (x IN [1, 2] | CREATE (m:M) SET m.v = x)", "", "", "MATCH (m:M) RETURN m.v",
       "Integer(1) | Integer(2)"},
      {"", "FOREACH (a IN [1, 2] | FOREACH (b IN [10, 20] | CREATE (:P {s: a + b})))", "",
       "nodes+4 nodes-0 rels+0 rels-0 props4 labels+1 labels-0", "MATCH (p:P) RETURN p.s",
       "Integer(11) | Integer(12) | Integer(21) | Integer(22)"},
  });
}

// Statistics of clauses over many rows: a pair, id or label counts once however
// many clauses and rows record it.
TEST_P(Updating, StatisticsOverManyRows) {
  // In the first case v is written twice but counts once per node and the null w not at all, so v
  // and x give 100; the sum of i + 1 for 1 to 50 is 1325. Entities deleted in the query that made
  // them leave the created count, but their properties stay: 30 created less 20 deleted is
  // nodes+10 with props30. In the MERGE over i % 20 each key comes twice, created first and
  // matched second, so 20 k and 20 seen make 40.
  check({
      {"", "UNWIND range(1, 50) AS i CREATE (n:N {v: i, w: null}) SET n.v = i + 1, n.x = 1", "",
       "nodes+50 nodes-0 rels+0 rels-0 props100 labels+1 labels-0", "MATCH (n:N) RETURN sum(n.v)", "Integer(1325)"},
      {"", "UNWIND range(1, 30) AS i CREATE (n:T {v: i}) WITH n WHERE n.v > 10 DELETE n", "",
       "nodes+10 nodes-0 rels+0 rels-0 props30 labels+1 labels-0", "MATCH (n:T) RETURN count(*)", "Integer(10)"},
      {"", "UNWIND range(1, 30) AS i CREATE (a:A {i: i})-[r:R {w: i}]->(b:B) WITH r WHERE r.w > 20 DELETE r", "",
       "nodes+60 nodes-0 rels+20 rels-0 props60 labels+2 labels-0", "MATCH ()-[r:R]->() RETURN count(*)",
       "Integer(20)"},
      {"", "UNWIND range(1, 40) AS i MERGE (n:M {k: i % 20}) ON MATCH SET n.seen = true ON CREATE SET n.k = i % 20", "",
       "nodes+20 nodes-0 rels+0 rels-0 props40 labels+1 labels-0", "MATCH (n:M) WHERE n.seen RETURN count(*)",
       "Integer(20)"},
      // A label counts as added when no node carried it before the node that brings it.
      {"CREATE (:N {name: 'n'})", "UNWIND range(1, 5) AS i CREATE (:N:Q) CREATE (:Q:P)", "",
       "nodes+10 nodes-0 rels+0 rels-0 props0 labels+2 labels-0", "", ""},
      {"", "UNWIND range(1, 4) AS i MERGE (a:A {i: i % 2})-[:R]->(b:B {i: i % 2})", "",
       "nodes+4 nodes-0 rels+2 rels-0 props4 labels+2 labels-0", "", ""},
  });
}

// Runs every TEST_P above once for each entry of kAllStores, which reaches check() as GetParam().
INSTANTIATE_TEST_SUITE_P(All, Updating, kAllStores, store_name);

}  // namespace
}  // namespace kyv::matcher_test
