// Writes of one key over a batch of nodes (write_node_column, and
// write_node_values from typed scalars, a constant or PropertyValues) and of one label
// (add_label_to_nodes, remove_label_from_nodes) on every store: the nodes end as the same changes made
// one by one leave them, the block tells which rows held the key and what, and
// restore_node_column, newest batch first, gives back every node as it was
// (values, kinds and key order), across column chunks and kind changes.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kyv/value/value_debug.h"
#include "store_test_support.h"

namespace kyv::store_test {
namespace {

template <typename Store>
class ColumnWrite : public ::testing::Test {
 protected:
  Store store;
};

TYPED_TEST_SUITE(ColumnWrite, AllStores);

std::string value_text(const PropertyValue& v) {
  switch (v.kind()) {
    case PropertyValue::Kind::Null: return "null";
    case PropertyValue::Kind::Bool: return v.as_bool() ? "true" : "false";
    case PropertyValue::Kind::Integer: return "i" + std::to_string(v.as_int());
    case PropertyValue::Kind::Float: return "f" + std::to_string(v.as_float());
    case PropertyValue::Kind::String: return "'" + std::string(v.as_string()) + "'";
    default: return format_value_debug(property_value_to_value(v));
  }
}

// Every node's labels and properties, in their orders.
std::vector<std::string> snapshot(const GraphBackend& s, const std::vector<uint64_t>& ids) {
  std::vector<std::string> out;
  for (uint64_t id : ids) {
    auto node = s.get_node(id);
    std::string text = std::to_string(id) + ":";
    for (const std::string& label : node->labels()) text += " :" + label;
    for (const auto& [key, value] : node->properties()) text += " " + std::string(key) + "=" + value_text(value);
    out.push_back(std::move(text));
  }
  return out;
}

PropertyValue value_for(int kind, uint64_t i) {
  switch (kind) {
    case 0: return PropertyValue::integer(static_cast<int64_t>(i) * 3);
    case 1: return PropertyValue::floating(static_cast<double>(i) / 4);
    case 2: return PropertyValue::boolean(i % 2 == 0);
    case 3: return PropertyValue::string("s" + std::to_string(i));
    case 5:
      return PropertyValue::list({PropertyValue::integer(static_cast<int64_t>(i)),
                                  PropertyValue::string("a text longer than fourteen bytes")});
    case 6: {
      DateTimeValue at;
      at.utc = CivilDateTime{CivilDate{2024, 2, 29}, TimeOfDay{static_cast<uint32_t>(i % 86400), 5}};
      at.offset = 3600;
      at.timezone_name = DateTimeValue::zone("Europe/Paris");
      return PropertyValue(at);
    }
    default: return i % 5 == 0 ? PropertyValue::string("m") : PropertyValue::integer(static_cast<int64_t>(i));
  }
}

TYPED_TEST(ColumnWrite, BatchesTakenBackNewestFirstLeaveEveryNodeAsItWas) {
  auto& s = this->store;
  // 2,500 nodes: three column chunks; some hold "a" (integers), some "b" first.
  std::vector<uint64_t> ids;
  for (uint64_t i = 0; i < 2500; ++i) {
    IntProps p;
    if (i % 3 == 0) p.emplace_back("b", static_cast<int64_t>(i));
    if (i % 2 == 0) p.emplace_back("a", static_cast<int64_t>(i));
    ids.push_back(s.create_node(i % 4 == 0 ? std::vector<std::string>{"L"} : std::vector<std::string>{}, props(p)));
  }
  const std::vector<uint64_t> everyone = ids;
  const auto before = snapshot(s, everyone);
  // The same changes made one by one on a second store, for what each batch leaves.
  TypeParam one_by_one;
  for (uint64_t i = 0; i < 2500; ++i) {
    IntProps p;
    if (i % 3 == 0) p.emplace_back("b", static_cast<int64_t>(i));
    if (i % 2 == 0) p.emplace_back("a", static_cast<int64_t>(i));
    one_by_one.create_node(i % 4 == 0 ? std::vector<std::string>{"L"} : std::vector<std::string>{}, props(p));
  }

  // How a batch hands its values over: PropertyValues (write_node_column), or
  // write_node_values of scalars (kinds 0-2) or PropertyValues, or a constant.
  enum Form { Values, Written, Constant };
  struct Batch {
    const char* key;
    int kind;             // value_for's kind
    bool reversed;        // the ids from the last
    bool twice;           // every tenth id once more at the end
    size_t first, count;  // which ids
    Form form = Values;
  };
  const Batch batches[] = {
      {"a", 0, false, false, 0, 2500},    // integers over integers, some held
      {"c", 1, false, false, 100, 1500},  // a new key of floats
      {"a", 4, true, true, 0, 2500},      // integers and texts: the column turns general
      {"b", 2, false, true, 1000, 1024},  // booleans over integers: general too
      {"c", 1, true, false, 0, 2500},     // floats again, some held
      {"d", 3, false, true, 7, 1},        // one node named twice
      {"e", 0, false, false, 0, 1500, Written},     // integers as scalars into a new key
      {"e", 1, true, true, 500, 2000, Written},     // floats over them: general
      {"c", 1, false, false, 0, 2500, Written},     // floats as scalars over floats
      {"f", 2, false, true, 0, 2500, Constant},     // one boolean for every row
      {"f", 0, false, false, 1000, 1024, Constant},  // one integer over booleans: general
      {"g", 3, true, false, 3, 2000, Constant},     // one text
      {"a", 4, false, true, 0, 2500, Written},      // PropertyValues of two kinds
      // Rising runs of ids whose every row holds the key: written a chunk's
      // stretch at a time, from the chunk's first slot or from within it.
      {"h", 0, false, false, 0, 2500, Constant},     // one integer into a new key
      {"h", 0, false, false, 700, 1500, Constant},   // over it again, from inside a chunk
      {"h", 0, false, false, 300, 1200, Written},    // integers as scalars over integers
      {"i", 2, false, false, 0, 2500, Written},      // booleans
      {"i", 2, false, false, 10, 2000, Written},     // booleans over booleans
      {"i", 2, false, false, 1024, 1024, Constant},  // one boolean over one chunk exactly
      {"c", 1, false, false, 1, 2400, Constant},     // one float over floats
      {"g", 3, false, false, 5, 1500, Values},       // texts over texts
      {"a", 0, false, false, 0, 2500, Written},      // integers over a general column
      // Boxed constants whose copies share one box, over typed, general and
      // empty columns, and scalars over every holder of a general column,
      // which turns typed again.
      {"h", 5, false, false, 0, 2500, Constant},     // one list over integers: general
      {"g", 6, false, true, 0, 2500, Constant},      // one datetime over texts, some named twice
      {"k", 5, true, false, 100, 2000, Constant},    // one list into a new key
      {"h", 0, false, false, 0, 2500, Constant},     // one integer over every holder: typed again
      {"g", 1, false, false, 0, 2500, Written},      // floats over every holder: typed again
      {"g", 6, false, false, 500, 1000, Constant},   // a datetime among them: general
  };
  std::vector<std::vector<uint64_t>> written;
  std::vector<ReplacedColumn> blocks(std::size(batches));
  for (size_t b = 0; b < std::size(batches); ++b) {
    const Batch& batch = batches[b];
    std::vector<uint64_t> rows(ids.begin() + batch.first, ids.begin() + batch.first + batch.count);
    if (batch.reversed) std::reverse(rows.begin(), rows.end());
    if (batch.twice)
      for (size_t i = 0; i < batch.count; i += 10) rows.push_back(rows[i]);
    std::vector<PropertyValue> values;
    for (size_t r = 0; r < rows.size(); ++r)
      values.push_back(value_for(batch.kind, batch.form == Constant ? 7 : rows[r] + r));
    // What each row holds before its write, from the store changed one by one.
    const PropertyKey key = intern_property_key(batch.key);
    std::vector<std::optional<PropertyValue>> held_before;
    for (size_t r = 0; r < rows.size(); ++r) {
      auto replaced = one_by_one.exchange_node_property(rows[r], key, values[r]);
      ASSERT_TRUE(replaced.ok());
      held_before.push_back(replaced->before);
    }
    if (batch.form == Values) {
      ASSERT_TRUE(s.write_node_column(rows, key, values, blocks[b]).ok()) << b;
    } else {
      WrittenColumn column;
      column.constant = batch.form == Constant;
      std::vector<uint64_t> scalars;
      if (batch.kind <= 2) {
        column.kind = batch.kind == 0 ? WrittenColumn::Kind::Integer
                      : batch.kind == 1 ? WrittenColumn::Kind::Float
                                        : WrittenColumn::Kind::Bool;
        for (const PropertyValue& v : values)
          scalars.push_back(batch.kind == 0   ? static_cast<uint64_t>(v.as_int())
                            : batch.kind == 1 ? std::bit_cast<uint64_t>(v.as_float())
                                              : uint64_t{v.as_bool()});
        column.scalars = scalars.data();
      } else {
        column.values = values.data();
      }
      ASSERT_TRUE(s.write_node_values(rows, key, column, blocks[b]).ok()) << b;
    }
    EXPECT_EQ(blocks[b].rows, rows.size()) << b;
    for (size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(blocks[b].holds(r), held_before[r].has_value()) << b << " row " << r;
      if (held_before[r]) {
        EXPECT_EQ(value_text(blocks[b].value(r)), value_text(*held_before[r])) << b << " row " << r;
      }
    }
    EXPECT_EQ(snapshot(s, everyone), snapshot(one_by_one, everyone)) << b;
    written.push_back(std::move(rows));
  }

  // An unknown id is refused before any change.
  {
    std::vector<uint64_t> rows = {ids[0], 999999};
    std::vector<PropertyValue> values = {PropertyValue::integer(1), PropertyValue::integer(2)};
    ReplacedColumn block;
    const auto after = snapshot(s, everyone);
    EXPECT_EQ(s.write_node_column(rows, intern_property_key("a"), values, block).error().to_string(),
              "Node not found: 999999");
    EXPECT_EQ(block.rows, 0u);
    EXPECT_EQ(snapshot(s, everyone), after);
  }

  for (size_t b = std::size(batches); b-- > 0;)
    s.restore_node_column(written[b], intern_property_key(batches[b].key), blocks[b]);
  EXPECT_EQ(snapshot(s, everyone), before);
}

TYPED_TEST(ColumnWrite, LabelsOverABatchListTheNodesThatGainedOrLostThem) {
  auto& s = this->store;
  std::vector<uint64_t> ids;
  for (int i = 0; i < 1500; ++i)
    ids.push_back(s.create_node(i % 3 == 0 ? std::vector<std::string>{"A", "B"} : std::vector<std::string>{"A"}, {}));
  std::vector<uint64_t> rows = ids;
  rows.push_back(ids[4]);  // named twice: gains the label once
  std::vector<uint64_t> added;
  ASSERT_TRUE(s.add_label_to_nodes(rows, "B", added).ok());
  std::vector<uint64_t> expected;
  for (int i = 0; i < 1500; ++i)
    if (i % 3 != 0) expected.push_back(ids[static_cast<size_t>(i)]);
  EXPECT_EQ(added, expected);
  for (uint64_t id : ids) {
    auto node = s.get_node(id);
    EXPECT_TRUE(node->labels().contains("B"));
  }
  EXPECT_EQ(s.count_nodes_with_label("B"), 1500u);
  const std::vector<std::string> order(s.get_node(ids[1])->labels().begin(), s.get_node(ids[1])->labels().end());
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B"}));

  added.clear();
  const std::vector<uint64_t> bad = {ids[0], 999999};
  EXPECT_EQ(s.add_label_to_nodes(bad, "C", added).error().to_string(), "Node not found: 999999");
  EXPECT_TRUE(added.empty());
  EXPECT_EQ(s.count_nodes_with_label("C"), 0u);

  // "A" off every other node (one named twice): each with the position it had.
  ASSERT_TRUE(s.add_label_to_nodes(std::vector<uint64_t>{ids[2]}, "C", added).ok());
  std::vector<uint64_t> halves;
  for (size_t i = 0; i < ids.size(); i += 2) halves.push_back(ids[i]);
  halves.push_back(ids[0]);
  std::vector<LabelPlace> removed;
  ASSERT_TRUE(s.remove_label_from_nodes(halves, "A", removed).ok());
  ASSERT_EQ(removed.size(), halves.size() - 1);
  for (size_t k = 0; k < removed.size(); ++k) {
    EXPECT_EQ(removed[k].node_id, halves[k]);
    EXPECT_EQ(removed[k].position, 0u);
    EXPECT_FALSE(s.get_node(halves[k])->labels().contains("A"));
  }
  EXPECT_EQ(s.count_nodes_with_label("A"), 750u);
  const std::vector<std::string> left(s.get_node(ids[2])->labels().begin(), s.get_node(ids[2])->labels().end());
  EXPECT_EQ(left, (std::vector<std::string>{"B", "C"}));
  removed.clear();
  EXPECT_EQ(s.remove_label_from_nodes(bad, "B", removed).error().to_string(), "Node not found: 999999");
  EXPECT_TRUE(removed.empty());
  EXPECT_TRUE(s.get_node(ids[0])->labels().contains("B"));
  ASSERT_TRUE(s.remove_label_from_nodes(ids, "never-added", removed).ok());
  EXPECT_TRUE(removed.empty());
}

}  // namespace
}  // namespace kyv::store_test
