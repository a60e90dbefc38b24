// A batch's property columns hold PropertiesRefs of either layout (a map of the
// entity's own, or a slot of a store's columns): they keep their rows as the
// batch grows, and PropertyReader reads a key from each row as find does,
// whatever the layout of the row before it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/core/property_reader.h"
#include "kyv/store/property_columns.h"

namespace kyv::vec {
namespace {

// Row r's entity: even rows in a map, odd ones in slot r of the columns; the
// keys in an order that changes with r (so a reader's remembered position
// misses), "x" = r on rows not divisible by 5, and every 7th row is a null element.
struct BatchPropsRows {
  PropertyColumns columns;
  std::deque<PropertyMap> maps;

  static bool is_null(size_t r) { return r % 7 == 3; }
  static bool has_x(size_t r) { return r % 5 != 0; }

  PropertiesRef make(size_t r) {
    if (is_null(r)) return no_properties();
    const PropertyKey x = intern_property_key("x");
    const PropertyKey y = intern_property_key("y");
    const PropertyKey z = intern_property_key("z");
    std::array<PropertyKey, 3> order{y, z, x};
    if (r % 3 == 1) order = {x, y, z};
    if (r % 3 == 2) order = {z, x, y};
    if (r % 2 == 0) {
      PropertyMap& map = maps.emplace_back();
      for (PropertyKey k : order)
        if (k != x || has_x(r)) map.insert(k, PropertyValue::integer(k == x ? static_cast<int64_t>(r) : -1));
      return PropertiesRef(map);
    }
    const auto slot = static_cast<uint32_t>(r);
    for (PropertyKey k : order)
      if (k != x || has_x(r)) columns.set(slot, k, PropertyValue::integer(k == x ? static_cast<int64_t>(r) : -1));
    return PropertiesRef(columns, slot);
  }
};

TEST(BatchProperties, RefsOfBothLayoutsKeepTheirRowsAndReadAsFindDoes) {
  BatchPropsRows rows;
  Batch batch;
  std::array<bool, kMaxElements> used{};
  used[0] = used[5] = true;  // two elements share the block: neither may overwrite the other
  batch.reserve(used);
  for (size_t r = 0; r < Batch::kCapacity; ++r) {
    if (batch.full()) {
      ASSERT_TRUE(batch.grow());
    }
    const PropertiesRef ref = rows.make(r);
    batch.ids[0][r] = BatchPropsRows::is_null(r) ? kNoEntity : r;
    batch.properties[0][r] = ref;
    batch.ids[5][r] = r + 1;
    batch.properties[5][r] = no_properties();
    ++batch.size;
  }
  EXPECT_TRUE(batch.full());
  EXPECT_FALSE(batch.grow());

  PropertyReader reader(find_property_key("x"));
  PropertyReader absent;  // a name no entity holds
  for (size_t r = 0; r < batch.size; ++r) {
    SCOPED_TRACE(r);
    const PropertiesRef ref = batch.properties[0][r];
    EXPECT_EQ(batch.ids[0][r], BatchPropsRows::is_null(r) ? kNoEntity : r);
    EXPECT_EQ(batch.ids[5][r], r + 1);
    EXPECT_TRUE(batch.properties[5][r].empty());
    const PropertyValueHandle read = reader.read(ref);
    EXPECT_EQ(read.stored(), ref.find("x").stored());  // the same stored value, not a copy
    if (BatchPropsRows::is_null(r) || !BatchPropsRows::has_x(r)) {
      EXPECT_EQ(read, nullptr);
    } else {
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(read->as_int(), static_cast<int64_t>(r));
    }
    EXPECT_EQ(absent.read(ref), nullptr);
    EXPECT_EQ(ref.size(), BatchPropsRows::is_null(r) ? 0u : BatchPropsRows::has_x(r) ? 3u : 2u);
  }
}

}  // namespace
}  // namespace kyv::vec
