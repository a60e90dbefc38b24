"""A SET of a per-node aggregate against its two parts, on the social graph of bench/query.py.

Each statement below runs 7 times on one kyv.Graph (100,000 :Person, 1,000,000 :KNOWS) and its
median is printed: the read that computes the aggregate, the bare SET of a constant, and the two
together as one statement, for an OPTIONAL MATCH count and for a MATCH count.
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import kyv  # noqa: E402
from query import social_graph, social_lists  # noqa: E402

FORMS = [
    ("read: OPTIONAL count, WITH, RETURN count",
     "MATCH (p:Person) OPTIONAL MATCH (p)-[:KNOWS]->(f) WITH p, count(f) AS d RETURN count(d) AS n"),
    ("bare SET p.deg = 1", "MATCH (p:Person) SET p.deg = 1"),
    ("OPTIONAL count, WITH, SET",
     "MATCH (p:Person) OPTIONAL MATCH (p)-[:KNOWS]->(f) WITH p, count(f) AS d SET p.deg = d"),
    ("read: MATCH count, WITH, RETURN count",
     "MATCH (p:Person)-[:KNOWS]->(f) WITH p, count(f) AS d RETURN count(d) AS n"),
    ("MATCH count, WITH, SET", "MATCH (p:Person)-[:KNOWS]->(f) WITH p, count(f) AS d SET p.deg = d"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()
    nodes, relationships = social_lists(args.nodes, args.relationships, 7)
    g = social_graph(kyv.Graph, nodes, relationships)
    for name, query in FORMS:
        times = []
        for _ in range(args.repeats):
            start = time.perf_counter()
            g.execute(query)
            times.append(time.perf_counter() - start)
        print(f"{name:45s} {statistics.median(times) * 1e3:8.2f} ms", flush=True)


if __name__ == "__main__":
    main()
