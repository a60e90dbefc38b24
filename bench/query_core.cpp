// Timing of the executor core and the evaluator on queries that stress per-row
// work: UNWIND, WITH ... WHERE, comprehensions, function calls, regular
// expressions, parameters and EXISTS subqueries, over a PropertyGraph.
#include <chrono>
#include <cstdio>
#include <string>

#include "kyv/exec/query_entry.h"
#include "kyv/store/property_graph.h"

namespace {

using namespace kyv;
using Clock = std::chrono::steady_clock;

// Runs the query once, with no warm-up. The row count is the caller's figure and is not checked
// against the result, so it must match the range in the query text. The clock stops before the
// result is examined or destroyed.
void time_query(GraphBackend& store, const char* label, const std::string& query, const ParameterMap& params,
                double rows) {
  const auto start = Clock::now();
  auto r = execute_with_params(store, query, params);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!r.ok()) {
    std::printf("%-34s error: %s\n", label, r.error().to_string().c_str());
    return;
  }
  // Milliseconds times 1e6 are nanoseconds: 50 ms over 1,000,000 rows prints as 50.0 ns/row.
  std::printf("%-34s %9.1f ms  %7.1f ns/row\n", label, ms, ms * 1e6 / rows);
}

}  // namespace

int main() {
  PropertyGraph store;
  ParameterMap params;
  ValueList big;
  // The list holds 0 to 999, so of the x values 1 to 100000 only the first 999 are found in $big
  // and the other 99,001 are misses.
  for (int i = 0; i < 1000; ++i) big.push_back(Value::integer(i));
  params.insert("big", Value::list(std::move(big)));
  params.insert("k", Value::integer(3));

  constexpr double n = 1'000'000;
  time_query(store, "unwind + count", "UNWIND range(1, 1000000) AS x RETURN count(*) AS c", params, n);
  // With k = 3 the filter keeps the multiples of 3 from 6 upwards, since 3 * 2 is not above 10.
  time_query(store, "with where (arithmetic)",
             "UNWIND range(1, 1000000) AS x WITH x WHERE x % $k = 0 AND x * 2 > 10 RETURN count(*) AS c", params, n);
  time_query(store, "function calls", "UNWIND range(1, 1000000) AS x RETURN sum(abs(-x) + size(toString(x))) AS s",
             params, n);
  time_query(store, "regex per row", "UNWIND range(1, 1000000) AS x WITH toString(x) AS s WHERE s =~ '.*7$' RETURN count(*)",
             params, n);
  // Each row filters a list of three: an even x keeps two elements, an odd x one. The row count
  // passed is that of the outer range, so ns/row covers the whole comprehension.
  time_query(store, "comprehension per row",
             "UNWIND range(1, 100000) AS x RETURN sum(size([y IN [x, x + 1, x + 2] WHERE y % 2 = 0 | y * 2])) AS s",
             params, 100000);
  time_query(store, "large parameter per row", "UNWIND range(1, 100000) AS x WITH x WHERE x IN $big RETURN count(*)",
             params, 100000);
  time_query(store, "exists subquery per row",
             "UNWIND range(1, 100000) AS x WITH x WHERE EXISTS { WITH x AS y WHERE y % 2 = 0 RETURN y } RETURN count(*)",
             params, 100000);
  return 0;
}
