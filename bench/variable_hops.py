"""Everyday queries with variable-length hops, kyv alone.

Builds the social graph of bench/query.py (100,000 :Person, 1,000,000 heavy-tailed
:KNOWS) and prints the median time of each form below, run from ten start people,
checking first that every answer equals the row pipeline's:

- the people within three hops, counted;
- friends of friends in the start's city, the oldest ten;
- two hops out, then a filter on age, grouped by city;
- the people who reach the start within two hops, the first twenty by id;
- a friend, then one or two hops on from them to the young;
- an UNWIND of the ten ids, the people two hops out counted per id.

Run after `make install`:  python3 bench/variable_hops.py [--nodes N] [--relationships M]
"""

import argparse
import os
import random
import statistics
import sys
import time

import kyv
from kyv import _kyv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from query import social_lists  # noqa: E402

FORMS = [
    ("within three hops, count(DISTINCT)",
     "MATCH (p:Person {id: $id})-[:KNOWS*1..3]->(f:Person) RETURN count(DISTINCT f) AS n"),
    ("friends of friends in the same city, ORDER BY LIMIT",
     "MATCH (p:Person {id: $id})-[:KNOWS*1..2]-(f:Person) WHERE f.city = p.city AND f <> p "
     "RETURN DISTINCT f.name AS name, f.age AS age ORDER BY age DESC, name LIMIT 10"),
    ("exactly two hops, filter, grouped by city",
     "MATCH (p:Person {id: $id})-[:KNOWS*2]->(f:Person) WHERE f.age > $age "
     "RETURN f.city AS city, count(*) AS n ORDER BY n DESC, city LIMIT 5"),
    ("incoming within two hops, DISTINCT ids",
     "MATCH (p:Person {id: $id})<-[:KNOWS*1..2]-(f) RETURN DISTINCT f.id AS id ORDER BY id LIMIT 20"),
    ("a single hop, then one or two more",
     "MATCH (p:Person {id: $id})-[:KNOWS]->(f)-[:KNOWS*1..2]->(g:Person) WHERE g.age < 25 RETURN count(*) AS n"),
]
UNWOUND = ("UNWIND of ten ids, two hops counted per id",
           "UNWIND $ids AS i MATCH (p:Person {id: i})-[:KNOWS*1..2]->(f) RETURN i AS id, count(DISTINCT f) AS n")


def answer(g, query, params):
    return [tuple(row.items()) for row in g.execute(query, params)]


def reference(g, query, params):
    previous = _kyv.__reference_pipeline__(True)
    try:
        return answer(g, query, params)
    finally:
        _kyv.__reference_pipeline__(previous)


def median_time(run, runs, min_seconds):
    times = []
    began = time.perf_counter()
    while len(times) < runs or (time.perf_counter() - began < min_seconds and len(times) < 20 * runs):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--min-seconds", type=float, default=1.0)
    args = parser.parse_args()

    node_list, rel_list = social_lists(args.nodes, args.relationships, args.seed)
    g = kyv.Graph()
    g.bulk_create_nodes(node_list)
    g.bulk_create_relationships(rel_list)
    ids = random.Random(args.seed).sample(range(args.nodes), 10)
    print(f"{args.nodes:,} :Person, {args.relationships:,} :KNOWS; each form from ten start people")
    cases = [(name, query, [{"id": i, "age": 40} for i in ids]) for name, query in FORMS]
    cases.append((UNWOUND[0], UNWOUND[1], [{"ids": ids}]))
    for name, query, params in cases:
        for p in params:
            if answer(g, query, p) != reference(g, query, p):
                sys.exit(f"{name}: the answer differs from the row pipeline's")

        def run():
            for p in params:
                g.execute(query, p)

        print(f"{name:58} {median_time(run, args.runs, args.min_seconds) * 1e3:10.3f} ms")


if __name__ == "__main__":
    main()
