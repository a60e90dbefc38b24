"""Semi- and anti-joins of one to three hops over every person, kyv alone.

Builds the social graph of bench/query.py (20,000 :Person and 200,000 heavy-tailed :KNOWS
by default) and prints the median time of each form below, checking first that its
answer equals the row pipeline's:

- EXISTS over two hops with a test on the far end, met often and rarely, and written as a
  MATCH without RETURN (always false, but walked up to the first match all the same);
- NOT EXISTS over an incoming and an outgoing hop, the far test reading the row;
- EXISTS over three hops to a rare far end that is not the row's node;
- a pattern predicate whose far node's map reads the row ((:Person {city: p.city}));
- NOT EXISTS over one hop, the far test reading the row.

Run after `make install`:  python3 bench/semi_joins.py [--nodes N] [--relationships M]
Compare two builds by running it with each on PYTHONPATH, one after the other.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batched_reads import answer, reference  # noqa: E402
from row_costs import build, median_of_runs  # noqa: E402

FORMS = [
    ("EXISTS two hops, far-end test",
     "MATCH (p:Person) WHERE EXISTS { (p)-[:KNOWS]->()-[:KNOWS]->(x) WHERE x.age > 60 } RETURN count(p) AS n"),
    ("EXISTS two hops, far-end test, rare",
     "MATCH (p:Person) WHERE EXISTS { (p)-[:KNOWS]->()-[:KNOWS]->(x) WHERE x.age > 79 AND x.city = 'city01' } "
     "RETURN count(p) AS n"),
    ("EXISTS { MATCH two hops } without RETURN (false)",
     "MATCH (p:Person) WHERE EXISTS { MATCH (p)-[:KNOWS]->()-[:KNOWS]->(x) WHERE x.age > 79 } RETURN count(p) AS n"),
    ("NOT EXISTS in-then-out hops, far test reads the row",
     "MATCH (p:Person) WHERE NOT EXISTS { MATCH (p)<-[:KNOWS]-()-[:KNOWS]->(x) WHERE x.age > p.age + 40 "
     "RETURN x } RETURN count(p) AS n"),
    ("EXISTS three hops, rare far end, not itself",
     "MATCH (p:Person) WHERE EXISTS { (p)-[:KNOWS]->()-[:KNOWS]->()-[:KNOWS]->(x) "
     "WHERE x.city = 'city07' AND x.age = 80 AND x <> p } RETURN count(p) AS n"),
    ("pattern predicate, far map reads the row",
     "MATCH (p:Person) WHERE (p)-[:KNOWS]->(:Person {city: p.city}) RETURN count(p) AS n"),
    ("NOT EXISTS one hop, far test reads the row",
     "MATCH (p:Person) WHERE NOT EXISTS { (p)-[:KNOWS]->(f) WHERE f.age > p.age } RETURN count(p) AS n"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=20_000)
    parser.add_argument("--relationships", type=int, default=200_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=1.0)
    parser.add_argument("--only", help="run the forms whose name holds this text")
    args = parser.parse_args()

    g = build(args.nodes, args.relationships, args.seed)
    print(f"{args.nodes:,} :Person, {args.relationships:,} :KNOWS")
    for name, query in FORMS:
        if args.only and args.only not in name:
            continue
        if answer(g, query, {}) != reference(g, query, {}):
            sys.exit(f"{name}: the answer differs from the row pipeline's")

        def timed():
            began = time.perf_counter()
            g.execute(query, {})
            return time.perf_counter() - began

        print(f"{name:58} {median_of_runs(timed, args.seconds) * 1e3:10.3f} ms", flush=True)


if __name__ == "__main__":
    main()
