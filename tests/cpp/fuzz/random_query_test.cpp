// Random queries and random function calls run on a small random graph in each
// of the four stores. Every run must end in a result or an error with a text; a
// failed script must leave the store as it was; the stores must agree; a fair share
// of the queries must run to a result. The
// sanitizers catch crashes and undefined behaviour.
//
// The default run is small and fixed: 250 queries per test, times KYV_TEST_SCALE.
// For a long run set KYV_FUZZ_ITERATIONS (queries per test), KYV_FUZZ_SEED (first
// seed) and KYV_FUZZ_SLOW_MS (time one query may take on one store before it
// counts as a hang); KYV_FUZZ_VERBOSE=1 prints every query; KYV_FUZZ_ERRORS=1
// prints every error with its query, to see which errors keep generated queries
// from reaching the executor.
#include <chrono>
#include <cstdlib>
#include <iostream>

#include <gtest/gtest.h>

#include "fuzz_support.h"
#include "query_generator.h"
#include "test_scale.h"

namespace kyv::fuzz {
namespace {

uint64_t env_number(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  return std::strtoull(v, nullptr, 10);
}

struct Outcome {
  bool ok = false;
  std::string error;
  std::vector<std::string> rows;         // in order, relationship ids shown
  std::vector<std::string> masked_rows;  // sorted, relationship ids masked
  std::string store_after;               // ids left out
  double millis = 0;
};

class Runner {
 public:
  Runner() : slow_ms_(static_cast<double>(env_number("KYV_FUZZ_SLOW_MS", 10000))) {}

  // Runs `q` on the graph of `graph_seed` in every store; records each problem.
  void run(uint64_t graph_seed, const GeneratedQuery& q) {
    ++queries_;
    auto stores = make_all_stores();
    std::vector<Outcome> outcomes;
    for (size_t s = 0; s < stores.size(); ++s) {
      GraphBackend& store = *stores[s];
      build_random_graph(graph_seed, store);
      const std::string before = store_text(store, true);
      Outcome o;
      auto start = std::chrono::steady_clock::now();
      auto r = execute_with_params(store, q.text, q.parameters);
      o.millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      o.ok = r.ok();
      if (r.ok()) {
        o.rows = row_texts(*r, false);
        o.masked_rows = row_texts(*r, true);
        std::sort(o.masked_rows.begin(), o.masked_rows.end());
      } else {
        o.error = r.error().to_string();
        if (s == 0 && std::getenv("KYV_FUZZ_ERRORS")) std::cout << "ERR " << o.error << " IN " << q.text << "\n";
        if (o.error.empty()) report(graph_seed, q, std::string(kStoreNames[s]) + ": error with an empty text");
        if (store_text(store, true) != before)
          report(graph_seed, q, std::string(kStoreNames[s]) + ": failed script changed the store (" + o.error + ")");
      }
      if (o.millis > slow_ms_)
        report(graph_seed, q, std::string(kStoreNames[s]) + ": took " + std::to_string(o.millis) + " ms");
      o.store_after = store_text(store, false);
      if (o.ok) ++ok_;
      outcomes.push_back(std::move(o));
    }
    compare(graph_seed, q, outcomes);
  }

  // Reports the problems; at least `min_ok_share` of the queries must have run to a
  // result, or the generator has drifted into queries that never reach the executor.
  void finish(const char* what, double min_ok_share) {
    std::cout << what << ": " << queries_ << " queries, " << ok_ / 4 << " succeeded on every store, " << problems_.size()
              << " problems\n";
    EXPECT_GE(static_cast<double>(ok_) / 4.0, min_ok_share * static_cast<double>(queries_))
        << what << ": too few queries ran to a result (KYV_FUZZ_ERRORS=1 shows why)";
    for (size_t i = 0; i < problems_.size(); ++i) {
      if (i < 20) ADD_FAILURE() << problems_[i];
      else std::cout << problems_[i] << "\n";
    }
  }

 private:
  void report(uint64_t graph_seed, const GeneratedQuery& q, const std::string& what) {
    std::string params;
    for (const auto& [k, v] : q.parameters) params += " $" + k + "=" + format_value_debug(v);
    problems_.push_back(what + "\n  graph seed " + std::to_string(graph_seed) + "\n  query: " + q.text +
                        (params.empty() ? "" : "\n  params:" + params));
  }

  static std::string describe(const Outcome& o) {
    if (!o.ok) return "error: " + o.error;
    std::string out = std::to_string(o.rows.size()) + " rows:";
    for (size_t i = 0; i < o.rows.size() && i < 6; ++i) out += "\n      " + o.rows[i];
    return out;
  }

  void compare(uint64_t graph_seed, const GeneratedQuery& q, const std::vector<Outcome>& o) {
    if (q.traits.nondeterministic) {
      return;
    }
    // The three stable-index stores number and order everything alike.
    for (size_t s = 1; s < 3; ++s) {
      bool same = o[s].ok == o[0].ok && o[s].error == o[0].error && o[s].rows == o[0].rows &&
                  o[s].store_after == o[0].store_after;
      if (!same)
        report(graph_seed, q, std::string("PropertyGraph and ") + kStoreNames[s] + " disagree:\n    " + describe(o[0]) +
                                  "\n    " + describe(o[s]));
    }
    // The NetworKit-style store numbers relationships from 0 and walks
    // adjacency oldest first, so only order-free answers must match.
    if (q.traits.order_sensitive || q.traits.uses_ids) return;
    const Outcome& a = o[0];
    const Outcome& b = o[3];
    bool same = a.ok == b.ok && (a.ok ? a.masked_rows == b.masked_rows : true) && a.store_after == b.store_after;
    if (!same)
      report(graph_seed, q, std::string("PropertyGraph and NetworKit disagree:\n    ") + describe(a) + "\n    " + describe(b));
  }

  double slow_ms_;
  size_t queries_ = 0;
  size_t ok_ = 0;
  std::vector<std::string> problems_;
};

void verbose(const GeneratedQuery& q) {
  static const bool on = env_number("KYV_FUZZ_VERBOSE", 0) != 0;
  if (on) std::cout << q.text << "\n" << std::flush;
}

TEST(RandomQueries, EndInAResultOrAnErrorAndAgreeAcrossStores) {
  const uint64_t first = env_number("KYV_FUZZ_SEED", 1);
  const uint64_t n = env_number("KYV_FUZZ_ITERATIONS", 250 * static_cast<uint64_t>(test::test_scale()));
  Runner runner;
  for (uint64_t seed = first; seed < first + n; ++seed) {
    QueryGenerator gen(seed);
    GeneratedQuery q = gen.next();
    verbose(q);
    runner.run(seed * 7919, q);
  }
  runner.finish("random queries", 0.25);  // about 0.36 today
}

TEST(RandomQueries, EveryFunctionWithRandomArguments) {
  const uint64_t first = env_number("KYV_FUZZ_SEED", 1);
  const uint64_t n = env_number("KYV_FUZZ_ITERATIONS", 250 * static_cast<uint64_t>(test::test_scale()));
  Runner runner;
  // Every name at least once, then random picks.
  const size_t names = QueryGenerator::function_names().size();
  for (uint64_t i = 0; i < n + names; ++i) {
    const uint64_t seed = first + i;
    QueryGenerator gen(seed ^ 0x9e3779b97f4a7c15ULL);
    GeneratedQuery q = gen.function_call(i < names ? i : names);
    verbose(q);
    runner.run(seed, q);
  }
  runner.finish("function calls", 0.25);  // about 0.37 today
}

}  // namespace
}  // namespace kyv::fuzz
