"""Filters and computed columns over every :Person node of the social graph.

The graph is the one of query.py (`social_lists`: 100,000 :Person with id, name,
age and city, and weighted :KNOWS relationships). Each query below reads every
:Person node (or every :KNOWS relationship) through one expression form: IN over
a parameter list, STARTS WITH, CONTAINS, a regular expression, CASE, coalesce,
toLower, size, a label test, a list comprehension, pattern comprehensions and
predicates, and functions of a relationship. Each runs several times; the median time is printed. Before timing,
each answer is compared with the one the row pipeline alone gives.

Run after `make install`:  python3 bench/compiled_expressions.py [--nodes N] [--relationships M]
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


def queries(rng, nodes):
    ids = rng.sample(range(nodes), 1000)
    return [
        ("IN $ids (1,000 ids)", "MATCH (p:Person) WHERE p.id IN $ids RETURN count(*) AS c", {"ids": ids}),
        ("STARTS WITH", "MATCH (p:Person) WHERE p.name STARTS WITH $s RETURN count(*) AS c", {"s": "p12"}),
        ("CONTAINS", "MATCH (p:Person) WHERE p.name CONTAINS '777' RETURN p.id AS id", {}),
        ("=~", "MATCH (p:Person) WHERE p.name =~ 'p1[0-9]*7' RETURN count(*) AS c", {}),
        ("CASE groups", "MATCH (p:Person) RETURN CASE WHEN p.age < 30 THEN 'young' WHEN p.age < 60 THEN 'middle' "
                        "ELSE 'old' END AS band, count(*) AS c", {}),
        ("coalesce", "MATCH (p:Person) WHERE coalesce(p.nick, p.city) = $c RETURN count(*) AS c", {"c": "city07"}),
        ("toLower(p.name) =", "MATCH (p:Person) WHERE toLower(p.name) = $n RETURN p.id AS id", {"n": "p4242"}),
        ("size(p.name)", "MATCH (p:Person) WHERE size(p.name) = 4 RETURN count(*) AS c", {}),
        ("label test, IS NULL", "MATCH (p) WHERE p:Person AND p.nick IS NULL AND p.age > 70 RETURN count(*) AS c", {}),
        ("list comprehension", "MATCH (p:Person) WHERE size([x IN [p.age, p.id] WHERE x % 7 = 0]) = 2 "
                               "RETURN count(*) AS c", {}),
        ("substring, toUpper", "MATCH (p:Person) WHERE p.age = 33 RETURN toUpper(substring(p.city, 0, 5)) AS c, "
                               "p.id AS id", {}),
        ("abs, round (math)", "MATCH (p:Person) WHERE abs(p.age - 50) < 3 AND round(p.id / 1000.0) = 7 "
                              "RETURN count(*) AS c", {}),
        ("pattern comprehension", "MATCH (p:Person) WHERE p.age = 33 RETURN p.id AS id, [(p)-->(f) | f.id] AS fs", {}),
        ("pattern predicate", "MATCH (p:Person) WHERE p.age = 33 AND (p)-->(:Person {age: 33}) RETURN p.id AS id", {}),
        ("type(r), r.weight", "MATCH (:Person)-[k]->(b:Person) WHERE type(k) = 'KNOWS' AND k.weight > 0.995 "
                              "RETURN count(*) AS c", {}),
    ]


def median_ms(g, query, params, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        g.execute(query, params)
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()

    node_list, rel_list = social_lists(args.nodes, args.relationships, args.seed)
    g = kyv.Graph()
    g.bulk_create_nodes(node_list)
    g.bulk_create_relationships(rel_list)
    rng = random.Random(args.seed)
    print(f"{args.nodes:,} :Person, {args.relationships:,} :KNOWS; median of {args.runs} runs")
    print(f"{'form':<24} {'ms':>9}")
    for name, query, params in queries(rng, args.nodes):
        answer = g.execute(query, params)
        previous = _kyv.__reference_pipeline__(True)
        try:
            reference = g.execute(query, params)
        finally:
            _kyv.__reference_pipeline__(previous)
        if repr(answer) != repr(reference):
            raise SystemExit(f"answers differ for {query!r}")
        print(f"{name:<24} {median_ms(g, query, params, args.runs):9.2f}", flush=True)


if __name__ == "__main__":
    main()
