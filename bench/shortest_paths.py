"""Everyday shortestPath and allShortestPaths queries, kyv alone.

Builds the social graph of bench/query.py (100,000 :Person, 1,000,000 heavy-tailed
:KNOWS) and prints, for each form below run from five start people, the median time
through the engine and through the row pipeline alone (the reference switch), after
checking that both answers are equal:

- the hops from one person to fifty others, counted per length;
- the same fifty by OPTIONAL MATCH (no route: a null), the nearest ten;
- all the shortest routes between two people, the names along each;
- the distances to the fifty, kept within four hops, grouped by city;
- the five nearest of the fifty with the route's names;
- all the shortest routes between two people written in the pattern, counted;
- one person to the 2,000 people of a city written in the pattern, counted per length;
- the fifty targets, a page of three routes past a WITH and one through UNWIND (SKIP $skip
  LIMIT 3, no ORDER BY: only the searches the page needs).
- the people of two cities paired by two MATCH clauses (4,000,000 pairs), a page of three
  routes: only the pairs and searches the page needs.

Run after `make install`:  python3 bench/shortest_paths.py [--nodes N] [--relationships M]
"""

import argparse
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batched_reads import answer, reference  # noqa: E402
from kyv import _kyv  # noqa: E402
from row_costs import build, median_of_runs  # noqa: E402

TO_MANY = "MATCH (a:Person {id: $id}) MATCH (b:Person) WHERE b.id IN $targets "
FORMS = [
    ("fifty targets, count per length",
     TO_MANY + "MATCH p = shortestPath((a)-[:KNOWS*..8]->(b)) RETURN length(p) AS hops, count(*) AS n ORDER BY hops"),
    ("fifty targets, OPTIONAL MATCH, nearest ten",
     TO_MANY + "OPTIONAL MATCH p = shortestPath((a)-[:KNOWS*..3]->(b)) "
     "RETURN b.id AS id, length(p) AS hops ORDER BY hops, id LIMIT 10"),
    ("all shortest routes between two, names",
     "MATCH (a:Person {id: $id}), (b:Person {id: $other}) MATCH p = allShortestPaths((a)-[:KNOWS*..8]->(b)) "
     "RETURN [x IN nodes(p) | x.name] AS names"),
    ("fifty targets, WITH distance, grouped by city",
     TO_MANY + "MATCH p = shortestPath((a)-[:KNOWS*..8]-(b)) WITH b, length(p) AS d WHERE d <= 4 "
     "RETURN b.city AS city, count(*) AS n, avg(d) AS mean ORDER BY n DESC, city"),
    ("fifty targets, five nearest with the route",
     TO_MANY + "MATCH p = shortestPath((a)-[:KNOWS*..8]->(b)) "
     "RETURN b.id AS id, [x IN nodes(p) | x.name] AS route ORDER BY length(p), id LIMIT 5"),
    ("all shortest routes, ends in the pattern",
     "MATCH p = allShortestPaths((a:Person {id: $id})-[:KNOWS*]-(b:Person {id: $other})) "
     "RETURN length(p) AS hops, count(*) AS routes"),
    ("one person to a city's people, ends in the pattern",
     "MATCH p = shortestPath((a:Person {id: $id})-[:KNOWS*]->(b:Person {city: $city})) "
     "RETURN length(p) AS hops, count(*) AS n ORDER BY hops"),
    ("fifty targets, a page of three past a WITH",
     TO_MANY + "MATCH p = shortestPath((a)-[:KNOWS*..8]->(b)) WITH b, p "
     "RETURN b.id AS id, length(p) AS hops SKIP $skip LIMIT 3"),
    ("fifty targets, a page of three through UNWIND",
     TO_MANY + "MATCH p = shortestPath((a)-[:KNOWS*..8]->(b)) UNWIND nodes(p) AS x "
     "RETURN b.id AS id, x.name AS name SKIP $skip LIMIT 3"),
    ("two cities' people paired, a page of three",
     "MATCH (a:Person {city: $city}) MATCH (b:Person) WHERE b.city = $other_city "
     "MATCH p = shortestPath((a)-[:KNOWS*..8]->(b)) RETURN a.id AS a, b.id AS b, length(p) AS hops SKIP $skip LIMIT 3"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=1.0)
    args = parser.parse_args()

    g = build(args.nodes, args.relationships, args.seed)
    rng = random.Random(args.seed)
    starts = rng.sample(range(args.nodes), 5)
    params = [{"id": s, "other": rng.randrange(args.nodes), "targets": rng.sample(range(args.nodes), 50),
               "city": f"city{s % 50:02d}",
               "other_city": f"city{(s + 7) % 50:02d}", "skip": 2} for s in starts]
    print(f"{args.nodes:,} :Person, {args.relationships:,} :KNOWS; each form from five start people")
    print(f"{'form':50} {'engine':>12} {'row pipeline':>14}")
    for name, query in FORMS:
        for p in params:
            if answer(g, query, p) != reference(g, query, p):
                sys.exit(f"{name}: the answer differs from the row pipeline's")

        def timed():
            began = time.perf_counter()
            for p in params:
                g.execute(query, p)
            return time.perf_counter() - began

        engine = median_of_runs(timed, args.seconds)
        previous = _kyv.__reference_pipeline__(True)
        try:
            rows = median_of_runs(timed, args.seconds)
        finally:
            _kyv.__reference_pipeline__(previous)
        print(f"{name:50} {engine * 1e3:9.3f} ms {rows * 1e3:11.3f} ms")


if __name__ == "__main__":
    main()
