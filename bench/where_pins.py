"""Lookups a MATCH's WHERE pins by an equality or IN, next to the rewrite that looks up.

Builds N :A nodes {k: i, s: "s<i>"} (ids from 0) and 2N :R relationships on each graph class
and prints, for each form, the median time of the form and of its rewrite (a property map or a
pin the planner always looked up), with the ratio, checking first that both answers equal the
row pipeline's (the answer every road must give). Batched forms read R rows of a parameter
list; single forms run once per call with parameters.

Batched (UNWIND $... AS r/k/i, R rows):
- n.k = k, n.k = r.k, n.k = r[0], n.k = $m[r], n.s = r.s, n.k IN r.ks (label A, and none);
- id(n) IN [r[0], r[1]], id(n) = r[0] OR id(n) = r[1], id(n) IN [i];
- an id pin beside a conjunct reading the row, an EXISTS, a pattern predicate, n.k > -1;
- a pin on a hop's far end: (a)-[e]->(b) WHERE id(b) = i;
- SET after a label-less lookup.
Single: n.k = $m.k, n.k = $k + 0, n.k = toInteger($s), n.k IN [$a, $b], (n) WHERE n.k = $k,
b.k = a.k + 1.

Run after `make install` (or with PYTHONPATH pointing at a built module):
  python3 bench/where_pins.py [--nodes N[,N...]] [--rows R] [--classes Graph,...] [--only TEXT]
                              [--check-up-to N]
"""

import argparse
import os
import random
import sys

import kyv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batched_reads import answer, median_time, reference  # noqa: E402

# (label, form, rewrite)
BATCHED = [
    ("UNWIND k, (n:A) n.k = k",
     "UNWIND $ks AS k MATCH (n:A) WHERE n.k = k RETURN count(n) AS c",
     "UNWIND $ks AS k MATCH (n:A {k: k}) RETURN count(n) AS c"),
    ("UNWIND r, (n:A) n.k = r.k",
     "UNWIND $rows AS r MATCH (n:A) WHERE n.k = r.k RETURN count(n) AS c",
     "UNWIND $rows AS r MATCH (n:A {k: r.k}) RETURN count(n) AS c"),
    ("UNWIND r, (n:A) n.k = r[0]",
     "UNWIND $lists AS r MATCH (n:A) WHERE n.k = r[0] RETURN count(n) AS c",
     "UNWIND $lists AS r MATCH (n:A {k: r[0]}) RETURN count(n) AS c"),
    ("UNWIND r, (n:A) n.k = $m[r]",
     "UNWIND $names AS r MATCH (n:A) WHERE n.k = $m[r] RETURN count(n) AS c",
     "UNWIND $names AS r MATCH (n:A {k: $m[r]}) RETURN count(n) AS c"),
    ("UNWIND r, (n:A) n.s = r.s",
     "UNWIND $rows AS r MATCH (n:A) WHERE n.s = r.s RETURN count(n) AS c",
     "UNWIND $rows AS r MATCH (n:A {s: r.s}) RETURN count(n) AS c"),
    ("UNWIND r, (n:A) n.k IN r.ks",
     "UNWIND $rows AS r MATCH (n:A) WHERE n.k IN r.ks RETURN count(n) AS c",
     "UNWIND $rows AS r MATCH (n:A {k: r.ks[0]}) RETURN count(n) AS c"),
    ("UNWIND r, (n) n.k = r.k",
     "UNWIND $rows AS r MATCH (n) WHERE n.k = r.k RETURN count(n) AS c",
     "UNWIND $rows AS r MATCH (n:A {k: r.k}) RETURN count(n) AS c"),
    ("UNWIND r, (n) n.k = r.k SET",
     "UNWIND $rows AS r MATCH (n) WHERE n.k = r.k SET n.t = r.k",
     "UNWIND $rows AS r MATCH (n:A {k: r.k}) SET n.t = r.k"),
    ("UNWIND r, id(n) IN [r[0], r[1]]",
     "UNWIND $lists AS r MATCH (n) WHERE id(n) IN [r[0], r[1]] RETURN count(n) AS c",
     "UNWIND $lists AS r UNWIND [r[0], r[1]] AS i MATCH (n) WHERE id(n) = i RETURN count(n) AS c"),
    ("UNWIND r, id(n) = r[0] OR id(n) = r[1]",
     "UNWIND $lists AS r MATCH (n) WHERE id(n) = r[0] OR id(n) = r[1] RETURN count(n) AS c",
     "UNWIND $lists AS r UNWIND [r[0], r[1]] AS i MATCH (n) WHERE id(n) = i RETURN count(n) AS c"),
    ("UNWIND i, id(n) IN [i]",
     "UNWIND $ids AS i MATCH (n) WHERE id(n) IN [i] RETURN count(n) AS c",
     "UNWIND $ids AS i MATCH (n) WHERE id(n) = i RETURN count(n) AS c"),
    ("UNWIND r, id(n) = r[0] AND n.k > r[1]",
     "UNWIND $lists AS r MATCH (n) WHERE id(n) = r[0] AND n.k > r[1] RETURN count(n) AS c",
     "UNWIND $lists AS r MATCH (n) WHERE id(n) = r[0] AND n.k > 0 RETURN count(n) AS c"),
    ("UNWIND i, id(n) = i AND EXISTS {(n)-->()}",
     "UNWIND $ids AS i MATCH (n) WHERE id(n) = i AND EXISTS { MATCH (n)-->() } RETURN count(n) AS c",
     "UNWIND $ids AS i MATCH (n) WHERE id(n) = i AND n.k > 0 RETURN count(n) AS c"),
    ("UNWIND i, id(n) = i AND (n)-->()",
     "UNWIND $ids AS i MATCH (n) WHERE id(n) = i AND (n)-->() RETURN count(n) AS c",
     "UNWIND $ids AS i MATCH (n) WHERE id(n) = i AND n.k > 0 RETURN count(n) AS c"),
    ("UNWIND i, id(n) = i AND n.k > -1",
     "UNWIND $ids AS i MATCH (n) WHERE id(n) = i AND n.k > -1 RETURN count(n) AS c",
     "UNWIND $ids AS i MATCH (n) WHERE id(n) = i AND n.k > 0 RETURN count(n) AS c"),
    ("UNWIND i, (a)-[e]->(b) id(b) = i",
     "UNWIND $ids AS i MATCH (a)-[e]->(b) WHERE id(b) = i RETURN count(a) AS c",
     "UNWIND $ids AS i MATCH (b)<-[e]-(a) WHERE id(b) = i RETURN count(a) AS c"),
]

SINGLE = [
    ("n.k = $m.k", "MATCH (n:A) WHERE n.k = $m.k RETURN n.s AS s", "MATCH (n:A {k: $m.k}) RETURN n.s AS s"),
    ("n.k = $k + 0", "MATCH (n:A) WHERE n.k = $k + 0 RETURN n.s AS s", "MATCH (n:A {k: $k}) RETURN n.s AS s"),
    ("n.k = toInteger($t)", "MATCH (n:A) WHERE n.k = toInteger($t) RETURN n.s AS s",
     "MATCH (n:A {k: $k}) RETURN n.s AS s"),
    ("n.k IN [$a, $b]", "MATCH (n:A) WHERE n.k IN [$a, $b] RETURN n.s AS s",
     "MATCH (n:A) WHERE n.k IN $l RETURN n.s AS s"),
    ("(n) n.k = $k", "MATCH (n) WHERE n.k = $k RETURN n.s AS s", "MATCH (n:A {k: $k}) RETURN n.s AS s"),
    ("(a {k}) (b:A) b.k = a.k + 1", "MATCH (a:A {k: $k}) MATCH (b:A) WHERE b.k = a.k + 1 RETURN b.s AS s",
     "MATCH (a:A {k: $k}) MATCH (b:A {k: $k + 1}) RETURN b.s AS s"),
]


def build(graph_class, nodes, seed=7):
    rng = random.Random(seed)
    g = graph_class()
    g.execute("UNWIND range(0, $n - 1) AS i CREATE (:A {k: i, s: 's' + toString(i)})", {"n": nodes})
    ids = [row["i"] for row in g.execute("MATCH (n:A) RETURN id(n) AS i ORDER BY n.k")]
    for _ in range(2 * nodes):
        g.create_relationship(ids[rng.randrange(nodes)], ids[rng.randrange(nodes)], "R", {})
    return g


def parameters(nodes, rows, seed=11):
    rng = random.Random(seed)
    keys = [rng.randrange(nodes) for _ in range(rows)]
    ids = [rng.randrange(nodes) for _ in range(rows)]  # ids run from 0 as the keys do
    return {
        "ks": keys,
        "ids": ids,
        "rows": [{"k": k, "s": f"s{k}", "ks": [k, (k * 7) % nodes]} for k in keys],
        "lists": [[i, rng.randrange(nodes)] for i in ids],
        "names": [f"n{j}" for j in range(rows)],
        "m": {f"n{j}": k for j, k in enumerate(keys)} | {"k": keys[0]},
    }


def single_parameters(nodes, seed=11):
    """The parameters of the single forms alone: a run converts every parameter it is given."""
    keys = random.Random(seed).sample(range(nodes), 2)
    return {"m": {"k": keys[0]}, "k": keys[0], "t": str(keys[0]), "a": keys[0], "b": keys[1], "l": keys}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nodes", default="5000,50000")
    parser.add_argument("--rows", type=int, default=500)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--classes", default="Graph,GraphrsGraph,NetworKitGraph,RustworkxGraph")
    parser.add_argument("--only", default="", help="run only the forms whose label holds this text")
    parser.add_argument("--check-up-to", type=int, default=5_000,
                        help="compare with the row pipeline (which walks every node per row) up to this many nodes")
    args = parser.parse_args()
    print(f"kyv from {kyv.__file__}")
    for nodes in (int(n) for n in args.nodes.split(",")):
        batched, single = parameters(nodes, args.rows), single_parameters(nodes)
        for name in args.classes.split(","):
            g = build(getattr(kyv, name), nodes)
            print(f"\n{name}: {nodes} nodes, {2 * nodes} relationships, {args.rows} rows")
            print(f"  {'form':<44} {'form ms':>10} {'rewrite ms':>11} {'ratio':>7}")
            for label, form, rewrite in BATCHED + SINGLE:
                if args.only not in label:
                    continue
                params = single if (label, form, rewrite) in SINGLE else batched
                if nodes <= args.check_up_to and " SET " not in form:
                    assert answer(g, form, params) == reference(g, form, params), label
                    assert answer(g, rewrite, params) == reference(g, rewrite, params), label
                seconds = median_time(g, form, params, args.runs, 0.3)
                rewritten = median_time(g, rewrite, params, args.runs, 0.3)
                print(f"  {label:<44} {seconds * 1000:10.4f} {rewritten * 1000:11.4f} {seconds / rewritten:7.1f}")


if __name__ == "__main__":
    main()
