// Random graphs and random query streams for comparing the engine's own road
// with the row pipeline: each family writes statements of one kind (several
// pattern parts in every order, variable-length hops and shortest paths,
// OPTIONAL MATCH, WITH chains, ordering, UNWIND, expressions, failures on some
// rows only, writes) over graphs of nodes with labels A/B/C and properties of
// mixed kinds, relationships R/S with parallel ones, self-loops and hubs.
//
// Everything is drawn from one seeded generator of its own, so a seed gives the
// same graph and the same statements on every platform.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kyv/exec/eval_context.h"
#include "kyv/store/graph_backend.h"

namespace kyv::difftest {

// splitmix64: small, fast and the same everywhere.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(below(static_cast<int>(items.size())))];
  }
  std::string pick(std::initializer_list<const char*> items) {
    return std::string(items.begin()[below(static_cast<int>(items.size()))]);
  }

 private:
  uint64_t state_;
};

// ---- random graphs

struct GraphShape {
  int nodes = 10;
  int relationships = 16;
  bool hubs = false;  // a few nodes gather most relationships
};

// Nodes with 0-2 of A/B/C and, each sometimes missing: v (0-4), s (a short
// text), f (a float, NaN and -0.0 among them), m (a value of any kind: integer,
// float, text, boolean or list), big (an integer near the top of the range);
// relationships of type R or S (self-loops and parallel ones included) with w
// (0-3) and sometimes q (an integer or a text). The same arguments build the
// same graph, ids included.
inline void build_graph(GraphBackend& store, uint64_t seed, const GraphShape& shape) {
  Rng rng(seed);
  static const std::vector<std::string> labels{"A", "B", "C"};
  std::vector<uint64_t> ids;
  for (int i = 0; i < shape.nodes; ++i) {
    std::vector<std::string> mine;
    const int count = rng.pick(std::vector<int>{0, 1, 1, 1, 2});
    for (int k = 0; k < count; ++k) {
      const std::string& l = rng.pick(labels);
      if (mine.empty() || mine[0] != l) mine.push_back(l);
    }
    PropertyMap p;
    if (rng.chance(0.85)) p.insert("v", PropertyValue::integer(rng.below(5)));
    if (rng.chance(0.7)) p.insert("s", PropertyValue::string(rng.pick({"x", "y", "z", "xy", "", "Yz", "\xC3\xA9"})));
    if (rng.chance(0.3)) {
      // Sums of 0.1 and 1e16 depend on their order; 2^53 is where floats
      // stop holding every integer.
      const double fs[] = {0.5, -1.25, 2.0, 3.75, 0.1, 1e16, -1e16, 9007199254740992.0,
                           -0.0, std::numeric_limits<double>::quiet_NaN()};
      p.insert("f", PropertyValue::floating(fs[rng.below(rng.chance(0.2) ? 10 : 8)]));
    }
    if (rng.chance(0.25)) {
      switch (rng.below(5)) {
        case 0: p.insert("m", PropertyValue::integer(rng.below(7) - 3)); break;
        case 1: p.insert("m", PropertyValue::floating(rng.below(5) * 0.5)); break;
        case 2: p.insert("m", PropertyValue::string(rng.pick({"1", "a", "x"}))); break;
        case 3: p.insert("m", PropertyValue::boolean(rng.chance(0.5))); break;
        default:
          p.insert("m", PropertyValue::list({PropertyValue::integer(rng.below(3)), PropertyValue::string("a")}));
      }
    }
    if (rng.chance(0.05)) {
      p.insert("big", rng.chance(0.3) ? PropertyValue::integer(9007199254740993 - rng.below(3))
                                      : PropertyValue::integer(std::numeric_limits<int64_t>::max() - rng.below(4)));
    }
    ids.push_back(store.create_node(std::move(mine), std::move(p)));
  }
  // With hubs the ends are drawn by weight 1/(i+1): the first few nodes gather most.
  std::vector<double> cumulative;
  double total = 0;
  for (int i = 0; i < shape.nodes; ++i) cumulative.push_back(total += 1.0 / (i + 1));
  auto end = [&]() -> uint64_t {
    if (!shape.hubs) return ids[static_cast<size_t>(rng.below(shape.nodes))];
    const double x = static_cast<double>(rng.next() >> 11) * 0x1.0p-53 * total;
    size_t i = 0;
    while (i + 1 < cumulative.size() && cumulative[i] < x) ++i;
    return ids[i];
  };
  for (int j = 0; j < shape.relationships; ++j) {
    const uint64_t a = end();
    const uint64_t b = rng.chance(0.05) ? a : end();
    PropertyMap p;
    if (rng.chance(0.8)) p.insert("w", PropertyValue::integer(rng.below(4)));
    if (rng.chance(0.1)) {
      p.insert("q", rng.chance(0.5) ? PropertyValue::integer(rng.below(3)) : PropertyValue::string("q"));
    }
    (void)store.create_relationship(a, b, rng.chance(0.55) ? "R" : "S", std::move(p));
  }
}

// ---- query families

enum class Family { Parts, PartOrders, Paths, Optional, Clauses, With, Ordering, Unwind, Expressions, Errors, Writes,
                    LargeReads, LargeWrites, Traps };

const char* family_name(Family family);
// The graph its streams run on.
GraphShape family_graph(Family family, bool hubs);

// The next statement of a stream (a family may give several, e.g. one pattern in
// each order of its parts).
std::vector<std::string> generate(Family family, Rng& rng);

// Values for $v, $k, $s, $f, $xs, $ids (some of `node_ids`) and $rows; with `many`
// also $many, 1,500 rows of maps.
ParameterMap generate_parameters(Rng& rng, const std::vector<uint64_t>& node_ids, bool many);

// The property names the statements use, for looking into the statistics' sets.
const std::vector<std::string>& property_keys();

}  // namespace kyv::difftest
