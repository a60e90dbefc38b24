// PropertyColumns::assign_run against assign slot by slot: runs of rows alike
// of random lengths and key orders, at random places (after the last filled
// slot, inside or across compact chunks of the slot table, over slots that
// hold properties), with values of several kinds under one key, read back the
// same; clear_run empties them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kyv/store/property_columns.h"
#include "kyv/value/value.h"
#include "kyv/value/value_debug.h"
#include "test_scale.h"

namespace kyv {
namespace {

std::string pcruns_slot_text(const PropertyColumns& columns, uint32_t slot) {
  std::string out;
  for (size_t i = 0; i < columns.size(slot); ++i) {
    const PropertyValueHandle v = columns.value_at(slot, i);
    out += std::to_string(columns.key_at(slot, i)) + "=" + format_value_debug(property_value_to_value(*v)) + ";";
  }
  return out;
}

PropertyValue pcruns_value(std::mt19937& rng, uint32_t kind, uint32_t i) {
  switch (kind) {
    case 0: return PropertyValue::integer(static_cast<int64_t>(i) - 500);
    case 1: return PropertyValue::floating(i / 4.0);
    case 2: return PropertyValue::boolean(i % 3 == 0);
    case 3: return PropertyValue::string("s" + std::to_string(rng() % 50));
    case 4: return PropertyValue::null();
    default: return PropertyValue::list(PropertyList{PropertyValue::integer(i)});
  }
}

TEST(PropertyColumnRunsTest, RunsAgreeWithAssignSlotBySlot) {
  std::mt19937 rng(7);
  const std::vector<std::vector<PropertyKey>> orders = {
      {intern_property_key("a"), intern_property_key("b"), intern_property_key("c")},
      {intern_property_key("b"), intern_property_key("a")},
      {intern_property_key("w")},
      {},
  };
  PropertyColumns runs, single;
  uint32_t end = 0;  // one past the highest slot given properties
  for (int round = 0; round < 60 * test::test_scale(); ++round) {
    const std::vector<PropertyKey>& keys = orders[rng() % orders.size()];
    const uint32_t count = 1 + static_cast<uint32_t>(rng() % (rng() % 4 == 0 ? 5000 : 300));
    // Mostly right after the last run, as a load writes; else anywhere, even
    // over slots that hold properties.
    const uint32_t first = rng() % 3 != 0 ? end : static_cast<uint32_t>(rng() % (end + 5000));
    // Mostly one kind a key; now and then another kind at a random row.
    std::vector<uint32_t> kinds;
    for (size_t k = 0; k < keys.size(); ++k) kinds.push_back(rng() % 6);
    const uint32_t odd_row = rng() % 2 == 0 ? static_cast<uint32_t>(rng() % count) : count;
    std::vector<PropertyValue> values, copies;
    for (uint32_t i = 0; i < count; ++i)
      for (size_t k = 0; k < keys.size(); ++k)
        values.push_back(pcruns_value(rng, i == odd_row ? (kinds[k] + 1 + rng() % 5) % 6 : kinds[k], i));
    copies = values;
    bool empty = true;
    for (uint32_t i = 0; i < count && empty; ++i) empty = single.size(first + i) == 0;
    const bool written = runs.assign_run(first, count, keys.data(), values.data(), keys.size());
    ASSERT_EQ(written, empty) << round;
    if (!written) continue;
    for (uint32_t i = 0; i < count; ++i)
      single.assign(first + i, keys.data(), copies.data() + size_t{i} * keys.size(), keys.size());
    if (!keys.empty()) end = std::max(end, first + count);
    if (rng() % 8 == 0) {
      // Taken back, newest first, as a failed load takes its nodes back.
      runs.clear_run(first, count);
      for (uint32_t i = count; i-- > 0;) single.assign(first + i, nullptr, nullptr, 0);
    }
  }
  for (uint32_t slot = 0; slot < end + 10; ++slot)
    ASSERT_EQ(pcruns_slot_text(runs, slot), pcruns_slot_text(single, slot)) << slot;
  for (const auto& order : orders) {
    for (PropertyKey key : order) {
      const PropertyColumns::Column* a = runs.column(key);
      const PropertyColumns::Column* b = single.column(key);
      ASSERT_EQ(a == nullptr, b == nullptr);
      if (a != nullptr) {
        EXPECT_EQ(a->count(), b->count());
      }
    }
  }
}

TEST(PropertyColumnRunsTest, ALoadInOrderKeepsTheSlotTableCompact) {
  PropertyColumns runs, single;
  const std::vector<PropertyKey> keys = {intern_property_key("w")};
  for (uint32_t first = 0; first < 20000; first += 1024) {
    std::vector<PropertyValue> values(1024, PropertyValue::floating(0.5));
    std::vector<PropertyValue> copies = values;
    ASSERT_TRUE(runs.assign_run(first, 1024, keys.data(), values.data(), 1));
    for (uint32_t i = 0; i < 1024; ++i) single.assign(first + i, keys.data(), copies.data() + i, 1);
  }
  EXPECT_EQ(runs.memory_bytes(), single.memory_bytes());
}

}  // namespace
}  // namespace kyv
