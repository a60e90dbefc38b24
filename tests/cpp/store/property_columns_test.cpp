// PropertyColumns against a model of one PropertyMap per slot: random changes over
// sparse slots (across chunk boundaries, up to a high slot) read back the same
// keys, order and values; chunks go when they empty; entities alike share shapes.
#include "kyv/store/property_columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kyv/store/column_value.h"
#include "kyv/store/properties_ref.h"
#include "kyv/value/value.h"
#include "kyv/value/value_debug.h"
#include "test_scale.h"

namespace kyv {
namespace {

// A value's identity for the comparisons: its kind shows in the text (Integer(1)
// and Float(1.0) differ), and so does every element of a list or map.
std::string pcols_text(const PropertyValue& v) { return format_value_debug(property_value_to_value(v)); }
std::string pcols_text(const PropertyValueHandle& v) { return v ? pcols_text(*v) : std::string("absent"); }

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
      const PropertyValueHandle got = cols.find(slot, k);
      const PropertyValue* expected = want.find(k);
      ASSERT_EQ(got == nullptr, expected == nullptr) << property_key_name(k);
      if (got != nullptr) {
        ASSERT_EQ(pcols_text(*got), pcols_text(*expected));
        ASSERT_EQ(pcols_text(cols.column(k)->find(slot)), pcols_text(got));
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

  // How many slots hold `k` in the model.
  size_t holders(PropertyKey k) const {
    size_t n = 0;
    for (const auto& [slot, m] : model_) n += m.index_of(k) != PropertyMap::npos;
    return n;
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

// A column read's answer as text: the kind and value by value, a stored value
// by its text.
std::string pcols_column_text(const ColumnValue& v) {
  switch (v.tag) {
    case ColumnValue::Tag::Absent: return "absent";
    case ColumnValue::Tag::Bool: return v.b ? "bool true" : "bool false";
    case ColumnValue::Tag::Int: return "int " + std::to_string(v.i);
    case ColumnValue::Tag::Float: {
      uint64_t bits;
      std::memcpy(&bits, &v.d, sizeof bits);
      return "float " + std::to_string(bits);
    }
    case ColumnValue::Tag::Stored: return "stored " + pcols_text(*v.stored);
  }
  return "?";
}

using PcolsKind = PropertyColumns::Column::Kind;

PcolsKind pcols_kind_of(const PropertyValue& v) {
  switch (v.kind()) {
    case PropertyValue::Kind::Bool: return PcolsKind::Bool;
    case PropertyValue::Kind::Integer: return PcolsKind::Integer;
    case PropertyValue::Kind::Float: return PcolsKind::Float;
    default: return PcolsKind::General;
  }
}

// Keys that mostly keep one kind each (integers, floats, booleans, strings),
// now and then get a value of any other kind, and now and then lose every
// value: columns turn general at the first value of another kind and typed
// again once emptied. Reads by slot, by column and of carried handles (runs of
// column handles mixed with maps) agree with the model throughout.
TEST(PropertyColumnsTest, TypedColumnsChangeKindAndAgreeWithAMapPerSlot) {
  std::vector<PropertyKey> keys;
  for (int i = 0; i < 7; ++i) keys.push_back(intern_property_key("pcols_typed" + std::to_string(i)));
  const auto home_value = [&](std::mt19937& rng, size_t k) {
    switch (k) {
      case 0:
      case 1: return PropertyValue::integer(static_cast<int64_t>(rng()) - (int64_t{1} << 31));
      case 2:
      case 3: return PropertyValue::floating(rng() % 3 == 0 ? -0.0 : static_cast<double>(rng()) / 3.0);
      case 4:
      case 5: return PropertyValue::boolean(rng() % 2 == 0);
      default: return PropertyValue::string("t" + std::to_string(rng() % 50));
    }
  };
  // Slots at the chunk edges (1024) and around them, and a far one.
  std::vector<uint32_t> slots = {0, 1, 1022, 1023, 1024, 1025, 2047, 2048, 4095, 4096, 3000000};
  std::mt19937 pick(3);
  while (slots.size() < 200) slots.push_back(pick() % 6000);

  for (int seed = 0; seed < 3 * test::test_scale(); ++seed) {
    std::mt19937 rng(100 + seed);
    PropertyColumnsModel m(keys);
    std::vector<PcolsKind> want(keys.size(), PcolsKind::Empty);
    std::vector<uint8_t> was_general(keys.size(), 0), was_typed_again(keys.size(), 0);
    // The kind a column takes when `v` is stored for key k: its own when the
    // column held nothing, else general unless it is the column's kind.
    const auto stored = [&](size_t k, const PropertyValue& v) {
      const PcolsKind kind = pcols_kind_of(v);
      if (m.holders(keys[k]) == 0) {
        if (was_general[k] && kind != PcolsKind::General) was_typed_again[k] = 1;
        want[k] = kind;
      } else if (want[k] != kind) {
        want[k] = PcolsKind::General;
      }
      if (want[k] == PcolsKind::General) was_general[k] = 1;
    };
    const auto value_for = [&](size_t k) {
      return rng() % 40 == 0 ? pcols_random_value(rng) : home_value(rng, k);
    };
    for (int step = 0; step < 4000; ++step) {
      const uint32_t slot = slots[rng() % slots.size()];
      const size_t k = rng() % keys.size();
      const unsigned op = rng() % 100;
      if (op < 55) {
        const PropertyValue v = value_for(k);
        stored(k, v);
        m.set(slot, keys[k], v);
      } else if (op < 75) {
        m.remove(slot, keys[k]);
      } else if (op < 90) {
        PropertyMap map;
        std::vector<size_t> some;
        for (size_t j = 0; j < keys.size(); ++j)
          if (rng() % 3 == 0) some.push_back(j);
        std::shuffle(some.begin(), some.end(), rng);
        for (size_t j : some) {
          const PropertyValue v = value_for(j);
          map.insert(keys[j], v);
        }
        for (size_t j : some) stored(j, *map.find(keys[j]));
        m.assign(slot, map, rng() % 2 == 0);
      } else if (op < 98) {
        m.take(slot);
      } else {
        // The key leaves every slot: its column empties.
        for (uint32_t s : slots) m.remove(s, keys[k]);
        const PropertyColumns::Column* c = m.cols.column(keys[k]);
        EXPECT_EQ(c == nullptr ? 0 : c->count(), 0u);
      }
      for (size_t j = 0; j < keys.size(); ++j) {
        if (m.holders(keys[j]) == 0) want[j] = PcolsKind::Empty;
        const PropertyColumns::Column* c = m.cols.column(keys[j]);
        ASSERT_EQ(c == nullptr ? PcolsKind::Empty : c->kind(), want[j]) << "key " << j << " step " << step;
      }
      if (::testing::Test::HasFatalFailure()) FAIL() << "seed " << seed << " step " << step;
      m.check_slot(slot);
      if (step % 250 == 0) {
        m.check_counts();
        for (uint32_t s : slots) m.check_slot(s);
        // Column reads by slot and of carried handles, for every key.
        std::vector<PropertiesRef> refs;
        std::vector<PropertyMap> maps;
        maps.reserve(slots.size());
        for (uint32_t s : slots) {
          if (rng() % 8 == 0) {
            refs.emplace_back(maps.emplace_back(m.model(s)));
          } else {
            refs.emplace_back(m.cols, s);
          }
        }
        std::vector<uint16_t> rows;
        for (size_t r = 0; r < refs.size(); r += 1 + rng() % 3) rows.push_back(static_cast<uint16_t>(r));
        for (size_t j = 0; j < keys.size(); ++j) {
          std::vector<ColumnValue> all(refs.size()), picked(rows.size()), by_slot(slots.size());
          read_carried_properties(refs.data(), nullptr, refs.size(), keys[j], all.data());
          read_carried_properties(refs.data(), rows.data(), rows.size(), keys[j], picked.data());
          if (const PropertyColumns::Column* c = m.cols.column(keys[j])) c->read_slots(slots.data(), slots.size(), by_slot.data());
          for (size_t r = 0; r < refs.size(); ++r) {
            const std::string expected = pcols_column_text(column_value_of(m.model(slots[r]).find(keys[j])));
            ASSERT_EQ(pcols_column_text(all[r]), expected) << "key " << j << " slot " << slots[r];
            ASSERT_EQ(pcols_column_text(by_slot[r]), expected) << "key " << j << " slot " << slots[r];
            const PropertyColumns::Column* c = m.cols.column(keys[j]);
            ASSERT_EQ(pcols_column_text(c == nullptr ? ColumnValue{} : c->read(slots[r])), expected);
          }
          for (size_t r = 0; r < rows.size(); ++r)
            ASSERT_EQ(pcols_column_text(picked[r]), pcols_column_text(all[rows[r]])) << "key " << j;
        }
      }
      if (::testing::Test::HasFatalFailure()) FAIL() << "seed " << seed << " step " << step;
    }
    // Every kind of change happened: a typed column turned general, and one
    // that had been general was typed again after emptying.
    size_t generals = 0, typed_again = 0;
    for (size_t j = 0; j < keys.size(); ++j) generals += was_general[j], typed_again += was_typed_again[j];
    EXPECT_GT(generals, 2u);
    EXPECT_GT(typed_again, 2u);
  }
}

// A general column that batch writes fill with scalars of one kind turns typed
// again once those writes reach its count, and only when every value it holds
// has that kind (a text or a stored null left keeps it general); the values read
// back the same either way, and taking the batches back, newest first, gives
// every slot its old value and the column its old kind.
TEST(PropertyColumnsTest, GeneralColumnsTurnTypedOnceScalarsOfOneKindFillThem) {
  const uint32_t n = 3 * PropertyColumns::kChunk + 100;
  struct Case {
    const char* name;
    PropertyValue scalar;
    PcolsKind kind;     // the kind the scalars give
    uint32_t skipped;   // a slot the writes pass over (n: none); slots 7k hold integers, the others texts
    bool stored_null;   // slot 5 holds a null the writes pass over
  };
  const Case cases[] = {
      {"integers over every slot", PropertyValue::integer(4), PcolsKind::Integer, n, false},
      {"floats over every slot", PropertyValue::floating(-0.0), PcolsKind::Float, n, false},
      {"booleans over every slot", PropertyValue::boolean(false), PcolsKind::Bool, n, false},
      {"a text left near the end", PropertyValue::integer(4), PcolsKind::General, n - 2, false},
      {"a text left near the start", PropertyValue::floating(1.5), PcolsKind::General, 1, false},
      {"an integer left among floats", PropertyValue::floating(1.5), PcolsKind::General, 7, false},
      {"a stored null left", PropertyValue::integer(4), PcolsKind::General, n, true},
  };
  const PropertyKey key = intern_property_key("pcols_retype");
  const PropertyKey other = intern_property_key("pcols_retype_other");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PropertyColumns cols;
    for (uint32_t s = 0; s < n; ++s) {
      cols.set(s, other, PropertyValue::integer(s));
      cols.set(s, key, s % 7 == 0 ? PropertyValue::integer(s) : PropertyValue::string("t" + std::to_string(s)));
    }
    if (c.stored_null) cols.set(5, key, PropertyValue::null());
    ASSERT_EQ(cols.column(key)->kind(), PcolsKind::General);
    std::vector<std::string> before;
    for (uint32_t s = 0; s < n; ++s) before.push_back(pcols_text(cols.find(s, key)));

    // Batches of 1,000 rising slots (the last one short), one scalar for every
    // row, then the same once more: the writes reach the column's count twice.
    std::vector<std::vector<uint32_t>> batches;
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t first = 0; first < n; first += 1000) {
        std::vector<uint32_t> slots;
        for (uint32_t s = first; s < std::min(n, first + 1000); ++s)
          if (s != c.skipped && !(c.stored_null && s == 5)) slots.push_back(s);
        batches.push_back(std::move(slots));
      }
    }
    std::vector<ReplacedColumn> blocks(batches.size());
    for (size_t b = 0; b < batches.size(); ++b) {
      WrittenColumn values = WrittenColumn::of_values(const_cast<PropertyValue*>(&c.scalar));
      values.constant = true;
      cols.write_batch(batches[b].data(), batches[b].size(), key, values, blocks[b]);
    }
    EXPECT_EQ(cols.column(key)->kind(), c.kind);
    for (uint32_t s = 0; s < n; ++s) {
      const bool passed = s == c.skipped || (c.stored_null && s == 5);
      ASSERT_EQ(pcols_text(cols.find(s, key)), passed ? before[s] : pcols_text(c.scalar)) << s;
      ASSERT_EQ(cols.key_at(s, 0), other) << s;
    }
    for (size_t b = batches.size(); b-- > 0;) cols.restore_batch(batches[b].data(), batches[b].size(), key, blocks[b]);
    EXPECT_EQ(cols.column(key)->kind(), PcolsKind::General);
    for (uint32_t s = 0; s < n; ++s) {
      ASSERT_EQ(pcols_text(cols.find(s, key)), before[s]) << s;
      ASSERT_EQ(cols.key_at(s, 1), key) << s;
    }
  }
}

// Each kind of column keeps its values at its width: a bool a byte, an integer
// or float 8 bytes, anything else a PropertyValue.
TEST(PropertyColumnsTest, ColumnsKeepTheirKindsWidth) {
  const uint32_t n = 4 * PropertyColumns::kChunk;
  struct Case {
    PropertyValue value;
    PcolsKind kind;
    size_t width;
  };
  const Case cases[] = {
      {PropertyValue::boolean(true), PcolsKind::Bool, 1},
      {PropertyValue::integer(-7), PcolsKind::Integer, 8},
      {PropertyValue::floating(0.25), PcolsKind::Float, 8},
      {PropertyValue::string("x"), PcolsKind::General, sizeof(PropertyValue)},
      {PropertyValue::null(), PcolsKind::General, sizeof(PropertyValue)},
  };
  const PropertyKey key = intern_property_key("pcols_width");
  for (const Case& c : cases) {
    SCOPED_TRACE(pcols_text(c.value));
    PropertyColumns cols;
    const size_t empty = cols.memory_bytes();
    for (uint32_t s = 0; s < n; ++s) cols.set(s, key, c.value);
    ASSERT_EQ(cols.column(key)->kind(), c.kind);
    const size_t values = cols.memory_bytes() - empty;
    EXPECT_GE(values, n * c.width);
    EXPECT_LT(values, n * c.width + n / 8 + 4096);
    EXPECT_EQ(pcols_text(cols.find(n - 1, key)), pcols_text(c.value));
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
  // Five chunks of a's values (general) and five of b's (integers).
  EXPECT_GT(full, emptied + 5 * PropertyColumns::kChunk * (sizeof(PropertyValue) + sizeof(int64_t)));
  empty();
  EXPECT_EQ(cols.memory_bytes(), emptied);
  EXPECT_EQ(cols.column(a)->count(), 0u);
  EXPECT_EQ(cols.find(3000, a), nullptr);

  // One chunk going: the last slot of a chunk range leaving frees that chunk alone.
  for (uint32_t s = 0; s <= PropertyColumns::kChunk; ++s) cols.set(s, a, PropertyValue::integer(s));
  const size_t two_chunks = cols.memory_bytes();
  cols.remove(PropertyColumns::kChunk, a);
  EXPECT_GE(two_chunks - cols.memory_bytes(), PropertyColumns::kChunk * sizeof(int64_t));
  EXPECT_EQ(cols.column(a)->count(), PropertyColumns::kChunk);
  EXPECT_EQ(cols.find(PropertyColumns::kChunk - 1, a)->as_int(), int64_t{PropertyColumns::kChunk - 1});
}

TEST(PropertyColumnsTest, OneFloatKeyCostsAboutEightBytesASlot) {
  const PropertyKey w = intern_property_key("pcols_weight");
  PropertyColumns cols;
  const uint32_t n = 1000000;
  for (uint32_t s = 0; s < n; ++s) cols.set(s, w, PropertyValue::floating(s * 0.5));
  double per_slot = static_cast<double>(cols.memory_bytes()) / n;
  RecordProperty("bytes_per_slot", std::to_string(per_slot));
  // A float (8 bytes) and its presence bit: slots filled in order by entities
  // alike keep no shape number each.
  EXPECT_LE(per_slot, 8.5);
  EXPECT_EQ(cols.shape_count(), 2u);
  EXPECT_EQ(cols.find(n - 1, w)->as_float(), (n - 1) * 0.5);
  // Once slots differ, their chunks of the slot table hold a number a slot (4 bytes).
  for (uint32_t s = 0; s < n; s += 4096) cols.remove(s, w);
  per_slot = static_cast<double>(cols.memory_bytes()) / n;
  EXPECT_GT(per_slot, 11.5);
  EXPECT_LT(per_slot, 13.5);
  // One value of another kind makes the column general: 16 bytes a value.
  cols.set(1, w, PropertyValue::integer(1));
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
