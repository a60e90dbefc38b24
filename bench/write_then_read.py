"""Statements that write and then read or return, beside their two parts run as separate
statements and the plain networkx loop that does the same, in one run on one graph.

On the heavy-tailed social graph of bench/query.py (100,000 :Person, 1,000,000 :KNOWS;
--quick: 10,000 and 100,000), each form runs as a loop of calls with fresh parameters and
prints microseconds per call (best of --repeats loops):

    MATCH (p {id: $id}) SET p.seen = $t WITH p MATCH (p)-[:KNOWS]->(f)
        RETURN f.id AS id ORDER BY id LIMIT 10          beside its SET and its read
    MATCH (p {id: $id}) SET p.score = $v RETURN p.id    beside its SET alone
    CREATE (n:T {x: $id}) WITH n MATCH (p {id: $id}) RETURN count(*)   beside its CREATE and read
    UNWIND $rows AS r MATCH (p {id: r.id}) SET p.y = r.v RETURN p.id   (ten rows) beside its SET

and the other writes a RETURN follows, each beside its write alone:

    CREATE (n:T {x: $id}) RETURN n.x                     one node made
    MERGE (p:Person {id: $id}) RETURN p.name             a node that is there
    MATCH (p {id: $id}) SET p += $props RETURN p.id       a map merged
    UNWIND $rows AS r CREATE (n:T {x: r.id}) RETURN n.x   ten nodes made
    UNWIND $rows AS r MERGE (p:Person {id: r.id}) RETURN p.name   ten nodes that are there
    MATCH (p {id: $id}) SET p:Tagged RETURN p.id          a label added
    MATCH (p {id: $id}) REMOVE p.x RETURN p.id            a property removed

and the ratio of each whole statement to the sum of its parts. Answers are compared with
the networkx loop before timing.

    python3 bench/write_then_read.py [--quick] [--class Graph]
"""

import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from call_cost import kyv_graph, loop_arguments, per_call  # noqa: E402
from query import social_lists  # noqa: E402

SET_SEEN = "MATCH (p:Person {id: $id}) SET p.seen = $t"
READ = "MATCH (p:Person {id: $id})-[:KNOWS]->(f) RETURN f.id AS id ORDER BY id LIMIT 10"
SET_READ = ("MATCH (p:Person {id: $id}) SET p.seen = $t WITH p MATCH (p)-[:KNOWS]->(f) "
            "RETURN f.id AS id ORDER BY id LIMIT 10")
SET_SCORE = "MATCH (p:Person {id: $id}) SET p.score = $t"
SET_RETURN = "MATCH (p:Person {id: $id}) SET p.score = $t RETURN p.id"
CREATE = "CREATE (n:T {x: $id})"
COUNT = "MATCH (p:Person {id: $id})-[:KNOWS]->() RETURN count(*) AS c"
CREATE_READ = "CREATE (n:T {x: $id}) WITH n MATCH (p:Person {id: $id})-[:KNOWS]->() RETURN count(*) AS c"
SET_ROWS = "UNWIND $rows AS r MATCH (p:Person {id: r.id}) SET p.y = r.v"
SET_ROWS_RETURN = SET_ROWS + " RETURN p.id AS id"
CREATE_RETURN = CREATE + " RETURN n.x AS x"
MERGE = "MERGE (p:Person {id: $id})"
MERGE_RETURN = MERGE + " RETURN p.name AS name"
SET_MAP = "MATCH (p:Person {id: $id}) SET p += $props"
SET_MAP_RETURN = SET_MAP + " RETURN p.id AS id"
CREATE_ROWS = "UNWIND $rows AS r CREATE (n:T {x: r.id})"
CREATE_ROWS_RETURN = CREATE_ROWS + " RETURN n.x AS x"
MERGE_ROWS = "UNWIND $rows AS r MERGE (p:Person {id: r.id})"
MERGE_ROWS_RETURN = MERGE_ROWS + " RETURN p.name AS name"
SET_LABEL = "MATCH (p:Person {id: $id}) SET p:Tagged"
SET_LABEL_RETURN = SET_LABEL + " RETURN p.id AS id"
REMOVE = "MATCH (p:Person {id: $id}) REMOVE p.x"
REMOVE_RETURN = REMOVE + " RETURN p.id AS id"


def main():
    args = loop_arguments(__doc__).parse_args()
    if args.quick:
        args.nodes, args.relationships = 10_000, 100_000

    import networkx
    node_list, rel_list = social_lists(args.nodes, args.relationships, args.seed)
    g = kyv_graph(args.cls, node_list, rel_list)
    nx = networkx.MultiDiGraph()
    nx.add_nodes_from((i + 1, dict(p)) for i, (_, p) in enumerate(node_list))
    nx.add_edges_from((a, b, {"type": t}) for a, b, t, _ in rel_list)
    by_key = {p["id"]: i + 1 for i, (_, p) in enumerate(node_list)}
    nodes, adj = nx.nodes, nx.adj
    created = []

    def nx_set_read(pid, t):
        n = by_key[pid]
        nodes[n]["seen"] = t
        return [{"id": i} for i in sorted(nodes[f]["id"] for f, edges in adj[n].items() for _ in edges)[:10]]

    def nx_set_return(pid, t):
        n = by_key[pid]
        nodes[n]["score"] = t
        return [{"p.id": nodes[n]["id"]}]

    def nx_create_read(pid):
        created.append({"x": pid})
        return [{"c": sum(len(edges) for edges in adj[by_key[pid]].values())}]

    def nx_set_rows(rows):
        out = []
        for r in rows:
            n = by_key[r["id"]]
            nodes[n]["y"] = r["v"]
            out.append({"id": nodes[n]["id"]})
        return out

    def nx_create_return(pid):
        created.append({"x": pid})
        return [{"x": pid}]

    def nx_merge_return(pid):
        return [{"name": nodes[by_key[pid]]["name"]}]

    def nx_set_map(pid, props):
        n = by_key[pid]
        nodes[n].update(props)
        return [{"id": nodes[n]["id"]}]

    def nx_create_rows(rows):
        out = []
        for r in rows:
            created.append({"x": r["id"]})
            out.append({"x": r["id"]})
        return out

    def nx_merge_rows(rows):
        return [{"name": nodes[by_key[r["id"]]]["name"]} for r in rows]

    tagged = set()

    def nx_set_label(pid):
        tagged.add(by_key[pid])
        return [{"id": pid}]

    def nx_remove(pid):
        nodes[by_key[pid]].pop("x", None)
        return [{"id": pid}]

    rng = random.Random(args.seed + 1)
    total = args.calls * args.repeats
    ids = [rng.randrange(args.nodes) for _ in range(total)]
    row_lists = [[{"id": rng.randrange(args.nodes), "v": i} for _ in range(10)] for i in range(total)]
    ex = g.execute

    for i in range(50):
        pid = ids[i]
        assert ex(SET_READ, {"id": pid, "t": i}) == nx_set_read(pid, i), pid
        assert ex(SET_RETURN, {"id": pid, "t": i}) == nx_set_return(pid, i), pid
        assert ex(CREATE_READ, {"id": pid}) == nx_create_read(pid), pid
        assert ex(SET_ROWS_RETURN, {"rows": row_lists[i]}) == nx_set_rows(row_lists[i])
        assert ex(CREATE_RETURN, {"id": pid}) == nx_create_return(pid)
        assert ex(MERGE_RETURN, {"id": pid}) == nx_merge_return(pid)
        props = {"tag": "a", "n": i}
        assert ex(SET_MAP_RETURN, {"id": pid, "props": props}) == nx_set_map(pid, props)
        assert ex(CREATE_ROWS_RETURN, {"rows": row_lists[i]}) == nx_create_rows(row_lists[i])
        assert ex(MERGE_ROWS_RETURN, {"rows": row_lists[i]}) == nx_merge_rows(row_lists[i])
        assert ex(SET_LABEL_RETURN, {"id": pid}) == nx_set_label(pid)
        assert ex(REMOVE_RETURN, {"id": pid}) == nx_remove(pid)

    c, r = args.calls, args.repeats
    forms = [
        ("SET, WITH, MATCH ... LIMIT 10",
         per_call(lambda i: ex(SET_READ, {"id": ids[i], "t": i}), c, r),
         per_call(lambda i: (ex(SET_SEEN, {"id": ids[i], "t": i}), ex(READ, {"id": ids[i]})), c, r),
         per_call(lambda i: nx_set_read(ids[i], i), c, r)),
        ("SET ... RETURN p.id",
         per_call(lambda i: ex(SET_RETURN, {"id": ids[i], "t": i}), c, r),
         per_call(lambda i: ex(SET_SCORE, {"id": ids[i], "t": i}), c, r),
         per_call(lambda i: nx_set_return(ids[i], i), c, r)),
        ("CREATE, WITH, MATCH count",
         per_call(lambda i: ex(CREATE_READ, {"id": ids[i]}), c, r),
         per_call(lambda i: (ex(CREATE, {"id": ids[i]}), ex(COUNT, {"id": ids[i]})), c, r),
         per_call(lambda i: nx_create_read(ids[i]), c, r)),
        ("UNWIND 10 rows SET ... RETURN",
         per_call(lambda i: ex(SET_ROWS_RETURN, {"rows": row_lists[i]}), c, r),
         per_call(lambda i: ex(SET_ROWS, {"rows": row_lists[i]}), c, r),
         per_call(lambda i: nx_set_rows(row_lists[i]), c, r)),
    ]

    def beside_write(name, whole, write, arguments, loop):
        """A write a RETURN follows, beside the write alone and the networkx loop, each
        called with `arguments(i)`."""
        return (name, per_call(lambda i: ex(whole, arguments(i)), c, r),
                per_call(lambda i: ex(write, arguments(i)), c, r), per_call(lambda i: loop(arguments(i)), c, r))

    def by_id(i):
        return {"id": ids[i]}

    def by_rows(i):
        return {"rows": row_lists[i]}

    forms += [
        beside_write("CREATE ... RETURN n.x", CREATE_RETURN, CREATE, by_id, lambda a: nx_create_return(a["id"])),
        beside_write("MERGE ... RETURN p.name", MERGE_RETURN, MERGE, by_id, lambda a: nx_merge_return(a["id"])),
        beside_write("SET += ... RETURN p.id", SET_MAP_RETURN, SET_MAP,
                     lambda i: {"id": ids[i], "props": {"tag": "a", "n": i}},
                     lambda a: nx_set_map(a["id"], a["props"])),
        beside_write("UNWIND 10 rows CREATE RETURN", CREATE_ROWS_RETURN, CREATE_ROWS, by_rows,
                     lambda a: nx_create_rows(a["rows"])),
        beside_write("UNWIND 10 rows MERGE RETURN", MERGE_ROWS_RETURN, MERGE_ROWS, by_rows,
                     lambda a: nx_merge_rows(a["rows"])),
        beside_write("SET label ... RETURN p.id", SET_LABEL_RETURN, SET_LABEL, by_id, lambda a: nx_set_label(a["id"])),
        beside_write("REMOVE ... RETURN p.id", REMOVE_RETURN, REMOVE, by_id, lambda a: nx_remove(a["id"])),
    ]
    print(f"kyv.{args.cls}, {args.nodes:,} :Person, {args.relationships:,} :KNOWS; µs per call "
          f"(best of {r} loops)")
    print(f"{'form':<32} {'whole':>9} {'parts':>9} {'ratio':>6} {'networkx':>9}")
    for name, whole, parts, loop in forms:
        print(f"{name:<32} {whole:9.2f} {parts:9.2f} {whole / parts:6.2f} {loop:9.2f}")
    print("parts: the statement's write and read run as two statements (for a returned value,"
          " the write alone)")


if __name__ == "__main__":
    main()
