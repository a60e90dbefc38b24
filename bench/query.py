"""Query throughput from Python on a generated social graph.

A Graph of 100,000 Person nodes and 1,000,000 KNOWS relationships is loaded with
the bulk methods; each query then runs repeatedly with random parameters and its
queries per second are printed: lookups and expansions, aggregation with 100 to
10,000 groups, top-k (ORDER BY ... LIMIT 10) against the full sort, a three-hop
variable-length count and shortestPath between two nodes. The UNWIND ... CREATE
and UNWIND ... MERGE queries run with 10,000 and with 20,000 rows on fresh graphs,
and the ratio of the two times shows whether they grow linearly with the number
of rows (about 2.0). Scans and counts over the whole graph, a two-hop pattern as
one chain and as two parts, and one-row consumers (LIMIT 1 over a cartesian
product and over every path of a complete graph) are measured too, and so are the bytes a buffering clause (ORDER BY,
DISTINCT, collect) keeps per row of three nodes. Last, DETACH DELETE removes every node of a freshly loaded
copy of the graph.

Run after `make install`:  python3 bench/query.py [--nodes N] [--relationships M]
With --rows-only, only the bytes per buffered row and the scan, count, grouping and
ordering queries run.

With --networkx, the grouping, the filter count and the shortest paths are also timed as
plain Python loops over a networkx copy of the same graph, in the same run.

With --load, only the bulk load is measured: the same lists of 100,000 nodes with
four properties and 1,000,000 relationships with a weight are built in a fresh
process per library, then handed to kyv's bulk methods and to the construction of
igraph, networkx and rustworkx graphs (where installed); each row gives the time
of the load alone and how much the whole process grew. Then, again in a fresh
process per graph kind (kyv Graph, kyv NetworKitGraph loaded one call per element,
igraph, rustworkx, networkx): the growth of the process once that graph, a DAG and
a flow network of the same size are loaded, and the median time of a path search
between the same five pairs of nodes, by Cypher shortestPath, by breadth-first
search and by weighted Dijkstra (each library's own call for it).

With --table, only the query table runs: point lookups, an expansion with a filter, a
two-hop distinct count, grouping by city, an UNWIND of ids with avg, shortestPath and an
UNWIND ... CREATE of 10,000 rows, on 100,000 :Person and 1,000,000 weighted :KNOWS whose
ends are drawn with heavy-tailed weights. Each row is timed in kyv and as the same answer
written in plain Python over igraph (and over networkx with --networkx), in the same run;
the answers are compared before they are timed.
"""

import argparse
import random
import statistics
import subprocess
import sys
import time
import warnings

import kyv

CITIES = [f"city{i:02d}" for i in range(50)]


def load(nodes, relationships, seed):
    rng = random.Random(seed)
    g = kyv.Graph()
    start = time.perf_counter()
    ids = g.bulk_create_nodes(
        [(["Person"], {"id": i, "name": f"p{i}", "age": rng.randint(18, 80), "city": rng.choice(CITIES)}) for i in range(nodes)]
    )
    node_time = time.perf_counter() - start
    start = time.perf_counter()
    batch = 100_000
    for lo in range(0, relationships, batch):
        rels = []
        for _ in range(min(batch, relationships - lo)):
            a, b = rng.choice(ids), rng.choice(ids)
            rels.append((a, b, "KNOWS", {"since": rng.randint(1990, 2024)}))
        g.bulk_create_relationships(rels)
    rel_time = time.perf_counter() - start
    return g, node_time, rel_time


def load_lists(nodes, relationships, seed):
    """The node and relationship lists of the load, ids counted from 1."""
    rng = random.Random(seed)
    node_list = [(["Person"], {"id": i, "name": f"p{i}", "age": rng.randint(18, 80), "city": rng.choice(CITIES)})
                 for i in range(nodes)]
    rel_list = [(rng.randint(1, nodes), rng.randint(1, nodes), "KNOWS", {"weight": rng.random()})
                for _ in range(relationships)]
    return node_list, rel_list


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def load_with(library, node_list, rel_list):
    """Builds the graph with `library`; returns the graph (kept alive by the caller)."""
    if library == "kyv":
        g = kyv.Graph()
        g.bulk_create_nodes(node_list)
        g.bulk_create_relationships(rel_list)
        return g
    if library == "igraph":
        import igraph
        g = igraph.Graph(n=len(node_list) + 1, directed=True)
        for key in node_list[0][1]:
            g.vs[key] = [None] + [p[key] for _, p in node_list]
        g.vs["label"] = [None] + [labels[0] for labels, _ in node_list]
        attributes = {"type": [t for _, _, t, _ in rel_list]}
        for key in rel_list[0][3]:
            attributes[key] = [p[key] for _, _, _, p in rel_list]
        g.add_edges([(a, b) for a, b, _, _ in rel_list], attributes=attributes)
        return g
    if library == "kyv-networkit":
        g = kyv.NetworKitGraph()  # no bulk methods: one call per element
        for labels, p in node_list:
            g.create_node(labels, p)
        for a, b, t, p in rel_list:
            g.create_relationship(a, b, t, p)
        return g
    if library == "networkx":
        import networkx
        g = networkx.MultiDiGraph()
        g.add_nodes_from((i + 1, dict(p, labels=labels)) for i, (labels, p) in enumerate(node_list))
        g.add_edges_from((a, b, dict(p, type=t)) for a, b, t, p in rel_list)
        return g
    if library == "rustworkx":
        import rustworkx
        g = rustworkx.PyDiGraph()
        g.add_node(None)
        g.add_nodes_from([(labels, p) for labels, p in node_list])
        g.add_edges_from([(a, b, (t, p)) for a, b, t, p in rel_list])
        return g
    raise ValueError(library)


def load_row(library, nodes, relationships, seed):
    """Run in a process of its own: times one library's load and prints its row."""
    node_list, rel_list = load_lists(nodes, relationships, seed)
    before = resident_bytes()
    start = time.perf_counter()
    g = load_with(library, node_list, rel_list)
    took = time.perf_counter() - start
    grown = resident_bytes() - before
    print(f"{library:10} load {took:6.3f} s  {relationships / took:12,.0f} relationships/s  "
          f"process grew {grown / 2**20:7.1f} MB")
    del g
    if library == "kyv":  # the two bulk calls one by one, on a fresh graph
        g = kyv.Graph()
        start = time.perf_counter()
        g.bulk_create_nodes(node_list)
        middle = time.perf_counter()
        g.bulk_create_relationships(rel_list)
        end = time.perf_counter()
        print(f"{'':10} bulk_create_nodes {middle - start:6.3f} s ({nodes / (middle - start):12,.0f}/s), "
              f"bulk_create_relationships {end - middle:6.3f} s ({relationships / (end - middle):12,.0f}/s)")


def compare_loads(nodes, relationships, seed):
    print(f"bulk load of {nodes:,} nodes (4 properties) and {relationships:,} relationships (1 property), "
          "lists built beforehand")
    run_rows("--load-row", ("kyv", "igraph", "networkx", "rustworkx"), nodes, relationships, seed, 10)


def run_rows(flag, libraries, nodes, relationships, seed, width):
    """Runs this script with `flag` for each installed library, each in a fresh process."""
    for library in libraries:
        if not library.startswith("kyv"):
            try:
                __import__(library)
            except ImportError:
                print(f"{library:{width}} not installed")
                continue
        subprocess.run([sys.executable, __file__, flag, library, "--nodes", str(nodes),
                        "--relationships", str(relationships), "--seed", str(seed)], check=True)


# ---- path searches and memory beside the peers (--load)

PATH_LIBRARIES = ("kyv", "kyv-networkit", "igraph", "rustworkx", "networkx")


def other_graph_lists(kind, nodes, relationships, seed):
    """A DAG (every edge from a lower to a higher id) or a flow network (edges
    with a capacity) with as many nodes and relationships as the social graph."""
    rng = random.Random(seed + (1 if kind == "DAG" else 2))
    node_list = [(["V"], {"id": i}) for i in range(nodes)]
    rel_list = []
    for _ in range(relationships):
        a, b = rng.randint(1, nodes), rng.randint(1, nodes)
        if kind == "DAG":
            a, b = min(a, b), max(a, b) + (a == b and b < nodes)
        rel_list.append((a, b, "E", {"capacity" if kind == "FLOW" else "weight": float(rng.randint(1, 100))}))
    return node_list, rel_list


def path_searches(library, g, pairs):
    """(name, search(a, b)) for each search the library offers, node ids as loaded."""
    if library in ("kyv", "kyv-networkit"):
        query = ("MATCH (a:Person {id: $a}), (b:Person {id: $b}) MATCH p = shortestPath((a)-[:KNOWS*]->(b)) "
                 "RETURN length(p) AS hops")
        searches = [("Cypher shortestPath", lambda a, b: g.execute(query, {"a": a - 1, "b": b - 1})),
                    ("bfs_path", g.bfs_path)]
        if library == "kyv":
            searches.append(("dijkstra_path (weighted)", g.dijkstra_path))
        return searches
    if library == "igraph":
        return [("bfs_path", lambda a, b: g.get_shortest_paths(a, to=b, mode="out", output="vpath")),
                ("dijkstra_path (weighted)",
                 lambda a, b: g.get_shortest_paths(a, to=b, weights="weight", mode="out", output="vpath"))]
    if library == "rustworkx":
        import rustworkx
        return [("bfs_path", lambda a, b: rustworkx.digraph_dijkstra_shortest_paths(g, a, target=b)),
                ("dijkstra_path (weighted)", lambda a, b: rustworkx.digraph_dijkstra_shortest_paths(
                    g, a, target=b, weight_fn=lambda e: e[1]["weight"]))]
    if library == "networkx":
        import networkx

        def unweighted(a, b):
            try:
                return networkx.shortest_path(g, a, b)
            except networkx.NetworkXNoPath:
                return None

        def weighted(a, b):
            try:
                return networkx.dijkstra_path(g, a, b, weight="weight")
            except networkx.NetworkXNoPath:
                return None

        return [("Cypher shortestPath (networkx shortest_path)", unweighted), ("bfs_path", unweighted),
                ("dijkstra_path (weighted)", weighted)]
    raise ValueError(library)


def path_row(library, nodes, relationships, seed):
    """Run in a process of its own: the growth with three graphs loaded, then the
    path searches over the social graph."""
    social = load_lists(nodes, relationships, seed)
    others = [other_graph_lists(kind, nodes, relationships, seed) for kind in ("DAG", "FLOW")]
    before = resident_bytes()
    g = load_with(library, *social)
    alone = resident_bytes() - before
    kept = [load_with(library, *lists) for lists in others]
    grown = resident_bytes() - before
    print(f"{library:14} process grew {grown / 2**20:7.1f} MB with the three graphs "
          f"({alone / 2**20:6.1f} MB with the social graph alone)")
    rng = random.Random(seed + 3)
    pairs = [(rng.randint(1, nodes), rng.randint(1, nodes)) for _ in range(5)]
    for name, search in path_searches(library, g, pairs):
        start = time.perf_counter()
        for a, b in pairs:  # warm-up: the first call may build what later calls reuse
            search(a, b)
        slow = time.perf_counter() - start > 2.0
        times = []
        for _ in range(1 if slow else 5):
            start = time.perf_counter()
            for a, b in pairs:
                search(a, b)
            times.append(time.perf_counter() - start)
        print(f"{'':14} {name:44} x5 pairs  median {statistics.median(times) * 1e3:9.2f} ms")
    del kept, g


def compare_paths(nodes, relationships, seed):
    print(f"path searches and memory: {nodes:,} nodes, {relationships:,} relationships, with a DAG and a flow "
          "network of the same size loaded beside")
    run_rows("--path-row", PATH_LIBRARIES, nodes, relationships, seed, 14)


def measure(run, min_seconds, min_runs, max_runs):
    """Calls run(i) until both minimums are met (or max_runs); per-call seconds."""
    run(-1)  # warm-up
    times = []
    began = time.perf_counter()
    i = 0
    while i < max_runs and (i < min_runs or time.perf_counter() - began < min_seconds):
        t = time.perf_counter()
        run(i)
        times.append(time.perf_counter() - t)
        i += 1
    return times


def report(name, times, rows):
    mean = statistics.fmean(times)
    print(f"{name:40} {1 / mean:10.1f} q/s   mean {mean * 1e3:9.3f} ms   median {statistics.median(times) * 1e3:9.3f} ms"
          f"   runs {len(times):5d}   rows {rows}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--seconds", type=float, default=2.0, help="minimum time per query")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--load", action="store_true", help="only compare the bulk load with peer libraries")
    parser.add_argument("--load-row", help=argparse.SUPPRESS)
    parser.add_argument("--path-row", help=argparse.SUPPRESS)
    parser.add_argument("--buffered-row", help=argparse.SUPPRESS)
    parser.add_argument("--label", help=argparse.SUPPRESS)
    parser.add_argument("--rows-only", action="store_true",
                        help="only measure the bytes per buffered row and the scan, count and grouping queries")
    parser.add_argument("--networkx", action="store_true",
                        help="also time plain Python loops over a networkx copy of the graph")
    parser.add_argument("--table", action="store_true",
                        help="only the query table on a graph with heavy-tailed degrees, beside an igraph loop "
                             "(and a networkx loop with --networkx)")
    parser.add_argument("--no-early-stop", action="store_true",
                        help="skip the one-row consumers (for builds that run them out of memory)")
    args = parser.parse_args()
    if args.load_row:
        load_row(args.load_row, args.nodes, args.relationships, args.seed)
        return
    if args.path_row:
        path_row(args.path_row, args.nodes, args.relationships, args.seed)
        return
    if args.load:
        compare_loads(args.nodes, args.relationships, args.seed)
        print()
        compare_paths(args.nodes, args.relationships, args.seed)
        return
    if args.table:
        speed_table(args)
        return
    if args.buffered_row:
        buffered_row(args.buffered_row, args.nodes, args.label)
        return
    if args.rows_only:
        buffered_rows()
        print()
        g, _, _ = load(args.nodes, args.relationships, args.seed)
        run_queries(g, "scans, counts and joins", scan_queries(), args.seconds, 3)
        print()
        run_queries(g, "aggregation over all nodes", aggregation_queries(), args.seconds, 3)
        print()
        run_queries(g, "ordering", ordering_queries(), args.seconds, 3)
        return

    g, node_time, rel_time = load(args.nodes, args.relationships, args.seed)
    print(f"kyv {kyv.__version__}: {g!r}")
    print(f"bulk load: nodes {node_time:.2f} s ({args.nodes / node_time:,.0f}/s), "
          f"relationships {rel_time:.2f} s ({args.relationships / rel_time:,.0f}/s, generation included)")
    print()

    rng = random.Random(args.seed + 1)
    keys = [rng.randrange(args.nodes) for _ in range(10_000)]

    queries = [
        ("point lookup (label + property)", "MATCH (p:Person {id: $id}) RETURN p.name AS name"),
        ("one-hop expansion with filter",
         "MATCH (p:Person {id: $id})-[k:KNOWS]->(f:Person) WHERE f.age > 40 AND k.since >= 2000 "
         "RETURN f.name AS name, f.age AS age"),
        ("two-hop count", "MATCH (p:Person {id: $id})-[:KNOWS]->()-[:KNOWS]->(f) RETURN count(f) AS n"),
        ("aggregation + ORDER BY + LIMIT",
         "MATCH (p:Person) RETURN p.city AS city, count(*) AS n, avg(p.age) AS age ORDER BY n DESC, city LIMIT 10"),
    ]
    for name, query in queries:
        rows = []

        def run(i, query=query, rows=rows):
            rows[:] = g.execute(query, {"id": keys[i % len(keys)]})

        times = measure(run, args.seconds, 5, len(keys))
        report(name, times, len(rows))

    print()
    run_queries(g, "scans, counts and joins", scan_queries(), args.seconds, 3)
    print()
    run_queries(g, "aggregation over all nodes", aggregation_queries(), args.seconds, 3)
    print()
    run_queries(g, "ordering", ordering_queries(), args.seconds, 3)
    print()
    pairs = [(rng.randrange(args.nodes), rng.randrange(args.nodes)) for _ in range(1_000)]
    run_queries(g, "matcher", matcher_queries(keys, pairs), args.seconds, 5)
    if args.networkx:
        print()
        networkx_loops(g, pairs, args.seconds)

    print()
    growth("UNWIND $rows CREATE", "UNWIND $rows AS r CREATE (:P {id: r.id})", args.seconds, 5)
    growth("UNWIND $rows MERGE by key", "UNWIND $rows AS r MERGE (:M {id: r.id})", 0.0, 1)
    growth("UNWIND $rows CREATE, two properties", "UNWIND $rows AS r CREATE (:T {id: r.id, name: r.name})",
           args.seconds, 5)

    if not args.no_early_stop:
        print()
        early_stop(args.seconds)

    print()
    buffered_rows()

    print()
    del g
    fresh, _, _ = load(args.nodes, args.relationships, args.seed)
    start = time.perf_counter()
    fresh.execute("MATCH (n) DETACH DELETE n")
    took = time.perf_counter() - start
    assert fresh.node_count() == 0
    print(f"{'DETACH DELETE all nodes':40} {took:10.2f} s     {args.nodes / took:12,.0f} nodes/s "
          f"({args.nodes:,} nodes, {args.relationships:,} relationships)")


def run_queries(g, title, cases, min_seconds, min_runs):
    """cases: (name, query, parameters of run i); each runs at least min_runs times."""
    print(f"-- {title}")
    for name, query, parameters in cases:
        rows = []

        def run(i, query=query, parameters=parameters, rows=rows):
            rows[:] = g.execute(query, parameters(i))

        times = measure(run, min_seconds, min_runs, 1_000)
        report(name, times, len(rows))


def scan_queries():
    none = lambda i: {}
    return [
        ("label scan count(*)", "MATCH (p:Person) RETURN count(*) AS c", none),
        ("all nodes count(p)", "MATCH (p) RETURN count(p) AS c", none),
        ("group by city, top 10", "MATCH (p:Person) RETURN p.city AS city, count(*) AS c ORDER BY c DESC LIMIT 10", none),
        ("filter count", "MATCH (p:Person) WHERE p.age = 30 RETURN count(*) AS c", none),
        ("relationship type count(r)", "MATCH ()-[r:KNOWS]->() RETURN count(r) AS c", none),
        ("UNWIND range sum", "UNWIND range(1, 100000) AS i RETURN sum(i) AS s", none),
        # From 1,000 start nodes (about 100,000 rows): the full graph gives 10,000,000.
        ("two-hop chain count(*)",
         "UNWIND range(0, 999) AS i MATCH (a:Person {id: i})-[:KNOWS]->(b)-[:KNOWS]->(c) RETURN count(*) AS c", none),
        ("two-hop as two parts count(*)",
         "UNWIND range(0, 999) AS i MATCH (a:Person {id: i})-[:KNOWS]->(b), (b)-[:KNOWS]->(c) RETURN count(*) AS c",
         none),
    ]


def early_stop(min_seconds):
    """Consumers that need one row: they must not pay for every row a clause could give."""
    print("-- early stop")
    small = kyv.Graph()
    small.bulk_create_nodes([(["N"], {"i": i}) for i in range(1_000)])
    complete = kyv.Graph()
    ids = complete.bulk_create_nodes([(["K"], {"i": i}) for i in range(30)])
    complete.bulk_create_relationships([(a, b, "E", {}) for a in ids for b in ids if a != b])
    cases = [
        ("(a),(b),(c) LIMIT 1, 1,000 nodes", small, "MATCH (a),(b),(c) RETURN a LIMIT 1"),
        ("[*] LIMIT 1, complete graph of 30", complete, "MATCH p = (a)-[*]->(b) RETURN p LIMIT 1"),
    ]
    for name, graph, query in cases:
        rows = []

        def run(i, graph=graph, query=query, rows=rows):
            rows[:] = graph.execute(query)

        times = measure(run, min_seconds, 3, 1_000)
        report(name, times, len(rows))


BUFFERED_ROW_QUERIES = [
    ("ORDER BY", "MATCH (a),(b),(c) WITH a, b, c ORDER BY c.i DESC RETURN count(*) AS n"),
    ("DISTINCT", "MATCH (a),(b),(c) WITH DISTINCT a, b, c RETURN count(*) AS n"),
    ("collect", "MATCH (a),(b),(c) WITH collect([a, b, c]) AS rows RETURN size(rows) AS n"),
]


def buffered_rows():
    """Bytes a buffering clause keeps per row of three nodes: each query runs in a
    fresh process over 60 nodes (216,000 rows) and the growth of its peak resident
    size is divided by the number of rows."""
    print("-- bytes per buffered row of three nodes (peak resident growth / rows)")
    for name, query in BUFFERED_ROW_QUERIES:
        subprocess.run([sys.executable, __file__, "--buffered-row", query, "--nodes", "60", "--label", name],
                       check=True)


def peak_resident_bytes():
    # VmHWM belongs to this process image; getrusage's maxrss would carry over the
    # peak of a large parent that started this process.
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmHWM in /proc/self/status")


def buffered_row(query, nodes, label):
    g = kyv.Graph()
    g.bulk_create_nodes([(["N"], {"i": i}) for i in range(nodes)])
    g.execute("MATCH (a) RETURN count(a) AS n")  # warm-up outside the measure
    before = peak_resident_bytes()
    n = g.execute(query)[0]["n"]
    grown = peak_resident_bytes() - before
    print(f"{label:40} {grown / n:10.1f} bytes/row   ({n:,} rows, peak grew {grown / 2**20:.1f} MB)")


def aggregation_queries():
    cases = []
    for groups in (100, 1_000, 10_000):
        fixed = {"groups": groups}
        cases.append((f"count + avg, {groups:,} groups",
                      "MATCH (p:Person) RETURN p.id % $groups AS k, count(*) AS n, avg(p.age) AS a",
                      lambda i, fixed=fixed: fixed))
        cases.append((f"collect, {groups:,} groups",
                      "MATCH (p:Person) RETURN p.id % $groups AS k, collect(p.name) AS names",
                      lambda i, fixed=fixed: fixed))
    return cases


def ordering_queries():
    none = lambda i: {}
    return [
        ("top 10: RETURN ORDER BY LIMIT 10",
         "MATCH (p:Person) RETURN p.name AS name, p.age AS age ORDER BY age DESC, name LIMIT 10", none),
        ("top 10: WITH ORDER BY LIMIT 10",
         "MATCH (p:Person) WITH p.name AS name, p.age AS age ORDER BY age DESC, name LIMIT 10 "
         "RETURN count(*) AS n", none),
        ("full sort: WITH ORDER BY, no LIMIT",
         "MATCH (p:Person) WITH p.name AS name, p.age AS age ORDER BY age DESC, name "
         "RETURN count(*) AS n", none),
    ]


def matcher_queries(keys, pairs):
    return [
        ("variable-length *1..3 count",
         "MATCH (p:Person {id: $id})-[:KNOWS*1..3]->(f) RETURN count(f) AS n",
         lambda i: {"id": keys[i % len(keys)]}),
        ("shortestPath between two nodes",
         "MATCH (a:Person {id: $a}), (b:Person {id: $b}) MATCH p = shortestPath((a)-[:KNOWS*]->(b)) "
         "RETURN length(p) AS hops",
         lambda i: {"a": pairs[i % len(pairs)][0], "b": pairs[i % len(pairs)][1]}),
    ]


def networkx_loops(g, pairs, min_seconds):
    """The grouping, the filter and shortest paths as plain Python over a networkx copy."""
    import networkx
    from collections import Counter

    nx = networkx.MultiDiGraph()
    by_key = {}
    for row in g.execute("MATCH (p:Person) RETURN id(p) AS n, p.id AS id, p.city AS city, p.age AS age"):
        nx.add_node(row["n"], city=row["city"], age=row["age"])
        by_key[row["id"]] = row["n"]
    nx.add_edges_from((r["a"], r["b"]) for r in g.execute("MATCH (a)-[:KNOWS]->(b) RETURN id(a) AS a, id(b) AS b"))
    print(f"-- the same answers from plain Python over networkx ({nx.number_of_nodes():,} nodes)")
    nodes = nx.nodes

    def top_cities(i):
        return Counter(nodes[n]["city"] for n in nx).most_common(10)

    def age_count(i):
        return sum(1 for n in nx if nodes[n]["age"] == 30)

    def shortest(i):
        a, b = pairs[i % len(pairs)]
        try:
            return len(networkx.shortest_path(nx, by_key[a], by_key[b])) - 1
        except networkx.NetworkXNoPath:
            return None

    for name, run in [("group by city, top 10", top_cities), ("filter count", age_count),
                      ("shortest path between two nodes", shortest)]:
        report(name, measure(run, min_seconds, 3, 1_000), 1)


def growth(name, query, min_seconds, min_runs):
    """The query over 10,000 and 20,000 rows on fresh graphs, and the ratio of the times."""
    per_size = {}
    for size in (10_000, 20_000):
        rows = [{"id": i, "name": f"n{i}"} for i in range(size)]

        def run(_, rows=rows):
            fresh = kyv.Graph()
            fresh.execute(query, {"rows": rows})
            assert fresh.node_count() == len(rows)

        times = measure(run, min_seconds, min_runs, 1_000)
        per_size[size] = statistics.median(times)
        report(f"{name}, {size:,} rows", times, 0)
        print(f"{'':40} {size / per_size[size]:10,.0f} rows/s")
    print(f"time ratio 20,000 / 10,000 rows: {per_size[20_000] / per_size[10_000]:.2f} (2.00 is linear)")


# The issue table: seven query shapes on a social graph with heavy-tailed degrees,
# each timed in kyv and as the same answer in plain Python over igraph and networkx.

TABLE_QUERIES = {
    "lookup": "MATCH (p:Person {id: $id}) RETURN p.name AS name, p.age AS age",
    "expand": "MATCH (p:Person {id: $id})-[:KNOWS]->(f:Person) WHERE f.age > $min_age RETURN f.id AS fid",
    "two-hop": "MATCH (a:Person {id: $id})-[:KNOWS]->(:Person)-[:KNOWS]->(c:Person) WHERE c.id <> $id "
               "RETURN count(DISTINCT c) AS n",
    "grouping": "MATCH (p:Person) RETURN p.city AS city, count(*) AS n ORDER BY n DESC, city ASC LIMIT 10",
    "avg": "UNWIND $ids AS pid MATCH (p:Person {id: pid})-[:KNOWS]->(f:Person) RETURN p.id AS id, avg(f.age) AS avg_age",
    "shortest": "MATCH (a:Person {id: $a}), (b:Person {id: $b}) MATCH p = shortestPath((a)-[:KNOWS*]->(b)) "
                "RETURN length(p) AS hops",
    "create": "UNWIND $rows AS r CREATE (:Person {id: r.id, name: r.name, age: r.age, city: r.city})",
}


def social_lists(nodes, relationships, seed):
    """Person nodes (id, name, age, city of 50) and weighted KNOWS relationships whose ends
    are drawn with weights falling as a power of a node's rank, so that a few nodes have
    thousands of relationships and most have a handful; node ids counted from 1."""
    rng = random.Random(seed)
    node_list = [(["Person"], {"id": i, "name": f"p{i}", "age": rng.randint(18, 80), "city": rng.choice(CITIES)})
                 for i in range(nodes)]
    rank = list(range(1, nodes + 1))
    rng.shuffle(rank)
    cumulative, total = [], 0.0
    for r in rank:
        total += r ** -0.5
        cumulative.append(total)
    starts = rng.choices(range(1, nodes + 1), cum_weights=cumulative, k=relationships)
    ends = rng.choices(range(1, nodes + 1), cum_weights=cumulative, k=relationships)
    rel_list = [(a, b, "KNOWS", {"weight": round(rng.random(), 3)}) for a, b in zip(starts, ends)]
    return node_list, rel_list


class SocialLoops:
    """The table's answers as plain Python over one library's graph (networkx or igraph)."""

    def __init__(self, library, node_list, rel_list):
        self.library = library
        self.by_key = {p["id"]: i + 1 for i, (_, p) in enumerate(node_list)}
        if library == "networkx":
            import networkx
            self.g = g = networkx.MultiDiGraph()
            g.add_nodes_from((i + 1, dict(p)) for i, (_, p) in enumerate(node_list))
            g.add_edges_from((a, b, {"weight": p["weight"]}) for a, b, _, p in rel_list)
            self.attrs = g.nodes
            self.out = lambda n: [b for _, b in g.out_edges(n)]
        else:
            import igraph
            self.g = g = igraph.Graph(n=len(node_list) + 1, directed=True)
            g.add_edges([(a, b) for a, b, _, _ in rel_list], attributes={"weight": [p["weight"] for *_, p in rel_list]})
            self.columns = {key: [None] + [p[key] for _, p in node_list] for key in node_list[0][1]}
            adjacency = g.get_adjlist(mode="out")
            self.out = adjacency.__getitem__

    def prop(self, n, key):
        return self.attrs[n][key] if self.library == "networkx" else self.columns[key][n]

    def lookup(self, params):
        n = self.by_key[params["id"]]
        return [{"name": self.prop(n, "name"), "age": self.prop(n, "age")}]

    def expand(self, params):
        min_age = params["min_age"]
        return [{"fid": self.prop(f, "id")} for f in self.out(self.by_key[params["id"]])
                if self.prop(f, "age") > min_age]

    def two_hop(self, params):
        a = self.by_key[params["id"]]
        seen = {c for b in self.out(a) for c in self.out(b) if c != a}
        return [{"n": len(seen)}]

    def grouping(self, params):
        from collections import Counter
        if self.library == "networkx":
            counts = Counter(self.attrs[n]["city"] for n in self.g)
        else:
            counts = Counter(self.columns["city"][1:])
        best = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:10]
        return [{"city": c, "n": n} for c, n in best]

    def avg(self, params):
        rows = []
        for pid in params["ids"]:
            friends = self.out(self.by_key[pid])
            if friends:
                rows.append({"id": pid, "avg_age": sum(self.prop(f, "age") for f in friends) / len(friends)})
        return rows

    def shortest(self, params):
        a, b = self.by_key[params["a"]], self.by_key[params["b"]]
        if self.library == "networkx":
            import networkx
            try:
                return [{"hops": len(networkx.shortest_path(self.g, a, b)) - 1}]
            except networkx.NetworkXNoPath:
                return []
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # igraph warns when b cannot be reached
            path = self.g.get_shortest_path(a, b, mode="out")
        return [{"hops": len(path) - 1}] if path else []

    def create(self, params, fresh):
        rows = params["rows"]
        if self.library == "networkx":
            start = fresh.number_of_nodes()
            fresh.add_nodes_from((start + i, {"labels": ["Person"], "id": r["id"], "name": r["name"],
                                              "age": r["age"], "city": r["city"]}) for i, r in enumerate(rows))
        else:
            fresh.add_vertices(len(rows), attributes={
                "label": ["Person"] * len(rows), "id": [r["id"] for r in rows], "name": [r["name"] for r in rows],
                "age": [r["age"] for r in rows], "city": [r["city"] for r in rows]})
        return []

    def fresh(self):
        if self.library == "networkx":
            import networkx
            return networkx.MultiDiGraph()
        import igraph
        return igraph.Graph(directed=True)


def table_cases(nodes, seed):
    """(row name, query key, calls per timing, parameters of call i) for the table's rows."""
    rng = random.Random(seed + 2)
    ids = [rng.randrange(nodes) for _ in range(1_000)]
    pairs = [(rng.randrange(nodes), rng.randrange(nodes)) for _ in range(1_000)]
    id_lists = [rng.sample(range(nodes), 100) for _ in range(20)]
    return [
        ("point lookup x100", "lookup", 100, lambda i: {"id": ids[i % len(ids)]}),
        ("expansion + filter x100", "expand", 100, lambda i: {"id": ids[i % len(ids)], "min_age": 40}),
        ("two-hop count(DISTINCT c) x10", "two-hop", 10, lambda i: {"id": ids[i % len(ids)]}),
        ("group by city, top 10", "grouping", 1, lambda i: {}),
        ("UNWIND $ids avg(f.age), 100 ids", "avg", 1, lambda i: {"ids": id_lists[i % len(id_lists)]}),
        ("shortestPath x5", "shortest", 5, lambda i: {"a": pairs[i % len(pairs)][0], "b": pairs[i % len(pairs)][1]}),
    ]


def sorted_rows(rows):
    return sorted(rows, key=repr)


def same_rows(ours, theirs):
    def rounded(rows):
        return sorted_rows([{k: round(v, 9) if isinstance(v, float) else v for k, v in r.items()} for r in rows])
    return rounded(ours) == rounded(theirs)


def time_calls(call, calls, min_seconds):
    """Median seconds of `calls` consecutive calls (call(i) for i in a running count)."""
    counter = [0]

    def run(_):
        for _ in range(calls):
            call(counter[0])
            counter[0] += 1

    return statistics.median(measure(run, min_seconds, 5, 1_000))


def speed_table(args):
    node_list, rel_list = social_lists(args.nodes, args.relationships, args.seed)
    g = kyv.Graph()
    g.bulk_create_nodes(node_list)
    g.bulk_create_relationships(rel_list)
    peers = []
    for library in (["networkx"] if args.networkx else []) + ["igraph"]:
        try:
            peers.append(SocialLoops(library, node_list, rel_list))
        except ImportError:
            print(f"{library} not installed")
    degrees = sorted((d for d in __import__("collections").Counter(a for a, *_ in rel_list).values()), reverse=True)
    print(f"-- query table: {args.nodes:,} :Person, {args.relationships:,} :KNOWS "
          f"(largest out-degrees {degrees[:3]}, median {degrees[len(degrees) // 2]})")
    print(f"{'query':36} {'kyv':>12}" + "".join(f" {p.library + ' loop':>15}" for p in peers))

    def line(name, kyv_seconds, peer_seconds):
        def fmt(s):
            return f"{s * 1e3:9.3f} ms" if s >= 1e-3 else f"{s * 1e6:9.1f} us"
        print(f"{name:36} {fmt(kyv_seconds):>12}" + "".join(f" {fmt(s):>15}" for s in peer_seconds))

    for name, key, calls, parameters in table_cases(args.nodes, args.seed):
        query = TABLE_QUERIES[key]
        method = key.replace("-", "_")
        for i in range(20):
            expected = g.execute(query, parameters(i))
            for peer in peers:
                if not same_rows(expected, getattr(peer, method)(parameters(i))):
                    raise AssertionError(f"{peer.library} loop disagrees with kyv on {name}")
        kyv_time = time_calls(lambda i: g.execute(query, parameters(i)), calls, args.seconds)
        peer_times = [time_calls(lambda i, p=peer: getattr(p, method)(parameters(i)), calls, args.seconds)
                      for peer in peers]
        line(name, kyv_time, peer_times)
    table_create(peers, args.seconds, line)


def table_create(peers, min_seconds, line):
    """UNWIND $rows CREATE of 10,000 rows into fresh graphs (made outside the timing)."""
    size = 10_000
    rows = [{"id": i, "name": f"n{i}", "age": 18 + i % 63, "city": CITIES[i % 50]} for i in range(size)]
    query = TABLE_QUERIES["create"]

    def timed(make, run):
        times = []
        began = time.perf_counter()
        while len(times) < 5 or (time.perf_counter() - began < min_seconds and len(times) < 1_000):
            fresh = make()
            t = time.perf_counter()
            run(fresh)
            times.append(time.perf_counter() - t)
        return statistics.median(times)

    def kyv_run(fresh):
        fresh.execute(query, {"rows": rows})
        assert fresh.node_count() == size

    kyv_time = timed(kyv.Graph, kyv_run)
    peer_times = [timed(p.fresh, lambda fresh, p=p: p.create({"rows": rows}, fresh)) for p in peers]
    line(f"UNWIND CREATE, {size:,} rows", kyv_time, peer_times)
    print(f"{'':36} {kyv_time / size * 1e9:9.0f} ns/node")


if __name__ == "__main__":
    main()
