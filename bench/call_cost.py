"""The fixed cost of one `Graph.execute` call: tiny queries whose own work is a few
lookups, so that what is measured is the road every call takes (argument parsing,
parameter conversion, the statement cache, the run's setup, the clause loop and the
conversion of the rows to Python), on bench/query.py's social graph.

    python bench/call_cost.py [--nodes N] [--relationships M] [--seconds S]
    python bench/call_cost.py --profile NAME --calls K   # one form K times, for perf/callgrind

Each line is the median over repeated blocks of consecutive calls, per call.
"""

import argparse
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from row_costs import build, median_of_runs  # noqa: E402

FORMS = [
    ("RETURN $id", "RETURN $id AS x"),
    ("point lookup, three properties",
     "MATCH (p:Person {id: $id}) RETURN p.name AS name, p.age AS age, p.city AS city"),
    ("one hop, whole nodes", "MATCH (p:Person {id: $id})-[:KNOWS]->(f:Person) RETURN f"),
    ("CREATE one node", "CREATE (n:T {x: $x})"),
]

BLOCK = 1_000


def arguments(nodes, seed):
    rng = random.Random(seed + 3)
    ids = [rng.randrange(nodes) for _ in range(BLOCK)]
    return [{"id": i} for i in ids], [{"x": i} for i in ids]


def time_form(g, query, params, min_seconds):
    execute = g.execute

    def block():
        t = time.perf_counter()
        for p in params:
            execute(query, p)
        return (time.perf_counter() - t) / len(params)

    return median_of_runs(block, min_seconds)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=1.0)
    parser.add_argument("--profile", default=None, help="run one form (name contains this) --calls times")
    parser.add_argument("--calls", type=int, default=1_000_000)
    args = parser.parse_args()
    g = build(args.nodes, args.relationships, args.seed)
    by_id, by_x = arguments(args.nodes, args.seed)
    if args.profile:
        for name, query in FORMS:
            if args.profile in name:
                params = by_x if "$x" in query else by_id
                execute = g.execute
                began = time.perf_counter()
                for i in range(args.calls):
                    execute(query, params[i % BLOCK])
                print(f"{name}: {args.calls} calls in {time.perf_counter() - began:.3f} s")
        return
    print(f"-- cost of one call: {args.nodes:,} :Person, {args.relationships:,} :KNOWS")
    for name, query in FORMS:
        seconds = time_form(g, query, by_x if "$x" in query else by_id, args.seconds)
        print(f"{name:34} {seconds * 1e6:8.3f} us", flush=True)


if __name__ == "__main__":
    main()
