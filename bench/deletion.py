"""The cost of deleting relationships, and of taking such deletions back.

Each case loads its graph with the bulk methods (outside the timing), then times one
write; the median of --repeats runs, each on a graph of its own, is printed:

- hub DETACH DELETE: one :Hub node with 200,000 relationships (half outgoing, half
  incoming, each to a node of its own), deleted with the hub;
- hub, relationships deleted oldest first: the 200,000 relationships of such a hub
  deleted by MATCH ()-[r]->() DELETE r, which meets them in the order they were made;
- all relationships: MATCH ()-[r]->() DELETE r over 1,000,000 random relationships
  among 100,000 nodes;
- random single deletes: 20,000 statements, each finding one relationship drawn at random
  from a node found by its key (MATCH (a:L {k: $k})-[r]-() WHERE id(r) = $id DELETE r),
  on the same random graph (from its start node) and on the hub (from its leaf, so
  that each deletion takes an entry from anywhere in the hub's lists);
- undo: a statement that deletes every relationship, then fails (a property of an integer), so
  that every deletion is taken back; on the random graph and on the hub.

The classes without bulk methods are loaded one create_node / create_relationship call
at a time, in the same order.

Run:  python3 bench/deletion.py [--repeats N] [--class C[,C...] | --class all] [--only TEXT]
      (kyv from PYTHONPATH or the installed module)
"""

import argparse
import random
import statistics
import time

import kyv

HUB = 200_000
NODES = 100_000
RELATIONSHIPS = 1_000_000
SINGLE_DELETES = 20_000


def load(g, nodes, relationships):
    """Creates `nodes` ((labels, properties) each, ids 1, 2, ... in order) and then the
    relationships ((start, end, type, properties) by those numbers), in batches."""
    if hasattr(g, "bulk_create_nodes"):
        ids = g.bulk_create_nodes(nodes)
    else:
        ids = [g.create_node(labels, props) for labels, props in nodes]
    ids = [None] + list(ids)
    for lo in range(0, len(relationships), 100_000):
        batch = [(ids[a], ids[b], t, p) for a, b, t, p in relationships[lo:lo + 100_000]]
        if hasattr(g, "bulk_create_relationships"):
            g.bulk_create_relationships(batch)
        else:
            for a, b, t, p in batch:
                g.create_relationship(a, b, t, p)


def hub_graph(cls):
    g = cls()
    rels = []
    for i in range(HUB):
        leaf = i + 2
        rels.append((1, leaf, "OUT", {}) if i % 2 == 0 else (leaf, 1, "IN", {}))
    load(g, [(["Hub"], {})] + [(["Leaf"], {"k": i + 2}) for i in range(HUB)], rels)
    return g


def random_graph(cls, seed=7):
    rng = random.Random(seed)
    g = cls()
    rels = [(rng.randint(1, NODES), rng.randint(1, NODES), "R", {"w": rng.random()}) for _ in range(RELATIONSHIPS)]
    load(g, [(["N"], {"k": i + 1}) for i in range(NODES)], rels)
    return g


def single_deletes(label):
    def prepare(g, rng):
        # A relationship of each node with a key, from that node: its start node on
        # the random graph, its leaf on the hub.
        rows = g.execute(f"MATCH (a:{label})-[r]-() RETURN a.k AS k, id(r) AS i")
        rng.shuffle(rows)
        seen, picked = set(), []
        for row in rows:
            if row["i"] not in seen:
                seen.add(row["i"])
                picked.append((row["k"], row["i"]))
            if len(picked) == SINGLE_DELETES:
                break
        g.execute(f"MATCH (a:{label} {{k: 1}}) RETURN count(a)")  # the key's lookup is made outside the timing
        return label, picked
    return prepare


def run_single_deletes(g, state):
    label, picked = state
    query = f"MATCH (a:{label} {{k: $k}})-[r]-() WHERE id(r) = $id DELETE r"
    for k, i in picked:
        g.execute(query, {"k": k, "id": i})


def failing_delete(g):
    try:
        g.execute("MATCH ()-[r]->() DELETE r WITH count(*) AS c RETURN c.x AS x")
    except Exception:
        return
    raise AssertionError("the statement was meant to fail")


CASES = [
    ("hub DETACH DELETE (200,000 relationships)", hub_graph,
     lambda g, rng: None, lambda g, s: g.execute("MATCH (h:Hub) DETACH DELETE h"),
     lambda g: g.edge_count() == 0),
    ("hub, MATCH ()-[r]->() DELETE r (oldest first)", hub_graph,
     lambda g, rng: None, lambda g, s: g.execute("MATCH ()-[r]->() DELETE r"),
     lambda g: g.edge_count() == 0),
    ("random graph, MATCH ()-[r]->() DELETE r (1,000,000)", random_graph,
     lambda g, rng: None, lambda g, s: g.execute("MATCH ()-[r]->() DELETE r"),
     lambda g: g.edge_count() == 0),
    ("random graph, 20,000 random single deletes", random_graph,
     single_deletes("N"), run_single_deletes, lambda g: g.edge_count() == RELATIONSHIPS - SINGLE_DELETES),
    ("hub, 20,000 random single deletes", hub_graph,
     single_deletes("Leaf"), run_single_deletes, lambda g: g.edge_count() == HUB - SINGLE_DELETES),
    ("random graph, failing DELETE of all taken back", random_graph,
     lambda g, rng: None, lambda g, s: failing_delete(g), lambda g: g.edge_count() == RELATIONSHIPS),
    ("hub, failing DELETE of all taken back", hub_graph,
     lambda g, rng: None, lambda g, s: failing_delete(g), lambda g: g.edge_count() == HUB),
]


CLASSES = ["Graph", "GraphrsGraph", "NetworKitGraph", "RustworkxGraph"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--class", dest="cls", default="Graph",
                        help="Graph, GraphrsGraph, NetworKitGraph, RustworkxGraph, several joined by commas, or all")
    parser.add_argument("--only", default="", help="run only the cases whose name contains this text")
    args = parser.parse_args()
    names = CLASSES if args.cls == "all" else args.cls.split(",")
    for name in names:
        if name not in CLASSES:
            parser.error(f"unknown class {name}")
    for name, make, prepare, run, check in CASES:
        if args.only not in name:
            continue
        for class_name in names:
            times = []
            for r in range(args.repeats):
                g = make(getattr(kyv, class_name))
                state = prepare(g, random.Random(r))
                start = time.perf_counter()
                run(g, state)
                times.append(time.perf_counter() - start)
                assert check(g), name
                del g
            print(f"{name:56} {class_name:15} median {statistics.median(times) * 1e3:9.1f} ms", flush=True)


if __name__ == "__main__":
    main()
