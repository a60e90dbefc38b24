// Grouping by whole entities and by computed keys on the batched road: groups
// numbered by id alone (vector/output/entity_groups.h), the entity's value made only
// for a row that is kept, and the answers (groups, their order, ties, nulls as
// a group, 1 and 1.0 apart, NaN) the row pipeline's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/vector/batched_answers.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/output/entity_groups.h"

namespace kyv::exec_test {
namespace {

// 1,500 :P nodes (k: i % 7, some null; v: an integer, a float, a text, NaN or
// null by i % 6), each with i % 4 :R relationships to later nodes (weight
// i % 5, null on every 11th), and 40 :Q nodes without relationships.
void fill_grouped_keys(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND range(0, 1499) AS i CREATE (:P {i: i, "
                                  "k: CASE WHEN i % 13 = 0 THEN null ELSE i % 7 END, "
                                  "v: CASE i % 6 WHEN 0 THEN 1 WHEN 1 THEN 1.0 WHEN 2 THEN '1' "
                                  "WHEN 3 THEN 0.0 / 0.0 WHEN 4 THEN null ELSE i % 3 END})",
                                  {})
                  .ok());
  ASSERT_TRUE(execute_with_params(store,
                                  "MATCH (a:P) WITH a ORDER BY a.i WITH collect(a) AS ps "
                                  "UNWIND range(0, size(ps) - 1) AS x UNWIND range(1, x % 4) AS j "
                                  "WITH ps[x] AS a, ps[x + j] AS b, x WHERE b IS NOT NULL "
                                  "CREATE (a)-[:R {w: CASE WHEN x % 11 = 0 THEN null ELSE x % 5 END}]->(b)",
                                  {})
                  .ok());
  ASSERT_TRUE(execute_with_params(store, "UNWIND range(1, 40) AS i CREATE (:Q {i: i})", {}).ok());
}

TEST(GroupedKeys, EntityKeysAnsweredBatched) {
  expect_batched_answers(fill_grouped_keys, {
      // A WITH of a node and its count, its WHERE on the count, then top-k.
      "MATCH (a:P)-[:R]->(b:P) WITH a, count(b) AS d WHERE d > 1 RETURN a.i AS i, d ORDER BY d DESC, i LIMIT 7",
      "MATCH (a:P)-[:R]->(b) WITH a, count(*) AS d RETURN a.i AS i, d ORDER BY d, i DESC SKIP 3 LIMIT 5",
      // The grouped entity handed to the next stage as its id: read there, matched
      // from, or passed on again; a relationship; a null from an OPTIONAL MATCH.
      "MATCH (a:P)-[:R]->(b) WITH a, count(*) AS d RETURN a.i AS i, a.k AS k, d ORDER BY d DESC, i LIMIT 9",
      "MATCH (a:P)-[:R]->(b) WITH b, count(*) AS d MATCH (b)-[:R]->(c) RETURN b.i AS i, d, count(c) AS n "
      "ORDER BY n DESC, i LIMIT 6",
      "MATCH (a:P)-[r:R]->(b) WITH r, count(*) AS d WHERE r.w > 2 RETURN r.w AS w, sum(d) AS n ORDER BY w",
      "MATCH (a:P)-[:R]->(b) WITH a, count(*) AS d WITH a, d WHERE a.k = 3 RETURN a, d ORDER BY d, a.i LIMIT 4",
      "MATCH (q:Q) OPTIONAL MATCH (q)-[:R]->(x) WITH x, count(*) AS d RETURN x IS NULL AS none, d",
      // Whole nodes returned, sorted and paged by the counts alone (ties in
      // first-appearance order).
      "MATCH (a:P)<-[:R]-(b:P) RETURN b, count(*) AS n ORDER BY n DESC LIMIT 9",
      "MATCH (a:P)-[r:R]->(b:P) RETURN a, b, count(r) AS n ORDER BY n SKIP 1000 LIMIT 4",
      // Sorted by a property of the node: values made before the sort.
      "MATCH (a:P)-[r:R]->(b) RETURN a, sum(r.w) AS s ORDER BY a.i DESC LIMIT 5",
      "MATCH (a:P)-[r:R]->(b) RETURN DISTINCT a, count(*) AS n ORDER BY n DESC LIMIT 5",
      // Relationships as keys, no ORDER BY; several keys of mixed kinds.
      "MATCH (a:P)-[r:R]->(b) RETURN r, count(*) AS n SKIP 1200",
      "MATCH (a:P)-[r:R]->(b) RETURN b, a.k AS k, count(*) AS n, max(r.w) AS m ORDER BY k, n LIMIT 20",
      // Computed keys: nulls one group, 1 and 1.0 and '1' apart, NaN one group.
      "MATCH (a:P) RETURN a.v AS v, count(*) AS n",
      "MATCH (a:P) RETURN a.k * 2 AS k, toString(a.k) AS t, count(*) AS n ORDER BY n DESC, k",
      "MATCH (a:P) RETURN CASE WHEN a.k IS NULL THEN null WHEN a.k < 3 THEN 'low' ELSE a.k END AS band, "
      "count(*) AS n, min(a.i) AS first",
      "MATCH (a:P)-[r:R]->(b) WHERE r.w > 1 RETURN b.k AS k, count(*) AS n, avg(r.w) AS w ORDER BY k",
  });
}

TEST(GroupedKeys, EntityGroupsNumberIdsInOrderOfFirstAppearance) {
  vec::EntityGroups groups;
  const uint64_t large = uint64_t{1} << 40;
  const std::vector<uint64_t> ids = {7, large, 0, 7, vec::kNoEntity, large, 3, vec::kNoEntity, large + 1, 0};
  const std::vector<size_t> expected = {0, 1, 2, 0, 3, 1, 4, 3, 5, 2};
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(groups.group_of(ids[i]), expected[i]) << i;
  ASSERT_EQ(groups.size(), 6u);
  EXPECT_EQ(groups.id(1), large);
  EXPECT_EQ(groups.id(3), vec::kNoEntity);
  EXPECT_EQ(groups.id(5), large + 1);
}

}  // namespace
}  // namespace kyv::exec_test
