// Timing and memory of the four graph stores: 200,000 nodes with two properties
// and a label, 1,000,000 relationships between random nodes (with --large
// 1,000,000 nodes and 5,000,000 relationships), then a
// walk of every adjacency list, label lookups, id lookups, lookups by property
// value (the first one builds the index) and property changes that keep the
// index up to date.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kyv/store/graphrs_backend.h"
#include "kyv/store/networkit_backend.h"
#include "kyv/store/property_graph.h"
#include "kyv/store/rustworkx_core_backend.h"

namespace {

using namespace kyv;
using Clock = std::chrono::steady_clock;

// The sizes of the run (--large sets 1,000,000 and 5,000,000).
uint64_t g_nodes = 200'000;
uint64_t g_relationships = 1'000'000;

size_t heap_in_use() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

double ns_since(Clock::time_point start, uint64_t ops) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(ops);
}

template <typename Store>
void run(const char* name) {
  std::mt19937_64 rng(42);
  size_t heap0 = heap_in_use();
  auto store = std::make_unique<Store>();

  auto t = Clock::now();
  for (uint64_t i = 0; i < g_nodes; ++i) {
    PropertyMap p;
    p.insert("name", PropertyValue::string("n" + std::to_string(i)));
    p.insert("age", PropertyValue::integer(static_cast<int64_t>(i % 90)));
    store->create_node({i % 4 == 0 ? "Company" : "Person"}, std::move(p));
  }
  double create_node_ns = ns_since(t, g_nodes);
  size_t heap1 = heap_in_use();

  static const std::string kTypes[] = {"KNOWS", "WORKS_AT", "LIKES"};
  uint64_t first_node = 1;
  t = Clock::now();
  for (uint64_t i = 0; i < g_relationships; ++i) {
    uint64_t a = first_node + rng() % g_nodes, b = first_node + rng() % g_nodes;
    (void)store->create_relationship(a, b, kTypes[i % 3], {});
  }
  double create_rel_ns = ns_since(t, g_relationships);
  size_t heap2 = heap_in_use();

  // Walk every node's outgoing and incoming lists through the visitors.
  uint64_t visited = 0, checksum = 0;
  t = Clock::now();
  for (uint64_t id = first_node; id < first_node + g_nodes; ++id) {
    store->for_each_outgoing(id, [&](uint64_t other, const RelationshipView& r) {
      checksum += other ^ r.id();
      ++visited;
      return true;
    });
    store->for_each_incoming(id, [&](uint64_t other, const RelationshipView& r) {
      checksum += other ^ r.id();
      ++visited;
      return true;
    });
  }
  double walk_ns = ns_since(t, visited);

  // The same walk through the list-returning operations.
  uint64_t listed = 0;
  t = Clock::now();
  for (uint64_t id = first_node; id < first_node + g_nodes; ++id) listed += store->node_relationships(id).size();
  double list_ns = ns_since(t, listed);

  // Label lookup: every node carrying the label.
  uint64_t labelled = 0;
  t = Clock::now();
  for (int round = 0; round < 3; ++round)
    store->for_each_node_with_label("Person", [&](const NodeView& v) {
      checksum += v.id();
      ++labelled;
      return true;
    });
  double label_ns = ns_since(t, labelled);

  // Random node lookups by id.
  constexpr uint64_t kLookups = 2'000'000;
  t = Clock::now();
  for (uint64_t i = 0; i < kLookups; ++i) {
    auto v = store->get_node(first_node + rng() % g_nodes);
    if (v) checksum += v->properties().size();
  }
  double lookup_ns = ns_since(t, kLookups);

  // One property of random nodes read in batches of 1,024 ids, by the store's
  // column reader and by the reader over each node's map; then a label test.
  constexpr size_t kBatch = 1024;
  constexpr uint64_t kBatches = kLookups / kBatch;
  std::vector<uint64_t> batch_ids(kBatch);
  std::vector<ColumnValue> batch_values(kBatch);
  std::vector<uint8_t> batch_marks(kBatch);
  const PropertyKey age = intern_property_key("age");
  auto time_reader = [&](const PropertyColumnRead& reader) {
    auto start = Clock::now();
    for (uint64_t b = 0; b < kBatches; ++b) {
      for (auto& id : batch_ids) id = first_node + rng() % g_nodes;
      reader.read(batch_ids.data(), nullptr, kBatch, batch_values.data());
      for (const auto& v : batch_values) checksum += v.tag == ColumnValue::Tag::Int ? static_cast<uint64_t>(v.i) : 0;
    }
    return ns_since(start, kBatches * kBatch);
  };
  double column_ns = time_reader(*store->node_property_column(age));
  double map_read_ns = time_reader(*map_node_property_read(*store, age));
  auto person = store->label_column(InternedNames::labels().intern("Person"));
  t = Clock::now();
  for (uint64_t b = 0; b < kBatches; ++b) {
    for (auto& id : batch_ids) id = first_node + rng() % g_nodes;
    person->test(batch_ids.data(), nullptr, kBatch, batch_marks.data());
    for (uint8_t m : batch_marks) checksum += m;
  }
  double label_column_ns = ns_since(t, kBatches * kBatch);

  // Lookups by property value: the first builds the index of (Person, name).
  auto name_of = [](uint64_t i) { return PropertyValue::string("n" + std::to_string(i)); };
  uint64_t found = 0;
  auto count_found = [&](const NodeView& v) {
    checksum += v.id();
    ++found;
    return true;
  };
  // Property changes before any index exists, for comparison.
  constexpr uint64_t kChanges = 200'000;
  t = Clock::now();
  for (uint64_t i = 0; i < kChanges; ++i)
    (void)store->set_node_property(first_node + rng() % g_nodes, "name", name_of(g_nodes + i));
  double plain_set_ns = ns_since(t, kChanges);

  size_t heap3 = heap_in_use();
  t = Clock::now();
  store->for_each_node_with_label_property("Person", "name", name_of(1), count_found);
  double index_build_ms = ns_since(t, 1) / 1e6;
  double index_bytes = static_cast<double>(heap_in_use() - heap3) / g_nodes;
  constexpr uint64_t kValueLookups = 200'000;
  t = Clock::now();
  for (uint64_t i = 0; i < kValueLookups; ++i)
    store->for_each_node_with_label_property("Person", "name", name_of(rng() % g_nodes), count_found);
  double value_lookup_ns = ns_since(t, kValueLookups);

  // Property changes of indexed nodes.
  t = Clock::now();
  for (uint64_t i = 0; i < kChanges; ++i)
    (void)store->set_node_property(first_node + rng() % g_nodes, "name", name_of(g_nodes + kChanges + i));
  double indexed_set_ns = ns_since(t, kChanges);

  // Shortest paths between random nodes.
  constexpr int kPaths = 20;
  uint64_t path_len = 0;
  t = Clock::now();
  for (int i = 0; i < kPaths; ++i) {
    auto p = store->shortest_path(first_node + rng() % g_nodes, first_node + rng() % g_nodes);
    if (p) path_len += p->relationships.size();
  }
  double path_us = ns_since(t, kPaths) / 1000.0;

  std::printf(
      "%-22s create node %6.0f ns  create rel %6.0f ns  walk %5.1f ns/rel  node_relationships %5.1f ns/rel  "
      "label %5.1f ns/node  get_node %5.0f ns  shortest_path %7.0f us  | %5.0f B/node  %5.0f B/rel  (check %llu %llu)\n"
      "%-22s column read %5.1f ns (map reader %5.1f ns)  label column %5.1f ns\n"
      "%-22s set property %5.0f ns  property index build %6.1f ms  lookup by value %5.0f ns  "
      "set indexed property %5.0f ns  "
      "| index %5.1f B/node  (found %llu)\n",
      name, create_node_ns, create_rel_ns, walk_ns, list_ns, label_ns, lookup_ns, path_us,
      static_cast<double>(heap1 - heap0) / g_nodes, static_cast<double>(heap2 - heap1) / g_relationships,
      static_cast<unsigned long long>(checksum % 1000), static_cast<unsigned long long>(path_len), "", column_ns, map_read_ns, label_column_ns, "", plain_set_ns, index_build_ms,
      value_lookup_ns, indexed_set_ns, index_bytes, static_cast<unsigned long long>(found));
  std::fflush(stdout);
}

}  // namespace

// With arguments, only the stores named (e.g. `bench_stores PropertyGraph`);
// --large runs the large sizes.
int main(int argc, char** argv) {
  int named = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--large") == 0) {
      g_nodes = 1'000'000;
      g_relationships = 5'000'000;
    } else {
      ++named;
    }
  }
  auto wanted = [&](const char* name) {
    if (named == 0) return true;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], name) == 0) return true;
    return false;
  };
  std::printf("%llu nodes, %llu relationships\n", static_cast<unsigned long long>(g_nodes),
              static_cast<unsigned long long>(g_relationships));
  if (wanted("PropertyGraph")) run<PropertyGraph>("PropertyGraph");
  if (wanted("GraphrsBackend")) run<GraphrsBackend>("GraphrsBackend");
  if (wanted("RustworkxCoreBackend")) run<RustworkxCoreBackend>("RustworkxCoreBackend");
  if (wanted("NetworKitBackend")) run<NetworKitBackend>("NetworKitBackend");
  return 0;
}
