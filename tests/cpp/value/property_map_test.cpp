// The property key table and the compact property map: insertion order under
// replace and erase as the map grows and shrinks through its layouts, deep copies,
// and the key table under concurrent interning.
#include "kyv/value/property_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kyv {
namespace {

using Entries = std::vector<std::pair<std::string, int64_t>>;

Entries entries_of(const PropertyMap& m) {
  Entries out;
  for (const auto& [k, v] : m) out.emplace_back(k, v.is(PropertyValue::Kind::Integer) ? v.as_int() : -1);
  return out;
}

// A plain model of the map: a vector searched by name.
struct Model {
  Entries entries;
  void set(const std::string& k, int64_t v) {
    for (auto& e : entries)
      if (e.first == k) {
        e.second = v;
        return;
      }
    entries.emplace_back(k, v);
  }
  std::optional<int64_t> take(const std::string& k) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].first == k) {
        int64_t v = entries[i].second;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        return v;
      }
    return std::nullopt;
  }
};

TEST(PropertyMap, OrderAfterReplaceAndErase) {
  // Each case: operations ("+k v" sets, "-k" erases) and the entries afterwards.
  struct Case {
    std::vector<std::string> ops;
    Entries want;
  };
  const Case cases[] = {
      {{"+a 1", "+b 2", "+c 3", "-b"}, {{"a", 1}, {"c", 3}}},
      {{"+a 1", "+b 2", "+c 3", "-b", "+a 9", "+d 4"}, {{"a", 9}, {"c", 3}, {"d", 4}}},
      {{"+a 1", "-a"}, {}},
      {{"+a 1", "-a", "+a 2"}, {{"a", 2}}},
      {{"+a 1", "-z"}, {{"a", 1}}},
      {{"+a 1", "+b 2", "+c 3", "+d 4", "+e 5", "-a"}, {{"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}}},
      {{"+a 1", "+b 2", "+c 3", "+d 4", "+e 5", "-e", "+b 7"}, {{"a", 1}, {"b", 7}, {"c", 3}, {"d", 4}}},
  };
  for (const Case& c : cases) {
    PropertyMap m;
    for (const std::string& op : c.ops) {
      if (op[0] == '+') {
        m.insert(op.substr(1, op.find(' ') - 1), PropertyValue::integer(std::stoll(op.substr(op.find(' ') + 1))));
      } else {
        m.erase(op.substr(1));
      }
    }
    EXPECT_EQ(entries_of(m), c.want) << c.ops.back();
    EXPECT_EQ(m.size(), c.want.size());
    EXPECT_EQ(m.empty(), c.want.empty());
  }
}

// Random sets, erases and lookups over up to 40 names, checked against the model
// after every step: the map passes through every layout, with and without its
// index, in both directions.
TEST(PropertyMap, FollowsModelThroughGrowthAndShrinking) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; ++round) {
    PropertyMap m;
    Model model;
    const int names = round < 10 ? 12 : 40;
    for (int step = 0; step < 600; ++step) {
      const std::string k = "pm_key_" + std::to_string(rng() % names);
      const int op = static_cast<int>(rng() % 10);
      if (op < 6) {
        const int64_t v = static_cast<int64_t>(rng() % 1000);
        const bool was_new = m.insert(k, PropertyValue::integer(v));
        EXPECT_EQ(was_new, std::none_of(model.entries.begin(), model.entries.end(),
                                        [&](const auto& e) { return e.first == k; }));
        model.set(k, v);
      } else if (op < 9) {
        auto got = m.take(k);
        auto want = model.take(k);
        ASSERT_EQ(got.has_value(), want.has_value());
        if (got) {
          EXPECT_EQ(got->as_int(), *want);
        }
      } else {
        PropertyMap copy = m;
        ASSERT_EQ(entries_of(copy), model.entries);
      }
      ASSERT_EQ(entries_of(m), model.entries) << "round " << round << " step " << step;
      for (const auto& [name, v] : model.entries) {
        const PropertyValue* found = m.find(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->as_int(), v);
        EXPECT_EQ(m.find(intern_property_key(name)), found);
      }
    }
  }
}

TEST(PropertyMap, CopiesAreDeepAndMovesLeaveEmptyMaps) {
  PropertyMap inner;
  inner.insert("x", PropertyValue::string("inner text"));
  auto m = std::make_unique<PropertyMap>();
  m->insert("s", PropertyValue::string("a string longer than the short-string buffer"));
  m->insert("l", PropertyValue::list({PropertyValue::integer(1), PropertyValue::string("two")}));
  m->insert("m", PropertyValue::map(inner));
  m->insert("d", PropertyValue(DurationValue{1, 2, 3, 4}));
  m->insert("t", PropertyValue(TimeValue{TimeOfDay{5, 6}, 7}));

  PropertyMap copy = *m;
  copy.find("m")->map_mut().insert("y", PropertyValue::integer(1));
  copy.find("l")->list_mut().push_back(PropertyValue::null());
  copy.insert("s", PropertyValue::string("replaced"));
  EXPECT_EQ(m->find("m")->as_map().size(), 1u);
  EXPECT_EQ(m->find("l")->as_list().size(), 2u);
  EXPECT_EQ(m->find("s")->as_string(), "a string longer than the short-string buffer");

  // The copy outlives its source intact.
  PropertyMap second = *m;
  m.reset();
  EXPECT_EQ(second.find("s")->as_string(), "a string longer than the short-string buffer");
  EXPECT_EQ(second.find("l")->as_list()[1].as_string(), "two");
  EXPECT_EQ(second.find("m")->as_map().find("x")->as_string(), "inner text");
  EXPECT_EQ(second.find("d")->as_duration().seconds, 3);
  EXPECT_EQ(second.find("t")->as_time().offset, 7);

  PropertyMap moved = std::move(second);
  EXPECT_TRUE(second.empty());  // NOLINT(bugprone-use-after-move): a moved-from map is empty
  EXPECT_EQ(second.find("s"), nullptr);
  second.insert("again", PropertyValue::boolean(true));
  EXPECT_EQ(second.size(), 1u);
  EXPECT_EQ(moved.size(), 5u);
  moved = moved;  // self-assignment keeps the entries
  EXPECT_EQ(moved.size(), 5u);
  moved = PropertyMap{};
  EXPECT_TRUE(moved.empty());
}

TEST(PropertyMap, LookingUpAnUnknownNameInternsNothing) {
  PropertyMap m;
  m.insert("known", PropertyValue::integer(1));
  const size_t before = property_key_count();
  EXPECT_EQ(m.find("pm_never_interned_name"), nullptr);
  EXPECT_FALSE(m.erase("pm_never_interned_name"));
  EXPECT_EQ(property_key_count(), before);
}

// Texts up to fourteen bytes sit in the value itself, longer ones in a shared box:
// both read back, copy, move and convert alike on either side of the boundary.
TEST(PropertyValueText, ShortAndBoxedTextsBehaveAlike) {
  const std::string texts[] = {"", "a", std::string(13, 'x'), std::string(14, 'y'), std::string(15, 'z'),
                               "caf\xc3\xa9 na\xc3\xafve", std::string(100, 'w'), std::string("nul\0inside", 10)};
  for (const std::string& t : texts) {
    PropertyValue v = PropertyValue::string(t);
    ASSERT_TRUE(v.is(PropertyValue::Kind::String));
    EXPECT_EQ(v.as_string(), t);
    PropertyValue copy = v;
    PropertyValue moved = std::move(v);
    EXPECT_EQ(copy.as_string(), t);
    EXPECT_EQ(moved.as_string(), t);
    EXPECT_EQ(property_value_to_value(copy).as_string(), t);
    EXPECT_EQ(moved.take_string(), t);
    EXPECT_EQ(copy.as_string(), t);  // a shared box is copied out, not taken
    PropertyValue other = PropertyValue::integer(3);
    other = copy;
    copy = PropertyValue::null();
    EXPECT_EQ(other.as_string(), t);
  }
}

TEST(PropertyMap, StoredFormsStaySmall) {
  EXPECT_EQ(sizeof(PropertyValue), 16u);
  EXPECT_EQ(sizeof(PropertyMap), sizeof(void*));
}

// Threads intern overlapping sets of names in different orders while others read
// names back: every thread sees the same key for a name, keys are dense from the
// first one handed out, and each key's name reads back as interned.
TEST(PropertyKeys, ConcurrentInterningAgrees) {
  constexpr int kThreads = 8;
  constexpr int kNames = 3000;
  std::vector<std::string> names;
  for (int i = 0; i < kNames; ++i) names.push_back("pk_thread_name_" + std::to_string(i));
  std::vector<std::vector<PropertyKey>> seen(kThreads, std::vector<PropertyKey>(kNames));
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<int> order(kNames);
      for (int i = 0; i < kNames; ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), std::mt19937(t));
      while (!go.load()) std::this_thread::yield();
      for (int i : order) {
        seen[t][i] = intern_property_key(names[i]);
        EXPECT_EQ(property_key_name(seen[t][i]), names[i]);
        const PropertyKey found = find_property_key(names[(i * 7) % kNames]);
        if (found != kNoPropertyKey) {
          EXPECT_EQ(property_key_name(found), names[(i * 7) % kNames]);
        }
      }
    });
  }
  go.store(true);
  for (auto& th : threads) th.join();
  std::vector<PropertyKey> keys = seen[0];
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], keys);
  std::sort(keys.begin(), keys.end());
  EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end()) == keys.end());
  EXPECT_LT(keys.back(), property_key_count());
  for (int i = 0; i < kNames; ++i) EXPECT_EQ(find_property_key(names[i]), seen[0][i]);
}

}  // namespace
}  // namespace kyv
