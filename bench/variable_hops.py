"""Everyday queries with variable-length hops, kyv alone.

Builds the social graph of bench/query.py (100,000 :Person, 1,000,000 heavy-tailed
:KNOWS) and prints the median time of each form below, run from ten start people,
checking first that every answer equals the row pipeline's:

- the people within three hops, counted;
- friends of friends in the start's city, the oldest ten;
- two hops out, then a filter on age, grouped by city;
- the people who reach the start within two hops, the first twenty by id;
- a friend, then one or two hops on from them to the young;
- an UNWIND of the ten ids, the people two hops out counted together, and per id;
- the people who reach one start within two hops, over every person.

Run after `make install`:  python3 bench/variable_hops.py [--nodes N] [--relationships M]
"""

import argparse
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batched_reads import answer, reference  # noqa: E402
from row_costs import build, median_of_runs  # noqa: E402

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
# Every start of the label, a looked-up node past the hop (its row pipeline answer takes
# seconds: one start person only).
REACHING = ("who reaches one person within two hops (one person)",
            "MATCH (a:Person)-[:KNOWS*1..2]->(p:Person {id: $id}) RETURN count(*) AS n, count(DISTINCT a) AS d")
UNWOUND = [("UNWIND of ten ids, two hops counted together",
            "UNWIND $ids AS i MATCH (p:Person {id: i})-[:KNOWS*1..2]->(f) RETURN count(DISTINCT f) AS n"),
           ("UNWIND of ten ids, two hops counted per id",
            "UNWIND $ids AS i MATCH (p:Person {id: i})-[:KNOWS*1..2]->(f) RETURN i AS id, count(DISTINCT f) AS n")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=1.0)
    args = parser.parse_args()

    g = build(args.nodes, args.relationships, args.seed)
    ids = random.Random(args.seed).sample(range(args.nodes), 10)
    print(f"{args.nodes:,} :Person, {args.relationships:,} :KNOWS; each form from ten start people")
    cases = [(name, query, [{"id": i, "age": 40} for i in ids]) for name, query in FORMS]
    cases += [(name, query, [{"ids": ids}]) for name, query in UNWOUND]
    cases.append((REACHING[0], REACHING[1], [{"id": ids[0]}]))
    for name, query, params in cases:
        for p in params:
            if answer(g, query, p) != reference(g, query, p):
                sys.exit(f"{name}: the answer differs from the row pipeline's")

        def timed():
            began = time.perf_counter()
            for p in params:
                g.execute(query, p)
            return time.perf_counter() - began

        print(f"{name:58} {median_of_runs(timed, args.seconds) * 1e3:10.3f} ms")


if __name__ == "__main__":
    main()
