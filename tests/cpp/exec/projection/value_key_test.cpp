// Grouping and DISTINCT keys: the hash path agrees with the identity of debug
// texts on a table of values of every kind, pending entities included, and a key
// set keeps exactly one value per text.
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "kyv/exec/projection/value_key.h"
#include "kyv/value/value_debug.h"
#include "exec/projection/value_makers.h"

namespace kyv {
namespace {

// Reads every pending node as labels {"P"} and properties {v: version}, every
// pending relationship as type "R" with the same property; the version stands
// for the state of the store at the moment of the read.
class VersionedSource final : public PendingEntities {
 public:
  ~VersionedSource() { forget_pending(); }
  int64_t version = 1;
  int reads = 0;
  void read_node(NodeValue& node) const override {
    ++const_cast<VersionedSource*>(this)->reads;
    node.labels = {"P"};
    node.properties.insert("v", Value::integer(version));
  }
  void read_relationship(RelationshipValue& r) const override {
    ++const_cast<VersionedSource*>(this)->reads;
    r.rel_type = "R";
    r.properties.insert("v", Value::integer(version));
  }
};

using test_values::I;
using test_values::F;
using test_values::S;
Value L(ValueList items) { return Value::list(std::move(items)); }
Value M(std::vector<std::pair<const char*, Value>> entries) {
  ValueMap m;
  for (auto& [k, v] : entries) m.insert(k, std::move(v));
  return Value::map(std::move(m));
}

NodeValue node(uint64_t id, std::vector<std::string> labels, int64_t v) {
  NodeValue n;
  n.id = id;
  n.labels = std::move(labels);
  n.properties.insert("v", I(v));
  return n;
}

RelationshipValue relationship(uint64_t id, uint64_t from, uint64_t to, int64_t v) {
  RelationshipValue r;
  r.id = id;
  r.rel_type = "R";
  r.start_node_id = from;
  r.end_node_id = to;
  r.properties.insert("v", I(v));
  return r;
}

// Every value the table compares, in pairs that share a text and pairs that only
// look alike.
ValueList key_table() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  PathValue path;
  path.nodes = {node(1, {"P"}, 1), node(2, {"P"}, 1)};
  path.relationships = {relationship(5, 1, 2, 1)};
  PathValue other_path = path;
  other_path.nodes[1].properties.insert("v", I(2));
  return {
      Value::null(), Value::boolean(true), Value::boolean(false), I(1), F(1.0), I(0), F(0.0), F(-0.0),
      F(nan), F(-nan), F(std::nan("7")), F(std::numeric_limits<double>::infinity()), I(-1), F(-1.0),
      S("1"), S(""), S("a"), S("a"), S("é"),
      L({}), L({I(1)}), L({F(1.0)}), L({I(1), L({})}), L({I(1), L({})}), L({Value::null()}), L({F(nan)}),
      L({F(-nan)}), L({S("a"), I(1)}),
      M({}), M({{"a", I(1)}, {"b", I(2)}}), M({{"b", I(2)}, {"a", I(1)}}), M({{"a", I(1)}, {"b", I(2)}}),
      M({{"a", F(1.0)}, {"b", I(2)}}), M({{"a", F(0.0)}}), M({{"a", F(-0.0)}}),
      Value::node(node(1, {"P"}, 1)), Value::node(node(1, {"P"}, 1)), Value::node(node(1, {"P"}, 2)),
      Value::node(node(1, {"Q"}, 1)), Value::node(node(2, {"P"}, 1)), Value::node(node(1, {"P", "Q"}, 1)),
      Value::relationship(relationship(5, 1, 2, 1)), Value::relationship(relationship(5, 1, 2, 1)),
      Value::relationship(relationship(5, 1, 2, 3)), Value::relationship(relationship(6, 1, 2, 1)),
      Value::path(path), Value::path(path), Value::path(other_path),
      DateValue{2024, 1, 2}, DateValue{2024, 1, 2}, DateValue{2024, 1, 3},
  };
}

TEST(ValueKey, AgreesWithDebugTextsOnEveryPair) {
  const ValueList values = key_table();
  for (const Value& a : values) {
    for (const Value& b : values) {
      const std::string ta = format_value_debug(a), tb = format_value_debug(b);
      EXPECT_EQ(same_value_key(a, b), ta == tb) << ta << " vs " << tb;
      if (ta == tb) {
        EXPECT_EQ(hash_value_key(a), hash_value_key(b)) << ta;
      }
    }
  }
}

TEST(ValueKey, KeySetKeepsOneValuePerText) {
  const ValueList values = key_table();
  std::map<std::string, int> texts;
  ValueKeySet set;
  for (const Value& v : values) {
    const std::string text = format_value_debug(v);
    const bool first = texts[text]++ == 0;
    EXPECT_EQ(set.insert(v), first) << text;
  }
  EXPECT_EQ(set.size(), texts.size());
  // Many keys at once: the set grows past its first slots and still finds each.
  ValueKeySet numbers;
  for (int round = 0; round < 2; ++round)
    for (int64_t i = 0; i < 5000; ++i) {
      EXPECT_EQ(numbers.insert(i % 2 ? I(i) : F(static_cast<double>(i))), round == 0);
    }
  EXPECT_EQ(numbers.size(), 5000u);
}

TEST(ValueKey, KeyListsComparePositionByPosition) {
  const ValueList a = {I(1), S("x")}, b = {I(1), S("x")}, c = {F(1.0), S("x")}, d = {S("x"), I(1)};
  EXPECT_TRUE(same_value_keys(a.data(), b.data(), 2));
  EXPECT_EQ(hash_value_keys(a.data(), 2), hash_value_keys(b.data(), 2));
  EXPECT_FALSE(same_value_keys(a.data(), c.data(), 2));
  EXPECT_FALSE(same_value_keys(a.data(), d.data(), 2));
}

// Two pending values of one entity are one key without being read; a value read
// before the store changed differs from a pending one read after, as their texts do.
TEST(ValueKey, PendingEntitiesCompareAsTheirSnapshots) {
  VersionedSource source;
  Value n1 = Value::pending_node(1, source), n1_again = Value::pending_node(1, source);
  Value n2 = Value::pending_node(2, source);
  Value r = Value::pending_relationship(9, 1, 2, source), r_again = Value::pending_relationship(9, 1, 2, source);
  EXPECT_TRUE(same_value_key(n1, n1_again));
  EXPECT_EQ(hash_value_key(n1), hash_value_key(n1_again));
  EXPECT_FALSE(same_value_key(n1, n2));
  EXPECT_TRUE(same_value_key(r, r_again));
  EXPECT_FALSE(same_value_key(n1, r));
  ValueKeySet set;
  EXPECT_TRUE(set.insert(n1));
  EXPECT_FALSE(set.insert(n1_again));
  EXPECT_TRUE(set.insert(n2));
  EXPECT_TRUE(set.insert(r));
  EXPECT_FALSE(set.insert(r_again));
  EXPECT_EQ(source.reads, 0);

  // The store changes: what is pending is read first (the snapshot of before).
  source.read_all_pending();
  source.version = 2;
  Value n1_after = Value::pending_node(1, source);
  EXPECT_EQ(format_value_debug(n1), format_value_debug(Value::node(node(1, {"P"}, 1))));
  EXPECT_FALSE(same_value_key(n1, n1_after));
  EXPECT_TRUE(set.insert(n1_after));
  EXPECT_FALSE(set.insert(Value::node(node(1, {"P"}, 2))));
  EXPECT_FALSE(set.insert(Value::node(node(1, {"P"}, 1))));
  for (const Value& a : {n1, n2, r, n1_after})
    for (const Value& b : {n1, n2, r, n1_after})
      EXPECT_EQ(same_value_key(a, b), format_value_debug(a) == format_value_debug(b));
}

}  // namespace
}  // namespace kyv
