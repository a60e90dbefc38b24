// Lookups by (label, key, value) through runs of changes that are kept or taken
// back by the undo journal, on every store. The journal replays the store's own
// operations (deletes of what was created, restores of what was deleted,
// property maps put back whole, labels removed and put back in
// place), and each of them must leave the lookup indexes exact: a lookup gives
// what a scan of every node finds, in the label's order.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "kyv/exec/run/journaled_store.h"
#include "kyv/value/value_debug.h"
#include "kyv/value/value_order.h"
#include "store_test_support.h"

namespace kyv::store_test {
namespace {

using PV = PropertyValue;

bool holds(const NodeView& n, std::string_view label, std::string_view key, const PV& value) {
  if (!n.labels().contains(label)) return false;
  const PropertyValueHandle p = n.properties().find(key);
  return p != nullptr && values_equal(property_value_to_value(value), property_value_to_value(*p));
}

// Every node, scanned: the ids that hold `value` under `key` with `label`, in
// the order of the label's walk.
std::vector<uint64_t> scanned(const GraphBackend& g, std::string_view label, std::string_view key, const PV& value) {
  std::vector<uint64_t> matching;
  g.for_each_node([&](const NodeView& n) {
    if (holds(n, label, key, value)) matching.push_back(n.id());
    return true;
  });
  std::sort(matching.begin(), matching.end());
  std::vector<uint64_t> out;
  g.for_each_node_with_label(label, [&](const NodeView& n) {
    if (std::binary_search(matching.begin(), matching.end(), n.id())) out.push_back(n.id());
    return true;
  });
  EXPECT_EQ(out.size(), matching.size()) << "the label walk misses nodes carrying " << label;
  return out;
}

std::vector<uint64_t> looked_up(const GraphBackend& g, std::string_view label, std::string_view key, const PV& value) {
  std::vector<uint64_t> out;
  EXPECT_EQ(g.for_each_node_with_label_property(label, key, value,
                                                [&](const NodeView& n) {
                                                  if (holds(n, label, key, value)) out.push_back(n.id());
                                                  return true;
                                                }),
            LookupWalk::Completed);
  return out;
}

// Every node's id, labels in order and properties in order, as text.
std::map<uint64_t, std::string> contents(const GraphBackend& g) {
  std::map<uint64_t, std::string> out;
  g.for_each_node([&](const NodeView& n) {
    std::string text;
    for (const auto& l : n.labels()) text += ":" + l;
    for (const auto& [k, v] : n.properties()) text += " " + k + "=" + format_value_debug(property_value_to_value(v));
    out[n.id()] = text;
    return true;
  });
  return out;
}

const std::vector<std::string> kLabels{"A", "B", "C"};
const std::vector<std::string> kKeys{"p", "q", "r"};  // r is never looked up

std::vector<PV> some_values() {
  return {PV::integer(0),   PV::integer(1),   PV::floating(1.0),           PV::string("a"),
          PV::string("b"),  PV::boolean(true), PV::list({PV::integer(1)}), PV::null()};
}

template <typename Store>
void expect_lookups_exact(const Store& g, const std::vector<PV>& values, const std::string& where) {
  for (const auto& label : kLabels)
    for (const char* key : {"p", "q"})
      for (const PV& v : values) {
        if (v.is_null()) continue;
        ASSERT_EQ(looked_up(g, label, key, v), scanned(g, label, key, v)) << where << " " << label << "." << key;
      }
}

template <typename Store>
class LookupRollback : public ::testing::Test {};
TYPED_TEST_SUITE(LookupRollback, AllStores);

// One run of each kind of change after the indexes are built, then taken back:
// the store and every lookup are as before the run.
TYPED_TEST(LookupRollback, EachChangeTakenBackLeavesLookupsExact) {
  struct Case {
    const char* name;
    void (*run)(GraphBackend& g, uint64_t a, uint64_t b);
  };
  const std::vector<Case> cases{
      {"set an indexed key", [](GraphBackend& g, uint64_t a, uint64_t) { (void)g.set_node_property(a, "p", PV::integer(0)); }},
      {"set a new value twice", [](GraphBackend& g, uint64_t a, uint64_t) {
         (void)g.set_node_property(a, "p", PV::string("b"));
         (void)g.set_node_property(a, "p", PV::integer(1));
       }},
      {"set a key no index covers", [](GraphBackend& g, uint64_t a, uint64_t) { (void)g.set_node_property(a, "r", PV::integer(5)); }},
      {"remove an indexed key", [](GraphBackend& g, uint64_t a, uint64_t) { (void)g.remove_node_property(a, "p"); }},
      {"replace the map", [](GraphBackend& g, uint64_t a, uint64_t) {
         PropertyMap m;
         m.insert("q", PV::string("a"));
         (void)g.replace_node_properties(a, std::move(m));
       }},
      {"add a label", [](GraphBackend& g, uint64_t, uint64_t b) { (void)g.add_label(b, "A"); }},
      {"remove the first label", [](GraphBackend& g, uint64_t a, uint64_t) { (void)g.remove_label(a, "A"); }},
      {"delete", [](GraphBackend& g, uint64_t, uint64_t b) { (void)g.detach_delete_node(b); }},
      {"change then delete", [](GraphBackend& g, uint64_t a, uint64_t) {
         (void)g.set_node_property(a, "p", PV::integer(0));
         (void)g.remove_label(a, "B");
         (void)g.detach_delete_node(a);
       }},
      {"create with indexed values", [](GraphBackend& g, uint64_t a, uint64_t) {
         uint64_t n = g.create_node({"A", "B"}, props({{"p", 1}, {"q", 0}}));
         (void)g.create_relationship(n, a, "R", {});
         (void)g.set_node_property(n, "p", PV::integer(0));
       }},
  };
  const std::vector<PV> values = some_values();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam g;
    const uint64_t a = g.create_node({"A", "B"}, props({{"p", 1}, {"q", 1}}));
    const uint64_t b = g.create_node({"B", "C"}, props({{"p", 1}, {"q", 0}}));
    g.create_node({"A"}, props({{"p", 0}}));
    ASSERT_TRUE(g.create_relationship(a, b, "R", {}).ok());
    expect_lookups_exact(g, values, "before");  // builds every index
    const auto before = contents(g);
    {
      JournaledStore run(g);
      c.run(run, a, b);
      expect_lookups_exact(g, values, "changed");
      run.roll_back();
    }
    EXPECT_EQ(contents(g), before);
    expect_lookups_exact(g, values, "taken back");
  }
}

// Random runs of property writes, label changes, creations and deletions, each
// kept or taken back, with lookups between the changes and after each run.
TYPED_TEST(LookupRollback, RandomRunsKeptOrTakenBack) {
  const std::vector<PV> values = some_values();
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    TypeParam g;
    for (int i = 0; i < 40; ++i) {
      PropertyMap m;
      for (const auto& k : kKeys)
        if (pick(3) != 0) m.insert(k, values[pick(values.size() - 1)]);
      g.create_node({kLabels[pick(3)], kLabels[pick(3)]}, std::move(m));
    }
    for (int run_number = 0; run_number < 25; ++run_number) {
      const auto before = contents(g);
      std::vector<uint64_t> live;
      for (const auto& [id, text] : before) live.push_back(id);
      JournaledStore run(g);
      for (int step = 0; step < 30 && !live.empty(); ++step) {
        const uint64_t id = live[pick(live.size())];
        const std::string& key = kKeys[pick(kKeys.size())];
        switch (pick(9)) {
          case 0: ASSERT_TRUE(run.set_node_property(id, key, values[pick(values.size())]).ok()); break;
          case 1: ASSERT_TRUE(run.remove_node_property(id, key).ok()); break;
          case 2: ASSERT_TRUE(run.add_label(id, kLabels[pick(3)]).ok()); break;
          case 3: ASSERT_TRUE(run.remove_label(id, kLabels[pick(3)]).ok()); break;
          case 4: {  // SET n += {...}: the map rebuilt and replaced whole
            auto n = run.get_node(id);
            ASSERT_TRUE(n.has_value());
            PropertyMap m = n->properties().to_map();
            m.insert(key, values[pick(values.size() - 1)]);
            ASSERT_TRUE(run.replace_node_properties(id, std::move(m)).ok());
            break;
          }
          case 5: {
            PropertyMap m;
            m.insert(key, values[pick(values.size() - 1)]);
            live.push_back(run.create_node({kLabels[pick(3)]}, std::move(m)));
            break;
          }
          case 6: ASSERT_TRUE(run.create_relationship(id, live[pick(live.size())], "R", {}).ok()); break;
          case 7:
            if (run.detach_delete_node(id).ok()) live.erase(std::find(live.begin(), live.end(), id));
            break;
          default: break;  // lookups only
        }
        const std::string& label = kLabels[pick(3)];
        const PV& value = values[pick(values.size() - 1)];
        const char* looked = pick(2) ? "p" : "q";
        ASSERT_EQ(looked_up(g, label, looked, value), scanned(g, label, looked, value))
            << "run " << run_number << " step " << step << " " << label << "." << looked;
      }
      if (pick(2) == 0) {
        run.roll_back();
        ASSERT_EQ(contents(g), before) << "run " << run_number;
      }
      expect_lookups_exact(g, values, "after run " + std::to_string(run_number));
    }
  }
}

}  // namespace
}  // namespace kyv::store_test
