"""Read queries that return whole nodes, sort, or aggregate in a WITH before the rest.

Builds the social graph of bench/query.py (100,000 :Person, 1,000,000 heavy-tailed
:KNOWS) and prints the median time of each form below, checking first that the
answer equals the row pipeline's (the answer every road must give):

- a filter over all nodes returning whole nodes, ORDER BY ... LIMIT 10;
- one city's nodes returning two properties ORDER BY both;
- MATCH ... WITH p, count(f) AS d WHERE d > ... RETURN ... ORDER BY ... LIMIT over every
  relationship;
- a filter on a relationship property over every relationship, grouped.

Run after `make install`:  python3 bench/batched_reads.py [--nodes N] [--relationships M]
"""

import argparse
import os
import statistics
import sys
import time

import kyv
from kyv import _kyv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from query import social_lists  # noqa: E402

FORMS = [
    ("whole nodes, filter, ORDER BY LIMIT 10",
     "MATCH (p:Person) WHERE p.age > $age RETURN p ORDER BY p.name DESC LIMIT 10", {"age": 40}),
    ("one city, two properties ORDER BY both",
     "MATCH (p:Person) WHERE p.city = $city RETURN p.name AS name, p.age AS age ORDER BY age, name",
     {"city": "city07"}),
    ("WITH p, count(f) WHERE RETURN ORDER BY LIMIT",
     "MATCH (p:Person)-[:KNOWS]->(f) WITH p, count(f) AS d WHERE d > $d "
     "RETURN p.name AS name, d ORDER BY d DESC, name LIMIT 10", {"d": 20}),
    ("relationship property filter, grouped",
     "MATCH ()-[k:KNOWS]->() WHERE k.weight > $w RETURN k.weight * 100 % 10 AS d, count(*) AS c",
     {"w": 0.5}),
]


def answer(g, query, params):
    return [tuple(row.items()) if isinstance(row, dict) else row for row in g.execute(query, params)]


def reference(g, query, params):
    previous = _kyv.__reference_pipeline__(True)
    try:
        return answer(g, query, params)
    finally:
        _kyv.__reference_pipeline__(previous)


def median_time(g, query, params, runs, min_seconds):
    times = []
    began = time.perf_counter()
    while len(times) < runs or (time.perf_counter() - began < min_seconds and len(times) < 10 * runs):
        start = time.perf_counter()
        g.execute(query, params)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--min-seconds", type=float, default=1.0)
    parser.add_argument("--reference", action="store_true", help="also time the row pipeline alone")
    args = parser.parse_args()

    node_list, rel_list = social_lists(args.nodes, args.relationships, args.seed)
    g = kyv.Graph()
    g.bulk_create_nodes(node_list)
    g.bulk_create_relationships(rel_list)
    print(f"{args.nodes:,} :Person, {args.relationships:,} :KNOWS")
    for name, query, params in FORMS:
        ours = answer(g, query, params)
        theirs = reference(g, query, params)
        ordered = "ORDER BY" in query
        if (ours if ordered else sorted(ours, key=repr)) != (theirs if ordered else sorted(theirs, key=repr)):
            raise SystemExit(f"{name}: the answer differs from the row pipeline's")
        line = f"{name:48} {median_time(g, query, params, args.runs, args.min_seconds) * 1e3:9.2f} ms"
        if args.reference:
            previous = _kyv.__reference_pipeline__(True)
            try:
                line += f"   row pipeline {median_time(g, query, params, args.runs, args.min_seconds) * 1e3:9.2f} ms"
            finally:
                _kyv.__reference_pipeline__(previous)
        print(line, f"({len(ours)} rows)")


if __name__ == "__main__":
    main()
