// Updating clauses after a MATCH that the batched path reads: the path answers
// them, and the answer is the row pipeline's on every store: rows, columns,
// error text, statistics and the graph after the write (ids, labels, properties
// in their order, relationships with their type and ends).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "kyv/cypher/ast/builder.h"
#include "kyv/cypher/grammar/parser.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/run/journaled_store.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/exec/vector/batched_query.h"
#include "kyv/exec/vector/batched_update.h"
#include "kyv/exec/vector/column_delete.h"
#include "kyv/exec/vector/column_set.h"
#include "kyv/store/walk_order.h"
#include "kyv/value/property_value.h"

namespace kyv::exec_test {
namespace {

// 2,100 :N nodes (i, k = i % 7, a few without k) and one :R relationship from
// each node i with i % 3 == 0 to node i + 1.
void fill_updates(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 2099) AS i CREATE (:N {i: i, k: CASE WHEN i % 50 = 7 THEN null "
                                  "ELSE i % 7 END})",
                                  {})
                  .ok());
  auto ids = execute_with_params(store, "MATCH (n:N) RETURN id(n) AS id ORDER BY n.i", {});
  ASSERT_TRUE(ids.ok());
  auto id = [&](int64_t i) { return static_cast<uint64_t>(ids->records[static_cast<size_t>(i)].value(0).as_int()); };
  for (int64_t i = 0; i + 1 < 2100; i += 3) {
    PropertyMap properties;
    properties.insert("w", PropertyValue::integer(i % 5));
    ASSERT_TRUE(store.create_relationship(id(i), id(i + 1), "R", std::move(properties)).ok());
  }
}

// The whole graph: every node with its labels and properties in order, every
// relationship with its type, properties and ends.
std::string graph_text(GraphBackend& store) {
  return run_text(store, "MATCH (n) RETURN n ORDER BY id(n)") +
         run_text(store, "MATCH (a)-[r]->(b) RETURN id(a) AS a, r, id(b) AS b ORDER BY id(r)");
}

// The answer of `query` on a fresh filled store, the statistics and the graph after.
std::string outcome(StoreKind kind, const std::string& query, bool reference) {
  auto store = make_store(kind);
  fill_updates(*store);
  const bool previous = force_reference_pipeline(reference);
  auto r = execute_with_params(*store, query, {});
  force_reference_pipeline(previous);
  std::string out;
  if (!r.ok()) {
    out = "error: " + r.error().to_string();
  } else {
    for (const std::string& c : r->columns) out += c + ";";
    const MutationStats& s = r->stats;
    out += " " + rows_text(*r) + "\nstats " + std::to_string(s.nodes_created) + " " + std::to_string(s.nodes_deleted) +
           " " + std::to_string(s.relationships_created) + " " + std::to_string(s.relationships_deleted) + " " +
           std::to_string(s.properties_set) + " " + std::to_string(s.labels_added) + " " +
           std::to_string(s.labels_removed);
  }
  return out + "\n" + graph_text(*store);
}

// Whether the batched path answers the single part of `query` (its updates run
// on a store of its own, then dropped); `columns`: through the column writes of
// a closing SET alone.
bool batched_answers(const std::string& query, bool columns = false) {
  auto tree = parse_query(query, Rule::script);
  EXPECT_TRUE(tree.ok());
  auto built = build_statements(*tree);
  EXPECT_TRUE(built.ok());
  const std::vector<Clause>& clauses = built->front().query.parts.front().clauses;
  PropertyGraph store;
  fill_updates(store);
  JournaledStore journaled(store);
  Executor executor = new_executor(journaled);
  ClauseRunner runner{executor.evaluator(), &executor, &executor.procedures};
  const EvalContext base(executor.parameters);
  if (columns) {
    const Clause::Kind last = clauses.back().kind;
    const bool answered = last == Clause::Kind::Remove   ? vec::run_column_remove(runner, clauses, base).has_value()
                          : last == Clause::Kind::Delete ? vec::run_column_delete(runner, clauses, base).has_value()
                                                         : vec::run_column_set(runner, clauses, base).has_value();
    journaled.read_all_pending();
    return answered;
  }
  bool answered = vec::run_batched_update(runner, clauses, base).has_value();
  if (!answered) answered = vec::run_batched_prefix(runner, clauses, base).has_value();
  journaled.read_all_pending();
  return answered;
}

const std::vector<std::string> kQueries{
    "MATCH (n:N {k: 3}) SET n.x = n.i * 2 RETURN count(*) AS c, sum(n.x) AS s",
    "MATCH (n:N) WHERE n.i > 10 SET n.y = CASE WHEN n.i = 1500 THEN {a: 1} ELSE 1 END",
    "MATCH (n:N) SET n.z = n.k + 1 RETURN n.i AS i, n.z AS z ORDER BY z DESC, i LIMIT 20",
    "MATCH (a:N)-[r:R]->(b) SET r.z = a.i, b.t = r.w RETURN a.i AS i, r, b ORDER BY i LIMIT 5",
    "MATCH (a:N)-[r:R]->(b) WHERE r.w = 2 SET a += {p: b.i}, b:Seen REMOVE r.w",
    "MATCH (n:N) WHERE n.k = 1 REMOVE n.k, n:N SET n:M RETURN n LIMIT 3",
    "MATCH (n:N) WHERE n.i < 5 DELETE n",
    "MATCH (n:N) WHERE n.i > 2000 DETACH DELETE n RETURN count(*) AS c",
    "MATCH (a:N)-[r:R]->(b) WHERE a.i < 1200 DELETE r RETURN a.i, b.i ORDER BY b.i DESC LIMIT 2",
    "MATCH (n:N) WHERE n.i <= 1100 MERGE (c:C {k: n.i % 4}) ON CREATE SET c.first = n.i "
    "ON MATCH SET c.last = n.i RETURN n.i AS i, c.k AS k ORDER BY i DESC LIMIT 6",
    "MATCH (n:N) WHERE n.i % 500 = 1 MERGE (n)-[:S]->(m:Made {i: n.i % 1000}) RETURN m.i AS i",
    "MATCH (n:N {k: 5}) FOREACH (x IN range(1, n.i % 3) | CREATE (n)-[:T]->(:Q {x: x}))",
    "MATCH (n:N) WHERE n.i < 1030 CREATE (n)-[:T {i: n.i}]->(:Q) RETURN count(*) AS c",
    "MATCH (n:N) WHERE n.i < 1300 SET n.u = CASE WHEN n.i = 1250 THEN [n.i] * 2 ELSE 1 END RETURN n.u LIMIT 2",
    "MATCH (n:N) SET n.k = n.k - CASE WHEN n.i > 2050 THEN 'a' ELSE 1 END",
    "MATCH (n:N) WHERE n.i < 1100 WITH n SET n.w = n.i RETURN count(*) AS c, max(n.w) AS m",
    "MATCH (n:N) WITH n ORDER BY n.i DESC LIMIT 1030 SET n.top = true RETURN n.i ORDER BY n.i LIMIT 1",
    "MATCH (a:N) WITH a MATCH (a)-[r:R]->(b) SET b.q = a.i RETURN b.q AS q ORDER BY q DESC LIMIT 3",
    "MATCH (n:N) WHERE n.k IS NULL SET n.k = 0 WITH n MATCH (m:N {k: 0}) RETURN count(*) AS c",
    "MATCH (n:N) WHERE n.i < 1100 SET n.i = n.i + 1 RETURN n.i AS i ORDER BY i LIMIT 2",
    // The rows of an UNWIND carry its variable into the updating clauses.
    "UNWIND [x IN range(0, 1400) | {id: x, v: x % 9}] AS r MATCH (n:N {i: r.id}) SET n.x = r.v "
    "RETURN r.id AS id, n.x AS x ORDER BY id DESC LIMIT 5",
    "UNWIND range(0, 1300) AS r MATCH (n:N {i: r}) SET n.y = CASE WHEN r = 1200 THEN {a: 1} ELSE r END",
    "UNWIND range(0, 2100, 3) AS r MATCH (n:N {i: r})-[:R]->(m) DETACH DELETE m RETURN count(*) AS c, sum(r) AS s",
};

// Writes to the relationship variable of a chain whose ends are looked up, taken
// by type or by any, either way round, one node at both ends, none or several
// relationships found; some fail on a row.
const std::vector<std::string> kRelationshipWrites{
    "MATCH (a:N {i: 3})-[r:R]->(b:N {i: 4}) SET r.x = 1, r.w = r.w + 1 RETURN r",
    "MATCH (a:N {i: 4})<-[r]-(b {i: 3}) SET r += {y: a.i, w: null}",
    "MATCH (a:N {i: 3})-[r]-(b) REMOVE r.w RETURN count(*) AS c",
    "MATCH (a:N {i: 4})-[r:R]->(b) DELETE r",
    "MATCH (a:N {i: 6})-[r:R]->(b:N {i: 7}) DELETE r RETURN id(a) AS a",
    "MATCH (a:N {i: 9}), (b:N {i: 10}) MATCH (a)-[r:R]->(b) SET r = {z: b.i}",
    "MATCH (a:N {k: 3})-[r:R]->(b) SET r.x = a.i RETURN count(*) AS c",
    "MATCH (a:N {k: 3})-[r:R]-(b) DELETE r",
    "MATCH (a:N {k: 2})-[r:R]->(b) SET r.x = CASE WHEN a.i = 1800 THEN -'a' ELSE 1 END",
    "MATCH (a:N {i: 12})-[r:R]->(a) SET r.x = 1",
    "MATCH (a:N {i: 15}) MATCH (a)-[r:R]->(b) SET r.x = a.i RETURN *",
};

TEST(BatchedUpdates, AnswerAsTheRowPipelineOnEveryStore) {
  for (const auto* queries : {&kQueries, &kRelationshipWrites}) {
    for (StoreKind kind : all_store_kinds()) {
      for (const std::string& query : *queries) {
        SCOPED_TRACE(std::string(store_name(kind)) + ": " + query);
        EXPECT_EQ(outcome(kind, query, false), outcome(kind, query, true));
      }
    }
  }
}

TEST(BatchedUpdates, TheBatchedPathAnswers) {
  for (const auto* queries : {&kQueries, &kRelationshipWrites})
    for (const std::string& query : *queries) EXPECT_TRUE(batched_answers(query)) << query;
}

TEST(BatchedUpdates, AReadErrorLeavesTheWriteToTheRowPipeline) {
  // The WHERE fails on one row past the first batch: the batched path gives up
  // before any change, and the row pipeline reports the error with nothing left.
  const std::string query = "MATCH (n:N) WHERE CASE WHEN n.i = 1500 THEN sqrt('a') ELSE n.i END > 0 SET n.x = 1";
  EXPECT_FALSE(batched_answers(query));
  for (StoreKind kind : all_store_kinds()) EXPECT_EQ(outcome(kind, query, false), outcome(kind, query, true));
}

// Closing SETs (and REMOVEs) of one variable's properties, written a column at
// a time: the answer, the statistics (each (id, key) once, a key set twice, null
// targets of an OPTIONAL MATCH, labels removed and added) and the graph are the row
// pipeline's.
const std::vector<std::string> kColumnSets{
    "MATCH (n:N) SET n.x = n.i * 2, n.y = 'y', n.x = n.k",
    "MATCH (n:N) WHERE n.k = 2 SET n.k = null, n.z = [n.i, 1.5]",
    "MATCH (a:N)-[:R]->(b) SET b.i = a.i, b.from = a.k",
    "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) SET b.seen = a.i",
    "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) WITH a, count(b) AS d SET a.d = d",
    "MATCH (n:N) WITH n AS m, n.k AS k SET m.top = k, m.i = m.i + 1",
    "MATCH (a)-[r:R]->(b) SET r.w = r.w + a.i, r.b = b.k",
    "UNWIND [1, 2] AS u MATCH (n:N) WHERE n.i < 600 SET n.u = u * n.i",
    "MATCH (n:N) WHERE n.i > 900 REMOVE n.k, n:N, n.i, n.k",
    "MATCH (a:N)-[r:R]->(b) REMOVE r.w",
    "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) REMOVE b:N",
    "MATCH (n:N) SET n.x = 1, n:M",
    "MATCH (n:N) WHERE n.i < 700 SET n:M, n.x = n.i, n:N:Q",
    "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) SET b:Seen",
    "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) WITH a, count(b) AS d SET a:D, a.d = d",
    // Maps: merged key by key (a null stored, a map or node stored as the map form
    // stores it), replaced whole per row, beside property and label items.
    "MATCH (n:N) SET n += {a: 1, k: null, i: n.i + 1}",
    "MATCH (n:N) WHERE n.i < 1200 SET n.x = 1, n += {x: n.k, m: {q: n.i}}, n:M",
    "MATCH (a:N)-[:R]->(b) SET b += {from: a, i: a.i}",
    "MATCH (n:N) SET n = {i: n.i, z: [n.k, 2]}, n:Z",
    "MATCH (a:N) OPTIONAL MATCH (a)-[:R]->(b) WITH a, b, count(*) AS c SET b = {seen: a.i, c: c}",
    "MATCH (a)-[r:R]->(b) SET r = {v: b.i}",
    // A replace over the merge's writes: keys kept in the map's order (the others
    // removed), kept out of it (the map replaced first), none, nulls, entities met
    // again on later rows; relationships of several keys.
    "MATCH (n:N) SET n = {k: n.i, i: null}",
    "MATCH (n:N) WHERE n.i > 100 SET n = {i: n.k, new: 'x'}",
    "MATCH (n:N) WHERE n.i % 2 = 0 SET n = {}",
    "MATCH (n:N), (c:N) WHERE c.i < 3 SET n = {c: c.i, i: n.i}",
    "MATCH (a:N)-[r:R]->(b) SET r += {a: a.i, w: null}, r.b = [b.k]",
    "MATCH (a:N)-[r:R]->(b) SET r = {x: a.k, w: r.w + 1}",
    "MATCH (a:N)-[r:R]->(b), (c:N) WHERE c.i < 3 SET r = {w: r.w, c: c.i}",
    // After a WITH that aggregates, its WHERE judging the groups: the groups'
    // columns handed to the values, past the first batch.
    "MATCH (a:N)-[r:R]->(b) WITH a, sum(r.w) AS s, collect(b.i) AS c WHERE s > 1 SET a.s = s * 2 + a.i, a.c = c",
    "MATCH (a:N) OPTIONAL MATCH (a)-[r:R]->(b) WITH a, max(r.w) AS m, count(*) AS n WHERE m IS NULL SET a:Lone, a.n = n",
    "MATCH (a:N)-[r:R]->(b) WITH r, a.k AS k, count(*) AS c SET r.c = c + k",
    "MATCH (n:N) WITH n, n.k AS k WHERE k > 3 SET n.big = k",
    "MATCH (n:N) WITH n, n.k AS k SKIP 5 LIMIT 1500 WHERE k > 2 SET n.l = k + n.i",
    // a WITH that orders and pages, and a MATCH after it
    "MATCH (n:N) WITH n ORDER BY n.i DESC LIMIT 1030 SET n.top = true",
    "MATCH (n:N) WITH n ORDER BY n.i DESC LIMIT 1030 MATCH (n)-[:R]->(m) SET m.top = n.i",
};

TEST(BatchedUpdates, ColumnSetsAnswerAsTheRowPipeline) {
  for (const std::string& query : kColumnSets) {
    EXPECT_TRUE(batched_answers(query, /*columns=*/true)) << query;
    for (StoreKind kind : all_store_kinds()) {
      SCOPED_TRACE(std::string(store_name(kind)) + ": " + query);
      EXPECT_EQ(outcome(kind, query, false), outcome(kind, query, true));
    }
  }
}

TEST(BatchedUpdates, ColumnSetsLeaveOtherFormsAndFailingValuesToTheRowPipeline) {
  for (const char* query : {
           // a value that may not be stored, past the first batch
           "MATCH (n:N) SET n.y = CASE WHEN n.i = 1500 THEN {a: 1} ELSE 1 END",
           // an expression failing on one row
           "MATCH (n:N) SET n.k = n.k - CASE WHEN n.i > 2050 THEN 'a' ELSE 1 END",
           // two targets, an entity's map, a computed map, a replace beside a property item, a
           // relationship's labels, an aggregate, a name an UNWIND binds, a path
           "MATCH (a:N)-[:R]->(b) SET a.x = 1, b.x = 2",
           "MATCH (a:N)-[:R]->(b) SET a = b",
           "MATCH (a:N)-[:R]->(b) SET a += b",
           "MATCH (n:N) SET n += CASE WHEN n.i > 3 THEN {a: 1} ELSE null END",
           "MATCH (n:N) SET n = {a: 1}, n.b = 2",
           "MATCH (a:N)-[r:R]->(b) SET r.x = 1, r:M",
           "MATCH (n:N) SET n.y = CASE WHEN n.i = 1500 THEN {a: 1} ELSE 1 END, n:M",
           "MATCH (n:N) SET n.x = count(*)",
           "UNWIND [1] AS n MATCH (m:N {i: n}) SET n.x = 1",
           "MATCH p = (a:N)-[:R]->(b) WITH a AS n, p SET n.x = length(p)",
           "MATCH (n:N) WITH n.i AS n SET n.x = 1",
           // an aggregate of lists into a property, past the first batch; a failing WHERE
           "MATCH (n:N) WITH n, collect(CASE WHEN n.i = 1500 THEN {a: 1} ELSE 1 END) AS c SET n.c = c",
           "MATCH (n:N) WITH n, count(*) AS c WHERE CASE WHEN n.i = 1500 THEN -'a' ELSE c END > 0 SET n.c = c",
       }) {
    const std::string text = query;
    // The path's query is one the column writes may answer: its target is a node.
    if (text.find("length(p)") == std::string::npos) {
      EXPECT_FALSE(batched_answers(text, /*columns=*/true)) << text;
    }
    for (StoreKind kind : all_store_kinds()) {
      SCOPED_TRACE(std::string(store_name(kind)) + ": " + text);
      EXPECT_EQ(outcome(kind, text, false), outcome(kind, text, true));
    }
  }
}

// Closing DELETEs of one variable, its ids read into a column: the statistics
// (nodes, relationships met twice, labels, a refused plain DELETE) and the graph
// are the row pipeline's.
TEST(BatchedUpdates, ColumnDeletesAnswerAsTheRowPipeline) {
  for (const char* query : {
           "MATCH (n:N) WHERE n.i > 1000 DETACH DELETE n",
           "MATCH (n:N) WHERE n.i % 3 = 2 AND n.i > 1500 DELETE n",
           "MATCH (n:N) WHERE n.i > 1500 DELETE n",
           "MATCH (a)-[r:R]-(b) WHERE r.w < 3 DELETE r",
           "MATCH (a:N)-[:R]->(b) WHERE a.i > 1200 DETACH DELETE b",
           "MATCH (a:N) OPTIONAL MATCH (a)-[r:R]->(b) DELETE r",
       }) {
    EXPECT_TRUE(batched_answers(query, /*columns=*/true)) << query;
    for (StoreKind kind : all_store_kinds()) {
      SCOPED_TRACE(std::string(store_name(kind)) + ": " + query);
      EXPECT_EQ(outcome(kind, query, false), outcome(kind, query, true));
    }
  }
}

// Whether the relationships node `i`'s outgoing walk hands on carry a place in
// a numbering of the lists (store/walk_order.h).
bool walks_numbered(GraphBackend& store, int64_t i) {
  auto id = execute_with_params(store, "MATCH (n:N {i: " + std::to_string(i) + "}) RETURN id(n) AS id", {});
  EXPECT_TRUE(id.ok());
  bool numbered = false;
  store.for_each_outgoing(static_cast<uint64_t>(id->records.at(0).value(0).as_int()),
                          [&](uint64_t, const RelationshipView& r) {
                            numbered = r.properties().walk_place() != WalkOrder::kNoPlace;
                            return false;
                          });
  return numbered;
}

TEST(BatchedUpdates, AScanOfLookedUpStartsLeavesTheListsUnnumbered) {
  // Numbering walks every node's lists; a scan from a few looked-up nodes,
  // which a write to their relationships follows call after call, never asks
  // for it, where a scan of every start does.
  const std::string from_one = "MATCH (a:N {i: 0})-[r:R]->(b) RETURN r.w AS w, b.i AS i";
  const std::string from_all = "MATCH (a:N)-[r:R]->(b) RETURN r.w AS w, b.i AS i";
  for (StoreKind kind : all_store_kinds()) {
    SCOPED_TRACE(store_name(kind));
    auto store = make_store(kind);
    fill_updates(*store);
    EXPECT_EQ(run_text(*store, from_one), "w=Integer(0), i=Integer(1)");
    EXPECT_FALSE(walks_numbered(*store, 0));
    ASSERT_TRUE(execute_with_params(*store, "MATCH (a:N {i: 0})-[r:R]->(b) SET r.x = 1", {}).ok());
    run_text(*store, from_all);
    EXPECT_TRUE(walks_numbered(*store, 0));
    EXPECT_EQ(run_text(*store, from_one), "w=Integer(0), i=Integer(1)");
  }
}

}  // namespace
}  // namespace kyv::exec_test
