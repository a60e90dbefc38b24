// PropertyColumns against a model of one PropertyMap per slot: random changes over
// sparse slots (across chunk boundaries, up to a high slot) read back the same
// keys, order and values; chunks go when they empty; entities alike share shapes.
#include "kyv/store/property_columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kyv/value/value.h"
#include "kyv/value/value_debug.h"
#include "test_scale.h"

namespace kyv {
namespace {

// A value's identity for the comparisons: its kind shows in the text (Integer(1)
// and Float(1.0) differ), and so does every element of a list or map.
std::string pcols_text(const PropertyValue& v) { return format_value_debug(property_value_to_value(v)); }

std::string pcols_map_text(const PropertyMap& m) {
  std::string out;
  for (size_t i = 0; i < m.size(); ++i) out += m.name_at(i) + "=" + pcols_text(m.value_at(i)) + ";";
  return out;
}

PropertyValue pcols_random_value(std::mt19937& rng, int depth = 0) {
  switch (rng() % (depth < 2 ? 9 : 7)) {
    case 0: return PropertyValue::integer(static_cast<int64_t>(rng() % 2001) - 1000);
    case 1: return PropertyValue::floating(static_cast<double>(rng() % 1000) / 8.0);
    case 2: return PropertyValue::string("s" + std::to_string(rng() % 100));
    case 3: return PropertyValue::string(std::string(15 + rng() % 40, static_cast<char>('a' + rng() % 26)));
    case 4: return PropertyValue::null();
    case 5: return PropertyValue::boolean(rng() % 2 == 0);
    case 6: return PropertyValue::string("");
    case 7: {
      PropertyList l;
      for (size_t i = rng() % 4; i > 0; --i) l.push_back(pcols_random_value(rng, depth + 1));
      return PropertyValue::list(std::move(l));
    }
    default: {
      PropertyMap m;
      for (size_t i = rng() % 4; i > 0; --i)
        m.insert("m" + std::to_string(rng() % 5), pcols_random_value(rng, depth + 1));
      return PropertyValue::map(std::move(m));
    }
  }
}

class PropertyColumnsModel {
 public:
  explicit PropertyColumnsModel(std::vector<PropertyKey> keys) : keys_(std::move(keys)) {}

  const PropertyMap& model(uint32_t slot) const {
    static const PropertyMap empty;
    auto it = model_.find(slot);
    return it == model_.end() ? empty : it->second;
  }

  // Everything a reader sees of one slot.
  void check_slot(uint32_t slot) const {
    const PropertyMap& want = model(slot);
    SCOPED_TRACE("slot " + std::to_string(slot));
    ASSERT_EQ(cols.size(slot), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(cols.key_at(slot, i), want.key_at(i));
      ASSERT_EQ(pcols_text(cols.value_at(slot, i)), pcols_text(want.value_at(i)));
    }
    for (PropertyKey k : keys_) {
      ASSERT_EQ(cols.index_of(slot, k), want.index_of(k));
      const PropertyValue* got = cols.find(slot, k);
      const PropertyValue* expected = want.find(k);
      ASSERT_EQ(got == nullptr, expected == nullptr) << property_key_name(k);
      if (got != nullptr) {
        ASSERT_EQ(pcols_text(*got), pcols_text(*expected));
        ASSERT_EQ(cols.column(k)->find(slot), got);
      }
    }
    ASSERT_EQ(pcols_map_text(cols.to_map(slot)), pcols_map_text(want));
  }

  void check_counts() const {
    for (PropertyKey k : keys_) {
      size_t n = 0;
      for (const auto& [slot, m] : model_) n += m.index_of(k) != PropertyMap::npos;
      const PropertyColumns::Column* c = cols.column(k);
      ASSERT_EQ(c == nullptr ? 0 : c->count(), n) << property_key_name(k);
    }
  }

  void set(uint32_t slot, PropertyKey k, const PropertyValue& v) {
    ASSERT_EQ(cols.set(slot, k, v), model_[slot].insert(k, v));
  }
  void remove(uint32_t slot, PropertyKey k) {
    std::optional<PropertyValue> got = cols.remove(slot, k);
    std::optional<PropertyValue> want = model_[slot].take(property_key_name(k));
    ASSERT_EQ(got.has_value(), want.has_value());
    if (got) {
      ASSERT_EQ(pcols_text(*got), pcols_text(*want));
    }
  }
  void assign(uint32_t slot, const PropertyMap& m, bool as_arrays) {
    if (as_arrays) {
      std::vector<PropertyKey> ks;
      std::vector<PropertyValue> vs;
      for (size_t i = 0; i < m.size(); ++i) {
        ks.push_back(m.key_at(i));
        vs.push_back(m.value_at(i));
      }
      cols.assign(slot, ks.data(), vs.data(), ks.size());
    } else {
      cols.assign(slot, m);
    }
    model_[slot] = m;
  }
  void take(uint32_t slot) {
    ASSERT_EQ(pcols_map_text(cols.take(slot)), pcols_map_text(model(slot)));
    model_.erase(slot);
  }

  PropertyColumns cols;

 private:
  std::vector<PropertyKey> keys_;
  std::map<uint32_t, PropertyMap> model_;
};

TEST(PropertyColumnsTest, AgreesWithAMapPerSlotThroughRandomChanges) {
  std::vector<PropertyKey> keys;
  for (int i = 0; i < 12; ++i) keys.push_back(intern_property_key("pcols_key" + std::to_string(i)));
  // Slots at and around the chunk edges of the columns (1024) and of the slot
  // table (4096), scattered ones, and a few far out.
  std::vector<uint32_t> slots = {0, 1, 63, 64, 1023, 1024, 1025, 2047, 2048, 4095, 4096, 4097, 8191, 8192,
                                 5000000, 5000001, 5001023, 5001024};
  std::mt19937 pick(7);
  while (slots.size() < 300) slots.push_back(pick() % 40000);

  for (int seed = 0; seed < 3 * test::test_scale(); ++seed) {
    std::mt19937 rng(seed);
    // Few keys at a time keep shapes recurring; the later seeds use all twelve.
    const size_t key_span = seed == 0 ? 4 : keys.size();
    PropertyColumnsModel m(keys);
    for (int step = 0; step < 6000; ++step) {
      const uint32_t slot = slots[rng() % slots.size()];
      const PropertyKey key = keys[rng() % key_span];
      const unsigned op = rng() % 20;
      if (op < 11) {
        m.set(slot, key, pcols_random_value(rng));
      } else if (op < 15) {
        m.remove(slot, key);
      } else if (op < 19) {
        // A new map, or the keys of another slot in their order (shared shapes).
        PropertyMap map;
        const unsigned form = rng() % 3;
        if (form == 0) {
          for (PropertyKey k : {key, keys[rng() % key_span], keys[rng() % key_span]})
            if (rng() % 4 != 0) map.insert(k, pcols_random_value(rng));
        } else if (form == 1) {
          // Many keys in a random order, onto a slot that may hold many.
          std::vector<PropertyKey> some(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(key_span));
          std::shuffle(some.begin(), some.end(), rng);
          some.resize(key_span / 2 + rng() % (key_span / 2 + 1));
          for (PropertyKey k : some) map.insert(k, pcols_random_value(rng));
        } else {
          map = m.model(slots[rng() % slots.size()]);
          for (size_t i = 0; i < map.size(); ++i) map.value_at(i) = pcols_random_value(rng);
        }
        m.assign(slot, map, rng() % 2 == 0);
      } else {
        m.take(slot);
      }
      if (::testing::Test::HasFatalFailure()) FAIL() << "seed " << seed << " step " << step;
      m.check_slot(slot);
      if (step % 20 == 0) m.check_counts();
      if (step % 500 == 0)
        for (uint32_t s : slots) m.check_slot(s);
      if (::testing::Test::HasFatalFailure()) FAIL() << "seed " << seed << " step " << step;
    }
    for (uint32_t s : slots) m.take(s);
    m.check_counts();
    for (uint32_t s : slots) m.check_slot(s);
  }
}

TEST(PropertyColumnsTest, OrderFollowsTheMapAfterRemoveAndSetAgain) {
  const PropertyKey a = intern_property_key("pcols_a"), b = intern_property_key("pcols_b"),
                    c = intern_property_key("pcols_c");
  PropertyColumnsModel m({a, b, c});
  const uint32_t slot = 1030;
  m.set(slot, a, PropertyValue::integer(1));
  m.set(slot, b, PropertyValue::null());  // a stored null is a value
  m.set(slot, c, PropertyValue::integer(3));
  m.check_slot(slot);
  EXPECT_NE(m.cols.find(slot, b), nullptr);
  EXPECT_EQ(m.cols.column(b)->count(), 1u);
  m.remove(slot, a);
  m.set(slot, a, PropertyValue::integer(4));  // goes last: b c a
  m.set(slot, b, PropertyValue::integer(5));  // replaced in place
  m.check_slot(slot);
  EXPECT_EQ(m.cols.index_of(slot, a), 2u);
  EXPECT_EQ(m.cols.index_of(slot, b), 0u);
  m.remove(slot, c);  // the middle one: b a
  m.remove(slot, c);
  m.check_slot(slot);
  EXPECT_EQ(m.cols.key_at(slot, 1), a);
  // Untouched slots, near and far, read empty.
  for (uint32_t s : {0u, 1029u, 1031u, 99999u, 4000000000u}) {
    EXPECT_EQ(m.cols.size(s), 0u);
    EXPECT_EQ(m.cols.find(s, a), nullptr);
    EXPECT_EQ(m.cols.index_of(s, a), PropertyColumns::npos);
    EXPECT_EQ(m.cols.to_map(s).size(), 0u);
    EXPECT_EQ(m.cols.take(s).size(), 0u);
    EXPECT_FALSE(m.cols.remove(s, a).has_value());
  }
}

TEST(PropertyColumnsTest, EntitiesAlikeShareShapes) {
  const PropertyKey a = intern_property_key("pcols_a"), b = intern_property_key("pcols_b"),
                    c = intern_property_key("pcols_c");
  PropertyColumns cols;
  // Built key by key: [], [a], [a b], [a b c].
  for (uint32_t s = 0; s < 5000; ++s) {
    cols.set(s, a, PropertyValue::integer(s));
    cols.set(s, b, PropertyValue::floating(s));
    cols.set(s, c, PropertyValue::string("x"));
  }
  EXPECT_EQ(cols.shape_count(), 4u);
  // Assigned whole, in the same order and in another.
  const PropertyKey abc[] = {a, b, c}, ca[] = {c, a};
  for (uint32_t s = 5000; s < 6000; ++s) {
    PropertyValue v[] = {PropertyValue::integer(1), PropertyValue::integer(2), PropertyValue::integer(3)};
    cols.assign(s, abc, v, 3);
  }
  EXPECT_EQ(cols.shape_count(), 4u);
  for (uint32_t s = 6000; s < 7000; ++s) {
    PropertyValue v[] = {PropertyValue::integer(1), PropertyValue::integer(2)};
    cols.assign(s, ca, v, 2);
  }
  EXPECT_EQ(cols.shape_count(), 5u);
  // Removing b from [a b c] gives [a c] once; reaching it by setting c on [a]
  // and by assigning it finds the same shape.
  for (uint32_t s = 0; s < 100; ++s) cols.remove(s, b);
  EXPECT_EQ(cols.shape_count(), 6u);
  cols.set(7000, a, PropertyValue::integer(0));
  cols.set(7000, c, PropertyValue::integer(0));
  PropertyMap ac;
  ac.insert(a, PropertyValue::integer(1));
  ac.insert(c, PropertyValue::integer(2));
  cols.assign(7001, ac);
  EXPECT_EQ(cols.shape_count(), 6u);
  EXPECT_EQ(cols.key_at(7000, 1), c);
  EXPECT_EQ(cols.key_at(7001, 1), c);
  // Changing one slot leaves the others of its shape alone.
  cols.take(5);
  EXPECT_EQ(cols.size(5), 0u);
  EXPECT_EQ(cols.size(4), 2u);
  EXPECT_EQ(cols.size(105), 3u);
  EXPECT_EQ(cols.column(a)->count(), 7001u);
  EXPECT_EQ(cols.column(b)->count(), 5900u);
}

TEST(PropertyColumnsTest, ChunksGoWhenTheyEmpty) {
  const PropertyKey a = intern_property_key("pcols_a"), b = intern_property_key("pcols_b");
  PropertyColumns cols;
  // Fills slots 2000..5999 (chunks 1..5 of a column) with a, some with b too,
  // then empties them through each kind of change.
  const auto fill = [&] {
    for (uint32_t s = 2000; s < 6000; ++s) {
      cols.set(s, a, PropertyValue::string(std::string(30, 'v')));  // a boxed value
      if (s % 3 == 0) cols.set(s, b, PropertyValue::integer(s));
    }
  };
  const auto empty = [&] {
    for (uint32_t s = 2000; s < 6000; ++s) {
      switch (s % 4) {
        case 0: cols.take(s); break;
        case 1: cols.assign(s, PropertyMap()); break;
        default:
          cols.remove(s, b);
          cols.remove(s, a);
      }
    }
  };
  fill();
  empty();
  const size_t emptied = cols.memory_bytes();
  fill();
  const size_t full = cols.memory_bytes();
  EXPECT_GT(full, emptied + 9 * PropertyColumns::kChunk * sizeof(PropertyValue));
  empty();
  EXPECT_EQ(cols.memory_bytes(), emptied);
  EXPECT_EQ(cols.column(a)->count(), 0u);
  EXPECT_EQ(cols.find(3000, a), nullptr);

  // One chunk going: the last slot of a chunk range leaving frees that chunk alone.
  for (uint32_t s = 0; s <= PropertyColumns::kChunk; ++s) cols.set(s, a, PropertyValue::integer(s));
  const size_t two_chunks = cols.memory_bytes();
  cols.remove(PropertyColumns::kChunk, a);
  EXPECT_GE(two_chunks - cols.memory_bytes(), PropertyColumns::kChunk * sizeof(PropertyValue));
  EXPECT_EQ(cols.column(a)->count(), PropertyColumns::kChunk);
  EXPECT_EQ(cols.find(PropertyColumns::kChunk - 1, a)->as_int(), int64_t{PropertyColumns::kChunk - 1});
}

TEST(PropertyColumnsTest, OneFloatKeyCostsAboutSixteenBytesASlot) {
  const PropertyKey w = intern_property_key("pcols_weight");
  PropertyColumns cols;
  const uint32_t n = 1000000;
  for (uint32_t s = 0; s < n; ++s) cols.set(s, w, PropertyValue::floating(s * 0.5));
  double per_slot = static_cast<double>(cols.memory_bytes()) / n;
  RecordProperty("bytes_per_slot", std::to_string(per_slot));
  // A value (16 bytes) and its presence bit: slots filled in order by entities
  // alike keep no shape number each.
  EXPECT_LT(per_slot, 16.5);
  EXPECT_EQ(cols.shape_count(), 2u);
  EXPECT_EQ(cols.find(n - 1, w)->as_float(), (n - 1) * 0.5);
  // Once slots differ, their chunks of the slot table hold a number a slot (4 bytes).
  for (uint32_t s = 0; s < n; s += 4096) cols.remove(s, w);
  per_slot = static_cast<double>(cols.memory_bytes()) / n;
  EXPECT_GT(per_slot, 19.5);
  EXPECT_LT(per_slot, 21.5);
}

// Slots filled in order keep their shape numbers compactly until a change
// breaks the run; every read must agree with the model throughout.
TEST(PropertyColumnsTest, SlotsFilledInOrderAgreeWithAMapPerSlot) {
  std::vector<PropertyKey> keys;
  for (int i = 0; i < 3; ++i) keys.push_back(intern_property_key("pcols_run" + std::to_string(i)));
  std::mt19937 rng(11);
  PropertyColumnsModel m(keys);
  const uint32_t n = 3 * 4096 + 100;  // three whole chunks of the slot table and a part
  auto alike = [&](uint32_t s) {
    PropertyMap map;
    map.insert(keys[0], PropertyValue::integer(s));
    map.insert(keys[1], PropertyValue::floating(s * 0.25));
    return map;
  };
  for (uint32_t s = 0; s < n; ++s) m.assign(s, alike(s), s % 2 == 0);
  // Taken back from the end (as a failed bulk call does), then filled again.
  for (uint32_t s = n; s-- > n - 50;) m.take(s);
  for (uint32_t s = n - 50; s < n; ++s) m.assign(s, alike(s), false);
  for (uint32_t s = 0; s < n; s += 997) m.check_slot(s);
  m.check_slot(n - 1);
  m.check_counts();
  // Changes anywhere in the runs: one key more, one less, emptied, another order.
  for (int step = 0; step < 3000; ++step) {
    const uint32_t s = rng() % (n + 10);
    switch (rng() % 5) {
      case 0: m.set(s, keys[2], PropertyValue::boolean(true)); break;
      case 1: m.remove(s, keys[rng() % 3]); break;
      case 2: m.take(s); break;
      case 3: m.assign(s, alike(s), true); break;
      default: {
        PropertyMap other;
        other.insert(keys[1], PropertyValue::integer(step));
        other.insert(keys[0], PropertyValue::null());
        m.assign(s, other, false);
      }
    }
    if (::testing::Test::HasFatalFailure()) FAIL() << "step " << step;
    m.check_slot(s);
    if (s > 0) m.check_slot(s - 1);
    m.check_slot(s + 1);
    if (::testing::Test::HasFatalFailure()) FAIL() << "step " << step;
  }
  for (uint32_t s = 0; s < n + 10; ++s) m.check_slot(s);
  m.check_counts();
}

}  // namespace
}  // namespace kyv
