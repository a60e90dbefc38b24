// Every store's readers by column (node_property_column, relationship_property_column,
// label_column) give what the readers over each entity's map give, on random
// graphs: every value kind, stored nulls, absent and never-used keys, unknown
// and deleted ids, kNoEntityId, batches with and without a row list, and records
// whose whole maps were replaced.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "store_test_support.h"
#include "test_scale.h"

namespace kyv::store_test {
namespace {

// The order matters: random_map inserts keys by their index here, so most maps share a common
// order.
const std::vector<std::string> kColumnKeys{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
const std::vector<std::string> kColumnLabels{"L0", "L1", "L2", "L3"};

// Integers take two of the twelve cases and so come up twice as often as any other case. The
// strings come in a short and a 40-character form, and lists, maps, dates and durations cover
// values that do not fit the plain tags of ColumnValue.
PropertyValue random_value(std::mt19937_64& rng) {
  switch (rng() % 12) {
    case 0: return PropertyValue::null();
    case 1: return PropertyValue::boolean(rng() % 2 == 0);
    case 2:
    case 3: return PropertyValue::integer(static_cast<int64_t>(rng() % 2001) - 1000);
    case 4: return PropertyValue::floating(static_cast<double>(rng() % 1000) / 7.0);
    // NaN is unequal to itself, which is why same_column_value compares floats by their bytes.
    case 5: return PropertyValue::floating(std::nan(""));
    case 6: return PropertyValue::string("s" + std::to_string(rng() % 100));
    case 7: return PropertyValue::string(std::string(40, static_cast<char>('a' + rng() % 26)));
    case 8: return PropertyValue::list({PropertyValue::integer(1), PropertyValue::string("x")});
    case 9: {
      PropertyMap m;
      m.insert("k", PropertyValue::integer(static_cast<int64_t>(rng() % 9)));
      return PropertyValue::map(std::move(m));
    }
    case 10: return PropertyValue(DateValue{});
    default: return PropertyValue(DurationValue{1, 2, 3, 4});
  }
}

PropertyMap random_map(std::mt19937_64& rng) {
  PropertyMap m;
  // Mostly the same keys in the same order, sometimes another order or a gap,
  // so the readers' remembered positions are both right and wrong.
  const size_t n = rng() % 6;
  // Unshuffled, entry i takes key i or, one time in five, key i + 1. With at most five entries the
  // index stays at 5 or below, and the same key can come up twice in a row.
  const bool shuffled = rng() % 4 == 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t k = shuffled ? rng() % kColumnKeys.size() : (i + (rng() % 5 == 0 ? 1 : 0));
    m.insert(kColumnKeys[k], random_value(rng));
  }
  // Now and then a map large enough to be searched by its index.
  if (rng() % 10 == 0)
    for (const auto& k : kColumnKeys) m.insert(k, random_value(rng));
  return m;
}

// The tag is compared first because it decides which member holds the value. Comparing bytes makes
// a NaN match itself and keeps 0.0 apart from -0.0. For Stored the pointers are compared, so both
// readers must point at the very same value in the store; an equal copy would fail.
bool same_column_value(const ColumnValue& x, const ColumnValue& y) {
  if (x.tag != y.tag) return false;
  switch (x.tag) {
    case ColumnValue::Tag::Absent: return true;
    case ColumnValue::Tag::Bool: return x.b == y.b;
    case ColumnValue::Tag::Int: return x.i == y.i;
    case ColumnValue::Tag::Float: return std::memcmp(&x.d, &y.d, sizeof x.d) == 0;
    case ColumnValue::Tag::Stored: return x.stored == y.stored;  // the same stored value
  }
  return false;
}

// A store under test with the ids it handed out.
template <typename Store>
struct ColumnGraph {
  // Builds a random graph: creations, deletions, property and label changes,
  // and records changed through the handed-out pointers.
  void build(std::mt19937_64& rng, size_t nodes, size_t rels) {
    for (size_t i = 0; i < nodes; ++i) {
      std::vector<std::string> labels;
      for (const auto& l : kColumnLabels)
        if (rng() % 3 == 0) labels.push_back(l);
      node_ids.push_back(store.create_node(std::move(labels), random_map(rng)));
    }
    for (size_t i = 0; i < rels; ++i) {
      // Both ends are drawn independently, so self-loops and parallel relationships occur.
      auto r = store.create_relationship(node_ids[rng() % node_ids.size()], node_ids[rng() % node_ids.size()],
                                         rng() % 2 ? "X" : "Y", random_map(rng));
      // A failed ASSERT only leaves this function, so the caller has to check for a fatal failure
      // before it goes on.
      ASSERT_TRUE(r.ok());
      rel_ids.push_back(r.value());
    }
    // Ids are drawn with repeats and may already be gone, so the results of the deletions are
    // ignored. Deleted ids stay in node_ids and rel_ids on purpose: the readers are asked for them
    // later.
    for (size_t i = 0; i < rels / 8; ++i) (void)store.delete_relationship(rel_ids[rng() % rel_ids.size()]);
    // Detaching also deletes the node's relationships, so more ids in rel_ids go dead here than
    // the loop above drew.
    for (size_t i = 0; i < nodes / 8; ++i) (void)store.detach_delete_node(node_ids[rng() % node_ids.size()]);
    // New records in freed slots: their ids are no longer their slots plus one.
    for (size_t i = 0; i < nodes / 16; ++i) {
      node_ids.push_back(store.create_node({kColumnLabels[rng() % kColumnLabels.size()]}, random_map(rng)));
      // The new node is used for both ends because it is known to be live; an older id drawn at
      // random might have been deleted.
      auto r = store.create_relationship(node_ids.back(), node_ids.back(), "X", random_map(rng));
      ASSERT_TRUE(r.ok());
      rel_ids.push_back(r.value());
    }
    // The id may belong to a deleted node, and the key or label may be absent, so these results
    // are ignored as well.
    for (size_t i = 0; i < nodes / 4; ++i) {
      const uint64_t id = node_ids[rng() % node_ids.size()];
      const std::string& key = kColumnKeys[rng() % kColumnKeys.size()];
      switch (rng() % 4) {
        case 0: (void)store.set_node_property(id, key, random_value(rng)); break;
        case 1: (void)store.remove_node_property(id, key); break;
        case 2: (void)store.add_label(id, kColumnLabels[rng() % kColumnLabels.size()]); break;
        default: (void)store.remove_label(id, kColumnLabels[rng() % kColumnLabels.size()]); break;
      }
    }
    for (size_t i = 0; i < rels / 4; ++i) {
      const uint64_t id = rel_ids[rng() % rel_ids.size()];
      const std::string& key = kColumnKeys[rng() % kColumnKeys.size()];
      if (rng() % 2) {
        (void)store.set_relationship_property(id, key, random_value(rng));
      } else {
        (void)store.remove_relationship_property(id, key);
      }
    }
    // Whole maps replaced, each with one key set on a copy.
    for (size_t i = 0; i < 5; ++i) {
      const uint64_t node_id = node_ids[rng() % node_ids.size()];
      // Deleted ids give no node and are passed over, so fewer than five maps may be replaced.
      if (auto n = store.get_node(node_id)) {
        // The map is a copy, so the change below reaches the store only through the replacement of
        // the whole map.
        PropertyMap map = n->properties().to_map();
        map.insert(kColumnKeys[rng() % kColumnKeys.size()], random_value(rng));
        (void)store.replace_node_properties(node_id, std::move(map));
      }
      const uint64_t rel_id = rel_ids[rng() % rel_ids.size()];
      if (auto e = store.get_relationship(rel_id)) {
        PropertyMap map = e->properties().to_map();
        map.insert(kColumnKeys[rng() % kColumnKeys.size()], random_value(rng));
        (void)store.replace_relationship_properties(rel_id, std::move(map));
      }
    }
  }

  // The ids to read: every id handed out (deleted ones included) in random
  // order with repeats, and ids never handed out.
  static std::vector<uint64_t> probe_ids(std::mt19937_64& rng, const std::vector<uint64_t>& known) {
    std::vector<uint64_t> ids = known;
    // With no known ids this loop runs zero times, so the remainder by zero is never computed.
    for (size_t i = 0; i < known.size() / 2; ++i) ids.push_back(known[rng() % known.size()]);
    ids.push_back(0);
    ids.push_back(kNoEntityId);
    // One past the id handed out last. With no known ids there is no last element to read, and 1
    // is used.
    ids.push_back(known.empty() ? 1 : known.back() + 1);
    // Far above the ids a test creates. Its low 32 bits are zero, so a reader that narrowed ids
    // would take it for id 0.
    ids.push_back(uint64_t{1} << 40);
    // Shuffling mixes live, deleted and unknown ids, so that neighbours in a batch seldom follow
    // the order of creation.
    std::shuffle(ids.begin(), ids.end(), rng);
    return ids;
  }

  // The keys to read: every key used, one interned but never stored, and none.
  static std::vector<PropertyKey> probe_keys() {
    std::vector<PropertyKey> keys;
    for (const auto& k : kColumnKeys) keys.push_back(intern_property_key(k));
    // Interning gives this name a real key, unlike kNoPropertyKey, although no entity has a value
    // for it.
    keys.push_back(intern_property_key("never_stored_column_key"));
    keys.push_back(kNoPropertyKey);
    return keys;
  }

  // Reads `ids` with `read` and `reference` whole, through a row list in
  // batches of odd sizes, and one at a time; every answer must agree.
  static void compare(const PropertyColumnRead& read, const PropertyColumnRead& reference,
                      const std::vector<uint64_t>& ids, std::mt19937_64& rng, const std::string& what) {
    std::vector<ColumnValue> got(ids.size()), want(ids.size());
    // A null row list means the first n ids in order, so answer k belongs to ids[k].
    read.read(ids.data(), nullptr, ids.size(), got.data());
    reference.read(ids.data(), nullptr, ids.size(), want.data());
    for (size_t k = 0; k < ids.size(); ++k)
      ASSERT_TRUE(same_column_value(got[k], want[k])) << what << " id " << ids[k] << " at " << k;
    // Row numbers are 16 bits wide and end at 65535. The cap keeps every drawn row representable;
    // without it the cast below could wrap for longer lists.
    const size_t limit = std::min<size_t>(ids.size(), 60000);
    for (size_t base = 0; base < limit;) {
      // Between 1 and 37 rows, cut to what is left, so that `base` ends exactly at `limit`.
      const size_t n = std::min<size_t>(limit - base, 1 + rng() % 37);
      std::vector<uint16_t> rows(n);
      // Rows are drawn from the whole range, not from `base` on, so they repeat and jump back and
      // forth. `base` only counts how many rows have been read.
      for (auto& r : rows) r = static_cast<uint16_t>(rng() % limit);
      std::vector<ColumnValue> a(n), b(n);
      // With a row list, answer k belongs to ids[rows[k]], and the results are still written
      // densely from 0.
      read.read(ids.data(), rows.data(), n, a.data());
      reference.read(ids.data(), rows.data(), n, b.data());
      for (size_t k = 0; k < n; ++k)
        ASSERT_TRUE(same_column_value(a[k], b[k])) << what << " row " << rows[k] << " id " << ids[rows[k]];
      base += n;
    }
    // Single reads are checked against the answers of the reference's whole read above, for the
    // first 50 ids at most.
    for (size_t k = 0; k < std::min<size_t>(ids.size(), 50); ++k)
      ASSERT_TRUE(same_column_value(read.read_one(ids[k]), want[k])) << what << " one id " << ids[k];
  }

  void compare_all(std::mt19937_64& rng) {
    // The ids are drawn once and used for every key and label, so all columns of a store face the
    // same mix of ids.
    const auto nodes = probe_ids(rng, node_ids);
    const auto rels = probe_ids(rng, rel_ids);
    for (PropertyKey key : probe_keys()) {
      // The name is looked up only for a real key; it serves to tell the columns apart in failure
      // messages.
      const std::string what = key == kNoPropertyKey ? std::string("no key") : property_key_name(key);
      compare(*store.node_property_column(key), *map_node_property_read(store, key), nodes, rng, "node " + what);
      compare(*store.relationship_property_column(key), *map_relationship_property_read(store, key), rels, rng,
              "relationship " + what);
    }
    std::vector<uint32_t> labels;
    for (const auto& l : kColumnLabels) labels.push_back(InternedNames::labels().intern(l));
    // Interned like the others but given to no node, so this column has to answer 0 throughout.
    labels.push_back(InternedNames::labels().intern("NeverCarriedColumnLabel"));
    for (uint32_t label : labels) {
      // One byte per id. Whole vectors are compared, so both readers must write the same byte for
      // yes and for no.
      std::vector<uint8_t> got(nodes.size()), want(nodes.size());
      store.label_column(label)->test(nodes.data(), nullptr, nodes.size(), got.data());
      map_label_read(store, label)->test(nodes.data(), nullptr, nodes.size(), want.data());
      EXPECT_EQ(got, want) << "label " << InternedNames::labels().name(label);
      std::vector<uint16_t> rows;
      // At most 500 rows, again below 60000 so that they fit 16 bits. `nodes` is never empty,
      // since probe_ids adds four ids even for an empty store, so the remainder is well defined.
      for (size_t k = 0; k < std::min<size_t>(nodes.size(), 500); ++k)
        rows.push_back(static_cast<uint16_t>(rng() % std::min<size_t>(nodes.size(), 60000)));
      std::vector<uint8_t> a(rows.size()), b(rows.size());
      store.label_column(label)->test(nodes.data(), rows.data(), rows.size(), a.data());
      map_label_read(store, label)->test(nodes.data(), rows.data(), rows.size(), b.data());
      EXPECT_EQ(a, b) << "label by rows " << InternedNames::labels().name(label);
    }
  }

  Store store;
  // Each id ever handed out, in order of creation. Entries are not erased on deletion, so an id
  // from here may be dead.
  std::vector<uint64_t> node_ids, rel_ids;
};

// Holds no state: each test makes its own ColumnGraph, and with it a new store of the type under
// test.
template <typename Store>
class ColumnRead : public ::testing::Test {};

TYPED_TEST_SUITE(ColumnRead, AllStores);

TYPED_TEST(ColumnRead, EmptyStoreReadsAbsent) {
  std::mt19937_64 rng(7);
  auto g = std::make_unique<ColumnGraph<TypeParam>>();
  // Nothing has been created, so the probes are just 0, kNoEntityId, 1 and 2 to the power 40. The
  // readers must cope with a store that has no records and no columns yet.
  g->compare_all(rng);
  // The node exists but has no properties, so Absent here comes from the missing key and not from
  // an unknown id.
  const uint64_t id = g->store.create_node({"L0"}, PropertyMap{});
  ColumnValue v = g->store.node_property_column(intern_property_key("a"))->read_one(id);
  EXPECT_EQ(v.tag, ColumnValue::Tag::Absent);
}

TYPED_TEST(ColumnRead, KindsComeByValueOrAsTheStoredValue) {
  auto g = std::make_unique<ColumnGraph<TypeParam>>();
  auto& s = g->store;
  PropertyMap m;
  m.insert("a", PropertyValue::boolean(true));
  m.insert("b", PropertyValue::integer(-5));
  m.insert("c", PropertyValue::floating(2.5));
  m.insert("d", PropertyValue::string("text"));
  // A stored null must read like a missing key: its tag is expected to be Absent below.
  m.insert("e", PropertyValue::null());
  const uint64_t n = s.create_node({"L1"}, m);
  // The relationship gets the same map as the node, so one set of expectations serves both kinds
  // of entity in the loop below.
  const uint64_t r = s.create_relationship(n, n, "X", m).value();
  for (bool nodes : {true, false}) {
    auto column = [&](const char* key) {
      return nodes ? s.node_property_column(intern_property_key(key)) : s.relationship_property_column(intern_property_key(key));
    };
    const uint64_t id = nodes ? n : r;
    const ColumnValue a = column("a")->read_one(id), b = column("b")->read_one(id), c = column("c")->read_one(id),
                      d = column("d")->read_one(id), e = column("e")->read_one(id);
    ASSERT_EQ(a.tag, ColumnValue::Tag::Bool);
    EXPECT_TRUE(a.b);
    ASSERT_EQ(b.tag, ColumnValue::Tag::Int);
    EXPECT_EQ(b.i, -5);
    ASSERT_EQ(c.tag, ColumnValue::Tag::Float);
    EXPECT_EQ(c.d, 2.5);
    // A string is not copied into the ColumnValue; it comes as a pointer to the value in the
    // store.
    ASSERT_EQ(d.tag, ColumnValue::Tag::Stored);
    EXPECT_EQ(d.stored->as_string(), "text");
    EXPECT_EQ(e.tag, ColumnValue::Tag::Absent);
    EXPECT_EQ(column("a")->read_one(kNoEntityId).tag, ColumnValue::Tag::Absent);
  }
  uint8_t has = 0;
  // The label test takes a pointer to ids, so even a single id needs a variable whose address can
  // be passed.
  const uint64_t missing = kNoEntityId;
  s.label_column(InternedNames::labels().intern("L1"))->test(&missing, nullptr, 1, &has);
  EXPECT_EQ(has, 0);
  s.label_column(InternedNames::labels().intern("L1"))->test(&n, nullptr, 1, &has);
  EXPECT_EQ(has, 1);
}

TYPED_TEST(ColumnRead, RandomGraphsAgreeWithTheMapReaders) {
  const int rounds = 3 * test::test_scale();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    // The seed depends only on the round, so the round in the trace is enough to repeat a failure.
    std::mt19937_64 rng(1000 + round);
    auto g = std::make_unique<ColumnGraph<TypeParam>>();
    // The first round stays small, with 50 to 99 nodes; later rounds have from 50 to 3049.
    const size_t nodes = 50 + rng() % (round == 0 ? 50 : 3000);
    g->build(rng, nodes, nodes * 3);
    // Without this a graph left half built by a failed ASSERT would go on to be compared and bury
    // the first error under others.
    if (::testing::Test::HasFatalFailure()) return;
    g->compare_all(rng);
  }
}

}  // namespace
}  // namespace kyv::store_test
