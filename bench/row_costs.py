"""The per-row costs every query pays on the row pipeline: forms that return whole nodes and
paths, OPTIONAL MATCH with a count per row, variable-length hops with count(DISTINCT), a WITH
chain and an UNWIND with ORDER BY ... LIMIT, timed on bench/query.py's social graph.

    python bench/row_costs.py [--nodes N] [--relationships M] [--seconds S] [--only NAME]
    python bench/row_costs.py --profile NAME --runs K   # one form K times, for perf/callgrind

Each line is the median of repeated timings of `calls` consecutive executes.
"""

import argparse
import os
import random
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import kyv  # noqa: E402
from query import social_lists  # noqa: E402

FORMS = [
    ("one hop, whole nodes x100", 100,
     "MATCH (p:Person {id: $id})-[:KNOWS]->(f) RETURN f"),
    ("OPTIONAL MATCH, count per row x100", 100,
     "MATCH (p:Person {id: $id}) OPTIONAL MATCH (p)-[:KNOWS]->(f) WHERE f.age > p.age "
     "RETURN p.name AS name, count(f) AS n"),
    ("named two-hop paths LIMIT 100 x10", 10,
     "MATCH p = (a:Person {id: $id})-[:KNOWS]->()-[:KNOWS]->() RETURN p LIMIT 100"),
    ("*1..2 count(DISTINCT) x10", 10,
     "MATCH (a:Person {id: $id})-[:KNOWS*1..2]->(b) RETURN count(DISTINCT b) AS n"),
    ("WITH chain, collect per city", 1,
     "MATCH (p:Person) WHERE p.age > 30 WITH p.city AS c, p ORDER BY p.age DESC "
     "WITH c, collect(p.name)[0..3] AS top RETURN c, top ORDER BY c"),
    ("UNWIND 100,000 ORDER BY LIMIT 5", 1,
     "UNWIND range(1, 100000) AS i RETURN i * 2 AS x ORDER BY x DESC LIMIT 5"),
]


def build(nodes, relationships, seed):
    node_list, rel_list = social_lists(nodes, relationships, seed)
    g = kyv.Graph()
    g.bulk_create_nodes(node_list)
    g.bulk_create_relationships(rel_list)
    return g


def parameters(nodes, seed):
    rng = random.Random(seed + 2)
    ids = [rng.randrange(nodes) for _ in range(1_000)]
    return lambda i: {"id": ids[i % len(ids)]}


def time_form(g, query, calls, params, min_seconds):
    counter = [0]

    def run():
        for _ in range(calls):
            g.execute(query, params(counter[0]))
            counter[0] += 1

    def timed():
        t = time.perf_counter()
        run()
        return time.perf_counter() - t

    return median_of_runs(timed, min_seconds)


def median_of_runs(timed, min_seconds):
    """The median of timed() over at least five runs and min_seconds, after a warm-up
    run (the statement is parsed and its layouts made once)."""
    timed()
    times = []
    began = time.perf_counter()
    while len(times) < 5 or (time.perf_counter() - began < min_seconds and len(times) < 1_000):
        times.append(timed())
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=1.0)
    parser.add_argument("--only", default=None, help="run the forms whose name contains this")
    parser.add_argument("--profile", default=None, help="run one form (name contains this) --runs times")
    parser.add_argument("--runs", type=int, default=100)
    args = parser.parse_args()
    g = build(args.nodes, args.relationships, args.seed)
    params = parameters(args.nodes, args.seed)
    if args.profile:
        for name, calls, query in FORMS:
            if args.profile in name:
                began = time.perf_counter()
                for i in range(args.runs * calls):
                    g.execute(query, params(i))
                print(f"{name}: {args.runs} runs in {time.perf_counter() - began:.3f} s")
        return
    print(f"-- row costs: {args.nodes:,} :Person, {args.relationships:,} :KNOWS")
    for name, calls, query in FORMS:
        if args.only and args.only not in name:
            continue
        seconds = time_form(g, query, calls, params, args.seconds)
        print(f"{name:40} {seconds * 1e3:10.3f} ms", flush=True)


if __name__ == "__main__":
    main()
