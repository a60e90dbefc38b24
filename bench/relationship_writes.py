"""The cost of a write to the relationship variable of a one-part chain, at two graph sizes.

On the heavy-tailed social graph of bench/query.py (by default 10,000 :Person / 100,000 :KNOWS
and 100,000 :Person / 1,000,000 :KNOWS) a hundred relationships of type T join random pairs of
persons. Each form below runs as a loop of 100 calls over those pairs (best of --repeats loops;
the T relationships are made again outside the timing before each loop of a form that deletes
them), and its microseconds per call are printed beside the same chain read
(`... RETURN count(*)`) and the plain Python loop over a networkx MultiDiGraph copy that makes the
same change, timed in the same run:

    MATCH (a:Person {id: $a})-[r:T]->(b:Person {id: $b}) DELETE r        and SET r.x = 1,
                                                                         SET r += {x: 1, y: 2},
                                                                         REMOVE r.x
    MATCH (a:Person {id: $a})-[r:T]->(b) DELETE r
    MATCH (a:Person {id: $a})-[r]->(b:Person {id: $b}) DELETE r
    MATCH (a:Person {id: $a}), (b:Person {id: $b}) MATCH (a)-[r:T]->(b) DELETE r
    MATCH (a:Person {id: $a})-[r:KNOWS]->(b) SET r.x = 1                 (and SET b.x = 1)

The last column is the write's per-call cost on the larger graph over that on the smaller one:
locating the write costs what its read costs, so it should stay near 1 (the graph is ten times
larger).

    python3 bench/relationship_writes.py [--class Graph ...] [--sizes 10000:100000,100000:1000000]
"""

import argparse
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import kyv  # noqa: E402
from query import social_graph, social_lists  # noqa: E402

PAIR = "MATCH (a:Person {id: $a})-[r:T]->(b:Person {id: $b}) "
# (name, statement, read of the same chain, networkx loop, whether it deletes the T relationships)
FORMS = [
    ("pair, DELETE r", PAIR + "DELETE r", PAIR + "RETURN count(*)", "delete_pair", True),
    ("pair, SET r.x = 1", PAIR + "SET r.x = 1", PAIR + "RETURN count(*)", "set_pair", False),
    ("pair, SET r += map", PAIR + "SET r += {x: 1, y: 2}", PAIR + "RETURN count(*)", "merge_pair", False),
    ("pair, REMOVE r.x", PAIR + "REMOVE r.x", PAIR + "RETURN count(*)", "remove_pair", False),
    ("open end, DELETE r", "MATCH (a:Person {id: $a})-[r:T]->(b) DELETE r",
     "MATCH (a:Person {id: $a})-[r:T]->(b) RETURN count(*)", "delete_open", True),
    ("any type, DELETE r", "MATCH (a:Person {id: $a})-[r]->(b:Person {id: $b}) DELETE r",
     "MATCH (a:Person {id: $a})-[r]->(b:Person {id: $b}) RETURN count(*)", "delete_any", True),
    ("two parts then chain, DELETE r",
     "MATCH (a:Person {id: $a}), (b:Person {id: $b}) MATCH (a)-[r:T]->(b) DELETE r",
     "MATCH (a:Person {id: $a}), (b:Person {id: $b}) MATCH (a)-[r:T]->(b) RETURN count(*)", "delete_pair", True),
    ("KNOWS, SET r.x = 1", "MATCH (a:Person {id: $a})-[r:KNOWS]->(b) SET r.x = 1",
     "MATCH (a:Person {id: $a})-[r:KNOWS]->(b) RETURN count(*)", "set_knows", False),
    ("KNOWS, SET b.x = 1", "MATCH (a:Person {id: $a})-[r:KNOWS]->(b) SET b.x = 1",
     "MATCH (a:Person {id: $a})-[r:KNOWS]->(b) RETURN count(*)", "set_far", False),
]


class NetworkxLoops:
    """The same changes to a networkx MultiDiGraph copy; node n is the Person with id n - 1."""

    def __init__(self, node_list, rel_list):
        import networkx
        self.g = g = networkx.MultiDiGraph()
        g.add_nodes_from((i + 1, dict(p)) for i, (_, p) in enumerate(node_list))
        g.add_edges_from((a, b, {"type": t}) for a, b, t, _ in rel_list)

    def make_t(self, pairs):
        for u, v, k in [(u, v, k) for u, v, k, d in self.g.edges(keys=True, data=True) if d["type"] == "T"]:
            self.g.remove_edge(u, v, k)
        for a, b in pairs:
            self.g.add_edge(a + 1, b + 1, type="T")

    def count_t(self):
        return sum(1 for _, _, d in self.g.edges(data=True) if d["type"] == "T")

    def delete_pair(self, a, b):
        g = self.g
        u, v = a + 1, b + 1
        for k, d in list(g.succ[u].get(v, {}).items()):
            if d["type"] == "T":
                g.remove_edge(u, v, k)

    def set_pair(self, a, b):
        for d in self.g.succ[a + 1].get(b + 1, {}).values():
            if d["type"] == "T":
                d["x"] = 1

    def merge_pair(self, a, b):
        for d in self.g.succ[a + 1].get(b + 1, {}).values():
            if d["type"] == "T":
                d.update(x=1, y=2)

    def remove_pair(self, a, b):
        for d in self.g.succ[a + 1].get(b + 1, {}).values():
            if d["type"] == "T":
                d.pop("x", None)

    def delete_open(self, a, b):
        g = self.g
        u = a + 1
        for v, keys in list(g.succ[u].items()):
            for k, d in list(keys.items()):
                if d["type"] == "T":
                    g.remove_edge(u, v, k)

    def delete_any(self, a, b):
        g = self.g
        u, v = a + 1, b + 1
        for k in list(g.succ[u].get(v, {})):
            g.remove_edge(u, v, k)

    def set_knows(self, a, b):
        for keys in self.g.succ[a + 1].values():
            for d in keys.values():
                if d["type"] == "KNOWS":
                    d["x"] = 1

    def set_far(self, a, b):
        nodes = self.g.nodes
        for v, keys in self.g.succ[a + 1].items():
            for d in keys.values():
                if d["type"] == "KNOWS":
                    nodes[v]["x"] = 1


def per_call(loop, pairs, repeats, prepare=None):
    """Microseconds per call of `loop(a, b)` over `pairs`: the best of `repeats` loops, `prepare`
    run before each loop outside the timing."""
    best = float("inf")
    for _ in range(repeats):
        if prepare:
            prepare()
        start = time.perf_counter()
        for a, b in pairs:
            loop(a, b)
        best = min(best, time.perf_counter() - start)
    return best / len(pairs) * 1e6


def run_size(cls_name, nodes, relationships, args):
    node_list, rel_list = social_lists(nodes, relationships, args.seed)
    g = social_graph(getattr(kyv, cls_name), node_list, rel_list)
    peer = NetworkxLoops(node_list, rel_list)
    rng = random.Random(args.seed + 1)
    pairs = [(rng.randrange(nodes), rng.randrange(nodes)) for _ in range(100)]
    create = "UNWIND $pairs AS p MATCH (a:Person {id: p[0]}), (b:Person {id: p[1]}) CREATE (a)-[:T]->(b)"

    def make_t():
        g.execute("MATCH ()-[r:T]->() DELETE r")
        g.execute(create, {"pairs": [list(p) for p in pairs]})
        peer.make_t(pairs)

    make_t()
    figures = {}
    for name, write, read, loop, deletes in FORMS:
        if args.only not in name:
            continue
        # The answer first: the same T relationships are left in both.
        g.execute(write, {"a": pairs[0][0], "b": pairs[0][1]})
        getattr(peer, loop)(*pairs[0])
        assert g.execute("MATCH ()-[r:T]->() RETURN count(r) AS n")[0]["n"] == peer.count_t(), name
        prepare = make_t if deletes else None
        ours = per_call(lambda a, b: g.execute(write, {"a": a, "b": b}), pairs, args.repeats, prepare)
        read_time = per_call(lambda a, b: g.execute(read, {"a": a, "b": b}), pairs, args.repeats, prepare)
        theirs = per_call(getattr(peer, loop), pairs, args.repeats, prepare)
        figures[name] = (ours, read_time, theirs)
        make_t()
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--class", dest="classes", action="append",
                        choices=["Graph", "GraphrsGraph", "NetworKitGraph", "RustworkxGraph"])
    parser.add_argument("--sizes", default="10000:100000,100000:1000000", help="nodes:relationships,...")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--only", default="", help="run only the forms whose name contains this text")
    args = parser.parse_args()
    sizes = [tuple(int(x) for x in s.split(":")) for s in args.sizes.split(",")]
    for cls_name in args.classes or ["Graph"]:
        by_size = [run_size(cls_name, n, m, args) for n, m in sizes]
        print(f"kyv.{cls_name}; µs per call, best of {args.repeats} loops of 100 calls", flush=True)
        head = "".join(f" | {n:,}/{m:,}: {'write':>8} {'read':>8} {'networkx':>9}" for n, m in sizes)
        print(f"{'form':<32}{head} | growth")
        for name in by_size[0]:
            cells = "".join(f" | {'':>{len(f'{n:,}/{m:,}: ')}}{f[name][0]:8.1f} {f[name][1]:8.1f} {f[name][2]:9.1f}"
                            for (n, m), f in zip(sizes, by_size))
            growth = by_size[-1][name][0] / by_size[0][name][0]
            print(f"{name:<32}{cells} | {growth:6.2f}", flush=True)


if __name__ == "__main__":
    main()
