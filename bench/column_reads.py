"""Property reads across every relationship, kyv beside kuzu in the same run.

Builds the social graph of bench/query.py (100,000 :Person {id, name, age, city},
1,000,000 :KNOWS {weight}) in kyv and in an on-disk kuzu database, checks that each
form's kyv answer equals the row pipeline's, and prints the median time of each
form in kyv on its default road, with properties read from each entity's map
(KYV_READ_BY_COLUMN=0), read by column (=1), and in kuzu; the walk alone (`count(b)`) beside them gives
the ratios the forms are judged by.

Run after `make install`:  python3 bench/column_reads.py [--nodes N] [--relationships M]
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

import kyv
from kyv import _kyv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from query import KuzuGraph, social_lists  # noqa: E402

PATTERN = "MATCH (a:Person)-[k:KNOWS]->(b:Person)"
FORMS = [
    ("walk alone, count(b)", f"{PATTERN} RETURN count(b) AS c", None),
    ("a.age < b.age, count(*)", f"{PATTERN} WHERE a.age < b.age RETURN count(*) AS c", None),
    ("avg(k.weight)", "MATCH ()-[k:KNOWS]->() RETURN avg(k.weight) AS w", None),
    ("sum(b.age)", f"{PATTERN} RETURN sum(b.age) AS s", None),
    ("sum(a.age)", f"{PATTERN} RETURN sum(a.age) AS s", None),
    ("k.weight > 0.5, grouped by a.city", f"{PATTERN} WHERE k.weight > 0.5 RETURN a.city AS c, count(*) AS n", None),
    ("grouped by both ends' cities", f"{PATTERN} RETURN a.city AS x, b.city AS y, count(*) AS n", None),
]


def rows(result):
    return sorted(tuple(r.values()) if isinstance(r, dict) else tuple(r) for r in result)


def median_time(run, min_runs, min_seconds):
    times = []
    began = time.perf_counter()
    while len(times) < min_runs or (time.perf_counter() - began < min_seconds and len(times) < 50):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--seconds", type=float, default=1.0, help="minimum time per form and road")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--no-kuzu", action="store_true")
    args = parser.parse_args()

    node_list, rel_list = social_lists(args.nodes, args.relationships, args.seed)
    g = kyv.Graph()
    g.bulk_create_nodes(node_list)
    g.bulk_create_relationships(rel_list)
    directory = tempfile.TemporaryDirectory()
    kuzu = None if args.no_kuzu else KuzuGraph(node_list, rel_list, directory.name)
    del node_list, rel_list

    print(f"{args.nodes:,} nodes, {args.relationships:,} relationships; median ms")
    print(f"{'form':36} {'default':>9} {'by map':>9} {'by column':>10} {'kuzu':>9}   ratios to the walk (default)")
    walk = {}
    for name, query, _ in FORMS:
        previous = _kyv.__reference_pipeline__(True)
        try:
            expected = rows(g.execute(query))
        finally:
            _kyv.__reference_pipeline__(previous)
        figures = {}
        for mode in ("default", "0", "1"):
            if mode == "default":
                os.environ.pop("KYV_READ_BY_COLUMN", None)
            else:
                os.environ["KYV_READ_BY_COLUMN"] = mode
            assert rows(g.execute(query)) == expected, (name, mode)
            figures[mode] = median_time(lambda: g.execute(query), 3, args.seconds) * 1e3
        os.environ.pop("KYV_READ_BY_COLUMN", None)
        k = float("nan") if kuzu is None else median_time(lambda: kuzu.run(query, {}), 3, args.seconds) * 1e3
        if not walk:
            walk = dict(figures)
        ratio = figures["default"] / walk["default"]
        print(f"{name:36} {figures['default']:9.1f} {figures['0']:9.1f} {figures['1']:10.1f} {k:9.1f}   {ratio:5.1f}x",
              flush=True)


if __name__ == "__main__":
    main()
