// Node values made from stored records, and stored paths.
#include <gtest/gtest.h>

#include "kyv/store/record_values.h"
#include "kyv/value/value_debug.h"
#include "store_test_support.h"

namespace kyv::store_test {
namespace {

TEST(RecordValues, NodeValueCopiesLabelsAndProperties) {
  GraphNode empty{7, {}, {}};
  NodeValue v = node_value_from_record(empty);
  EXPECT_EQ(v.id, 7u);
  EXPECT_TRUE(v.labels.empty());
  EXPECT_TRUE(v.properties.empty());

  GraphNode full{3, LabelSet(std::vector<std::string>{"A", "B"}), props({{"b", 2}, {"a", 1}})};
  NodeValue n = node_value_from_record(full);
  EXPECT_EQ(n.labels, (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(n.properties.size(), 2u);
  // Properties keep their insertion order: b was inserted first and stays at index 0, although a
  // sorts before it.
  EXPECT_EQ(n.properties.at_index(0).first, "b");
  EXPECT_EQ(n.properties.at_index(0).second.as_int(), 2);
  // Reading through a NodeView must give the same value as reading the record directly; the debug
  // text compares labels and properties in one go.
  NodeValue again = node_value_from_record(NodeView(full));
  EXPECT_EQ(format_value_debug(Value::node(n)), format_value_debug(Value::node(again)));
}

TEST(RecordValues, OrdinaryExtendedDateBecomesADate) {
  PropertyMap m;
  ExtendedDateForm form;
  // A default-constructed form stands for the ordinary case here, and the conversion must turn it
  // into a plain Date value.
  m.insert("d", PropertyValue(form));
  GraphNode node{1, {}, std::move(m)};
  NodeValue v = node_value_from_record(node);
  const Value* d = v.properties.find("d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kind(), Value::Kind::Date);
}

TEST(RecordValues, PathsGrowOneStepAtATime) {
  StoredPath p = path_from_node(GraphNode{1, {}, {}});
  path_push(p, GraphEdge{10, "T", {}}, GraphNode{2, {}, {}});
  path_push(p, GraphEdge{11, "T", {}}, GraphNode{3, {}, {}});
  // A path holds one node more than it has relationships, since path_push adds one of each to the
  // starting node.
  EXPECT_EQ(node_ids_of(p), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(rel_ids_of(p), (std::vector<uint64_t>{10, 11}));
  auto values = collect_path_nodes(p.nodes);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[2].id, 3u);
  // No nodes in gives an empty list.
  EXPECT_TRUE(collect_path_nodes({}).empty());
}

}  // namespace
}  // namespace kyv::store_test
