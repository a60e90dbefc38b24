"""The cost of the updating clauses from Python, on the social graph of bench/query.py.

The graph (100,000 :Person with id, name, age and city, 1,000,000 weighted :KNOWS with
heavy-tailed ends, built by `social_lists`) is loaded once with the bulk methods; then each
write runs repeatedly and its median time is printed:

- UNWIND $rows AS r CREATE of 10,000 nodes with three properties, into a fresh graph each time
  (made outside the timing), and the same into the social graph;
- MATCH (p:Person {city: $c}) SET p.x = $v over one city's nodes (about 2,000);
- UNWIND $rows AS r MATCH (p:Person {id: r.id}) SET p.score = r.v of 10,000 rows;
- MATCH (p:Person {city: $c}) SET with an expression of the node's properties;
- UNWIND $keys AS k MERGE (p:Person {id: k}) of 1,000 keys, half of them present, without and
  with ON CREATE SET and ON MATCH SET;
- UNWIND $ids AS i MATCH (p:Person {id: i}) DETACH DELETE p of 1,000 nodes;
- MATCH (p:Person) SET over every person: a label, a constant (an integer, a text, a list, a
  datetime written out), integers over a text column, texts computed per row, an expression of
  the node's properties, each person's count of KNOWS (OPTIONAL MATCH, WITH count), the count of those who
  know someone (MATCH), the sum of the weights of KNOWS over 10 (WITH ... WHERE), and maps:
  merged (`p += {...}`, `p += $m`) and replaced (`p = {...}`);
- MATCH (a)-[k:KNOWS]->(b) SET over every KNOWS: a property, a merged map and a replaced one;
- MATCH (p:Person) WHERE p.age > 70 DETACH DELETE p and MATCH ()-[r:KNOWS]->() WHERE
  r.weight < 0.1 DELETE r, each on a fresh copy of the graph (made outside the timing).

With --igraph, the CREATE and the SETs are also timed as the same change made to an igraph
copy of the graph in plain Python (`g.vs[key] = list` for every person), in the same run;
with --networkx, the SETs over every person (every KNOWS) also as a loop over a networkx copy's
nodes (edges); the DELETEs as the same deletions from fresh igraph and networkx copies.

Run after `make install`:  python3 bench/updates.py [--nodes N] [--relationships M] [--class C]
"""

import argparse
import datetime
import os
import random
import statistics
import sys
import time

import kyv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from query import CITIES, social_graph, social_lists  # noqa: E402


# The temporal value the SETs write.
WHEN = datetime.datetime(2024, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc)


def median_time(run, repeats, prepare=None):
    times = []
    for i in range(repeats):
        state = prepare(i) if prepare else None
        start = time.perf_counter()
        run(i, state)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def line(name, seconds, peer=None, loop=None):
    text = f"{name:52} median {seconds * 1e3:9.2f} ms"
    if peer is not None:
        text += f"   igraph {peer * 1e3:8.2f} ms   ratio {seconds / peer:5.2f}"
    if loop is not None:
        text += f"   networkx {loop * 1e3:8.2f} ms   ratio {seconds / loop:5.2f}"
    print(text, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--repeats", type=int, default=15)
    parser.add_argument("--class", dest="cls", default="Graph",
                        choices=["Graph", "GraphrsGraph", "NetworKitGraph", "RustworkxGraph"])
    parser.add_argument("--igraph", action="store_true", help="time the same changes to an igraph copy")
    parser.add_argument("--networkx", action="store_true", help="time the SETs over everyone on a networkx copy")
    parser.add_argument("--only", default="", help="run only the cases whose name contains this text")
    args = parser.parse_args()
    cls = getattr(kyv, args.cls)

    node_list, rel_list = social_lists(args.nodes, args.relationships, args.seed)
    g = social_graph(cls, node_list, rel_list)
    print(f"{args.cls}: {args.nodes:,} :Person, {args.relationships:,} :KNOWS", flush=True)

    ig = None
    if args.igraph:
        import igraph
        ig = igraph.Graph(n=len(node_list), directed=True)
        ig.add_edges([(a - 1, b - 1) for a, b, _, _ in rel_list])
        ig.es["weight"] = [p["weight"] for _, _, _, p in rel_list]
        for key in node_list[0][1]:
            ig.vs[key] = [p[key] for _, p in node_list]

    nxg = None
    if args.networkx:
        import networkx
        nxg = networkx.MultiDiGraph()
        nxg.add_nodes_from((n, p) for n, (_, p) in enumerate(node_list))
        nxg.add_edges_from((a - 1, b - 1, p) for a, b, _, p in rel_list)

    rng = random.Random(args.seed + 1)
    wanted = lambda name: args.only in name  # noqa: E731

    def ig_set_some(key, values, keep):
        # The values that `keep` accepts written to their vertices alone.
        chosen = [v for v, x in enumerate(values) if keep(x)]
        ig.vs.select(chosen)[key] = [values[v] for v in chosen]

    # SETs over every person, each against the same change to the peers' copies.
    everyone = [
        ("MATCH (p:Person) SET p.deg = 1",
         lambda: ig.vs.__setitem__("deg", [1] * ig.vcount()),
         lambda: [d.__setitem__("deg", 1) for _, d in nxg.nodes(data=True)]),
        # Constants of other kinds (a text, a list, a temporal value written out), integers
        # over the text column, and texts computed per row.
        ("MATCH (p:Person) SET p.c = 'x'",
         lambda: ig.vs.__setitem__("c", ["x"] * ig.vcount()),
         lambda: [d.__setitem__("c", "x") for _, d in nxg.nodes(data=True)]),
        ("MATCH (p:Person) SET p.c = 2",
         lambda: ig.vs.__setitem__("c", [2] * ig.vcount()),
         lambda: [d.__setitem__("c", 2) for _, d in nxg.nodes(data=True)]),
        ("MATCH (p:Person) SET p.f = [1, 2]",
         lambda: ig.vs.__setitem__("f", [[1, 2]] * ig.vcount()),
         lambda: [d.__setitem__("f", [1, 2]) for _, d in nxg.nodes(data=True)]),
        ("MATCH (p:Person) SET p.at = datetime($t)",
         lambda: ig.vs.__setitem__("at", [WHEN] * ig.vcount()),
         lambda: [d.__setitem__("at", WHEN) for _, d in nxg.nodes(data=True)]),
        ("MATCH (p:Person) SET p.t = p.name + 'x'",
         lambda: ig.vs.__setitem__("t", [n + "x" for n in ig.vs["name"]]),
         lambda: [d.__setitem__("t", d["name"] + "x") for _, d in nxg.nodes(data=True)]),
        ("MATCH (p:Person) SET p.t = toString(p.age)",
         lambda: ig.vs.__setitem__("t", [str(a) for a in ig.vs["age"]]),
         lambda: [d.__setitem__("t", str(d["age"])) for _, d in nxg.nodes(data=True)]),
        ("MATCH (p:Person) SET p.x = p.age * 2 + 1",
         lambda: ig.vs.__setitem__("x", [a * 2 + 1 for a in ig.vs["age"]]),
         lambda: [d.__setitem__("x", d["age"] * 2 + 1) for _, d in nxg.nodes(data=True)]),
        ("MATCH (p:Person) OPTIONAL MATCH (p)-[:KNOWS]->(f) WITH p, count(f) AS d SET p.deg = d",
         lambda: ig.vs.__setitem__("deg", ig.outdegree()),
         lambda: [nxg.nodes[n].__setitem__("deg", d) for n, d in nxg.out_degree()]),
        ("MATCH (p:Person)-[:KNOWS]->(f) WITH p, count(f) AS d SET p.deg = d",
         lambda: ig_set_some("deg", ig.outdegree(), lambda d: d > 0),
         lambda: [nxg.nodes[n].__setitem__("deg", d) for n, d in nxg.out_degree() if d > 0]),
        ("MATCH (p:Person)-[k:KNOWS]->(f) WITH p, sum(k.weight) AS s WHERE s > 10 SET p.heavy = s",
         lambda: ig_set_some("heavy", ig.strength(mode="out", weights="weight"), lambda s: s > 10),
         lambda: [nxg.nodes[n].__setitem__("heavy", s) for n, s in nxg.out_degree(weight="weight") if s > 10]),
        ("MATCH (p:Person) SET p:Seen",
         lambda: ig.vs.__setitem__("Seen", [True] * ig.vcount()),
         lambda: [d.__setitem__("Seen", True) for _, d in nxg.nodes(data=True)]),
        ("MATCH (p:Person) SET p:Seen, p.deg = p.age + 1",
         lambda: (ig.vs.__setitem__("Seen", [True] * ig.vcount()),
                  ig.vs.__setitem__("deg", [a + 1 for a in ig.vs["age"]])),
         lambda: [(d.__setitem__("Seen", True), d.__setitem__("deg", d["age"] + 1)) for _, d in nxg.nodes(data=True)]),
        ("MATCH (p:Person) SET p += {a: 1, b: p.age}",
         lambda: (ig.vs.__setitem__("a", [1] * ig.vcount()), ig.vs.__setitem__("b", ig.vs["age"])),
         lambda: [d.update(a=1, b=d["age"]) for _, d in nxg.nodes(data=True)]),
        ("MATCH (p:Person) SET p += $m",
         lambda: (ig.vs.__setitem__("a", [2] * ig.vcount()), ig.vs.__setitem__("b", ["x"] * ig.vcount())),
         lambda: [d.update(a=2, b="x") for _, d in nxg.nodes(data=True)]),
        # Every property written again, in place: the later cases still read them.
        ("MATCH (p:Person) SET p = {id: p.id, name: p.name, age: p.age, city: p.city}",
         lambda: [ig.vs.__setitem__(k, ig.vs[k]) for k in ("id", "name", "age", "city")],
         lambda: [(lambda kept: (d.clear(), d.update(kept)))({k: d[k] for k in ("id", "name", "age", "city")})
                  for _, d in nxg.nodes(data=True)]),
    ]
    for query, ig_run, nx_run in everyone:
        if not wanted(query):
            continue
        params = {"m": {"a": 2, "b": "x"}} if "$m" in query else {"t": WHEN.isoformat()} if "$t" in query else {}
        kyv_time = median_time(lambda i, _: g.execute(query, params), args.repeats)
        peer = median_time(lambda i, _: ig_run(), args.repeats) if ig is not None else None
        loop = median_time(lambda i, _: nx_run(), args.repeats) if nxg is not None else None
        line(query[:52], kyv_time, peer, loop)

    # SETs over every KNOWS relationship, against the same change to the peers' edges.
    every_knows = [
        ("MATCH (a)-[k:KNOWS]->(b) SET k.x = k.weight * 2",
         lambda: ig.es.__setitem__("x", [w * 2 for w in ig.es["weight"]]),
         lambda: [d.__setitem__("x", d["weight"] * 2) for _, _, d in nxg.edges(data=True)]),
        ("MATCH (a)-[k:KNOWS]->(b) SET k += {a: 1, b: k.weight}",
         lambda: (ig.es.__setitem__("a", [1] * ig.ecount()), ig.es.__setitem__("b", ig.es["weight"])),
         lambda: [d.update(a=1, b=d["weight"]) for _, _, d in nxg.edges(data=True)]),
        ("MATCH (a)-[k:KNOWS]->(b) SET k = {weight: k.weight}",
         lambda: [ig.es.__delitem__(key) for key in ig.es.attributes() if key != "weight"],
         lambda: [(lambda kept: (d.clear(), d.update(kept)))({"weight": d["weight"]})
                  for _, _, d in nxg.edges(data=True)]),
    ]
    for query, ig_run, nx_run in every_knows:
        if not wanted(query):
            continue
        kyv_time = median_time(lambda i, _: g.execute(query), args.repeats)
        peer = median_time(lambda i, _: ig_run(), args.repeats) if ig is not None else None
        loop = median_time(lambda i, _: nx_run(), args.repeats) if nxg is not None else None
        line(query[:52], kyv_time, peer, loop)

    size = 10_000
    rows = [{"id": i, "name": f"n{i}", "age": 18 + i % 63} for i in range(size)]
    create = "UNWIND $rows AS r CREATE (:Person {id: r.id, name: r.name, age: r.age})"
    name = f"UNWIND $rows CREATE, {size:,} nodes x 3 properties, fresh"
    if wanted(name):
        def run_fresh(i, fresh):
            fresh.execute(create, {"rows": rows})
        kyv_time = median_time(run_fresh, args.repeats, lambda i: cls())
        peer = None
        if ig is not None:
            import igraph

            def ig_create(i, fresh):
                fresh.add_vertices(len(rows), attributes={
                    "label": ["Person"] * len(rows), "id": [r["id"] for r in rows],
                    "name": [r["name"] for r in rows], "age": [r["age"] for r in rows]})
            peer = median_time(ig_create, args.repeats, lambda i: igraph.Graph(directed=True))
        line(name, kyv_time, peer)

    name = f"UNWIND $rows CREATE, {size:,} nodes x 3 properties, social"
    if wanted(name):
        line(name, median_time(lambda i, _: g.execute(create, {"rows": rows}), 5))

    set_value = "MATCH (p:Person {city: $c}) SET p.x = $v"
    name = "MATCH (p:Person {city: $c}) SET p.x = $v"
    if wanted(name):
        kyv_time = median_time(lambda i, _: g.execute(set_value, {"c": CITIES[i % 50], "v": i}), args.repeats)
        peer = None
        if ig is not None:
            def ig_set(i, _):
                for v in ig.vs.select(city_eq=CITIES[i % 50]):
                    v["x"] = i
            peer = median_time(ig_set, args.repeats)
        line(name, kyv_time, peer)

    by_key = "UNWIND $rows AS r MATCH (p:Person {id: r.id}) SET p.score = r.v"
    name = f"UNWIND $rows MATCH (p:Person {{id: r.id}}) SET p.score = r.v, {size:,} rows"
    if wanted(name):
        key_rows = [{"id": rng.randrange(args.nodes), "v": float(i)} for i in range(size)]
        kyv_time = median_time(lambda i, _: g.execute(by_key, {"rows": key_rows}), args.repeats)
        peer = None
        if ig is not None:
            # The vertex of an id through a dict kept beside the graph, as a store's lookup by key.
            where = {v: n for n, v in enumerate(ig.vs["id"])}

            def ig_set_by_key(i, _):
                score = ig.vs["score"] if "score" in ig.vs.attributes() else [None] * ig.vcount()
                for r in key_rows:
                    score[where[r["id"]]] = r["v"]
                ig.vs["score"] = score
            peer = median_time(ig_set_by_key, args.repeats)
        line(name, kyv_time, peer)

    set_expression = "MATCH (p:Person {city: $c}) SET p.y = p.age * 2 + size(p.name)"
    name = "MATCH (p:Person {city: $c}) SET p.y = p.age * 2 + size(p.name)"
    if wanted(name):
        line(name, median_time(lambda i, _: g.execute(set_expression, {"c": CITIES[i % 50]}), args.repeats))

    name = "MATCH (p:Person {city: $c}) SET p += {a: $v, b: $w}"
    if wanted(name):
        q = "MATCH (p:Person {city: $c}) SET p += {a: $v, b: $w}"
        line(name, median_time(lambda i, _: g.execute(q, {"c": CITIES[i % 50], "v": i, "w": "w"}), args.repeats))

    name = "MATCH (p:Person {city: $c}) REMOVE p.x"
    if wanted(name):
        q = "MATCH (p:Person {city: $c}) REMOVE p.x"
        line(name, median_time(lambda i, _: g.execute(q, {"c": CITIES[i % 50]}), args.repeats))

    merge = "UNWIND $keys AS k MERGE (p:Person {id: k})"
    name = "UNWIND $keys MERGE (p:Person {id: k}), 1,000 keys"
    if wanted(name):
        next_new = [10 * args.nodes]

        def merge_keys(i):
            present = rng.sample(range(args.nodes), 500)
            new = list(range(next_new[0], next_new[0] + 500))
            next_new[0] += 500
            keys = present + new
            rng.shuffle(keys)
            return keys
        line(name, median_time(lambda i, keys: g.execute(merge, {"keys": keys}), args.repeats, merge_keys))
        merge_set = merge + " ON CREATE SET p.new = true ON MATCH SET p.seen = k"
        name = "UNWIND $keys MERGE ... ON CREATE SET ... ON MATCH SET, 1,000 keys"
        line(name, median_time(lambda i, keys: g.execute(merge_set, {"keys": keys}), args.repeats, merge_keys))

    delete = "UNWIND $ids AS i MATCH (p:Person {id: i}) DETACH DELETE p"
    name = "UNWIND $ids MATCH (p {id: i}) DETACH DELETE p, 1,000 nodes"
    if wanted(name):
        remaining = list(range(args.nodes))
        rng.shuffle(remaining)

        def delete_ids(i):
            return [remaining.pop() for _ in range(1_000)]
        line(name, median_time(lambda i, ids: g.execute(delete, {"ids": ids}), min(args.repeats, 10), delete_ids))

    # Deletions of many, each on a fresh graph; the peers delete the same from fresh copies.
    old = [n for n, (_, p) in enumerate(node_list) if p["age"] > 70]
    light = [e for e, (_, _, _, p) in enumerate(rel_list) if p["weight"] < 0.1]
    deletes = [
        ("MATCH (p:Person) WHERE p.age > 70 DETACH DELETE p",
         lambda c: c.delete_vertices(old), lambda c: c.remove_nodes_from(old)),
        ("MATCH ()-[r:KNOWS]->() WHERE r.weight < 0.1 DELETE r",
         lambda c: c.delete_edges(light),
         lambda c: c.remove_edges_from([(rel_list[e][0] - 1, rel_list[e][1] - 1) for e in light])),
    ]
    repeats = min(args.repeats, 3)
    for query, ig_run, nx_run in deletes:
        if not wanted(query):
            continue
        kyv_time = median_time(lambda i, fresh: fresh.execute(query), repeats,
                               lambda i: social_graph(cls, node_list, rel_list))
        peer = median_time(lambda i, c: ig_run(c), repeats, lambda i: ig.copy()) if ig is not None else None
        loop = median_time(lambda i, c: nx_run(c), repeats, lambda i: nxg.copy()) if nxg is not None else None
        line(query[:52], kyv_time, peer, loop)


if __name__ == "__main__":
    main()
