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

With --suite, only the query suite runs: about thirty everyday query forms (several pattern
parts sharing variables, anchors by parameter, WITH chains, ORDER BY with and without LIMIT,
OPTIONAL MATCH, UNWIND, variable-length hops, shortestPath, named paths, relationship
properties, IN lists, string predicates, CASE, coalesce, size/id/type, DISTINCT and the writes
SET, UNWIND ... CREATE, MERGE, DETACH DELETE and FOREACH) on the heavy-tailed social graph, each
timed in kyv, as a plain Python loop over networkx and over igraph, and in kuzu (an on-disk
database loaded with COPY), in the same run. The four answers are compared before timing; a
mismatch marks the form with "!" and leaves it out of the geomeans. Writes are undone (or their
input made again) outside the timing, so every run sees the same graph. --quick uses 10,000
nodes and 100,000 relationships, --filter TEXT runs the forms whose name holds TEXT, --json FILE
and --table-file FILE save the figures, --budget S stops and marks a kyv call slower than S
seconds.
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


def measure(run, min_seconds, min_runs, max_runs, before=None, after=None):
    """Calls run(i) until both minimums are met (or max_runs); per-call seconds.
    before(i) and after(i), when given, run around each call outside its timing
    (to give every call the same graph when run(i) writes)."""
    def once(i):
        if before:
            before(i)
        t = time.perf_counter()
        run(i)
        took = time.perf_counter() - t
        if after:
            after(i)
        return took

    once(-1)  # warm-up
    times = []
    began = time.perf_counter()
    i = 0
    while i < max_runs and (i < min_runs or time.perf_counter() - began < min_seconds):
        times.append(once(i))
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
    parser.add_argument("--suite", action="store_true",
                        help="only the query suite: everyday query forms beside networkx and igraph loops and kuzu")
    parser.add_argument("--quick", action="store_true", help="the suite on 10,000 nodes and 100,000 relationships")
    parser.add_argument("--fresh", action="store_true",
                        help="with --suite: the everyday forms of bench/fresh_forms.py instead of the suite's own")
    parser.add_argument("--filter", help="run only the suite's forms whose name holds this text (or one of several texts "
                             "separated by ';')")
    parser.add_argument("--json", help="save the suite's figures to this file")
    parser.add_argument("--table-file", help="save the suite's table to this file")
    parser.add_argument("--budget", type=float, default=60.0,
                        help="seconds a kyv call of the suite may take before it is stopped and marked")
    args = parser.parse_args()
    if args.suite:
        run_suite(args)
        return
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
    fewer = kyv.Graph()
    fewer.bulk_create_nodes([(["N"], {"i": i}) for i in range(300)])
    complete = kyv.Graph()
    ids = complete.bulk_create_nodes([(["K"], {"i": i}) for i in range(30)])
    complete.bulk_create_relationships([(a, b, "E", {}) for a in ids for b in ids if a != b])
    cases = [
        ("(a),(b),(c) LIMIT 1, 1,000 nodes", small, "MATCH (a),(b),(c) RETURN a LIMIT 1"),
        ("[*] LIMIT 1, complete graph of 30", complete, "MATCH p = (a)-[*]->(b) RETURN p LIMIT 1"),
        # One aggregated row: the LIMIT must not cost the aggregation its batched road.
        ("(a),(b),(c) count(*) LIMIT 1, 300 nodes", fewer, "MATCH (a:N),(b:N),(c:N) RETURN count(*) LIMIT 1"),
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


def social_graph(cls, node_list, rel_list):
    """A graph of the kyv class `cls` holding the lists of social_lists: through the bulk
    methods where the class has them, else one call per element, the ends mapped to the ids
    the class hands out."""
    g = cls()
    if hasattr(g, "bulk_create_nodes"):
        g.bulk_create_nodes(node_list)
        g.bulk_create_relationships(rel_list)
    else:
        ids = [g.create_node(labels, props) for labels, props in node_list]
        for a, b, t, p in rel_list:
            g.create_relationship(ids[a - 1], ids[b - 1], t, p)
    return g


def hub_ids(nodes, seed, count):
    """The id properties of the `count` people with the most relationships expected in
    social_lists(nodes, _, seed): those of the least rank, replayed from its generator."""
    rng = random.Random(seed)
    for _ in range(nodes):
        rng.randint(18, 80)
        rng.choice(CITIES)
    rank = list(range(1, nodes + 1))
    rng.shuffle(rank)
    return sorted(range(nodes), key=lambda i: rank[i])[:count]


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


# ---- The query suite (--suite): everyday query forms in kyv beside plain Python loops
# over networkx and igraph and the columnar peer kuzu, on the social graph above.

class SuiteTimeout(Exception):
    """A kyv call ran past --budget seconds."""


def call_within(budget, call):
    """call() interrupted by SuiteTimeout once `budget` seconds have passed (0: no limit)."""
    import signal

    def expire(signum, frame):
        raise SuiteTimeout(f"over {budget:g} s")

    if not budget:
        return call()
    previous = signal.signal(signal.SIGALRM, expire)
    signal.setitimer(signal.ITIMER_REAL, budget)
    try:
        return call()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


class LoopGraph:
    """One library's copy of the social graph and the few primitives the suite's plain
    Python loops use: node properties, out- and in-lists of (relationship id, other node,
    weight) and the node writes. Node n is the Person with id n - 1, as in kyv."""

    def __init__(self, library, node_list, rel_list):
        self.library = library
        self.persons_count = len(node_list)
        if library == "networkx":
            import networkx
            self.g = g = networkx.MultiDiGraph()
            g.add_nodes_from((i + 1, dict(p, label="Person")) for i, (_, p) in enumerate(node_list))
            # The key of a relationship is its position in rel_list: one id per relationship.
            g.add_edges_from((a, b, e, {"weight": p["weight"]}) for e, (a, b, _, p) in enumerate(rel_list))
            self.attrs = g.nodes
            self.adj, self.pred = g.adj, g.pred
            self.next_node = len(node_list) + 1
        else:
            import igraph
            self.g = g = igraph.Graph(n=len(node_list) + 1, directed=True)
            g.add_edges([(a, b) for a, b, _, _ in rel_list])
            weights = [p["weight"] for *_, p in rel_list]
            ends = g.get_edgelist()
            self.columns = {key: [None] + [p[key] for _, p in node_list] for key in node_list[0][1]}
            self.columns["label"] = [None] + ["Person"] * len(node_list)
            self.out_lists = [[(e, ends[e][1], weights[e]) for e in edges] for edges in g.get_inclist(mode="out")]
            self.in_lists = [[(e, ends[e][0], weights[e]) for e in edges] for edges in g.get_inclist(mode="in")]
            self.out_degrees = g.outdegree()

    # reading
    def node(self, key):
        return key + 1

    def persons(self):
        return range(1, self.persons_count + 1)

    def prop(self, n, key):
        if self.library == "networkx":
            return self.attrs[n].get(key)
        column = self.columns.get(key)
        return column[n] if column is not None else None

    def out(self, n):
        if self.library == "networkx":
            return [(e, m, d["weight"]) for m, edges in self.adj[n].items() for e, d in edges.items()]
        return self.out_lists[n]

    def inn(self, n):
        if self.library == "networkx":
            return [(e, m, d["weight"]) for m, edges in self.pred[n].items() for e, d in edges.items()]
        return self.in_lists[n]

    def out_degree(self, n):
        return self.g.out_degree(n) if self.library == "networkx" else self.out_degrees[n]

    def degree(self, n, mode):
        """The library's own degree call: mode "out" or "in"."""
        if self.library == "networkx":
            return self.g.out_degree(n) if mode == "out" else self.g.in_degree(n)
        return self.g.degree(n, mode=mode)

    def within(self, n, depth, mode):
        """The nodes other than n that lie 1 to `depth` KNOWS steps from n ("out", "in" or
        "all"): igraph's neighborhood() call, a breadth-first loop over networkx."""
        if self.library != "networkx":
            found = self.g.neighborhood(n, order=depth, mode=mode, mindist=1)
            return found if isinstance(found, list) else list(found)
        lists = {"out": (self.out,), "in": (self.inn,), "all": (self.out, self.inn)}[mode]
        seen, frontier = {n}, [n]
        for _ in range(depth):
            reached = []
            for m in frontier:
                for steps in lists:
                    for _, f, _ in steps(m):
                        if f not in seen:
                            seen.add(f)
                            reached.append(f)
            frontier = reached
        seen.discard(n)
        return list(seen)

    def closes_cycle(self, n, depth, mode):
        """Whether a directed walk of 1 to `depth` steps leads from n back to n."""
        back = self.inn if mode == "out" else self.out
        if depth < 1:
            return False
        near = set(self.within(n, depth - 1, mode)) | {n}
        return any(m in near for _, m, _ in back(n))

    def labelled(self, label):
        if self.library == "networkx":
            return [n for n, d in self.attrs(data="label") if d == label]
        column = self.columns["label"]
        return [n for n in range(len(column)) if column[n] == label]

    # writing
    def set_prop(self, n, key, value):
        if self.library == "networkx":
            if value is None:
                self.attrs[n].pop(key, None)
            else:
                self.attrs[n][key] = value
            return
        column = self.columns.get(key)
        if column is None:
            column = self.columns[key] = [None] * self.g.vcount()
        column[n] = value

    def add_nodes(self, label, props):
        """Adds one node per property map; returns their numbers."""
        if self.library == "networkx":
            first = self.next_node
            self.next_node += len(props)
            self.g.add_nodes_from((first + i, dict(p, label=label)) for i, p in enumerate(props))
            return range(first, first + len(props))
        first = self.g.vcount()
        self.g.add_vertices(len(props))
        for key, column in self.columns.items():
            if key == "label":
                column.extend([label] * len(props))
            else:
                column.extend([p.get(key) for p in props])
        for key in {k for p in props for k in p} - self.columns.keys():
            self.columns[key] = [None] * first + [p.get(key) for p in props]
        return range(first, first + len(props))

    def add_relationships(self, pairs):
        """Relationships of another type than KNOWS (the out- and in-lists keep KNOWS only)."""
        if self.library == "networkx":
            self.g.add_edges_from((a, b, {"type": "TAGGED"}) for a, b in pairs)
        else:
            self.g.add_edges(pairs)

    def remove_nodes(self, nodes):
        """Removes nodes added by add_nodes (always the last ones) with their relationships."""
        nodes = sorted(nodes)
        if not nodes:
            return
        if self.library == "networkx":
            self.g.remove_nodes_from(nodes)
            return
        assert nodes == list(range(nodes[0], self.g.vcount()))
        self.g.delete_vertices(nodes)
        for column in self.columns.values():
            del column[nodes[0]:]


def loop_node(P, n):
    return ("node", P.prop(n, "id"))


def suite_value(value):
    """A value of any of the four answers in one comparable form: nodes by their id
    property, paths as their nodes, floats rounded."""
    if isinstance(value, dict):
        if "labels" in value and "properties" in value:
            return ("node", value["properties"].get("id"))
        if "_label" in value and "_src" not in value and "_nodes" not in value:
            return ("node", value.get("id"))
        if "nodes" in value and "relationships" in value:
            return tuple(suite_value(n) for n in value["nodes"])
        if "_nodes" in value:
            return tuple(suite_value(n) for n in value["_nodes"])
        return tuple(sorted((k, suite_value(v)) for k, v in value.items()))
    if isinstance(value, (list, tuple)):
        return tuple(suite_value(v) for v in value)
    if isinstance(value, float):
        return round(value, 6)
    return value


class Form:
    """One query form: kyv's text and parameters, the plain Python loop (run over networkx
    and over igraph), kuzu's text (None: kuzu cannot run it, `kuzu_note` says why).
    `ordered`: the query fixes the order of its rows; `limit_of`: the rows are any LIMIT of
    those of this text (compared as a sub-multiset of kyv's answer to it). Writes give
    prepare/undo texts and loops (run around each timed call, untimed) and `verify`, a
    read form compared after the first call."""

    def __init__(self, name, kyv, loop, kuzu, params=lambda i: {}, calls=1, ordered=False, limit_of=None,
                 kuzu_note=None, prepare=None, undo=None, loop_prepare=None, loop_undo=None,
                 kuzu_prepare=None, kuzu_undo=None, verify=None):
        self.name, self.kyv, self.loop, self.kuzu = name, kyv, loop, kuzu
        self.params, self.calls, self.ordered, self.limit_of = params, calls, ordered, limit_of
        self.kuzu_note = kuzu_note
        self.prepare, self.undo = prepare, undo
        self.loop_prepare, self.loop_undo = loop_prepare, loop_undo
        self.kuzu_prepare = kuzu_prepare if kuzu_prepare is not None else prepare
        self.kuzu_undo = kuzu_undo if kuzu_undo is not None else undo
        self.verify = verify


def suite_forms(nodes, seed):
    import heapq
    import re as regex

    # The node of rank 1 in social_lists, the one most relationships start and end at.
    ranks = random.Random(seed)
    for _ in range(nodes):
        ranks.randint(18, 80), ranks.choice(CITIES)
    rank = list(range(1, nodes + 1))
    ranks.shuffle(rank)
    hub_id = rank.index(1)
    rng = random.Random(seed + 5)
    ids = [rng.randrange(nodes) for _ in range(1_000)]
    pairs = [(rng.randrange(nodes), rng.randrange(nodes)) for _ in range(1_000)]
    id_lists = [rng.sample(range(nodes), 100) for _ in range(20)]
    one = lambda i: {"id": ids[i % len(ids)]}
    hub = lambda i: {"id": hub_id}
    city = lambda i: {"city": CITIES[i % len(CITIES)]}
    forms = []

    def form(*args, **kwargs):
        forms.append(Form(*args, **kwargs))

    # -- several pattern parts sharing variables
    def triangle_rows(P, q):
        a = P.node(q["id"])
        out_a = P.out(a)
        closing = {}
        for e, c, _ in out_a:
            closing.setdefault(c, []).append(e)
        rows = []
        for e1, b, _ in out_a:
            for e2, c, _ in P.out(b):
                if e2 != e1:
                    for e3 in closing.get(c, ()):
                        if e3 != e1 and e3 != e2:
                            rows.append((P.prop(b, "id"), P.prop(c, "id")))
        return rows

    form("triangle, two parts sharing a and c x10",
         "MATCH (a:Person {id: $id})-[:KNOWS]->(b:Person)-[:KNOWS]->(c:Person), (a)-[:KNOWS]->(c) "
         "RETURN b.id AS b, c.id AS c",
         triangle_rows,
         "MATCH (a:Person)-[r1:KNOWS]->(b:Person)-[r2:KNOWS]->(c:Person), (a)-[r3:KNOWS]->(c) WHERE a.id = $id "
         "AND id(r1) <> id(r2) AND id(r3) <> id(r1) AND id(r3) <> id(r2) RETURN b.id, c.id",
         one, calls=10)
    form("triangle, parts swapped, count x10",
         "MATCH (a)-[:KNOWS]->(c), (a:Person {id: $id})-[:KNOWS]->(b)-[:KNOWS]->(c) RETURN count(*) AS n",
         lambda P, q: [(len(triangle_rows(P, q)),)],
         "MATCH (a)-[r3:KNOWS]->(c), (a:Person)-[r1:KNOWS]->(b)-[r2:KNOWS]->(c) WHERE a.id = $id "
         "AND id(r1) <> id(r2) AND id(r3) <> id(r1) AND id(r3) <> id(r2) RETURN count(*)",
         one, calls=10)

    def mutual(P, q):
        a = P.node(q["id"])
        return [(len({b for e1, b, _ in P.out(a) if any(m == a and e2 != e1 for e2, m, _ in P.out(b))}),)]

    form("mutual friends, a closed cycle x100",
         "MATCH (a:Person {id: $id})-[:KNOWS]->(b:Person)-[:KNOWS]->(a) RETURN count(DISTINCT b) AS n",
         mutual,
         "MATCH (a:Person)-[r1:KNOWS]->(b:Person)-[r2:KNOWS]->(a) WHERE a.id = $id AND id(r1) <> id(r2) "
         "RETURN count(DISTINCT b)",
         one, calls=100)

    # -- anchors by property and parameter
    form("point lookup x100",
         "MATCH (p:Person {id: $id}) RETURN p.name AS name, p.age AS age, p.city AS city",
         lambda P, q: [(P.prop(n, "name"), P.prop(n, "age"), P.prop(n, "city")) for n in [P.node(q["id"])]],
         "MATCH (p:Person {id: $id}) RETURN p.name, p.age, p.city", one, calls=100)
    form("one hop returning whole nodes x100",
         "MATCH (p:Person {id: $id})-[:KNOWS]->(f:Person) RETURN f",
         lambda P, q: [(loop_node(P, f),) for _, f, _ in P.out(P.node(q["id"]))],
         "MATCH (p:Person {id: $id})-[:KNOWS]->(f:Person) RETURN f", one, calls=100)

    def same_city_in(P, q):
        p = P.node(q["id"])
        home = P.prop(p, "city")
        return [(sum(1 for _, f, _ in P.inn(p) if P.prop(f, "city") == home),)]

    form("incoming, same city as the anchor x100",
         "MATCH (p:Person {id: $id})<-[:KNOWS]-(f:Person) WHERE f.city = p.city RETURN count(*) AS n",
         same_city_in,
         "MATCH (p:Person {id: $id})<-[:KNOWS]-(f:Person) WHERE f.city = p.city RETURN count(*)", one, calls=100)

    def both_ways(P, q):
        p = P.node(q["id"])
        rows = [(P.prop(f, "id"), w) for _, f, w in P.out(p) + P.inn(p) if f != p]
        return sorted(rows, key=lambda r: (-r[1], r[0]))

    form("both directions, ORDER BY weight x10",
         "MATCH (p:Person {id: $id})-[k:KNOWS]-(f:Person) WHERE f <> p "
         "RETURN f.id AS id, k.weight AS w ORDER BY w DESC, id",
         both_ways,
         "MATCH (p:Person {id: $id})-[k:KNOWS]-(f:Person) WHERE f <> p RETURN f.id AS id, k.weight AS w "
         "ORDER BY w DESC, id", one, calls=10, ordered=True)

    # -- WITH chains with aggregation, DISTINCT and WHERE
    def busy(P, q):
        rows = [(P.prop(n, "id"), d) for n in P.persons() for d in [P.out_degree(n)] if d > q["min"]]
        return heapq.nsmallest(10, rows, key=lambda r: (-r[1], r[0]))

    # The same with a null check of a key every node holds.
    for where, named in (("", ""), ("WHERE f.age IS NOT NULL ", ", age IS NOT NULL")):
        form(f"WITH count WHERE, ORDER BY LIMIT, all relationships{named}",
             f"MATCH (p:Person)-[:KNOWS]->(f:Person) {where}WITH p, count(f) AS d WHERE d > $min "
             "RETURN p.id AS id, d ORDER BY d DESC, id LIMIT 10",
             busy,
             f"MATCH (p:Person)-[:KNOWS]->(f:Person) {where}WITH p, count(f) AS d WHERE d > $min "
             "RETURN p.id AS id, d ORDER BY d DESC, id LIMIT 10",
             lambda i: {"min": 20}, ordered=True)

    def friends_cities(P, q):
        p = P.node(q["id"])
        counts = {}
        for f in {f for _, f, _ in P.out(p)}:
            if P.prop(f, "age") > 30:
                for _, ff, _ in P.out(f):
                    c = P.prop(ff, "city")
                    counts[c] = counts.get(c, 0) + 1
        return sorted(((c, n) for c, n in counts.items() if n > 1), key=lambda r: (-r[1], r[0]))[:5]

    form("WITH DISTINCT WHERE, MATCH, WITH count WHERE, top 5 x10",
         "MATCH (p:Person {id: $id})-[:KNOWS]->(f:Person) WITH DISTINCT f WHERE f.age > 30 "
         "MATCH (f)-[:KNOWS]->(ff:Person) WITH ff.city AS city, count(*) AS n WHERE n > 1 "
         "RETURN city, n ORDER BY n DESC, city LIMIT 5",
         friends_cities,
         "MATCH (p:Person {id: $id})-[:KNOWS]->(f:Person) WITH DISTINCT f WHERE f.age > 30 "
         "MATCH (f)-[:KNOWS]->(ff:Person) WITH ff.city AS city, count(*) AS n WHERE n > 1 "
         "RETURN city, n ORDER BY n DESC, city LIMIT 5",
         one, calls=10, ordered=True)

    def young_fof(P, q):
        a = P.node(q["id"])
        seen = {c for e1, b, _ in P.out(a) for e2, c, _ in P.out(b) if e2 != e1}
        return [(name,) for name in sorted(P.prop(c, "name") for c in seen if P.prop(c, "age") < 30)[:20]]

    form("two hops, WITH DISTINCT node WHERE, ORDER BY LIMIT x10",
         "MATCH (p:Person {id: $id})-[:KNOWS]->()-[:KNOWS]->(ff:Person) WITH DISTINCT ff WHERE ff.age < 30 "
         "RETURN ff.name AS name ORDER BY name LIMIT 20",
         young_fof,
         "MATCH (p:Person)-[r1:KNOWS]->()-[r2:KNOWS]->(ff:Person) WHERE p.id = $id AND id(r1) <> id(r2) "
         "WITH DISTINCT ff WHERE ff.age < 30 RETURN ff.name AS name ORDER BY name LIMIT 20",
         one, calls=10, ordered=True)

    def friend_cities(P, q):
        p = P.node(q["id"])
        cities = {P.prop(f, "city") for _, f, _ in P.out(p) if P.prop(f, "age") >= 18}
        return [(P.prop(p, "name"), len(cities))] if cities else []

    form("collect(DISTINCT) and size per anchor x10",
         "MATCH (p:Person {id: $id})-[:KNOWS]->(f:Person) WHERE f.age >= 18 "
         "RETURN p.name AS name, size(collect(DISTINCT f.city)) AS cities",
         friend_cities,
         "MATCH (p:Person {id: $id})-[:KNOWS]->(f:Person) WHERE f.age >= 18 "
         "RETURN p.name AS name, size(collect(DISTINCT f.city)) AS cities",
         one, calls=10)

    # -- ORDER BY with and without LIMIT, SKIP, whole nodes
    form("filter all nodes, RETURN whole nodes ORDER BY LIMIT 10",
         "MATCH (p:Person) WHERE p.age > $age RETURN p ORDER BY p.name LIMIT 10",
         lambda P, q: [(loop_node(P, n),) for _, n in heapq.nsmallest(
             10, ((P.prop(n, "name"), n) for n in P.persons() if P.prop(n, "age") > q["age"]))],
         "MATCH (p:Person) WHERE p.age > $age RETURN p ORDER BY p.name LIMIT 10",
         lambda i: {"age": 40 + i % 20}, ordered=True)
    form("one city, ORDER BY two keys, no LIMIT",
         "MATCH (p:Person {city: $city}) RETURN p.name AS name, p.age AS age ORDER BY age, name",
         lambda P, q: sorted(((P.prop(n, "name"), P.prop(n, "age")) for n in P.persons()
                              if P.prop(n, "city") == q["city"]), key=lambda r: (r[1], r[0])),
         "MATCH (p:Person {city: $city}) RETURN p.name AS name, p.age AS age ORDER BY age, name",
         city, ordered=True)
    form("one city, ORDER BY SKIP 100 LIMIT 20",
         "MATCH (p:Person) WHERE p.city = $city RETURN p.id AS id, p.name AS name, p.age AS age "
         "ORDER BY age DESC, id SKIP 100 LIMIT 20",
         lambda P, q: sorted(((P.prop(n, "id"), P.prop(n, "name"), P.prop(n, "age")) for n in P.persons()
                              if P.prop(n, "city") == q["city"]), key=lambda r: (-r[2], r[0]))[100:120],
         "MATCH (p:Person) WHERE p.city = $city RETURN p.id AS id, p.name AS name, p.age AS age "
         "ORDER BY age DESC, id SKIP 100 LIMIT 20",
         city, ordered=True)

    # -- OPTIONAL MATCH
    def younger_friends(P, q):
        rows = []
        for p in P.persons():
            age = P.prop(p, "age")
            if age == q["age"]:
                rows.append((P.prop(p, "id"), sum(1 for _, f, _ in P.out(p) if P.prop(f, "age") < age)))
        return rows

    form("OPTIONAL MATCH with WHERE on both ends, count per row",
         "MATCH (p:Person) WHERE p.age = $age OPTIONAL MATCH (p)-[:KNOWS]->(f:Person) WHERE f.age < p.age "
         "RETURN p.id AS id, count(f) AS n",
         younger_friends,
         "MATCH (p:Person) WHERE p.age = $age OPTIONAL MATCH (p)-[:KNOWS]->(f:Person) WHERE f.age < p.age "
         "RETURN p.id AS id, count(f) AS n",
         lambda i: {"age": 30 + i % 20})

    def old_friends(P, q):
        p = P.node(q["id"])
        names = [P.prop(f, "name") for _, f, _ in P.out(p) if P.prop(f, "age") > 75]
        return [(q["id"], name) for name in names] or [(q["id"], "none")]

    form("OPTIONAL MATCH, coalesce of the null row x10",
         "MATCH (p:Person {id: $id}) OPTIONAL MATCH (p)-[:KNOWS]->(f:Person) WHERE f.age > 75 "
         "RETURN p.id AS id, coalesce(f.name, 'none') AS friend",
         old_friends,
         "MATCH (p:Person {id: $id}) OPTIONAL MATCH (p)-[:KNOWS]->(f:Person) WHERE f.age > 75 "
         "RETURN p.id AS id, coalesce(f.name, 'none') AS friend",
         one, calls=10)

    # -- UNWIND
    def unwind_ids(P, q):
        rows = []
        for i in q["ids"]:
            ages = [P.prop(f, "age") for _, f, _ in P.out(P.node(i))]
            if ages:
                rows.append((i, len(ages), max(ages)))
        return rows

    form("UNWIND $ids MATCH, count and max per id (100 ids)",
         "UNWIND $ids AS i MATCH (p:Person {id: i})-[:KNOWS]->(f:Person) RETURN i AS id, count(f) AS n, "
         "max(f.age) AS oldest",
         unwind_ids,
         "UNWIND $ids AS i MATCH (p:Person {id: i})-[:KNOWS]->(f:Person) RETURN i AS id, count(f) AS n, "
         "max(f.age) AS oldest",
         lambda i: {"ids": id_lists[i % len(id_lists)]})

    thousands = [random.Random(seed + 9 + k).sample(range(nodes), 1_000) for k in range(5)]
    form("UNWIND $ids point lookups, three properties (1,000 ids)",
         "UNWIND $ids AS i MATCH (p:Person {id: i}) RETURN p.id, p.name, p.age",
         lambda P, q: [(P.prop(n, "id"), P.prop(n, "name"), P.prop(n, "age")) for n in (P.node(i) for i in q["ids"])],
         "UNWIND $ids AS i MATCH (p:Person {id: i}) RETURN p.id, p.name, p.age",
         lambda i: {"ids": thousands[i % len(thousands)]})

    # -- lists of nodes in the pipeline: collect, then UNWIND, then MATCH from each
    def collected_friends_cities(P, q):
        counts = {}
        for _, f, _ in P.out(P.node(q["id"])):
            for _, g, _ in P.out(f):
                c = P.prop(g, "city")
                counts[c] = counts.get(c, 0) + 1
        return sorted(counts.items())

    form("collect(f), UNWIND, MATCH from each, grouped x10",
         "MATCH (p:Person {id: $id})-[:KNOWS]->(f) WITH p, collect(f) AS fs UNWIND fs AS f "
         "MATCH (f)-[:KNOWS]->(g) RETURN g.city AS city, count(*) AS n ORDER BY city",
         collected_friends_cities,
         "MATCH (p:Person {id: $id})-[:KNOWS]->(f:Person) WITH p, collect(f.id) AS fs UNWIND fs AS i "
         "MATCH (f:Person {id: i})-[:KNOWS]->(g:Person) RETURN g.city AS city, count(*) AS n ORDER BY city",
         one, calls=10, ordered=True, kuzu_note="a list of node ids, looked up again")

    def listed_friends(P, q):
        return [(q["ids"][i], len(P.out(P.node(q["ids"][i])))) for i in range(len(q["ids"]))]

    form("id(n) IN $ids, count per node (100 ids)",
         "MATCH (n) WHERE id(n) IN $ids MATCH (n)-[:KNOWS]->(m) RETURN n.id AS id, count(m) AS n",
         lambda P, q: [r for r in listed_friends(P, {"ids": [i - 1 for i in q["ids"]]}) if r[1] > 0],
         None, lambda i: {"ids": [n + 1 for n in id_lists[i % len(id_lists)]]},
         kuzu_note="kyv node ids are not kuzu's")

    form("UNWIND $ids, id(n) = i, then a second MATCH from n, count (100 ids)",
         "UNWIND $ids AS i MATCH (n:Person) WHERE id(n) = i MATCH (n)-[:KNOWS]->(m) RETURN count(*) AS n",
         lambda P, q: [(sum(len(P.out(P.node(i - 1))) for i in q["ids"]),)],
         None, lambda i: {"ids": [n + 1 for n in id_lists[i % len(id_lists)]]},
         kuzu_note="kyv node ids are not kuzu's")

    def path_ends_friends(P, q):
        a = P.node(q["id"])
        n = 0
        for _, b, _ in P.out(a):
            n += len(P.out(a)) + len(P.out(b))
        return [(n,)]

    form("[x IN nodes(p) | x], UNWIND, MATCH from each x10",
         "MATCH p = (a:Person {id: $id})-[:KNOWS]->(b) WITH [x IN nodes(p) | x] AS ns UNWIND ns AS n "
         "MATCH (n)-[:KNOWS]->(m) RETURN count(*) AS n",
         path_ends_friends, None, one, calls=10, kuzu_note="no list comprehension over a path's nodes")

    # -- variable-length hops, shortestPath, named paths
    def reach(P, q):
        a = P.node(q["id"])
        out_a = P.out(a)
        seen = {f for _, f, _ in out_a}
        seen.update(c for e1, b, _ in out_a for e2, c, _ in P.out(b) if e2 != e1)
        return [(len(seen),)]

    form("*1..2 with count(DISTINCT) x10",
         "MATCH (p:Person {id: $id})-[:KNOWS*1..2]->(f:Person) RETURN count(DISTINCT f) AS n",
         reach,
         "MATCH (p:Person {id: $id})-[:KNOWS*1..2]->(f:Person) RETURN count(DISTINCT f)", one, calls=10)

    # -- variable-length hops read for their end nodes only
    def ends_within(P, q, steps, depth):
        seen, frontier = set(), [P.node(q["id"])]
        for _ in range(depth):
            reached = []
            for n in frontier:
                for _, f, _ in steps(n):
                    if f not in seen:
                        seen.add(f)
                        reached.append(f)
            frontier = reached
        return seen

    form("*1..3 then DISTINCT of an end property x10",
         "MATCH (p:Person {id: $id})-[:KNOWS*1..3]->(f:Person) RETURN DISTINCT f.city AS city",
         lambda P, q: [(c,) for c in {P.prop(f, "city") for f in ends_within(P, q, P.out, 3)}],
         "MATCH (p:Person {id: $id})-[:KNOWS*1..3]->(f:Person) RETURN DISTINCT f.city", one, calls=10)

    def incoming_ends(P, q):
        ends = ends_within(P, q, P.inn, 4)
        return [(len(ends), len({P.prop(f, "city") for f in ends}))]

    form("<-*1..4 count(DISTINCT) of the ends and their cities x10",
         "MATCH (p:Person {id: $id})<-[:KNOWS*1..4]-(f:Person) RETURN count(DISTINCT f) AS n, "
         "count(DISTINCT f.city) AS cities",
         incoming_ends,
         "MATCH (p:Person {id: $id})<-[:KNOWS*1..4]-(f:Person) RETURN count(DISTINCT f), count(DISTINCT f.city)",
         one, calls=10)

    # -- neighbourhoods: variable-length hops whose ends only feed DISTINCT (the loops use
    # igraph's neighborhood() call, and a breadth-first loop over networkx)
    def nbhd_ends(P, q, depth, mode):
        """The ends of every relationship-unique path of 1 to `depth` steps: the start too
        when a directed cycle of at most `depth` steps passes through it."""
        a = P.node(q["id"])
        found = P.within(a, depth, mode)
        if mode != "all" and P.closes_cycle(a, depth, mode):
            found = list(found) + [a]
        return found

    form("nbhd: <-*1..3 DISTINCT of an end property x10",
         "MATCH (p:Person {id: $id})<-[:KNOWS*1..3]-(f:Person) RETURN DISTINCT f.city AS city",
         lambda P, q: [(c,) for c in {P.prop(f, "city") for f in nbhd_ends(P, q, 3, "in")}],
         "MATCH (p:Person {id: $id})<-[:KNOWS*1..3]-(f:Person) RETURN DISTINCT f.city", one, calls=10)
    form("nbhd: -*1..2- undirected, DISTINCT of an end property x10",
         "MATCH (p:Person {id: $id})-[:KNOWS*1..2]-(f:Person) WHERE f <> p RETURN DISTINCT f.city AS city",
         lambda P, q: [(c,) for c in {P.prop(f, "city") for f in nbhd_ends(P, q, 2, "all")}],
         "MATCH (p:Person {id: $id})-[:KNOWS*1..2]-(f:Person) WHERE f <> p RETURN DISTINCT f.city", one, calls=10)
    form("nbhd: -*1..3- undirected, filter on the end, count(DISTINCT) x10",
         "MATCH (p:Person {id: $id})-[:KNOWS*1..3]-(f:Person) WHERE f.age > 75 AND f <> p "
         "RETURN count(DISTINCT f) AS n",
         lambda P, q: [(sum(1 for f in nbhd_ends(P, q, 3, "all") if P.prop(f, "age") > 75),)],
         "MATCH (p:Person {id: $id})-[:KNOWS*1..3]-(f:Person) WHERE f.age > 75 AND f <> p "
         "RETURN count(DISTINCT f)", one, calls=10)

    def cities_of(P, nodes):
        counts = {}
        for f in nodes:
            c = P.prop(f, "city")
            counts[c] = counts.get(c, 0) + 1
        return sorted(counts.items(), key=lambda r: (-r[1], r[0]))[:5]

    form("nbhd: *1..3 WITH DISTINCT, grouped by city, top 5 x10",
         "MATCH (p:Person {id: $id})-[:KNOWS*1..3]->(f:Person) WITH DISTINCT f "
         "RETURN f.city AS city, count(*) AS n ORDER BY n DESC, city LIMIT 5",
         lambda P, q: cities_of(P, nbhd_ends(P, q, 3, "out")),
         "MATCH (p:Person {id: $id})-[:KNOWS*1..3]->(f:Person) WITH DISTINCT f "
         "RETURN f.city AS city, count(*) AS n ORDER BY n DESC, city LIMIT 5", one, calls=10, ordered=True)
    form("nbhd: *1..2 collect(DISTINCT) of same-city ends x10",
         "MATCH (p:Person {id: $id})-[:KNOWS*1..2]->(f:Person) WHERE f.city = p.city "
         "RETURN size(collect(DISTINCT f.name)) AS n",
         lambda P, q: [(len({P.prop(f, "name") for f in nbhd_ends(P, q, 2, "out")
                             if P.prop(f, "city") == P.prop(P.node(q["id"]), "city")}),)],
         "MATCH (p:Person {id: $id})-[:KNOWS*1..2]->(f:Person) WHERE f.city = p.city "
         "RETURN size(collect(DISTINCT f.name))", one, calls=10)

    def older_within(P, q):
        a = P.node(q["id"])
        found = [f for f in set(nbhd_ends(P, q, 2, "out")) | {a} if P.prop(f, "age") >= P.prop(a, "age")]
        return [(max(P.prop(f, "age") for f in found), len(found))]

    form("nbhd: *0..2 max and count(DISTINCT) of older ends x10",
         "MATCH (p:Person {id: $id})-[:KNOWS*0..2]->(f:Person) WHERE f.age >= p.age "
         "RETURN max(f.age) AS oldest, count(DISTINCT f) AS n",
         older_within,
         "MATCH (p:Person {id: $id})-[:KNOWS*0..2]->(f:Person) WHERE f.age >= p.age "
         "RETURN max(f.age), count(DISTINCT f)", one, calls=10)
    form("nbhd: *1..3 DISTINCT of an end property, from the hub",
         "MATCH (p:Person {id: $id})-[:KNOWS*1..3]->(f:Person) RETURN DISTINCT f.city AS city",
         lambda P, q: [(c,) for c in {P.prop(f, "city") for f in nbhd_ends(P, q, 3, "out")}],
         "MATCH (p:Person {id: $id})-[:KNOWS*1..3]->(f:Person) RETURN DISTINCT f.city", hub)
    form("nbhd: *1..3 count(DISTINCT), from the hub",
         "MATCH (p:Person {id: $id})-[:KNOWS*1..3]->(f:Person) RETURN count(DISTINCT f) AS n",
         lambda P, q: [(len(nbhd_ends(P, q, 3, "out")),)],
         "MATCH (p:Person {id: $id})-[:KNOWS*1..3]->(f:Person) RETURN count(DISTINCT f)", hub)
    form("nbhd: -*1..2- undirected count(DISTINCT), from the hub",
         "MATCH (p:Person {id: $id})-[:KNOWS*1..2]-(f:Person) WHERE f <> p RETURN count(DISTINCT f) AS n",
         lambda P, q: [(len(nbhd_ends(P, q, 2, "all")),)],
         "MATCH (p:Person {id: $id})-[:KNOWS*1..2]-(f:Person) WHERE f <> p RETURN count(DISTINCT f)", hub)

    def hops(P, q):
        a, b = P.node(q["a"]), P.node(q["b"])
        if a == b:
            return []
        if P.library == "networkx":
            import networkx
            try:
                return [(len(networkx.shortest_path(P.g, a, b)) - 1,)]
            except networkx.NetworkXNoPath:
                return []
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # igraph warns when b cannot be reached
            path = P.g.get_shortest_path(a, b, mode="out")
        return [(len(path) - 1,)] if path else []

    form("shortestPath between two anchors x5",
         "MATCH (a:Person {id: $a}), (b:Person {id: $b}) MATCH p = shortestPath((a)-[:KNOWS*]->(b)) "
         "RETURN length(p) AS hops",
         hops,
         "MATCH p = (a:Person)-[:KNOWS* SHORTEST 1..30]->(b:Person) WHERE a.id = $a AND b.id = $b "
         "RETURN length(p)",
         lambda i: {"a": pairs[i % len(pairs)][0], "b": pairs[i % len(pairs)][1]}, calls=5)

    def two_hop_paths(P, q):
        a = P.node(q["id"])
        rows = []
        for e1, b, _ in P.out(a):
            for e2, c, _ in P.out(b):
                if e2 != e1:
                    rows.append(((loop_node(P, a), loop_node(P, b), loop_node(P, c)),))
                    if len(rows) == 100:
                        return rows
        return rows

    form("named two-hop paths, LIMIT 100 x10",
         "MATCH path = (a:Person {id: $id})-[:KNOWS]->(b:Person)-[:KNOWS]->(c:Person) RETURN path LIMIT 100",
         two_hop_paths,
         "MATCH path = (a:Person)-[r1:KNOWS]->(b:Person)-[r2:KNOWS]->(c:Person) WHERE a.id = $id "
         "AND id(r1) <> id(r2) RETURN path LIMIT 100",
         one, calls=10,
         limit_of="MATCH path = (a:Person {id: $id})-[:KNOWS]->(b:Person)-[:KNOWS]->(c:Person) RETURN path")

    # The same paths as node and relationship ids: the floor that converting whole paths
    # to Python dicts is measured against (relationship e of the loops is kyv's e + 1).
    def two_hop_path_ids(P, q):
        a = P.node(q["id"])
        rows = []
        for e1, b, _ in P.out(a):
            for e2, c, _ in P.out(b):
                if e2 != e1:
                    rows.append(((a, b, c), (e1 + 1, e2 + 1)))
                    if len(rows) == 100:
                        return rows
        return rows

    form("same paths as ids, LIMIT 100 x10",
         "MATCH path = (a:Person {id: $id})-[:KNOWS]->(b:Person)-[:KNOWS]->(c:Person) "
         "RETURN [x IN nodes(path) | id(x)] AS nodes, [r IN relationships(path) | id(r)] AS rels LIMIT 100",
         two_hop_path_ids, None, one, calls=10,
         limit_of="MATCH path = (a:Person {id: $id})-[:KNOWS]->(b:Person)-[:KNOWS]->(c:Person) "
                  "RETURN [x IN nodes(path) | id(x)] AS nodes, [r IN relationships(path) | id(r)] AS rels",
         kuzu_note="ids of kuzu's paths are its own internal ids")

    # -- relationship properties, IN lists, string predicates, CASE, size/id/type, DISTINCT
    def heavy(P, q):
        groups = {}
        for a in P.persons():
            city_a = None
            for _, _, w in P.out(a):
                if w > q["w"]:
                    city_a = city_a or P.prop(a, "city")
                    n, total = groups.get(city_a, (0, 0.0))
                    groups[city_a] = (n + 1, total + w)
        return [(c, n, total / n) for c, (n, total) in groups.items()]

    form("relationship property filter, grouped by city",
         "MATCH (a:Person)-[k:KNOWS]->(b:Person) WHERE k.weight > $w RETURN a.city AS city, count(*) AS n, "
         "avg(k.weight) AS w",
         heavy,
         "MATCH (a:Person)-[k:KNOWS]->(b:Person) WHERE k.weight > $w RETURN a.city AS city, count(*) AS n, "
         "avg(k.weight) AS w",
         lambda i: {"w": 0.9})

    def in_lists(P, q):
        from collections import Counter
        cities, ages = set(q["cities"]), {20, 30, 40}
        return list(Counter(P.prop(n, "city") for n in P.persons()
                            if P.prop(n, "city") in cities and P.prop(n, "age") in ages).items())

    form("IN a parameter list and a literal list, grouped",
         "MATCH (p:Person) WHERE p.city IN $cities AND p.age IN [20, 30, 40] RETURN p.city AS city, count(*) AS n",
         in_lists,
         "MATCH (p:Person) WHERE p.city IN $cities AND p.age IN [20, 30, 40] RETURN p.city AS city, count(*) AS n",
         lambda i: {"cities": CITIES[i % 10: i % 10 + 5]})

    def prefix(P, q):
        ages = [P.prop(n, "age") for n in P.persons() if P.prop(n, "name").startswith(q["prefix"])]
        return [(len(ages), min(ages) if ages else None)]

    form("STARTS WITH, count and min",
         "MATCH (p:Person) WHERE p.name STARTS WITH $prefix RETURN count(*) AS n, min(p.age) AS youngest",
         prefix,
         "MATCH (p:Person) WHERE p.name STARTS WITH $prefix RETURN count(*) AS n, min(p.age) AS youngest",
         lambda i: {"prefix": f"p{12 + i % 80}"})

    def contains(P, q):
        pattern = regex.compile("p9+")
        return [(P.prop(n, "id"),) for n in P.persons()
                if q["part"] in P.prop(n, "name") or pattern.search(P.prop(n, "name"))]

    form("CONTAINS or =~, ORDER BY id",
         "MATCH (p:Person) WHERE p.name CONTAINS $part OR p.name =~ 'p9+' RETURN p.id AS id ORDER BY id",
         contains,
         "MATCH (p:Person) WHERE p.name CONTAINS $part OR regexp_matches(p.name, 'p9+') RETURN p.id AS id "
         "ORDER BY id",
         lambda i: {"part": f"{777 + i % 100}"}, ordered=True,
         kuzu_note="regexp_matches: kuzu's =~ matches the whole text, kyv's searches")

    form("CONTAINS, count",
         "MATCH (p:Person) WHERE p.name CONTAINS $part RETURN count(*) AS n",
         lambda P, q: [(sum(1 for n in P.persons() if q["part"] in P.prop(n, "name")),)],
         "MATCH (p:Person) WHERE p.name CONTAINS $part RETURN count(*) AS n",
         lambda i: {"part": f"{77 + i % 20}"})
    form("ENDS WITH, count",
         "MATCH (p:Person) WHERE p.name ENDS WITH $suffix RETURN count(*) AS n",
         lambda P, q: [(sum(1 for n in P.persons() if P.prop(n, "name").endswith(q["suffix"])),)],
         "MATCH (p:Person) WHERE p.name ENDS WITH $suffix RETURN count(*) AS n",
         lambda i: {"suffix": f"{10 + i % 90}"})
    form("text keys, ORDER BY name, id SKIP 1000 LIMIT 50",
         "MATCH (p:Person) WHERE p.age >= $lo RETURN p.name, p.id ORDER BY p.name, p.id SKIP 1000 LIMIT 50",
         lambda P, q: heapq.nsmallest(1050, ((P.prop(n, "name"), P.prop(n, "id")) for n in P.persons()
                                            if P.prop(n, "age") >= q["lo"]))[1000:],
         "MATCH (p:Person) WHERE p.age >= $lo RETURN p.name, p.id ORDER BY p.name, p.id SKIP 1000 LIMIT 50",
         lambda i: {"lo": 20 + i % 40}, ordered=True)

    def bands(P, q):
        from collections import Counter
        return list(Counter("young" if a < 30 else "middle" if a < 60 else "old"
                            for a in (P.prop(n, "age") for n in P.persons())).items())

    form("CASE bands, grouped",
         "MATCH (p:Person) RETURN CASE WHEN p.age < 30 THEN 'young' WHEN p.age < 60 THEN 'middle' ELSE 'old' END "
         "AS band, count(*) AS n",
         bands,
         "MATCH (p:Person) RETURN CASE WHEN p.age < 30 THEN 'young' WHEN p.age < 60 THEN 'middle' ELSE 'old' END "
         "AS band, count(*) AS n")

    def functions(P, q):
        from collections import Counter
        return list(Counter(abs(P.prop(n, "age") - 50) for n in P.persons()
                            if P.prop(n, "score") is None and P.prop(n, "name")[:2].upper() == q["start"]).items())

    form("IS NULL, label test, string and math functions, grouped",
         "MATCH (p) WHERE p.score IS NULL AND p:Person AND toUpper(substring(p.name, 0, 2)) = $start "
         "RETURN abs(p.age - 50) AS d, count(*) AS n",
         functions,
         "MATCH (p) WHERE p.score IS NULL AND label(p) = 'Person' AND upper(substring(p.name, 1, 2)) = $start "
         "RETURN abs(p.age - 50) AS d, count(*) AS n",
         lambda i: {"start": f"P{1 + i % 9}"},
         kuzu_note="label(p) = 'Person' and a substring counted from 1")

    def size_id_type(P, q):
        p = P.node(q["id"])
        return [("KNOWS", len(P.prop(f, "name")), f == p) for _, f, _ in P.out(p)]

    form("type, size and id of one hop x10",
         "MATCH (p:Person {id: $id})-[k]->(f) RETURN type(k) AS t, size(f.name) AS s, id(f) = id(p) AS self",
         size_id_type,
         "MATCH (p:Person {id: $id})-[k]->(f) RETURN label(k) AS t, size(f.name) AS s, id(f) = id(p) AS self",
         one, calls=10)
    form("RETURN DISTINCT over one city's relationships",
         "MATCH (p:Person {city: $city})-[:KNOWS]->(f:Person) RETURN DISTINCT f.city AS city",
         lambda P, q: [(c,) for c in {P.prop(f, "city") for n in P.persons() if P.prop(n, "city") == q["city"]
                                      for _, f, _ in P.out(n)}],
         "MATCH (p:Person {city: $city})-[:KNOWS]->(f:Person) RETURN DISTINCT f.city AS city", city)

    # -- chains with both ends known: the ends looked up, the middles found between them
    ends = lambda i: {"a": pairs[i % len(pairs)][0], "b": pairs[i % len(pairs)][1]}

    def middles(P, q):
        a, b = P.node(q["a"]), P.node(q["b"])
        into_b = {}
        for e2, m, _ in P.inn(b):
            into_b.setdefault(m, []).append(e2)
        return [(P.prop(m, "id"),) for e1, m, _ in P.out(a) for e2 in into_b.get(m, ()) if e2 != e1]

    form("ends known: middles of (a {id})-->(m)-->(b {id}) x100",
         "MATCH (a {id: $a})-->(m)-->(b {id: $b}) RETURN m.id AS m",
         middles,
         "MATCH (a:Person)-[r1:KNOWS]->(m:Person)-[r2:KNOWS]->(b:Person) WHERE a.id = $a AND b.id = $b "
         "AND id(r1) <> id(r2) RETURN m.id AS m",
         ends, calls=100)

    def either_way(P, n):
        return P.out(n) + [step for step in P.inn(n) if step[1] != n]

    def common_neighbours(P, q):
        a, b = P.node(q["a"]), P.node(q["b"])
        near_b = {}
        for e2, m, _ in either_way(P, b):
            near_b.setdefault(m, []).append(e2)
        return [(P.prop(m, "id"),) for e1, m, _ in either_way(P, a) for e2 in near_b.get(m, ()) if e2 != e1]

    form("ends known: undirected common neighbours of two looked-up nodes x10",
         "MATCH (a:Person {id: $a})-[:KNOWS]-(m)-[:KNOWS]-(b:Person {id: $b}) RETURN m.id AS m",
         common_neighbours,
         "MATCH (a:Person)-[r1:KNOWS]-(m:Person)-[r2:KNOWS]-(b:Person) WHERE a.id = $a AND b.id = $b "
         "AND id(r1) <> id(r2) RETURN m.id AS m",
         ends, calls=10)
    form("ends known: one hop between two looked-up nodes x100",
         "MATCH (a:Person {id: $a}), (b:Person {id: $b}) MATCH (a)-[k:KNOWS]->(b) RETURN k.weight AS w",
         lambda P, q: [(w,) for _, m, w in P.out(P.node(q["a"])) if m == P.node(q["b"])],
         "MATCH (a:Person)-[k:KNOWS]->(b:Person) WHERE a.id = $a AND b.id = $b RETURN k.weight AS w",
         ends, calls=100)

    # -- semi-joins, anti-joins and counts of an optional hop
    def older_friend(P, q):
        return [(P.prop(n, "name"),) for n in P.persons()
                if P.prop(n, "city") == q["city"] and any(P.prop(f, "age") > q["x"] for _, f, _ in P.out(n))]

    form("EXISTS { one hop WHERE }, one city's names x10",
         "MATCH (p:Person {city: $city}) WHERE EXISTS { (p)-[:KNOWS]->(f) WHERE f.age > $x } "
         "RETURN p.name AS name",
         older_friend,
         "MATCH (p:Person) WHERE p.city = $city AND EXISTS { MATCH (p)-[:KNOWS]->(f:Person) WHERE f.age > $x } "
         "RETURN p.name AS name",
         lambda i: {"city": CITIES[i % len(CITIES)], "x": 75}, calls=10)
    form("NOT (p)-[:KNOWS]->(), count",
         "MATCH (p:Person) WHERE NOT (p)-[:KNOWS]->() RETURN count(p) AS n",
         lambda P, q: [(sum(1 for n in P.persons() if P.out_degree(n) == 0),)],
         "MATCH (p:Person) WHERE NOT EXISTS { MATCH (p)-[:KNOWS]->(:Person) } RETURN count(p) AS n")

    def new_friends(P, q):
        a = P.node(q["id"])
        out_a = P.out(a)
        friends = {f for _, f, _ in out_a}
        counts = {}
        for e1, b, _ in out_a:
            for e2, c, _ in P.out(b):
                if e2 != e1 and c != a and c not in friends:
                    counts[c] = counts.get(c, 0) + 1
        return heapq.nsmallest(10, ((P.prop(c, "id"), n) for c, n in counts.items()), key=lambda r: (-r[1], r[0]))

    form("friends of friends not yet friends, ranked x10",
         "MATCH (a:Person {id: $id})-[:KNOWS]->()-[:KNOWS]->(c) WHERE c <> a AND NOT (a)-[:KNOWS]->(c) "
         "RETURN c.id AS id, count(*) AS n ORDER BY n DESC, id LIMIT 10",
         new_friends,
         "MATCH (a:Person {id: $id})-[r1:KNOWS]->(:Person)-[r2:KNOWS]->(c:Person) WHERE id(r1) <> id(r2) "
         "AND c <> a AND NOT EXISTS { MATCH (a)-[:KNOWS]->(c) } RETURN c.id AS id, count(*) AS n "
         "ORDER BY n DESC, id LIMIT 10",
         one, calls=10, ordered=True)

    def out_degrees(P, q):
        from collections import Counter
        return sorted(Counter(P.out_degree(n) for n in P.persons()).items())

    # The same counts with a far end whose label every node carries, beside each form.
    for far, named in (("()", ""), ("(:Person)", ", far end :Person")):
        form(f"OPTIONAL MATCH count(r) per node, distribution{named}",
             f"MATCH (p:Person) OPTIONAL MATCH (p)-[r:KNOWS]->{far} WITH p, count(r) AS d "
             "RETURN d, count(*) AS n ORDER BY d",
             out_degrees,
             "MATCH (p:Person) OPTIONAL MATCH (p)-[r:KNOWS]->(:Person) WITH p, count(r) AS d "
             "RETURN d, count(*) AS n ORDER BY d",
             ordered=True)
    for far, named in (("(f)", "size of a pattern per row"), ("(f:Person)", "size of a pattern to a :Person per row")):
        form(f"{named}, one city x10",
             f"MATCH (p:Person {{city: $city}}) RETURN p.id AS id, size([(p)-[:KNOWS]->{far} | f]) AS n",
             lambda P, q: [(P.prop(n, "id"), P.out_degree(n)) for n in P.persons() if P.prop(n, "city") == q["city"]],
             "MATCH (p:Person) WHERE p.city = $city RETURN p.id AS id, COUNT { MATCH (p)-[:KNOWS]->(:Person) } AS n",
             city, calls=10, kuzu_note="COUNT { ... } for the size of a pattern comprehension")

    def matched_out_degrees(P, q):
        from collections import Counter
        return sorted(Counter(d for d in (P.out_degree(n) for n in P.persons()) if d > 0).items())

    for far, named in (("()", ""), ("(:Person)", ", far end :Person")):
        form(f"MATCH count(r) per node, distribution{named}",
             f"MATCH (p:Person)-[r:KNOWS]->{far} WITH p, count(r) AS d RETURN d, count(*) AS n ORDER BY d",
             matched_out_degrees,
             "MATCH (p:Person)-[r:KNOWS]->(:Person) WITH p, count(r) AS d RETURN d, count(*) AS n ORDER BY d",
             ordered=True)
    form("NOT EXISTS { incoming hop from a :Person }, count",
         "MATCH (p:Person) WHERE NOT EXISTS { (p)<-[:KNOWS]-(:Person) } RETURN count(p) AS n",
         lambda P, q: [(sum(1 for n in P.persons() if not P.inn(n)),)],
         "MATCH (p:Person) WHERE NOT EXISTS { MATCH (p)<-[:KNOWS]-(:Person) } RETURN count(p) AS n")

    # -- every relationship filtered and grouped by its start node
    def heavy_by_start(P, q):
        rows = []
        for n in P.persons():
            ws = [w for _, _, w in P.out(n) if w >= q["w"]]
            if ws:
                rows.append((P.prop(n, "id"), sum(ws)))
        return heapq.nsmallest(10, rows, key=lambda r: (-r[1], r[0]))

    form("relationship property filter, sum grouped by start, top 10",
         "MATCH (p:Person)-[k:KNOWS]->() WHERE k.weight >= $w RETURN p.id AS id, sum(k.weight) AS s "
         "ORDER BY s DESC, id LIMIT 10",
         heavy_by_start,
         "MATCH (p:Person)-[k:KNOWS]->(:Person) WHERE k.weight >= $w RETURN p.id AS id, sum(k.weight) AS s "
         "ORDER BY s DESC, id LIMIT 10",
         lambda i: {"w": 0.8}, ordered=True)

    def far_people_by_city(P, q):
        seen = {}
        for n in P.persons():
            people = seen.setdefault(P.prop(n, "city"), set())
            people.update(f for _, f, _ in P.out(n))
        return sorted(((city, len(people)) for city, people in seen.items()), key=lambda r: (-r[1], r[0]))[:3]

    form("count(DISTINCT far node) grouped by the start's city, top 3",
         "MATCH (p:Person)-[:KNOWS]->(f) RETURN p.city AS city, count(DISTINCT f) AS n ORDER BY n DESC, city LIMIT 3",
         far_people_by_city,
         "MATCH (p:Person)-[:KNOWS]->(f:Person) RETURN p.city AS city, count(DISTINCT f) AS n "
         "ORDER BY n DESC, city LIMIT 3",
         ordered=True)
    form("NOT EXISTS { incoming hop }, count",
         "MATCH (p:Person) WHERE NOT EXISTS { (p)<-[:KNOWS]-() } RETURN count(p) AS n",
         lambda P, q: [(sum(1 for n in P.persons() if not P.inn(n)),)],
         "MATCH (p:Person) WHERE NOT EXISTS { MATCH (p)<-[:KNOWS]-(:Person) } RETURN count(p) AS n")
    form("out- and in-degree of one node, two OPTIONAL MATCH counts x100",
         "MATCH (p:Person {id: $id}) OPTIONAL MATCH (p)-[o:KNOWS]->() WITH p, count(o) AS out "
         "OPTIONAL MATCH (p)<-[i:KNOWS]-() RETURN out, count(i) AS inn",
         lambda P, q: [(P.degree(P.node(q["id"]), "out"), P.degree(P.node(q["id"]), "in"))],
         "MATCH (p:Person {id: $id}) OPTIONAL MATCH (p)-[o:KNOWS]->(:Person) WITH p, count(o) AS out "
         "OPTIONAL MATCH (p)<-[i:KNOWS]-(:Person) RETURN out, count(i) AS inn",
         one, calls=100)

    # -- semi- and anti-joins with a test on the far end, and between two bound ends from hubs
    hubs = hub_ids(nodes, seed, 10)
    hub = lambda i: {"id": hubs[i % len(hubs)]}

    form("NOT EXISTS { one hop WHERE } over every person, count",
         "MATCH (p:Person) WHERE NOT EXISTS { MATCH (p)-[:KNOWS]->(f) WHERE f.age > $x RETURN f } RETURN count(p) AS n",
         lambda P, q: [(sum(1 for n in P.persons() if not any(P.prop(f, "age") > q["x"] for _, f, _ in P.out(n))),)],
         "MATCH (p:Person) WHERE NOT EXISTS { MATCH (p)-[:KNOWS]->(f:Person) WHERE f.age > $x } RETURN count(p) AS n",
         lambda i: {"x": 70 + i % 10})
    def far_older(P, q):
        return [(sum(1 for n in P.persons()
                     if not any(P.prop(f, "age") >= P.prop(n, "age") + q["d"] for _, f, _ in P.out(n))),)]

    form("NOT EXISTS { one hop WHERE far test reads the row } over every person, count",
         "MATCH (p:Person) WHERE NOT EXISTS { (p)-[:KNOWS]->(f) WHERE f.age >= p.age + $d } RETURN count(p) AS n",
         far_older,
         "MATCH (p:Person) WHERE NOT EXISTS { MATCH (p)-[:KNOWS]->(f:Person) WHERE f.age >= p.age + $d } "
         "RETURN count(p) AS n",
         lambda i: {"d": 20 + i % 5})

    def two_hops_old(P, q):
        def found(n):
            return any(P.prop(x, "age") > q["x"] for e1, m, _ in P.out(n) for e2, x, _ in P.out(m) if e2 != e1)
        return [(sum(1 for n in P.persons() if found(n)),)]

    form("EXISTS { two hops WHERE far-end test } over every person, count",
         "MATCH (p:Person) WHERE EXISTS { (p)-[:KNOWS]->()-[:KNOWS]->(x) WHERE x.age > $x } RETURN count(p) AS n",
         two_hops_old,
         "MATCH (p:Person) WHERE EXISTS { MATCH (p)-[r1:KNOWS]->(:Person)-[r2:KNOWS]->(x:Person) "
         "WHERE x.age > $x AND id(r1) <> id(r2) } RETURN count(p) AS n",
         lambda i: {"x": 78 + i % 2})

    def no_old_cofollower(P, q):
        def found(n):
            return any(P.prop(x, "age") > q["x"] and x != n for _, m, _ in P.inn(n) for _, x, _ in P.out(m))
        return [(sum(1 for n in P.persons() if not found(n)),)]

    form("NOT EXISTS { incoming then outgoing hop WHERE }, count",
         "MATCH (p:Person) WHERE NOT EXISTS { (p)<-[:KNOWS]-()-[:KNOWS]->(x) WHERE x.age > $x AND x <> p } "
         "RETURN count(p) AS n",
         no_old_cofollower,
         "MATCH (p:Person) WHERE NOT EXISTS { MATCH (p)<-[:KNOWS]-(:Person)-[:KNOWS]->(x:Person) "
         "WHERE x.age > $x AND x.id <> p.id } RETURN count(p) AS n",
         lambda i: {"x": 78 + i % 2})
    form("pattern predicate to a node of the row's city, count",
         "MATCH (p:Person) WHERE (p)-[:KNOWS]->(:Person {city: p.city}) RETURN count(p) AS n",
         lambda P, q: [(sum(1 for n in P.persons()
                            if any(P.prop(f, "city") == P.prop(n, "city") for _, f, _ in P.out(n))),)],
         "MATCH (p:Person) WHERE EXISTS { MATCH (p)-[:KNOWS]->(f:Person) WHERE f.city = p.city } "
         "RETURN count(p) AS n")
    form("EXISTS from a node of the same city (a far-end map), one city x10",
         "MATCH (p:Person {city: $city}) WHERE EXISTS { (p)<-[:KNOWS]-(:Person {city: $city}) } RETURN count(p) AS n",
         lambda P, q: [(sum(1 for n in P.persons() if P.prop(n, "city") == q["city"]
                            and any(P.prop(f, "city") == q["city"] for _, f, _ in P.inn(n))),)],
         "MATCH (p:Person) WHERE p.city = $city AND EXISTS { MATCH (p)<-[:KNOWS]-(f:Person) WHERE f.city = $city } "
         "RETURN count(p) AS n",
         city, calls=10)
    form("EXISTS { undirected hop WHERE }, one city x10",
         "MATCH (p:Person {city: $city}) WHERE EXISTS { (p)-[:KNOWS]-(f) WHERE f.age < $y AND f <> p } "
         "RETURN count(*) AS n",
         lambda P, q: [(sum(1 for n in P.persons() if P.prop(n, "city") == q["city"]
                            and any(P.prop(f, "age") < q["y"] and f != n for _, f, _ in P.out(n) + P.inn(n))),)],
         "MATCH (p:Person) WHERE p.city = $city AND EXISTS { MATCH (p)-[:KNOWS]-(f:Person) WHERE f.age < $y "
         "AND f.id <> p.id } RETURN count(*) AS n",
         lambda i: {"city": CITIES[i % len(CITIES)], "y": 20}, calls=10)

    def followed_back(P, q):
        h = P.node(q["id"])
        follows = {f for _, f, _ in P.out(h)}
        return [(sum(1 for _, f, _ in P.inn(h) if f in follows),)]

    form("a hub's followers it follows back, both ends bound x10",
         "MATCH (h:Person {id: $id})<-[:KNOWS]-(f) WHERE (h)-[:KNOWS]->(f) RETURN count(*) AS n",
         followed_back,
         "MATCH (h:Person)<-[:KNOWS]-(f:Person) WHERE h.id = $id AND EXISTS { MATCH (h)-[:KNOWS]->(f) } "
         "RETURN count(*) AS n",
         hub, calls=10)

    def hub_new_friends(P, q):
        a = P.node(q["id"])
        friends = {f for _, f, _ in P.out(a)}
        return [(len({c for e1, b, _ in P.out(a) for e2, c, _ in P.out(b)
                      if e2 != e1 and c != a and c not in friends}),)]

    form("friends of friends of a hub not yet friends, count x10",
         "MATCH (a:Person {id: $id})-[:KNOWS]->()-[:KNOWS]->(c) WHERE c <> a AND NOT (a)-[:KNOWS]->(c) "
         "RETURN count(DISTINCT c) AS n",
         hub_new_friends,
         "MATCH (a:Person)-[r1:KNOWS]->(:Person)-[r2:KNOWS]->(c:Person) WHERE a.id = $id AND id(r1) <> id(r2) "
         "AND c.id <> a.id AND NOT EXISTS { MATCH (a)-[:KNOWS]->(c) } RETURN count(DISTINCT c.id) AS n",
         hub, calls=10)

    # -- writes
    def set_score(P, q):
        for n in P.persons():
            if P.prop(n, "city") == q["city"]:
                P.set_prop(n, "score", q["v"])
        return []

    def unset_score(P, q):
        for n in P.persons():
            if P.prop(n, "city") == q["city"]:
                P.set_prop(n, "score", None)

    score_sum = Form("score sum", "MATCH (p:Person) RETURN count(p.score) AS n, sum(p.score) AS s",
                     lambda P, q: [(sum(1 for n in P.persons() if P.prop(n, "score") is not None),
                                    sum(P.prop(n, "score") for n in P.persons() if P.prop(n, "score") is not None))],
                     "MATCH (p:Person) RETURN count(p.score) AS n, sum(p.score) AS s")
    score_count = Form("score count", "MATCH (p:Person) RETURN count(p.score) AS n",
                       lambda P, q: [(sum(1 for n in P.persons() if P.prop(n, "score") is not None),)],
                       "MATCH (p:Person) RETURN count(p.score) AS n")
    form("MATCH one city SET a property",
         "MATCH (p:Person {city: $city}) SET p.score = $v",
         set_score,
         "MATCH (p:Person {city: $city}) SET p.score = $v",
         lambda i: {"city": CITIES[3], "v": 0.5},
         undo="MATCH (p:Person {city: $city}) REMOVE p.score",
         kuzu_undo="MATCH (p:Person {city: $city}) SET p.score = NULL",
         loop_undo=unset_score, verify=score_sum)

    form("MATCH one city REMOVE a property",
         "MATCH (p:Person {city: $city}) REMOVE p.score",
         lambda P, q: unset_score(P, q) or [],
         "MATCH (p:Person {city: $city}) SET p.score = NULL",
         lambda i: {"city": CITIES[4], "v": 0.25},
         prepare="MATCH (p:Person {city: $city}) SET p.score = $v", loop_prepare=set_score,
         kuzu_note="no REMOVE: SET p.score = NULL", verify=score_count)

    # -- the cost of a call: a UNION of two anchored reads, a point SET and a CREATE between two
    # looked-up nodes, each a hundred calls of a loop
    def union_rows(P, q):
        seen = set()
        for key in (q["a"], q["b"]):
            for _, m, _ in P.out(P.node(key)):
                seen.add(P.prop(m, "id"))
        return [(fid,) for fid in seen]

    two = lambda i: {"a": pairs[i % len(pairs)][0], "b": pairs[i % len(pairs)][1]}
    form("UNION of two anchored one-hop reads x100",
         "MATCH (p:Person {id: $a})-[:KNOWS]->(f:Person) RETURN f.id AS fid "
         "UNION MATCH (p:Person {id: $b})-[:KNOWS]->(f:Person) RETURN f.id AS fid",
         union_rows,
         "MATCH (p:Person {id: $a})-[:KNOWS]->(f:Person) RETURN f.id AS fid "
         "UNION MATCH (p:Person {id: $b})-[:KNOWS]->(f:Person) RETURN f.id AS fid",
         two, calls=100)

    touched = []

    def point_set(P, q):
        n = P.node(q["id"])
        P.set_prop(n, "score", q["v"])
        touched.append(n)
        return []

    def untouch(P, q):
        for n in touched:
            P.set_prop(n, "score", None)
        touched.clear()

    form("point SET x100",
         "MATCH (p:Person {id: $id}) SET p.score = $v",
         point_set,
         "MATCH (p:Person {id: $id}) SET p.score = $v",
         lambda i: {"id": ids[i % len(ids)], "v": i % 7 + 0.5}, calls=100,
         undo="MATCH (p:Person) WHERE p.score IS NOT NULL REMOVE p.score",
         kuzu_undo="MATCH (p:Person) WHERE p.score IS NOT NULL SET p.score = NULL",
         loop_undo=untouch, verify=score_sum)

    added = []

    def create_between(P, q):
        a, b = P.node(q["a"]), P.node(q["b"])
        if P.library == "networkx":
            added.append((a, b, P.g.add_edge(a, b, type="LIKES")))
        else:
            P.g.add_edge(a, b)
            added.append(P.g.ecount() - 1)
        return []

    def uncreate(P, q):
        if added and P.library == "networkx":
            P.g.remove_edges_from(added)
        elif added:
            P.g.delete_edges(range(min(added), P.g.ecount()))
        added.clear()

    likes_count = Form("likes count", "MATCH (:Person)-[r:LIKES]->() RETURN count(r) AS n",
                       lambda P, q: [(len(added),)], None)
    form("two lookups, CREATE a relationship between them x100",
         "MATCH (a:Person {id: $a}), (b:Person {id: $b}) CREATE (a)-[:LIKES]->(b)",
         create_between, None, two, calls=100, kuzu_note="no LIKES table",
         undo="MATCH (:Person)-[r:LIKES]->() DELETE r", loop_undo=uncreate, verify=likes_count)

    size = 10_000
    fresh_rows = [{"id": i, "name": f"n{i}", "age": 18 + i % 63} for i in range(size)]
    fresh_count = Form("fresh count", "MATCH (n:Fresh) RETURN count(*) AS n, sum(n.age) AS s",
                       lambda P, q: [(len(P.labelled("Fresh")), sum(P.prop(n, "age") for n in P.labelled("Fresh")))],
                       "MATCH (n:Fresh) RETURN count(*) AS n, sum(n.age) AS s")
    form(f"UNWIND $rows CREATE, {size:,} nodes",
         "UNWIND $rows AS r CREATE (:Fresh {id: r.id, name: r.name, age: r.age})",
         lambda P, q: P.add_nodes("Fresh", q["rows"]) and [],
         "UNWIND $rows AS r CREATE (:Fresh {id: r.id, name: r.name, age: r.age})",
         lambda i: {"rows": fresh_rows},
         undo="MATCH (n:Fresh) DELETE n", loop_undo=lambda P, q: P.remove_nodes(P.labelled("Fresh")),
         verify=fresh_count)

    names = [f"tag{rng.randrange(500)}" for _ in range(1_000)]

    def merge_tags(P, q):
        existing = {P.prop(n, "name"): n for n in P.labelled("Tag")}
        for name in q["names"]:
            if name not in existing:
                existing[name] = P.add_nodes("Tag", [{"name": name}])[0]
        return [(len(set(existing[name] for name in q["names"])),)]

    form("UNWIND $names MERGE, 1,000 rows",
         "UNWIND $names AS name MERGE (t:Tag {name: name}) RETURN count(DISTINCT t) AS n",
         merge_tags,
         "UNWIND $names AS name MERGE (t:Tag {name: name}) RETURN count(DISTINCT t.name) AS n",
         lambda i: {"names": names}, kuzu_note="count(DISTINCT t.name): kuzu counts one node of t twice",
         undo="MATCH (t:Tag) DELETE t", loop_undo=lambda P, q: P.remove_nodes(P.labelled("Tag")))

    def make_tmp(P, q):
        made = P.add_nodes("Tmp", [{"i": i} for i in range(1, 1_001)])
        P.add_relationships([(P.node(i), n) for i, n in zip(range(1, 1_001), made)])

    tmp_count = Form("tmp count", "MATCH (t:Tmp) RETURN count(*) AS n",
                     lambda P, q: [(len(P.labelled("Tmp")),)], "MATCH (t:Tmp) RETURN count(*) AS n")
    form("DETACH DELETE 1,000 nodes",
         "MATCH (t:Tmp) DETACH DELETE t",
         lambda P, q: P.remove_nodes(P.labelled("Tmp")) or [],
         "MATCH (t:Tmp) DETACH DELETE t",
         prepare="UNWIND range(1, 1000) AS i MATCH (p:Person {id: i}) CREATE (p)-[:TAGGED]->(:Tmp {i: i})",
         loop_prepare=make_tmp, verify=tmp_count)

    def foreach(P, q):
        made = P.add_nodes("Tmp", [{"i": x} for x in q["xs"]])
        P.add_relationships([(P.node(q["id"]), n) for n in made])
        return []

    form("FOREACH CREATE, 100 elements",
         "MATCH (p:Person {id: $id}) FOREACH (x IN $xs | CREATE (p)-[:TAGGED]->(:Tmp {i: x}))",
         foreach,
         "MATCH (p:Person {id: $id}) UNWIND $xs AS x CREATE (p)-[:TAGGED]->(:Tmp {i: x})",
         lambda i: {"id": ids[0], "xs": list(range(100))},
         kuzu_note="no FOREACH: UNWIND ... CREATE instead",
         undo="MATCH (t:Tmp) DETACH DELETE t", loop_undo=lambda P, q: P.remove_nodes(P.labelled("Tmp")),
         verify=tmp_count)

    # -- writes at store speed: a point SET, relationships between looked-up nodes, MERGE by key
    def point_set(P, q):
        P.set_prop(P.node(q["id"]), "score", q["v"])
        return []

    def unset_points(P, q):
        for i in ids[:100]:
            P.set_prop(P.node(i), "score", None)

    form("MATCH (p:Person {id: $id}) SET p.score = $v x100",
         "MATCH (p:Person {id: $id}) SET p.score = $v",
         point_set,
         "MATCH (p:Person) WHERE p.id = $id SET p.score = $v",
         lambda i: {"id": ids[i % 100], "v": float(i % 7)}, calls=100,
         undo="MATCH (p:Person) WHERE p.score IS NOT NULL REMOVE p.score",
         kuzu_undo="MATCH (p:Person) WHERE p.score IS NOT NULL SET p.score = NULL",
         loop_undo=unset_points, verify=score_sum)

    def link(P, q):
        # networkx adds the edge; the igraph loop keeps new relationships in Python lists
        # beside the graph (as its reads use Python lists): igraph's own add_edge rebuilds
        # its indexes, seconds a call on a million edges.
        a, b = P.node(q["a"]), P.node(q["b"])
        links = P.__dict__.setdefault("links", [])
        if P.library == "networkx":
            links.append((a, b, P.g.add_edge(a, b, type="LINK")))
        else:
            links.append((a, b))
        return []

    def unlink(P, q):
        links = P.__dict__.pop("links", [])
        if P.library == "networkx":
            P.g.remove_edges_from(links)

    link_count = Form("link count", "MATCH ()-[r:LINK]->() RETURN count(r) AS n",
                      lambda P, q: [(len(P.__dict__.get("links", [])),)],
                      "MATCH ()-[r:LINK]->() RETURN count(r) AS n")
    form("two lookups and CREATE of a relationship x100",
         "MATCH (a:Person {id: $a}), (b:Person {id: $b}) CREATE (a)-[:LINK]->(b)",
         link,
         "MATCH (a:Person), (b:Person) WHERE a.id = $a AND b.id = $b CREATE (a)-[:LINK]->(b)",
         lambda i: {"a": pairs[i % 100][0], "b": pairs[i % 100][1]}, calls=100,
         undo="MATCH ()-[r:LINK]->() DELETE r", loop_undo=unlink, verify=link_count)

    city_rng = random.Random(seed + 40)
    city_rows = [{"city": f"town{city_rng.randrange(500)}", "i": i} for i in range(5_000)]

    def merge_cities(P, q):
        # A dict from name to node kept beside the graph, as a store's lookup by key.
        cities = P.__dict__.setdefault("cities", {})
        for r in q["rows"]:
            n = cities.get(r["city"])
            if n is None:
                cities[r["city"]] = P.add_nodes("City", [{"name": r["city"], "n": 1}])[0]
            elif P.library == "networkx":
                P.attrs[n]["n"] += 1
            else:
                P.columns["n"][n] += 1
        return []

    def drop_cities(P, q):
        P.remove_nodes(list(P.__dict__.pop("cities", {}).values()))

    city_counts = Form("city counts", "MATCH (c:City) RETURN c.name AS name, c.n AS n",
                       lambda P, q: [(name, P.prop(n, "n")) for name, n in P.__dict__.get("cities", {}).items()],
                       "MATCH (c:City) RETURN c.name AS name, c.n AS n")
    form("UNWIND 5,000 rows MERGE (c:City {name}) ON CREATE / ON MATCH",
         "UNWIND $rows AS r MERGE (c:City {name: r.city}) ON CREATE SET c.n = 1 ON MATCH SET c.n = c.n + 1",
         merge_cities,
         "UNWIND $rows AS r MERGE (c:City {name: r.city}) ON CREATE SET c.n = 1 ON MATCH SET c.n = c.n + 1",
         lambda i: {"rows": city_rows},
         undo="MATCH (c:City) DELETE c", loop_undo=drop_cities, verify=city_counts)

    # -- aggregates over every relationship: percentiles, standard deviations, texts, DISTINCT,
    # a sliced collect and arithmetic over both ends, alone and grouped
    import math

    def knows_rows(P):
        for a in P.persons():
            for e, b, w in sorted(P.out(a), reverse=True):
                yield a, e, b, w

    def percentile_cont(xs, p):
        xs = sorted(xs)
        c = p * (len(xs) - 1)
        lower, upper = math.floor(c), math.ceil(c)
        if lower == upper:
            return float(xs[lower])
        f = c - lower
        return f * xs[upper] + (1.0 - f) * xs[lower]

    def percentile_disc(xs, p):
        return float(sorted(xs)[math.floor(p * (len(xs) - 1) + 0.5)])

    def stdev(xs):
        mean = sum(xs) / len(xs)
        return math.sqrt(sum((x - mean) * (x - mean) for x in xs) / (len(xs) - 1)) if len(xs) > 1 else None

    form("percentileCont and stDev over every KNOWS",
         "MATCH ()-[k:KNOWS]->() RETURN percentileCont(k.weight, 0.5) AS p, stDev(k.weight) AS s",
         lambda P, q: (lambda ws: [(percentile_cont(ws, 0.5), stdev(ws))])([w for *_, w in knows_rows(P)]),
         None, kuzu_note="no percentile or standard deviation functions")
    form("sum of id(a) - id(b) over every KNOWS",
         "MATCH (a:Person)-[:KNOWS]->(b) RETURN sum(id(a) - id(b)) AS s",
         lambda P, q: [(sum(P.prop(a, "id") - P.prop(b, "id") for a, _, b, _ in knows_rows(P)),)],
         "MATCH (a:Person)-[:KNOWS]->(b) RETURN sum(a.id - b.id) AS s")
    form("avg of a.age - b.age over every KNOWS",
         "MATCH (a:Person)-[:KNOWS]->(b) RETURN avg(a.age - b.age) AS d",
         lambda P, q: (lambda ds: [(sum(ds) / len(ds),)])(
             [P.prop(a, "age") - P.prop(b, "age") for a, _, b, _ in knows_rows(P)]),
         "MATCH (a:Person)-[:KNOWS]->(b) RETURN avg(a.age - b.age) AS d")
    form("max of a text over every KNOWS",
         "MATCH (a:Person)-[:KNOWS]->(b) RETURN max(b.name) AS m",
         lambda P, q: [(max(P.prop(b, "name") for _, _, b, _ in knows_rows(P)),)],
         "MATCH (a:Person)-[:KNOWS]->(b) RETURN max(b.name) AS m")
    form("collect(b.name)[..5] over every KNOWS",
         "MATCH (a:Person)-[:KNOWS]->(b) RETURN collect(b.name)[..5] AS names",
         lambda P, q: [([P.prop(b, "name") for _, _, b, _ in knows_rows(P)][:5],)],
         None, kuzu_note="its collect lists the rows in an order of its own")
    form("count(DISTINCT b.city) over every KNOWS",
         "MATCH (a:Person)-[:KNOWS]->(b) RETURN count(DISTINCT b.city) AS n",
         lambda P, q: [(len({P.prop(b, "city") for _, _, b, _ in knows_rows(P)}),)],
         "MATCH (a:Person)-[:KNOWS]->(b) RETURN count(DISTINCT b.city) AS n")
    form("percentileDisc(a.age, 0.9) over every KNOWS",
         "MATCH (a:Person)-[:KNOWS]->(b) RETURN percentileDisc(a.age, 0.9) AS p",
         lambda P, q: [(percentile_disc([P.prop(a, "age") for a, _, _, _ in knows_rows(P)], 0.9),)],
         None, kuzu_note="no percentile functions")

    def grouped_aggregates(P, q):
        groups = {}
        for a, _, b, _ in knows_rows(P):
            g = groups.setdefault(P.prop(a, "city"), [0, 0, 0, None, set()])
            g[0] += P.prop(a, "id") - P.prop(b, "id")
            g[1] += P.prop(a, "age") - P.prop(b, "age")
            g[2] += 1
            name = P.prop(b, "name")
            g[3] = name if g[3] is None or name > g[3] else g[3]
            g[4].add(P.prop(b, "city"))
        return [(c, s, d / n, m, len(cities)) for c, (s, d, n, m, cities) in groups.items()]

    form("aggregates over every KNOWS, grouped by city",
         "MATCH (a:Person)-[:KNOWS]->(b) RETURN a.city AS city, sum(id(a) - id(b)) AS s, avg(a.age - b.age) AS d, "
         "max(b.name) AS m, count(DISTINCT b.city) AS c",
         grouped_aggregates,
         "MATCH (a:Person)-[:KNOWS]->(b) RETURN a.city AS city, sum(a.id - b.id) AS s, avg(a.age - b.age) AS d, "
         "max(b.name) AS m, count(DISTINCT b.city) AS c")

    def grouped_spreads(P, q):
        groups = {}
        for a, _, b, _ in knows_rows(P):
            g = groups.setdefault(P.prop(a, "city"), ([], [], []))
            g[0].append(P.prop(a, "age"))
            g[1].append(P.prop(b, "age"))
            g[2].append(P.prop(b, "name"))
        return [(c, percentile_disc(ages, 0.9), stdev(other), names[:3]) for c, (ages, other, names) in groups.items()]

    form("percentileDisc, stDev and collect[..3] over every KNOWS, grouped by city",
         "MATCH (a:Person)-[:KNOWS]->(b) RETURN a.city AS city, percentileDisc(a.age, 0.9) AS p, "
         "stDev(b.age) AS s, collect(b.name)[..3] AS names",
         grouped_spreads,
         None, kuzu_note="no percentile or standard deviation functions")
    return forms


class KuzuGraph:
    """The social graph in an on-disk kuzu database in a temporary directory, loaded from
    CSV files with COPY."""

    def __init__(self, node_list, rel_list, directory):
        import os
        import kuzu
        self.db = kuzu.Database(os.path.join(directory, "db"), buffer_pool_size=1 << 30)
        self.conn = kuzu.Connection(self.db)
        for statement in [
            "CREATE NODE TABLE Person(id INT64, name STRING, age INT64, city STRING, score DOUBLE, PRIMARY KEY(id))",
            "CREATE REL TABLE KNOWS(FROM Person TO Person, weight DOUBLE)",
            "CREATE NODE TABLE Fresh(id INT64, name STRING, age INT64, PRIMARY KEY(id))",
            "CREATE NODE TABLE Tag(name STRING, PRIMARY KEY(name))",
            "CREATE NODE TABLE Tmp(i INT64, PRIMARY KEY(i))",
            "CREATE REL TABLE TAGGED(FROM Person TO Tmp)",
            "CREATE REL TABLE LINK(FROM Person TO Person)",
            "CREATE NODE TABLE City(name STRING, n INT64, PRIMARY KEY(name))",
        ]:
            self.conn.execute(statement)
        people = os.path.join(directory, "people.csv")
        knows = os.path.join(directory, "knows.csv")
        with open(people, "w") as f:
            f.write("id,name,age,city\n")
            f.writelines(f"{p['id']},{p['name']},{p['age']},{p['city']}\n" for _, p in node_list)
        with open(knows, "w") as f:
            f.write("from,to,weight\n")
            f.writelines(f"{a - 1},{b - 1},{p['weight']!r}\n" for a, b, _, p in rel_list)
        self.conn.execute(f"COPY Person(id, name, age, city) FROM '{people}' (header=true)")
        self.conn.execute(f"COPY KNOWS FROM '{knows}' (header=true)")
        os.remove(people)
        os.remove(knows)

    def run(self, text, params):
        import re as regex
        used = set(regex.findall(r"\$(\w+)", text))
        result = self.conn.execute(text, {k: v for k, v in params.items() if k in used})
        return result.get_all()


class SuiteEngine:
    """Runs a form on one of the four: kyv, the networkx loop, the igraph loop, kuzu."""

    def __init__(self, name, target, budget=0):
        self.name, self.target, self.budget = name, target, budget

    def runnable(self, form):
        return self.name != "kuzu" or form.kuzu is not None

    def call(self, form, params, timed=False):
        if self.name == "kyv":
            # A timed call runs inside its run's budget (see run_suite): an alarm set
            # around every call would add its own cost to kyv's figure alone.
            execute = lambda: self.target.execute(form.kyv, params)
            rows = execute() if timed else call_within(self.budget, execute)
            return [tuple(suite_value(v) for v in row.values()) for row in rows]
        if self.name == "kuzu":
            return [tuple(suite_value(v) for v in row) for row in self.target.run(form.kuzu, params)]
        return [tuple(suite_value(v) for v in row) for row in form.loop(self.target, params)]

    def _script(self, text, kuzu_text, loop, params):
        if self.name == "kyv" and text:
            self.target.execute(text, params)
        elif self.name == "kuzu" and kuzu_text:
            self.target.run(kuzu_text, params)
        elif self.name not in ("kyv", "kuzu") and loop:
            loop(self.target, params)

    def prepare(self, form, params):
        self._script(form.prepare, form.kuzu_prepare, form.loop_prepare, params)

    def undo(self, form, params):
        self._script(form.undo, form.kuzu_undo, form.loop_undo, params)


def same_answer(form, expected, got, full=None):
    from collections import Counter
    if full is not None:  # any LIMIT of the rows of form.limit_of
        have = Counter(got)
        return len(got) == len(expected) and all(full[row] >= k for row, k in have.items())
    if form.ordered:
        return expected == got
    return sorted(expected, key=repr) == sorted(got, key=repr)


def check_form(form, engines):
    """Runs one timed run's calls (and the writes' prepare, verify and undo) on every
    engine and compares each answer with kyv's; returns (the mismatch texts, seconds per
    engine of the run, engines that ran past the budget)."""
    from collections import Counter
    mismatches, took, over = [], {}, set()
    answers = {}
    for engine in engines:
        if not engine.runnable(form):
            continue
        began = time.perf_counter()
        answers[engine.name] = got = []
        try:
            for j in range(form.calls):
                params = form.params(j)
                engine.prepare(form, params)
                got.append(engine.call(form, params))
                if form.verify is not None:
                    got.append(engine.call(form.verify, {}))
                engine.undo(form, params)
        except SuiteTimeout as e:
            over.add(engine.name)
            mismatches.append(f"{engine.name}: {e}, not timed")
            if form.undo or form.prepare:
                engine.undo(form, form.params(len(got)))
            del answers[engine.name]
            continue
        except Exception as e:  # a peer that cannot run the form is reported, not fatal
            mismatches.append(f"{engine.name}: {type(e).__name__}: {str(e).splitlines()[0][:160]}")
            answers.pop(engine.name)
            continue
        took[engine.name] = time.perf_counter() - began
    reference = answers.get("kyv")
    if reference is None:
        reference = answers.get("networkx", answers.get("igraph"))
    fulls = None
    if form.limit_of is not None and "kyv" in answers:
        kyv_engine = next(e for e in engines if e.name == "kyv")
        fulls = [Counter(tuple(suite_value(v) for v in row.values())
                         for row in kyv_engine.target.execute(form.limit_of, form.params(j)))
                 for j in range(form.calls)]
    for name, got in answers.items():
        if reference is None or got is reference:
            continue
        for j, (want, have) in enumerate(zip(reference, got)):
            full = fulls[j] if fulls is not None and j < len(fulls) else None
            if not same_answer(form, want, have, full):
                shown = [r for r in have if r not in want][:3] or have[:3]
                wanted = [r for r in want if r not in have][:3] or want[:3]
                mismatches.append(f"{name} disagrees with kyv on call {j} ({len(have)} rows against "
                                  f"{len(want)}; e.g. {shown} against {wanted})")
                break
    return mismatches, took, over


def run_suite(args):
    import json
    import math
    import tempfile

    nodes, relationships = (10_000, 100_000) if args.quick else (args.nodes, args.relationships)
    node_list, rel_list = social_lists(nodes, relationships, args.seed)
    engines = []
    g = kyv.Graph()
    g.bulk_create_nodes(node_list)
    g.bulk_create_relationships(rel_list)
    engines.append(SuiteEngine("kyv", g, args.budget))
    for library in ("networkx", "igraph"):
        try:
            engines.append(SuiteEngine(library, LoopGraph(library, node_list, rel_list)))
        except ImportError:
            print(f"{library} not installed")
    directory = tempfile.TemporaryDirectory(prefix="kyv-suite-")
    try:
        engines.append(SuiteEngine("kuzu", KuzuGraph(node_list, rel_list, directory.name)))
    except ImportError:
        print("kuzu not installed")
    del node_list, rel_list
    if args.fresh:
        from fresh_forms import fresh_forms
        forms = fresh_forms(nodes, args.seed, Form, CITIES)
    else:
        forms = suite_forms(nodes, args.seed)
    forms = [f for f in forms if not args.filter or any(text in f.name for text in args.filter.split(";"))]
    names = ["kyv", "networkx", "igraph", "kuzu"]
    title = (f"-- query suite: {nodes:,} :Person, {relationships:,} :KNOWS (heavy-tailed), kyv {kyv.__version__}; "
             f"median seconds of a run (each run is the form's calls), at least {args.seconds:g} s per form")
    header = (f"{'form':58} {'kyv':>10} {'networkx':>10} {'igraph':>10} {'kuzu':>10} "
              f"{'kyv/nx':>8} {'kyv/ig':>8} {'kyv/kuzu':>8}")
    print(title)
    print(header)
    lines, results = [title, header], []

    def fmt(s):
        if s is None:
            return "-"
        return f"{s * 1e3:.3g} ms" if s >= 1e-3 else f"{s * 1e6:.3g} us"

    for form in forms:
        mismatches, took, over = check_form(form, engines)
        seconds = {}
        for engine in engines:
            if engine.name not in took:
                continue
            counter = [0]

            def calls(engine=engine, form=form, counter=counter):
                for _ in range(form.calls):
                    engine.call(form, form.params(counter[0]), timed=True)
                    counter[0] += 1

            def run(_, engine=engine, calls=calls):
                if engine.name == "kyv":
                    call_within(engine.budget, calls)
                else:
                    calls()

            def around(step, engine=engine, form=form, counter=counter):
                if form.prepare or form.loop_prepare or form.undo or form.loop_undo:
                    return lambda _: step(form, form.params(counter[0]))
                return None

            slow = took[engine.name] > 2 * args.seconds
            try:
                times = measure(run, args.seconds, 1 if slow else 3, 1_000,
                                around(engine.prepare), around(engine.undo))
            except SuiteTimeout as e:
                mismatches.append(f"{engine.name}: {e} while timed")
                continue
            seconds[engine.name] = statistics.median(times)
        ratios = {peer: seconds["kyv"] / seconds[peer] for peer in names[1:]
                  if "kyv" in seconds and peer in seconds}
        marked = "!" if mismatches else ""
        line = (f"{(marked + form.name)[:58]:58} " + " ".join(f"{fmt(seconds.get(n)):>10}" for n in names) + " "
                + " ".join(f"{ratios[p]:8.3g}" if p in ratios else f"{'-':>8}" for p in names[1:]))
        print(line, flush=True)
        lines.append(line)
        for text in mismatches:
            note = f"    !! {text}"
            print(note, flush=True)
            lines.append(note)
        if form.kuzu_note and "kuzu" in seconds:  # kuzu ran its own text for this form
            lines.append(f"    kuzu: {form.kuzu_note}")
            print(lines[-1])
        results.append({"form": form.name, "kyv": form.kyv, "kuzu": form.kuzu, "kuzu_note": form.kuzu_note,
                        "calls_per_run": form.calls, "example_params": form.params(0) if len(
                            repr(form.params(0))) < 2_000 else "(long)",
                        "seconds": seconds, "ratios": ratios, "mismatches": mismatches})
    geomeans = {}
    for peer in names[1:]:
        values = [r["ratios"][peer] for r in results if peer in r["ratios"] and not r["mismatches"]]
        if values:
            geomeans[peer] = math.exp(sum(math.log(v) for v in values) / len(values))
    line = (f"{'geomean of kyv / peer over forms without a mark':58} {'':43} "
            + " ".join(f"{geomeans[p]:8.3g}" if p in geomeans else f"{'-':>8}" for p in names[1:]))
    print(line)
    lines.append(line)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"nodes": nodes, "relationships": relationships, "seed": args.seed,
                       "min_seconds": args.seconds, "kyv_version": kyv.__version__, "forms": results,
                       "geomeans": geomeans}, f, indent=1, default=repr)
    if args.table_file:
        with open(args.table_file, "w") as f:
            f.write("\n".join(lines) + "\n")
    directory.cleanup()


if __name__ == "__main__":
    main()
