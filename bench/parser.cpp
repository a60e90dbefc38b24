// Parser throughput: queries per second over representative query texts, for
// the whole parse (engine plus building the nested ParseTree).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "kyv/cypher/grammar/parser.h"

namespace {

// Adjacent string literals join into one text, so a query ends at a comma, not at a line end: the
// array holds eight queries. Each one must parse, because the timed loops below dereference the
// parse result without looking at it first.
const char* const kQueries[] = {
    "MATCH (p:Person {name: $name})-[:KNOWS*1..2]->(f:Person) WHERE f.age > 30 AND NOT f.name STARTS WITH 'A' "
    "RETURN f.name AS name, count(*) AS c ORDER BY c DESC, name LIMIT 10",
    "MATCH (a:Account)-[t:TRANSFER]->(b:Account) WITH a, sum(t.amount) AS total, collect(b.id) AS targets "
    "WHERE total > 10000 RETURN a.id, total, size(targets) ORDER BY total DESC SKIP 5 LIMIT 20",
    "UNWIND $rows AS row MERGE (u:User {id: row.id}) ON CREATE SET u.created = timestamp(), u += row.props "
    "ON MATCH SET u.seen = coalesce(u.seen, 0) + 1 RETURN count(u)",
    "MATCH (n:Item) WHERE n.price >= 10.5 AND n.tags IS NOT NULL RETURN n.name, [t IN n.tags WHERE t <> 'x' | "
    "toUpper(t)] AS tags, CASE WHEN n.stock > 0 THEN 'in' ELSE 'out' END AS state",
    "CREATE (a:City {name: 'Oslo', pop: 700000})-[:ROAD {km: 520}]->(b:City {name: 'Bergen'}), "
    "(a)-[:ROAD {km: 640}]->(c:City {name: 'Trondheim'}) RETURN a, b, c",
    "MATCH p = shortestPath((a:Station {code: 'A'})-[:LINE*..15]-(b:Station {code: 'B'})) "
    "RETURN [n IN nodes(p) | n.code] AS route, length(p) AS hops, reduce(d = 0, r IN relationships(p) | d + r.mins)",
    "MATCH (u:User)-[:POSTED]->(m:Msg) WHERE EXISTS { (m)<-[:LIKED]-(:User {vip: true}) } "
    "WITH u, count(m) AS n RETURN u.handle, n ORDER BY n DESC LIMIT 3",
    "CALL db.labels() YIELD label WHERE label <> 'Internal' RETURN label UNION CALL db.relationshipTypes() "
    "YIELD relationshipType RETURN relationshipType AS label",
};

}  // namespace

int main() {
  using clock = std::chrono::steady_clock;
  size_t total_bytes = 0;
  // This untimed pass stops the run with exit code 1 at the first query that fails, which is what
  // lets the later loops skip the check. It also adds up the text lengths for the throughput
  // figure.
  for (const char* q : kQueries) {
    auto r = kyv::parse_query(q);
    if (!r.ok()) {
      std::printf("query does not parse: %s\n%s\n", q, r.error().to_string().c_str());
      return 1;
    }
    total_bytes += std::string(q).size();
  }
  const size_t n = std::size(kQueries);
  std::printf("%zu representative queries, %zu bytes on average\n", n, total_bytes / n);

  // warm up, then time whole rounds over the set for about a second
  size_t sink = 0;
  // The root counts go into sink, which is printed at the end, so the parses have a visible result
  // and cannot be optimized away.
  for (int i = 0; i < 200; ++i) {
    for (const char* q : kQueries) sink += kyv::parse_query(q)->roots.size();
  }
  size_t parses = 0;
  const auto start = clock::now();
  std::chrono::duration<double> elapsed{};
  // The clock is read once per 100 rounds, that is after 800 parses, so its own cost hardly shows.
  // The body runs at least once, which keeps the divisors below above zero.
  do {
    for (int i = 0; i < 100; ++i) {
      for (const char* q : kQueries) sink += kyv::parse_query(q)->roots.size();
      parses += n;
    }
    elapsed = clock::now() - start;
  } while (elapsed.count() < 1.0);
  // At 200,000 queries/s, 1e6 / qps gives 5 us per query. The MB/s figure uses the average length
  // rounded down to whole bytes, with a megabyte of 1e6 bytes.
  const double qps = static_cast<double>(parses) / elapsed.count();
  std::printf("parse_query: %.0f queries/s, %.2f us per query, %.1f MB/s (checksum %zu)\n", qps, 1e6 / qps,
              qps * static_cast<double>(total_bytes / n) / 1e6, sink % 7);

  // a failing parse pays for its error report
  const char* bad = "MATCH (n:Person) WHERE n.age > RETURN n";
  size_t errors = 0;
  const auto es = clock::now();
  // Failures are counted rather than assumed: a printed count of 20000 confirms that every
  // iteration took the error path.
  for (int i = 0; i < 20000; ++i) errors += kyv::parse_query(bad).ok() ? 0 : 1;
  const std::chrono::duration<double> ee = clock::now() - es;
  std::printf("syntax error: %.2f us per query (%zu errors)\n", 1e6 * ee.count() / 20000, errors);
  return 0;
}
