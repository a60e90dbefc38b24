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
#include <string>
#include <vector>

#include "kyv/exec/run/eval_context.h"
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
// text, one not ASCII), f (a float: NaN, -0.0, 2^53 and values whose sum
// depends on its order among them), m (a value of any kind: integer, float,
// text, boolean or list), big (an integer near the top of the range or just
// past 2^53);
// relationships of type R or S (self-loops and parallel ones included) with w
// (0-3) and sometimes q (an integer or a text). The same arguments build the
// same graph, ids included.
void build_graph(GraphBackend& store, uint64_t seed, const GraphShape& shape);

// ---- query families

enum class Family { Parts, PartOrders, Paths, Optional, Clauses, With, Ordering, Unwind, Expressions, Errors, Writes,
                    LargeReads, LargeWrites, Traps, AfterWrites };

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
