// The graph and answers the tests of OPTIONAL MATCH on the batched path share.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "exec/vector/batched_answers.h"

namespace kyv::exec_test {

// 1,500 :N nodes (i, k = i % 5) and an :R from every node whose i is not a
// multiple of 3 to two others (w = i % 4), so that a third of the nodes find
// nothing; every seventh node also has an :S to itself (made first).
inline void fill_optional_graph(GraphBackend& store) {
  ASSERT_TRUE(execute_with_params(store, "UNWIND range(0, 1499) AS i CREATE (:N {i: i, k: i % 5})", {}).ok());
  const std::vector<uint64_t> ids = ids_by_i(store);
  ASSERT_EQ(ids.size(), 1500u);
  auto id = [&](int64_t i) { return ids[static_cast<size_t>(i)]; };
  for (int64_t i = 0; i < 1500; ++i) {
    if (i % 7 == 0) {
      ASSERT_TRUE(store.create_relationship(id(i), id(i), "S", PropertyMap()).ok());
    }
    if (i % 3 == 0) continue;
    for (int64_t to : {(i * 7 + 1) % 1500, (i + 11) % 1500}) {
      PropertyMap properties;
      properties.insert("w", PropertyValue::integer(i % 4));
      ASSERT_TRUE(store.create_relationship(id(i), id(to), "R", std::move(properties)).ok());
    }
  }
}

// Checks on every store, filled by fill_optional_graph, that the batched path
// answers each of `queries` (and that `planned`, when given, holds of it) with
// the row pipeline's answer.
inline void expect_batched_answers(const std::vector<std::string>& queries,
                                   bool (*planned)(GraphBackend&, const std::string&) = nullptr) {
  expect_batched_answers(fill_optional_graph, queries, planned);
}

// Checks on a store filled by fill_optional_graph that each of `queries` fails
// in the row pipeline and that the engine reports that very error.
inline void expect_row_pipeline_errors(const std::vector<std::string>& queries) {
  PropertyGraph store;
  fill_optional_graph(store);
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    const std::string expected = reference_answer(store, query);
    EXPECT_EQ(expected.rfind("error: ", 0), 0u);
    EXPECT_EQ(run_text(store, query), expected);
  }
}

}  // namespace kyv::exec_test
