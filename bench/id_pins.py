"""Lookups of nodes and relationships by an id computed per row.

Builds 5,000 :Person nodes {id: i} (the id property equal to the node's id) and 15,000
:KNOWS relationships on each graph class and prints the median time of each form below,
checking first that the answer equals the row pipeline's (the answer every road must give):

- UNWIND $ids AS i MATCH (n) WHERE id(n) = i (a plain variable: the baseline);
- UNWIND $rows AS r MATCH (n) WHERE id(n) = r[0] (a computed id);
- UNWIND $rows AS r WITH r[0] AS i MATCH (n) WHERE id(n) = i (after a WITH);
- UNWIND $pairs AS r MATCH (a), (b) WHERE id(a) = r[0] AND id(b) = r[1] (two pins, --pairs rows, 2 by default:
  the walk is a product of every node with every node);
- MATCH (a {id: $x}) MATCH (b:Person) WHERE id(b) = id(a) + 1 (an id read off a node), the same with
  :Person on a, a relationship pinned so (MATCH (b)-[k]->(c) WHERE id(k) = id(a)) and an OPTIONAL MATCH;
- UNWIND $rows AS r OPTIONAL MATCH (n) WHERE id(n) = r[0] (an optional lookup);
- UNWIND $rids AS i MATCH ()-[k]->() WHERE id(k) = i and the same with named ends;
- UNWIND $rows AS r MATCH (a)-[k]->(b) WHERE id(k) = r[2] (a computed relationship id).

Run after `make install` (or with PYTHONPATH pointing at a built module):
  python3 bench/id_pins.py [--nodes N] [--relationships M] [--rows R] [--classes Graph,...] [--only TEXT]
"""

import argparse
import os
import random
import sys

import kyv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batched_reads import answer, median_time, reference  # noqa: E402

FORMS = [
    ("UNWIND i, id(n) = i", "UNWIND $ids AS i MATCH (n) WHERE id(n) = i RETURN count(n.id) AS c"),
    ("UNWIND r, id(n) = r[0]", "UNWIND $rows AS r MATCH (n) WHERE id(n) = r[0] RETURN count(n.id) AS c"),
    ("UNWIND r, WITH r[0] AS i, id(n) = i",
     "UNWIND $rows AS r WITH r[0] AS i MATCH (n) WHERE id(n) = i RETURN count(n.id) AS c"),
    ("UNWIND r (--pairs rows), (a), (b) id(a) = r[0] AND id(b) = r[1]",
     "UNWIND $pairs AS r MATCH (a), (b) WHERE id(a) = r[0] AND id(b) = r[1] RETURN count(*) AS c"),
    ("MATCH (a {id: $x}) MATCH (b:Person) id(b) = id(a) + 1",
     "MATCH (a {id: $x}) MATCH (b:Person) WHERE id(b) = id(a) + 1 RETURN b.id AS b"),
    ("MATCH (a:Person {id: $x}) MATCH (b:Person) id(b) = id(a) + 1",
     "MATCH (a:Person {id: $x}) MATCH (b:Person) WHERE id(b) = id(a) + 1 RETURN b.id AS b"),
    ("MATCH (a:Person {id: $x}) MATCH (b)-[k]->(c) id(k) = id(a)",
     "MATCH (a:Person {id: $x}) MATCH (b)-[k]->(c) WHERE id(k) = id(a) RETURN id(b) AS b, id(c) AS c"),
    ("MATCH (a:Person {id: $x}) OPTIONAL MATCH (b) id(b) = id(a) + 1",
     "MATCH (a:Person {id: $x}) OPTIONAL MATCH (b) WHERE id(b) = id(a) + 1 RETURN b.id AS b"),
    ("UNWIND r, OPTIONAL MATCH id(n) = r[0]",
     "UNWIND $rows AS r OPTIONAL MATCH (n) WHERE id(n) = r[0] RETURN count(n) AS c"),
    ("UNWIND i, ()-[k]->() id(k) = i",
     "UNWIND $rids AS i MATCH ()-[k]->() WHERE id(k) = i RETURN count(k) AS c"),
    ("UNWIND i, (a)-[k]->(b) id(k) = i",
     "UNWIND $rids AS i MATCH (a)-[k]->(b) WHERE id(k) = i RETURN count(b) AS c"),
    ("UNWIND r, (a)-[k]->(b) id(k) = r[2]",
     "UNWIND $rows AS r MATCH (a)-[k]->(b) WHERE id(k) = r[2] RETURN count(b) AS c"),
]


def build(graph_class, nodes, relationships, seed=7):
    rng = random.Random(seed)
    g = graph_class()
    ids = [g.create_node(["Person"], {}) for _ in range(nodes)]
    for i in ids:
        g.execute("MATCH (n) WHERE id(n) = $i SET n.id = $i", {"i": i})
    rels = [g.create_relationship(rng.choice(ids), rng.choice(ids), "KNOWS", {}) for _ in range(relationships)]
    return g, ids, rels


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nodes", type=int, default=5_000)
    parser.add_argument("--relationships", type=int, default=15_000)
    parser.add_argument("--rows", type=int, default=1_000)
    parser.add_argument("--pairs", type=int, default=2)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--classes", default="Graph,GraphrsGraph,NetworKitGraph,RustworkxGraph")
    parser.add_argument("--only", default="", help="run only the forms whose label holds this text")
    parser.add_argument("--no-check", action="store_true", help="skip the comparison with the row pipeline")
    args = parser.parse_args()
    print(f"kyv from {kyv.__file__}")
    for name in args.classes.split(","):
        g, ids, rels = build(getattr(kyv, name), args.nodes, args.relationships)
        rng = random.Random(11)
        params = {
            "ids": [rng.choice(ids) for _ in range(args.rows)],
            "rows": [[rng.choice(ids), rng.choice(ids), rng.choice(rels)] for _ in range(args.rows)],
            "pairs": [],
            "rids": [rng.choice(rels) for _ in range(args.rows)],
            "x": ids[len(ids) // 2],
        }
        params["pairs"] = params["rows"][:args.pairs]
        print(f"\n{name}: {args.nodes} nodes, {args.relationships} relationships, {args.rows} rows")
        for label, query in FORMS:
            if args.only not in label:
                continue
            if not args.no_check:
                got, expected = answer(g, query, params), reference(g, query, params)
                assert got == expected, f"{label}: {got[:3]} != {expected[:3]}"
            seconds = median_time(g, query, params, args.runs, 0.3)
            print(f"  {label:<58} {seconds * 1000:10.2f} ms")


if __name__ == "__main__":
    main()
