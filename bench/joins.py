"""Products of parts judged by a WHERE, joins of two MATCHes on a property, lookups from rows.

Builds the social graph of bench/query.py (N :Person with 50 cities, 10N :KNOWS) and prints,
for each form below, the median time of kyv's planned road, of the row pipeline (the answer
every road must give, checked first) and of a plain Python loop over igraph's columns:

- MATCH (a), (b) WHERE a.id = b.id + 1 AND a.id < 100 count (one-part conjunct beside a join);
- MATCH (a), (b) WHERE a.age > 78 AND b.age < 19 AND a.city = b.city count (both parts filtered);
- MATCH (a), (b) WHERE a.city = b.city AND a.age > 79 AND b.age > 79 RETURN a.id, b.id (rows);
- MATCH (a)-[:KNOWS]->(b), (c) WHERE a.id < 20 AND c.age = b.age count (a part with a hop);
- MATCH (a) WHERE a.age > 79 MATCH (b) WHERE b.city = a.city AND b.age < 19 count (two MATCHes);
- MATCH (p) WHERE p.age > 70 MATCH (f {city: p.city}) RETURN count(f) (a lookup only counted).

A run of the row pipeline that takes longer than --slow seconds is timed once and not
repeated at the larger sizes.

  python3 bench/joins.py [--sizes 5000,20000]
"""

import argparse
import collections
import os
import statistics
import sys
import time

import igraph  # noqa: F401  (the loops read its graph's columns)
import kyv
from kyv import _kyv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batched_reads import answer, reference  # noqa: E402
from query import social_lists  # noqa: E402


def loops(node_list, rel_list):
    """Each form's answer as a plain Python loop over igraph's graph and columns."""
    g = igraph.Graph(n=len(node_list) + 1, directed=True)
    g.add_edges([(a, b) for a, b, _, _ in rel_list])
    g.vs["id"] = [None] + [p["id"] for _, p in node_list]
    g.vs["age"] = [None] + [p["age"] for _, p in node_list]
    g.vs["city"] = [None] + [p["city"] for _, p in node_list]
    ids, ages, cities = g.vs["id"][1:], g.vs["age"][1:], g.vs["city"][1:]
    people = range(len(ids))

    def successor():
        have = collections.Counter(ids)
        return sum(have[i - 1] for i in ids if i < 100)

    def city_join(left, right):
        counts = collections.Counter(cities[j] for j in people if right(ages[j]))
        return sum(counts[cities[i]] for i in people if left(ages[i]))

    def old_pairs():
        by_city = collections.defaultdict(list)
        for j in people:
            if ages[j] > 79:
                by_city[cities[j]].append(ids[j])
        return [(ids[i], b) for i in people if ages[i] > 79 for b in by_city[cities[i]]]

    def hop_join():
        by_age = collections.Counter(ages)
        adjacency = g.get_adjlist(mode="out")
        return sum(by_age[ages[b - 1]] for a in people if ids[a] < 20 for b in adjacency[a + 1])

    def city_counts():
        counts = collections.Counter(cities)
        return sum(counts[cities[i]] for i in people if ages[i] > 70)

    return [successor, lambda: city_join(lambda a: a > 78, lambda b: b < 19), old_pairs, hop_join,
            lambda: city_join(lambda a: a > 79, lambda b: b < 19), city_counts]


FORMS = [
    "MATCH (a:Person), (b:Person) WHERE a.id = b.id + 1 AND a.id < 100 RETURN count(*) AS c",
    "MATCH (a:Person), (b:Person) WHERE a.age > 78 AND b.age < 19 AND a.city = b.city RETURN count(*) AS c",
    "MATCH (a:Person), (b:Person) WHERE a.city = b.city AND a.age > 79 AND b.age > 79 RETURN a.id, b.id",
    "MATCH (a:Person)-[:KNOWS]->(b:Person), (c:Person) WHERE a.id < 20 AND c.age = b.age RETURN count(*) AS c",
    "MATCH (a:Person) WHERE a.age > 79 MATCH (b:Person) WHERE b.city = a.city AND b.age < 19 RETURN count(*) AS c",
    "MATCH (p:Person) WHERE p.age > 70 MATCH (f:Person {city: p.city}) RETURN count(f) AS c",
]


def median(run, runs, min_seconds, slow):
    times = []
    began = time.perf_counter()
    while len(times) < runs or (time.perf_counter() - began < min_seconds and len(times) < 10 * runs):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
        if times[-1] > slow:
            break
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="5000,20000")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--min-seconds", type=float, default=0.5)
    parser.add_argument("--slow", type=float, default=2.0)
    parser.add_argument("--forms", default="", help="the numbers of the forms to time (all by default)")
    parser.add_argument("--no-reference", action="store_true", help="check and time kyv and the loop only")
    args = parser.parse_args()
    slow_reference = set()
    for size in (int(s) for s in args.sizes.split(",")):
        node_list, rel_list = social_lists(size, 10 * size, args.seed)
        g = kyv.Graph()
        g.bulk_create_nodes(node_list)
        g.bulk_create_relationships(rel_list)
        print(f"{size:,} :Person, {10 * size:,} :KNOWS")
        for number, (query, loop) in enumerate(zip(FORMS, loops(node_list, rel_list))):
            if args.forms and str(number + 1) not in args.forms.split(","):
                continue
            ours = answer(g, query, {})
            line = f"  {number + 1} kyv {median(lambda: g.execute(query), args.runs, args.min_seconds, args.slow) * 1e3:10.2f} ms"
            if number in slow_reference or args.no_reference:
                line += "   row pipeline (skipped)"
            else:
                start = time.perf_counter()
                if ours != reference(g, query, {}):
                    raise SystemExit(f"form {number + 1}: the answer differs from the row pipeline's")
                took = time.perf_counter() - start
                if took <= args.slow:
                    previous = _kyv.__reference_pipeline__(True)
                    try:
                        took = median(lambda: g.execute(query), args.runs, args.min_seconds, args.slow)
                    finally:
                        _kyv.__reference_pipeline__(previous)
                if took > args.slow:
                    slow_reference.add(number)
                line += f"   row pipeline {took * 1e3:10.2f} ms"
            line += f"   igraph loop {median(loop, args.runs, args.min_seconds, args.slow) * 1e3:8.2f} ms"
            print(line)


if __name__ == "__main__":
    main()
