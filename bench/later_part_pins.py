"""Patterns of several parts whose later part's start the WHERE pins to a property value.

Builds the social graph of bench/query.py (100,000 :Person with 50 cities, 1,000,000
:KNOWS) and prints the median time of each form below next to the row pipeline's,
checking first that the answer equals the row pipeline's (the answer every road must give):

- MATCH (a:Person {city: $c}) MATCH (b:Person) WHERE b.city = $other ... LIMIT 3 (the
  later part pinned by the WHERE);
- the same with the later part's property map {city: $other} (the form it should match);
- MATCH (a:Person {id: $id}), (b:Person) WHERE b.city = $other AND b.age > a.age RETURN count(*)
  (one MATCH of two parts, the pin beside a comparison across them);
- MATCH (a:Person {id: $id}), (b:Person) WHERE b.name = $name RETURN a.id, b.id (one node
  found among every :Person);
- MATCH (a:Person {id: $id}), (b:Person) WHERE b.city = a.city RETURN count(*) (pinned to a
  property of the earlier part's node, row by row).

Run after `make install` (or with PYTHONPATH pointing at a built module):
  python3 bench/later_part_pins.py [--nodes N] [--relationships M]
"""

import argparse
import os
import sys

import kyv
from kyv import _kyv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batched_reads import answer, median_time, reference  # noqa: E402
from query import social_lists  # noqa: E402

FORMS = [
    ("MATCH (a {city}) MATCH (b) WHERE b.city = $other LIMIT 3",
     "MATCH (a:Person {city: $c}) MATCH (b:Person) WHERE b.city = $other RETURN a.id, b.id LIMIT 3",
     {"c": "city01", "other": "city02"}),
    ("MATCH (a {city}) MATCH (b {city: $other}) LIMIT 3",
     "MATCH (a:Person {city: $c}) MATCH (b:Person {city: $other}) RETURN a.id, b.id LIMIT 3",
     {"c": "city01", "other": "city02"}),
    ("(a {id}), (b) WHERE b.city = $other AND b.age > a.age count",
     "MATCH (a:Person {id: $id}), (b:Person) WHERE b.city = $other AND b.age > a.age RETURN count(*) AS c",
     {"id": 17, "other": "city02"}),
    ("(a {id}), (b) WHERE b.name = $name",
     "MATCH (a:Person {id: $id}), (b:Person) WHERE b.name = $name RETURN a.id, b.id",
     {"id": 17, "name": "p4242"}),
    ("(a {id}), (b) WHERE b.city = a.city count",
     "MATCH (a:Person {id: $id}), (b:Person) WHERE b.city = a.city RETURN count(*) AS c", {"id": 17}),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--min-seconds", type=float, default=1.0)
    args = parser.parse_args()

    node_list, rel_list = social_lists(args.nodes, args.relationships, args.seed)
    g = kyv.Graph()
    g.bulk_create_nodes(node_list)
    g.bulk_create_relationships(rel_list)
    print(f"{args.nodes:,} :Person, {args.relationships:,} :KNOWS")
    for name, query, params in FORMS:
        ours = answer(g, query, params)
        if ours != reference(g, query, params):
            raise SystemExit(f"{name}: the answer differs from the row pipeline's")
        line = f"{name:60} {median_time(g, query, params, args.runs, args.min_seconds) * 1e3:9.3f} ms"
        previous = _kyv.__reference_pipeline__(True)
        try:
            line += f"   row pipeline {median_time(g, query, params, args.runs, args.min_seconds) * 1e3:9.3f} ms"
        finally:
            _kyv.__reference_pipeline__(previous)
        print(line, f"({len(ours)} rows)")


if __name__ == "__main__":
    main()
