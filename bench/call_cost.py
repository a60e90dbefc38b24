"""The cost of one call of `execute` from Python, for statements run again and again.

On the heavy-tailed social graph of bench/query.py (100,000 :Person, 1,000,000 :KNOWS;
--quick: 10,000 and 100,000) each form below runs as a loop of calls with fresh
parameters, and its microseconds per call are printed beside a networkx dict lookup
`G.nodes[i]['age']` timed in the same process (the yardstick: a call should cost a small
multiple of it) and, where it makes sense, beside the plain Python loop over networkx and
igraph that gives the same answer. Answers are compared before timing.

    RETURN 1 AS x                                  the fixed cost of a call
    MATCH (p:Person {id: $id}) RETURN p.name       a point lookup
    ... SET p.x = $v                               a point SET
    ... SET p.x = $v RETURN id(p) AS i             with a returned id
    ... SET p += $props, SET p:Tagged, REMOVE p.x  the other point writes
    MATCH (a {id})-[r:LIKES]->(b {id}) DELETE r    a relationship the CREATE form made
    MERGE (p:Person {id: $id})                     a node merged by key (present)
    UNWIND $rows AS r MERGE (p:Person {id: r.id})  5,000 keys, half of them new
    MATCH (p {id}) DETACH DELETE p                 last: each call deletes another node
    MATCH (p {id})-[:KNOWS]->(f) RETURN ...        a one-hop read of ten rows
    MATCH (a {id}), (b {id}) CREATE (a)-[:LIKES]->(b)
    MATCH (a {id}), (b {id}) MERGE (a)-[r:RATED]->(b) ON CREATE SET ... ON MATCH SET ...
                                                   over 500 pairs: first calls create, later ones match
    out- and in-degree of one node through two OPTIONAL MATCH counts
    one-hop read UNION one-hop read                beside the sum of its two parts
    MATCH p = (a {id})-[:KNOWS]->()-[:KNOWS]->() RETURN p LIMIT 100
    the same rows as three ids (RETURN id(a), id(b), id(c) LIMIT 100)   beside the whole paths
    UNWIND $ids AS i MATCH (p {id: i}) RETURN p.id, p.name, p.age   1,000 ids, per row

and, kyv alone: RETURN $id, a lookup of three properties, a one-hop read of whole nodes, a
CREATE of one node, a one-hop count, and one, two and three OPTIONAL MATCH clauses after a WITH
(of the node alone, of a collect grouped by, of counts and a collect).

    python3 bench/call_cost.py [--quick] [--class Graph] [--json FILE]
    python3 bench/call_cost.py --profile TEXT --calls K   # one form K times, for perf/callgrind
"""

import argparse
import json
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import kyv  # noqa: E402
from query import social_graph, social_lists  # noqa: E402

LOOKUP = "MATCH (p:Person {id: $id}) RETURN p.name"
SET = "MATCH (p:Person {id: $id}) SET p.x = $v"
SET_ID = "MATCH (p:Person {id: $id}) SET p.x = $v RETURN id(p) AS i"
ONE_HOP = "MATCH (p:Person {id: $id})-[:KNOWS]->(f) RETURN f.id AS fid, f.age AS age"
CREATE = "MATCH (a:Person {id: $a}), (b:Person {id: $b}) CREATE (a)-[:LIKES]->(b)"
PART = "MATCH (p:Person {id: $a})-[:KNOWS]->(f) RETURN f.id AS fid"
UNION = PART + " UNION MATCH (p:Person {id: $b})-[:KNOWS]->(f) RETURN f.id AS fid"
PATHS = "MATCH p = (a:Person {id: $id})-[:KNOWS]->()-[:KNOWS]->() RETURN p LIMIT 100"
MERGE = ("MATCH (a:Person {id: $a}), (b:Person {id: $b}) MERGE (a)-[r:RATED]->(b) "
         "ON CREATE SET r.n = 1 ON MATCH SET r.n = r.n + 1")
DEGREE = ("MATCH (p:Person {id: $id}) OPTIONAL MATCH (p)-[o:KNOWS]->() WITH p, count(o) AS out "
          "OPTIONAL MATCH (p)<-[i:KNOWS]-() RETURN out, count(i) AS inn")
UNWOUND = "UNWIND $ids AS i MATCH (p:Person {id: i}) RETURN p.id, p.name, p.age"
PATH_IDS = ("MATCH p = (a:Person {id: $id})-[:KNOWS]->(b)-[:KNOWS]->(c) RETURN id(a) AS a, id(b) AS b, id(c) AS c "
            "LIMIT 100")
# Point writes, each beside the networkx loop that makes the same change.
SET_MAP = "MATCH (p:Person {id: $id}) SET p += $props"
SET_LABEL = "MATCH (p:Person {id: $id}) SET p:Tagged"
REMOVE = "MATCH (p:Person {id: $id}) REMOVE p.x"
DELETE_REL = "MATCH (a:Person {id: $a})-[r:LIKES]->(b:Person {id: $b}) DELETE r"
MERGE_NODE = "MERGE (p:Person {id: $id})"
MERGE_ROWS = "UNWIND $rows AS r MERGE (p:Person {id: r.id})"
DETACH_DELETE = "MATCH (p:Person {id: $id}) DETACH DELETE p"
# Timed in kyv alone.
ALONE = [
    ("RETURN $id", "RETURN $id AS x"),
    ("lookup, three properties", "MATCH (p:Person {id: $id}) RETURN p.name AS name, p.age AS age, p.city AS city"),
    ("one hop, whole nodes", "MATCH (p:Person {id: $id})-[:KNOWS]->(f:Person) RETURN f"),
    ("CREATE one node", "CREATE (n:T {x: $id})"),
    # The one row of aggregates alone, and OPTIONAL MATCH clauses after a WITH of aggregates.
    ("one hop, RETURN count(f)", "MATCH (p:Person {id: $id})-[:KNOWS]->(f) RETURN count(f) AS n"),
    ("OPTIONAL after WITH p", "MATCH (p:Person {id: $id}) WITH p OPTIONAL MATCH (p)<-[:KNOWS]-(h) RETURN h.id AS h"),
    ("OPTIONAL after collect", "MATCH (p:Person {id: $id}) OPTIONAL MATCH (p)-[:KNOWS]->(f) WITH p, collect(f.id) AS fs "
     "OPTIONAL MATCH (p)<-[:KNOWS]-(h) RETURN fs, count(h) AS n"),
    ("three OPTIONAL parts", "MATCH (p:Person {id: $id}) OPTIONAL MATCH (p)-[:KNOWS]->(f) WITH p, count(f) AS c "
     "OPTIONAL MATCH (p)<-[:KNOWS]-(h) WITH p, c, collect(h.id) AS hs OPTIONAL MATCH (p)-[:KNOWS]->()-[:KNOWS]->(x) "
     "RETURN c, hs, count(x) AS n"),
]


def per_call(run, calls, repeats):
    """Microseconds per call of `run(i)`: the best of `repeats` loops of `calls` calls (the
    machine is shared; the best loop is the one least disturbed)."""
    times = []
    for r in range(repeats):
        start = time.perf_counter()
        for i in range(r * calls, (r + 1) * calls):
            run(i)
        times.append((time.perf_counter() - start) / calls * 1e6)
    return min(times)


class Peers:
    """The networkx and igraph copies and the plain loops over them. Node n of networkx
    and vertex n of igraph are the Person with id n - 1, as in kyv."""

    def __init__(self, node_list, rel_list):
        import igraph
        import networkx
        self.nx = g = networkx.MultiDiGraph()
        g.add_nodes_from((i + 1, dict(p)) for i, (_, p) in enumerate(node_list))
        g.add_edges_from((a, b, {"type": t}) for a, b, t, _ in rel_list)
        self.by_key = {p["id"]: i + 1 for i, (_, p) in enumerate(node_list)}
        self.ig = ig = igraph.Graph(n=len(node_list) + 1, directed=True)
        ig.add_edges([(a, b) for a, b, _, _ in rel_list])
        self.columns = {key: [None] + [p[key] for _, p in node_list] for key in node_list[0][1]}
        self.out = ig.get_adjlist(mode="out")
        self.out_edges = ig.get_inclist(mode="out")  # edge ids, in the order of self.out
        self.rated = {}  # (from, to) -> edge id of the MERGE form's relationships in igraph
        self.labels = {}  # node -> its labels, once a form has changed them

    # networkx
    def nx_lookup(self, pid):
        return [{"p.name": self.nx.nodes[self.by_key[pid]]["name"]}]

    def nx_set(self, pid, v):
        self.nx.nodes[self.by_key[pid]]["x"] = v
        return []

    def nx_one_hop(self, pid):
        nodes = self.nx.nodes
        return [{"fid": nodes[f]["id"], "age": nodes[f]["age"]}
                for f, edges in self.nx.adj[self.by_key[pid]].items() for _ in edges]

    def nx_union(self, a, b):
        nodes, adj, seen, rows = self.nx.nodes, self.nx.adj, set(), []
        for pid in (a, b):
            for f in adj[self.by_key[pid]]:
                fid = nodes[f]["id"]
                if fid not in seen:
                    seen.add(fid)
                    rows.append({"fid": fid})
        return rows

    def nx_unwound(self, ids):
        nodes, by_key = self.nx.nodes, self.by_key
        return [{"p.id": p["id"], "p.name": p["name"], "p.age": p["age"]} for p in (nodes[by_key[i]] for i in ids)]

    def nx_create(self, a, b):
        self.nx.add_edge(self.by_key[a], self.by_key[b], type="LIKES")
        return []

    def nx_set_map(self, pid, props):
        self.nx.nodes[self.by_key[pid]].update(props)
        return []

    def nx_set_label(self, pid):
        n = self.by_key[pid]
        self.labels.setdefault(n, {"Person"}).add("Tagged")
        return []

    def nx_remove(self, pid):
        self.nx.nodes[self.by_key[pid]].pop("x", None)
        return []

    def nx_delete_rel(self, a, b):
        g, u, v = self.nx, self.by_key[a], self.by_key[b]
        for k, d in list(g.succ[u].get(v, {}).items()):
            if d["type"] == "LIKES":
                g.remove_edge(u, v, k)
        return []

    def nx_merge_node(self, pid):
        if pid not in self.by_key:
            n = self.by_key[pid] = self.nx.number_of_nodes() + 1
            self.nx.add_node(n, id=pid)
        return []

    def nx_merge_rows(self, rows):
        for r in rows:
            self.nx_merge_node(r["id"])
        return []

    def nx_detach_delete(self, pid):
        self.nx.remove_node(self.by_key.pop(pid))
        return []

    def nx_merge(self, a, b):
        u, v = self.by_key[a], self.by_key[b]
        for d in self.nx.succ[u].get(v, {}).values():
            if d["type"] == "RATED":
                d["n"] += 1
                return []
        self.nx.add_edge(u, v, type="RATED", n=1)
        return []

    def nx_degree(self, pid):
        n, g = self.by_key[pid], self.nx
        return [{"out": g.out_degree(n), "inn": g.in_degree(n)}]

    def nx_paths(self, pid):
        g, nodes = self.nx, self.nx.nodes

        def node(n):
            return {"id": n, "labels": ["Person"], "properties": dict(nodes[n])}

        def rel(a, b, k):
            return {"id": k, "start_node_id": a, "end_node_id": b, "type": "KNOWS", "properties": {}}

        rows = []
        a = self.by_key[pid]
        for m, first in g.adj[a].items():
            for k1 in first:
                for b, second in g.adj[m].items():
                    for k2 in second:
                        if (a, k1) == (m, k2):
                            continue  # one relationship twice
                        rows.append({"p": {"nodes": [node(a), node(m), node(b)],
                                           "relationships": [rel(a, m, k1), rel(m, b, k2)]}})
                        if len(rows) == 100:
                            return rows
        return rows

    def nx_path_ids(self, pid):
        g, rows = self.nx, []
        a = self.by_key[pid]
        for m, first in g.adj[a].items():
            for k1 in first:
                for b, second in g.adj[m].items():
                    for k2 in second:
                        if (a, k1) == (m, k2):
                            continue
                        rows.append({"a": a, "b": m, "c": b})
                        if len(rows) == 100:
                            return rows
        return rows

    # igraph
    def ig_paths(self, pid):
        columns, keys, out, edges = self.columns, list(self.columns), self.out, self.out_edges

        def node(n):
            return {"id": n, "labels": ["Person"], "properties": {k: columns[k][n] for k in keys}}

        def rel(e, a, b):
            return {"id": e, "start_node_id": a, "end_node_id": b, "type": "KNOWS", "properties": {}}

        rows = []
        a = pid + 1
        for m, e1 in zip(out[a], edges[a]):
            for b, e2 in zip(out[m], edges[m]):
                if e1 == e2:
                    continue
                rows.append({"p": {"nodes": [node(a), node(m), node(b)], "relationships": [rel(e1, a, m), rel(e2, m, b)]}})
                if len(rows) == 100:
                    return rows
        return rows

    def ig_path_ids(self, pid):
        out, edges, rows = self.out, self.out_edges, []
        a = pid + 1
        for m, e1 in zip(out[a], edges[a]):
            for b, e2 in zip(out[m], edges[m]):
                if e1 == e2:
                    continue
                rows.append({"a": a, "b": m, "c": b})
                if len(rows) == 100:
                    return rows
        return rows

    def ig_merge(self, a, b):
        u, v = a + 1, b + 1
        e = self.rated.get((u, v))
        if e is None:
            self.ig.add_edge(u, v)
            self.rated[(u, v)] = e = self.ig.ecount() - 1
            self.ig.es[e]["n"] = 1
        else:
            self.ig.es[e]["n"] += 1
        return []

    def ig_degree(self, pid):
        v = pid + 1
        return [{"out": self.ig.degree(v, mode="out"), "inn": self.ig.degree(v, mode="in")}]

    def ig_unwound(self, ids):
        key, name, age = self.columns["id"], self.columns["name"], self.columns["age"]
        return [{"p.id": key[i + 1], "p.name": name[i + 1], "p.age": age[i + 1]} for i in ids]

    def ig_lookup(self, pid):
        return [{"p.name": self.columns["name"][pid + 1]}]

    def ig_set(self, pid, v):
        column = self.columns.get("x")
        if column is None:
            column = self.columns["x"] = [None] * len(self.columns["id"])
        column[pid + 1] = v
        return []

    def ig_one_hop(self, pid):
        ids, ages = self.columns["id"], self.columns["age"]
        return [{"fid": ids[f], "age": ages[f]} for f in self.out[pid + 1]]

    def ig_union(self, a, b):
        ids, seen, rows = self.columns["id"], set(), []
        for pid in (a, b):
            for f in self.out[pid + 1]:
                if ids[f] not in seen:
                    seen.add(ids[f])
                    rows.append({"fid": ids[f]})
        return rows


def canonical(rows):
    return sorted(json.dumps(r, sort_keys=True) for r in rows)


def path_shape(rows):
    """Paths by their node ids and the ids of their relationships' ends (relationship ids differ
    between libraries)."""
    return sorted((tuple(n["id"] for n in r["p"]["nodes"]),
                   tuple((x["start_node_id"], x["end_node_id"], x["type"]) for x in r["p"]["relationships"]),
                   tuple(json.dumps(n["properties"], sort_keys=True) for n in r["p"]["nodes"])) for r in rows)


def loop_arguments(doc):
    """The arguments of a benchmark of call loops on the social graph (sizes, seed, calls,
    repeats, class)."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--quick", action="store_true", help="10,000 nodes and 100,000 relationships")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--calls", type=int, default=2_000, help="calls per timed loop")
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--class", dest="cls", default="Graph",
                        choices=["Graph", "GraphrsGraph", "NetworKitGraph", "RustworkxGraph"])
    return parser


def kyv_graph(cls, node_list, rel_list):
    """A graph of class `cls` holding the lists of social_lists."""
    return social_graph(getattr(kyv, cls), node_list, rel_list)


def main():
    parser = loop_arguments(__doc__)
    parser.add_argument("--json", help="save the figures to this file")
    parser.add_argument("--profile", help="only run the form whose query holds this text, --calls times")
    args = parser.parse_args()
    if args.quick:
        args.nodes, args.relationships = 10_000, 100_000
    if args.profile:
        profile(args)
        return

    node_list, rel_list = social_lists(args.nodes, args.relationships, args.seed)
    g = kyv_graph(args.cls, node_list, rel_list)
    peers = Peers(node_list, rel_list)
    rng = random.Random(args.seed + 1)
    total = args.calls * args.repeats
    ids = [rng.randrange(args.nodes) for _ in range(total)]
    pairs = [(rng.randrange(args.nodes), rng.randrange(args.nodes)) for _ in range(total)]
    degree = peers.ig.outdegree()
    ten = [n - 1 for n in range(1, args.nodes + 1) if degree[n] == 10]
    ten_ids = [ten[rng.randrange(len(ten))] for _ in range(total)]
    reach = [n - 1 for n in range(1, args.nodes + 1) if sum(degree[m] for m in peers.out[n]) >= 100]
    path_calls = max(args.calls // 20, 20)
    path_ids = [reach[rng.randrange(len(reach))] for _ in range(path_calls * args.repeats)]

    # Lists of 1,000 ids for the UNWIND form, drawn apart from the draws above.
    lists_rng = random.Random(args.seed + 2)
    id_lists = [lists_rng.sample(range(args.nodes), 1_000) for _ in range(10)]
    nodes = peers.nx.nodes
    yardstick = per_call(lambda i: nodes[ids[i % total] + 1]["age"], args.calls, args.repeats)
    ex = g.execute

    # Answers first.
    for pid in path_ids[:5]:
        # The first 100 paths differ in order between libraries; all of them agree.
        whole = PATHS.replace(" LIMIT 100", "")
        limited = ex(PATHS, {"id": pid})
        assert len(limited) == 100
        ours = ex(whole, {"id": pid})
        saved = peers.nx_paths

        def every(p, saved=saved):
            g2, rows, a = peers.nx, [], peers.by_key[p]
            for m, first in g2.adj[a].items():
                for k1 in first:
                    for b, second in g2.adj[m].items():
                        for k2 in second:
                            if (a, k1) == (m, k2):
                                continue  # one relationship twice
                            rows.append({"p": {"nodes": [{"id": n, "labels": ["Person"],
                                                          "properties": dict(nodes[n])} for n in (a, m, b)],
                                               "relationships": [{"start_node_id": a, "end_node_id": m,
                                                                  "type": "KNOWS"},
                                                                 {"start_node_id": m, "end_node_id": b,
                                                                  "type": "KNOWS"}]}})
            return rows
        assert path_shape(ours) == path_shape(every(pid)), pid
        assert len(ex(PATH_IDS, {"id": pid})) == 100
        for loop in (peers.nx_paths, peers.ig_paths):  # each loop's own first 100, among all of them
            theirs = loop(pid)
            assert len(theirs) == 100 and set(path_shape(theirs)) <= set(path_shape(every(pid))), pid
        ids_whole = sorted((r["a"], r["b"], r["c"]) for r in ex(PATH_IDS.replace(" LIMIT 100", ""), {"id": pid}))
        assert ids_whole == sorted(tuple(n["id"] for n in r["p"]["nodes"]) for r in ours), pid
        assert {json.dumps(r, sort_keys=True) for r in limited} <= {json.dumps(r, sort_keys=True) for r in ours}
    for pid in ids[:50]:
        assert ex(LOOKUP, {"id": pid}) == peers.nx_lookup(pid) == peers.ig_lookup(pid)
        assert ex(SET_ID, {"id": pid, "v": 1}) == [{"i": pid + 1}]
    for pid in ten_ids[:50]:
        ours = ex(ONE_HOP, {"id": pid})
        assert len(ours) == 10 and canonical(ours) == canonical(peers.nx_one_hop(pid)) == canonical(
            peers.ig_one_hop(pid))
    for a, b in pairs[:50]:
        ours = ex(UNION, {"a": a, "b": b})
        assert canonical(ours) == canonical(peers.nx_union(a, b)) == canonical(peers.ig_union(a, b))
    for pid in ids[:50]:  # before any relationship is added to the peers
        assert ex(DEGREE, {"id": pid}) == peers.nx_degree(pid) == peers.ig_degree(pid)
    for ids_list in id_lists[:3]:
        assert ex(UNWOUND, {"ids": ids_list}) == peers.nx_unwound(ids_list) == peers.ig_unwound(ids_list)
    merge_pairs = pairs[:500]
    a, b = pairs[-1]
    for n in (1, 2):
        assert ex(MERGE, {"a": a, "b": b}) == []
        assert ex("MATCH (:Person {id: $a})-[r:RATED]->(:Person {id: $b}) RETURN r.n AS n",
                  {"a": a, "b": b}) == [{"n": n}]
    ex("MATCH ()-[r:RATED]->() DELETE r")
    before = g.execute("MATCH ()-[r:LIKES]->() RETURN count(r) AS n")[0]["n"]
    ex(CREATE, {"a": 0, "b": 1})
    assert g.execute("MATCH ()-[r:LIKES]->() RETURN count(r) AS n")[0]["n"] == before + 1

    c, r = args.calls, args.repeats
    props = [{"x": 1, "tag": "a"}, {"x": 2, "score": 0.5}]
    # Each loop of the 5,000-row MERGE adds keys of its own, half of them new.
    merge_calls = max(c // 200, 2)
    merge_rows = [[{"id": (k if k % 2 else args.nodes + i * 2_500 + k // 2)} for k in range(5_000)]
                  for i in range(merge_calls * r)]
    doomed = rng.sample(range(args.nodes), min(total, args.nodes))
    ig_set = peers.ig_set
    rows = [
        ("RETURN 1 AS x", per_call(lambda i: ex("RETURN 1 AS x"), c, r), None, None),
        ("point lookup", per_call(lambda i: ex(LOOKUP, {"id": ids[i]}), c, r),
         per_call(lambda i: peers.nx_lookup(ids[i]), c, r), per_call(lambda i: peers.ig_lookup(ids[i]), c, r)),
        ("point SET", per_call(lambda i: ex(SET, {"id": ids[i], "v": i}), c, r),
         per_call(lambda i: peers.nx_set(ids[i], i), c, r), per_call(lambda i: ig_set(ids[i], i), c, r)),
        ("point SET, returned id", per_call(lambda i: ex(SET_ID, {"id": ids[i], "v": i}), c, r), None, None),
        ("one-hop read, 10 rows", per_call(lambda i: ex(ONE_HOP, {"id": ten_ids[i]}), c, r),
         per_call(lambda i: peers.nx_one_hop(ten_ids[i]), c, r),
         per_call(lambda i: peers.ig_one_hop(ten_ids[i]), c, r)),
        ("degree of one node", per_call(lambda i: ex(DEGREE, {"id": ids[i]}), c, r),
         per_call(lambda i: peers.nx_degree(ids[i]), c, r), per_call(lambda i: peers.ig_degree(ids[i]), c, r)),
        ("MERGE rel, ON CREATE/MATCH", per_call(lambda i: ex(MERGE, dict(zip("ab", merge_pairs[i % 500]))), c, r),
         per_call(lambda i: peers.nx_merge(*merge_pairs[i % 500]), c, r),
         per_call(lambda i: peers.ig_merge(*merge_pairs[i % 500]), c, r)),
        ("two lookups, CREATE rel", per_call(lambda i: ex(CREATE, {"a": pairs[i][0], "b": pairs[i][1]}), c, r),
         per_call(lambda i: peers.nx_create(*pairs[i]), c, r), None),
        ("two lookups, DELETE rel", per_call(lambda i: ex(DELETE_REL, {"a": pairs[i][0], "b": pairs[i][1]}), c, r),
         per_call(lambda i: peers.nx_delete_rel(*pairs[i]), c, r), None),
        ("point SET +=", per_call(lambda i: ex(SET_MAP, {"id": ids[i], "props": props[i % 2]}), c, r),
         per_call(lambda i: peers.nx_set_map(ids[i], props[i % 2]), c, r), None),
        ("point SET label", per_call(lambda i: ex(SET_LABEL, {"id": ids[i]}), c, r),
         per_call(lambda i: peers.nx_set_label(ids[i]), c, r), None),
        ("point REMOVE", per_call(lambda i: ex(REMOVE, {"id": ids[i]}), c, r),
         per_call(lambda i: peers.nx_remove(ids[i]), c, r), None),
        ("MERGE node, present", per_call(lambda i: ex(MERGE_NODE, {"id": ids[i]}), c, r),
         per_call(lambda i: peers.nx_merge_node(ids[i]), c, r), None),
        ("MERGE nodes, 5,000 rows", per_call(lambda i: ex(MERGE_ROWS, {"rows": merge_rows[i]}), merge_calls, r),
         per_call(lambda i: peers.nx_merge_rows(merge_rows[i]), merge_calls, r), None),
        ("UNION of two one-hop reads", per_call(lambda i: ex(UNION, {"a": pairs[i][0], "b": pairs[i][1]}), c, r),
         per_call(lambda i: peers.nx_union(*pairs[i]), c, r), per_call(lambda i: peers.ig_union(*pairs[i]), c, r)),
        ("  its two parts", per_call(lambda i: (ex(PART, {"a": pairs[i][0]}), ex(PART, {"a": pairs[i][1]})), c, r),
         None, None),
        ("RETURN p, 100 two-hop paths", per_call(lambda i: ex(PATHS, {"id": path_ids[i]}), path_calls, r),
         per_call(lambda i: peers.nx_paths(path_ids[i]), path_calls, r),
         per_call(lambda i: peers.ig_paths(path_ids[i]), path_calls, r)),
        ("  the same rows as three ids", per_call(lambda i: ex(PATH_IDS, {"id": path_ids[i]}), path_calls, r),
         per_call(lambda i: peers.nx_path_ids(path_ids[i]), path_calls, r),
         per_call(lambda i: peers.ig_path_ids(path_ids[i]), path_calls, r)),
    ]
    # Per row: each call returns 1,000 rows.
    list_calls = max(c // 100, 10)
    rows.append(("UNWIND 1,000 lookups, per row",
                 per_call(lambda i: ex(UNWOUND, {"ids": id_lists[i % 10]}), list_calls, r) / 1_000,
                 per_call(lambda i: peers.nx_unwound(id_lists[i % 10]), list_calls, r) / 1_000,
                 per_call(lambda i: peers.ig_unwound(id_lists[i % 10]), list_calls, r) / 1_000))
    for name, query in ALONE:
        rows.append((name, per_call(lambda i, q=query: ex(q, {"id": ids[i]}), c, r), None, None))
    # Last: each call deletes another node (kyv and networkx each from their own copy).
    # (a node deleted once: on a small graph fewer calls than the other forms make)
    dc = min(c, len(doomed) // r)
    rows.append(("point DETACH DELETE", per_call(lambda i: ex(DETACH_DELETE, {"id": doomed[i]}), dc, r),
                 per_call(lambda i: peers.nx_detach_delete(doomed[i]), dc, r), None))
    assert ex("MATCH (p:Person) RETURN count(*) AS n")[0]["n"] == peers.nx.number_of_nodes()

    print(f"kyv.{args.cls}, {args.nodes:,} :Person, {args.relationships:,} :KNOWS; µs per call "
          f"(best of {r} loops)")
    print(f"yardstick: networkx G.nodes[i]['age'] {yardstick:.3f} µs")
    print(f"{'form':<30} {'kyv':>9} {'x yard':>7} {'networkx':>9} {'igraph':>9}")

    def cell(v):
        return f"{v:9.2f}" if v is not None else f"{'—':>9}"

    for name, ours, nx_time, ig_time in rows:
        print(f"{name:<30} {ours:9.2f} {ours / yardstick:7.1f} {cell(nx_time)} {cell(ig_time)}")
    whole, ids_only = (next(o for n, o, _, _ in rows if n == form) for form in
                       ("RETURN p, 100 two-hop paths", "  the same rows as three ids"))
    print(f"whole paths / their ids: {whole / ids_only:.2f}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"yardstick": yardstick, "class": args.cls, "nodes": args.nodes,
                       "rows": [{"form": n, "kyv": o, "networkx": x, "igraph": y} for n, o, x, y in rows]}, f,
                      indent=1)


def profile(args):
    """One form run --calls times with the parameters of the timed loop, for a profiler."""
    node_list, rel_list = social_lists(args.nodes, args.relationships, args.seed)
    g = getattr(kyv, args.cls)()
    g.bulk_create_nodes(node_list)
    g.bulk_create_relationships(rel_list)
    rng = random.Random(args.seed + 1)
    forms = [LOOKUP, SET, SET_ID, ONE_HOP, CREATE, MERGE, DEGREE, UNION, PATHS, PATH_IDS, UNWOUND, "RETURN 1 AS x",
             SET_MAP, SET_LABEL, REMOVE, DELETE_REL, MERGE_NODE] + [q for _, q in ALONE]
    query = next(q for q in forms if args.profile in q)
    params = [{"id": rng.randrange(args.nodes), "a": rng.randrange(args.nodes), "b": rng.randrange(args.nodes),
               "v": i, "props": {"x": i, "tag": "a"}} for i in range(1_000)]
    if "$ids" in query:
        params = [{"ids": rng.sample(range(args.nodes), 1_000)} for _ in range(10)]
    used = {k: None for k in params[0] if "$" + k in query}
    params = [{k: p[k] for k in used} for p in params]
    execute = g.execute
    began = time.perf_counter()
    for i in range(args.calls):
        execute(query, params[i % len(params)])
    print(f"{query}: {args.calls} calls in {time.perf_counter() - began:.3f} s")


if __name__ == "__main__":
    main()
