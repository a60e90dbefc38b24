"""Writes over reads that pass a WITH and a later MATCH, beside the read alone, the bare
write of as many rows and the plain networkx loop that does the same write, in one run on
one graph.

On the heavy-tailed social graph of bench/query.py (50,000 :Person, 500,000 :KNOWS by
default; --quick: 10,000 and 100,000), each form prints microseconds per call (best of
--repeats loops of --calls calls) of:

    read    the reading clauses closed by RETURN count(*)
    write   the reading clauses closed by the write
    bare    MATCH (q:Person) [WHERE q.id < k] <the write> (a constant for n) over as many rows as the write's read gives
    nx      the same write as a plain Python loop over a networkx copy

The forms: a SET of a WITH's count over a second MATCH, the same through a WITH, a SET
after a paged WITH and a hop, a label SET and a REMOVE over those rows, and an UNWIND
of every city before a lookup (a constant, and a property of the match). Then writes
followed by a read of their rows (a count, a sum, a page of ids; a list made per row), each beside the read
alone, the write alone and the row pipeline's write and read. Then two DETACH
DELETE forms, each run once on fresh copies of the graph beside the row pipeline. Every form writes the same values on every call, so the
graph each call sees is the same.

    python3 bench/stage_writes.py [--quick] [--class Graph]
"""

import os
import sys
import time
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from call_cost import kyv_graph, loop_arguments, per_call  # noqa: E402
from query import CITIES, social_lists  # noqa: E402

CITY_READ = "MATCH (p:Person) WITH p.city AS c, count(*) AS n MATCH (q:Person {city: c})"
YOUNG_READ = "MATCH (p:Person) WHERE p.age < 20 WITH p LIMIT 100 MATCH (p)-[:KNOWS]->(f)"
UNWIND_READ = "UNWIND $cities AS c MATCH (q:Person {city: c})"

# (name, reading clauses, write, the bare write's rows)
FORMS = [
    ("WITH count, MATCH, SET = n", CITY_READ, "SET q.citysize = n", "all"),
    ("... WITH q, n SET = n", CITY_READ + " WITH q, n", "SET q.citysize = n", "all"),
    ("... SET q:Big", CITY_READ, "SET q:Big", "all"),
    ("... REMOVE q.nothing", CITY_READ, "REMOVE q.nothing", "all"),
    ("WITH LIMIT, hop, SET f.reached", YOUNG_READ, "SET f.reached = true", "hop"),
    ("UNWIND cities, lookup, SET = 1", UNWIND_READ, "SET q.citysize = 1", "all"),
    ("UNWIND cities, lookup, SET = age", UNWIND_READ, "SET q.citysize = q.age", "all"),
]

# Writes followed by a read of the rows they wrote: (name, reading clauses, write, the read after).
RETURNED = [
    ("WITH LIMIT, hop, SET, RETURN count", YOUNG_READ, "SET f.reached = true", "RETURN count(*) AS c"),
    ("... SET, WITH f, RETURN f.id LIMIT", YOUNG_READ, "SET f.reached = true", "WITH f RETURN f.id AS i LIMIT 5"),
    ("all, SET = 1, RETURN count", "MATCH (q:Person)", "SET q.x = 1", "RETURN count(*) AS c"),
    ("all, SET = age, RETURN sum", "MATCH (q:Person)", "SET q.x = q.age", "RETURN sum(q.x) AS s"),
    ("WITH count, MATCH, SET, RETURN", CITY_READ, "SET q.citysize = n", "RETURN count(*) AS c"),
    ("all, REMOVE, RETURN count", "MATCH (q:Person)", "REMOVE q.nothing", "RETURN count(*) AS c"),
    ("all, SET = [id, age], RETURN count", "MATCH (q:Person)", "SET q.pair = [q.id, q.age]", "RETURN count(*) AS c"),
]

DELETES = [
    ("WITH LIMIT, hop, DETACH DELETE f", YOUNG_READ, "DETACH DELETE f"),
    ("WITH count WHERE, MATCH, DETACH", CITY_READ.replace(" MATCH (q", " WHERE n < 990 MATCH (q"), "DETACH DELETE q"),
]


def main():
    parser = loop_arguments(__doc__)
    parser.set_defaults(nodes=50_000, relationships=500_000, calls=20, repeats=5)
    args = parser.parse_args()
    if args.quick:
        args.nodes, args.relationships = 10_000, 100_000

    import networkx
    node_list, rel_list = social_lists(args.nodes, args.relationships, args.seed)
    g = kyv_graph(args.cls, node_list, rel_list)
    nx = networkx.MultiDiGraph()
    nx.add_nodes_from((i + 1, dict(p)) for i, (_, p) in enumerate(node_list))
    nx.add_edges_from((a, b) for a, b, _, _ in rel_list)
    nodes, adj = nx.nodes, nx.adj
    ex = g.execute
    parameters = {"cities": CITIES}

    def nx_city_size():
        sizes = Counter(p["city"] for _, p in nodes.items())
        for _, p in nodes.items():
            p["citysize"] = sizes[p["city"]]

    def nx_reached():
        young = [n for n, p in nodes.items() if p["age"] < 20][:100]
        for n in young:
            for f, edges in adj[n].items():
                for _ in edges:
                    nodes[f]["reached"] = True

    loops = [nx_city_size, nx_city_size, nx_city_size, nx_city_size, nx_reached, nx_city_size, nx_city_size]
    hop_rows = ex(YOUNG_READ + " RETURN count(*) AS c", parameters)[0]["c"]
    c, r = args.calls, args.repeats
    print(f"kyv.{args.cls}, {args.nodes:,} :Person, {args.relationships:,} :KNOWS; µs per call "
          f"(best of {r} loops of {c})")
    print(f"{'form':<32} {'rows':>7} {'read':>9} {'write':>9} {'bare':>9} {'nx':>9}")
    for (name, read, write, bare_rows), loop in zip(FORMS, loops):
        counted = read + " RETURN count(*) AS c"
        rows = ex(counted, parameters)[0]["c"]
        bare_write = write.replace("= n", "= 1")
        bare = f"MATCH (q:Person) {bare_write}" if bare_rows == "all" else \
            f"MATCH (q:Person) WHERE q.id < {hop_rows} {bare_write.replace('f.', 'q.')}"
        whole = f"{read} {write}"
        ex(whole, parameters)
        times = [per_call(lambda i, q=q: ex(q, parameters), c, r) for q in (counted, whole, bare)]
        loop_time = per_call(lambda i: loop(), max(1, c // 4), r)
        print(f"{name:<32} {rows:7d} {times[0]:9.0f} {times[1]:9.0f} {times[2]:9.0f} {loop_time:9.0f}")

    # Each write alone and followed by a read, beside the row pipeline's write and read.
    from kyv import _kyv
    print(f"{'write, then read':<36} {'rows':>7} {'read':>9} {'write':>9} {'+ read':>9} {'row pipeline':>13}")
    for name, read, write, after in RETURNED:
        counted = read + " RETURN count(*) AS c"
        rows = ex(counted, parameters)[0]["c"]
        whole = f"{read} {write} {after}"
        ex(whole, parameters)
        times = [per_call(lambda i, q=q: ex(q, parameters), c, r) for q in (counted, f"{read} {write}", whole)]
        previous = _kyv.__reference_pipeline__(True)
        try:
            reference = per_call(lambda i: ex(whole, parameters), max(1, c // 10), min(r, 2))
        finally:
            _kyv.__reference_pipeline__(previous)
        print(f"{name:<36} {rows:7d} {times[0]:9.0f} {times[1]:9.0f} {times[2]:9.0f} {reference:13.0f}")

    # Deletes change the graph: each runs once on a fresh copy, best of the repeats, beside
    # the row pipeline on another fresh copy.
    print(f"{'delete form':<32} {'rows':>7} {'planned':>9} {'row pipeline':>13}")
    for name, read, write in DELETES:
        rows = ex(read + " RETURN count(*) AS c", parameters)[0]["c"]
        times = []
        for reference in (False, True):
            best = float("inf")
            for _ in range(r):
                fresh = kyv_graph(args.cls, node_list, rel_list)
                previous = _kyv.__reference_pipeline__(reference)
                try:
                    start = time.perf_counter()
                    fresh.execute(f"{read} {write}", parameters)
                    best = min(best, time.perf_counter() - start)
                finally:
                    _kyv.__reference_pipeline__(previous)
            times.append(best * 1e6)
        print(f"{name:<32} {rows:7d} {times[0]:9.0f} {times[1]:13.0f}")


if __name__ == "__main__":
    main()
