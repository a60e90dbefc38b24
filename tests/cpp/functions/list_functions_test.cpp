/*
 * Runs the list, path and range functions by name through the shared function registry and
 * compares their results, or their exact error texts, with expected ones. Most checks are table
 * rows handed to expect_table, which compares debug texts, so an integer and a float of equal
 * value count as different. Where fields inside returned nodes and relationships matter, the test
 * calls the function itself and reads the result. Paths come from one builder with predictable
 * ids, which the expected values rely on. The tests share no mutable state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "function_test_support.h"
#include "kyv/functions/list_functions.h"

namespace kyv::test {
namespace {

// Builds a chain whose ids follow from the position: nodes count from 1, relationships from 10.
// path_of(2) has nodes 1, 2, 3, with relationship 10 from 1 to 2 and 11 from 2 to 3. Changing the
// numbering breaks the id checks below.
Value path_of(size_t relationships) {
  PathValue p;
  // The bound is inclusive because a path holds one more node than relationships; path_of(0) is a
  // single node.
  for (size_t i = 0; i <= relationships; ++i) p.nodes.push_back(NodeValue{i + 1, {"N"}, {}});
  for (size_t i = 0; i < relationships; ++i)
    p.relationships.push_back(RelationshipValue{i + 10, "R", i + 1, i + 2, {}});
  return Value::path(std::move(p));
}

TEST(ListFunctions, SizeLengthAndEnds) {
  // Strings are measured in code points, not bytes or visible characters: the euro word is 6 bytes
  // but gives 4, and an emoji, an "e" and a combining accent give 3. A path's length counts
  // relationships, so path_of(2) gives 2 despite its 3 nodes, while size() refuses paths
  // altogether.
  expect_table({
      {"size", {S("\u20acuro")}, ok(I(4))},
      {"size", {S("\U0001F600e\u0301")}, ok(I(3))},
      {"length", {S("abc")}, ok(I(3))},
      {"size", {L({I(1), I(2), I(3)})}, ok(I(3))},
      {"length", {L({})}, ok(I(0))},
      {"size", {N()}, ok(N())},
      {"length", {N()}, ok(N())},
      {"size", {M({{"a", I(1)}})}, err("Type error: size() requires a list or string, got MAP")},
      {"length", {M({{"a", I(1)}})}, err("Type error: length() requires a path, string, or list, got MAP")},
      {"size", {path_of(1)}, err("Type error: size() requires a list or string, got PATH")},
      {"length", {path_of(0)}, ok(I(0))},
      {"length", {path_of(2)}, ok(I(2))},
      {"size", {}, err("Invalid argument: size() requires exactly 1 argument")},
      {"length", {I(1), I(2)}, err("Invalid argument: length() requires exactly 1 argument")},

      {"head", {L({})}, ok(N())},
      {"last", {L({})}, ok(N())},
      {"tail", {L({})}, ok(L({}))},
      {"tail", {L({I(1)})}, ok(L({}))},
      {"tail", {L({I(1), I(2), I(3)})}, ok(L({I(2), I(3)}))},
      {"head", {L({I(1), S("x")})}, ok(I(1))},
      {"last", {L({I(1), S("x")})}, ok(S("x"))},
      {"head", {N()}, ok(N())},
      {"head", {S("abc")}, err("Type error: head() requires a list, got STRING")},
      {"last", {I(1)}, err("Type error: last() requires a list, got INTEGER")},
      {"tail", {M({})}, err("Type error: tail() requires a list, got MAP")},
      {"head", {}, err("Invalid argument: head() requires exactly 1 argument")},
      {"tail", {L({}), L({})}, err("Invalid argument: tail() requires exactly 1 argument")},
  });
}

TEST(ListFunctions, NodesAndRelationshipsOfPaths) {
  ExecResult<Value> nodes = call("nodes", {path_of(2)});
  ASSERT_TRUE(nodes.ok());
  // The size is asserted, not just expected, because the lines below index into the list and must
  // not run on a shorter one.
  ASSERT_EQ(nodes->as_list().size(), 3u);
  EXPECT_EQ(nodes->as_list()[2].as_node().id, 3u);
  EXPECT_EQ(nodes->as_list()[0].as_node().labels, std::vector<std::string>{"N"});
  ExecResult<Value> rels = call("relationships", {path_of(2)});
  ASSERT_TRUE(rels.ok());
  ASSERT_EQ(rels->as_list().size(), 2u);
  // Index 1 is the second relationship, built with i = 1: id 1 + 10 = 11, starting at node 2.
  EXPECT_EQ(rels->as_list()[1].as_relationship().id, 11u);
  EXPECT_EQ(rels->as_list()[1].as_relationship().start_node_id, 2u);
  // The extract rows expect the same text with no arguments and with two, so its refusal does not
  // depend on the argument count.
  expect_table({
      {"nodes", {N()}, ok(N())},
      {"relationships", {N()}, ok(N())},
      {"nodes", {L({})}, err("Type error: nodes() requires a path, got LIST")},
      {"relationships", {S("p")}, err("Type error: relationships() requires a path, got STRING")},
      {"nodes", {}, err("Invalid argument: nodes() requires exactly 1 argument")},
      {"relationships", {}, err("Invalid argument: relationships() requires exactly 1 argument")},
      {"extract", {}, err("Invalid argument: extract() is implemented via list comprehension syntax: [x IN list | expression]")},
      {"extract", {L({I(1)}), I(2)}, err("Invalid argument: extract() is implemented via list comprehension syntax: [x IN list | expression]")},
  });
}

TEST(ListFunctions, Range) {
  // Both ends are inclusive, and a step pointing away from the end gives an empty list. Arguments
  // are judged from left to right: a leading null wins over a later string, but a leading string
  // is an error even before a null. A null end also wins over a zero step. In the extreme rows,
  // INT64_MIN + INT64_MAX is -1, a second step reaches INT64_MAX - 1, and a third would overflow,
  // so the list ends there.
  expect_table({
      {"range", {I(1), I(5)}, ok(L({I(1), I(2), I(3), I(4), I(5)}))},
      {"range", {I(1), I(1)}, ok(L({I(1)}))},
      {"range", {I(0), I(10), I(3)}, ok(L({I(0), I(3), I(6), I(9)}))},
      {"range", {I(5), I(1)}, ok(L({}))},
      {"range", {I(5), I(1), I(-2)}, ok(L({I(5), I(3), I(1)}))},
      {"range", {I(1), I(5), I(-1)}, ok(L({}))},
      {"range", {I(1), I(5), I(0)}, err("Invalid argument: range() step cannot be 0")},
      {"range", {I(1)}, err("Invalid argument: range() requires 2 or 3 arguments")},
      {"range", {I(1), I(2), I(3), I(4)}, err("Invalid argument: range() requires 2 or 3 arguments")},
      {"range", {N(), S("a")}, ok(N())},
      {"range", {S("a"), N()}, err("Type error: range() requires integers, got STRING")},
      {"range", {I(1), F(2.0)}, err("Type error: range() requires integers, got FLOAT")},
      {"range", {I(1), I(2), N()}, ok(N())},
      {"range", {I(1), N(), I(0)}, ok(N())},
      // Near the ends of the integer range the sequence stops without wrapping.
      {"range", {I(INT64_MAX - 2), I(INT64_MAX), I(2)}, ok(L({I(INT64_MAX - 2), I(INT64_MAX)}))},
      {"range", {I(INT64_MAX - 1), I(INT64_MAX), I(INT64_MAX)}, ok(L({I(INT64_MAX - 1)}))},
      {"range", {I(INT64_MIN + 1), I(INT64_MIN), I(-5)}, ok(L({I(INT64_MIN + 1)}))},
      {"range", {I(INT64_MIN), I(INT64_MAX), I(INT64_MAX)}, ok(L({I(INT64_MIN), I(-1), I(INT64_MAX - 1)}))},
      {"range", {I(INT64_MAX), I(INT64_MIN), I(INT64_MIN)}, ok(L({I(INT64_MAX), I(-1)}))},
  });
}

// The length of a range is computed without overflow and a list beyond the limit
// is refused instead of filling memory.
TEST(ListFunctions, RangeRefusesHugeLists) {
  const std::string too_long =
      "Invalid argument: range() would produce more than " + std::to_string(kMaxRangeLength) + " elements";
  // The first two rows span 2^64 elements, a count that does not fit in 64 bits. The third is one
  // over the limit, since 0 to kMaxRangeLength includes both ends. The last covers an equally wide
  // span in large steps and is accepted: the limit applies to the element count, not to the
  // distance between the ends.
  expect_table({
      {"range", {I(INT64_MIN), I(INT64_MAX)}, err(too_long)},
      {"range", {I(INT64_MAX), I(INT64_MIN), I(-1)}, err(too_long)},
      {"range", {I(0), I(static_cast<int64_t>(kMaxRangeLength))}, err(too_long)},
      {"range", {I(0), I(INT64_MAX), I(INT64_MAX / 4)},
       ok(L({I(0), I(INT64_MAX / 4), I(2 * (INT64_MAX / 4)), I(3 * (INT64_MAX / 4)), I(4 * (INT64_MAX / 4))}))},
  });
}

}  // namespace
}  // namespace kyv::test
