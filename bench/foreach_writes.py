"""The cost of FOREACH over the rows of a read, from Python.

A graph of N :Person nodes (id, age, tags: a list of 0-3 texts) and 2N :KNOWS between them is
built once; each FOREACH below then runs repeatedly and its median time is printed, beside the
same statement on the row pipeline (`_kyv.__reference_pipeline__(True)`) and, with --networkx,
the same change made by a plain Python loop over a networkx copy's nodes, in the same run:

- a constant list over every person, one SET item, several SET and REMOVE items, a label;
- a list of the row (`[p.age, p.id]`), and a value of the element and the row;
- the conditional write (`FOREACH (_ IN CASE WHEN ... THEN [1] ELSE [] END | SET ...)`);
- nested FOREACH;
- the nodes of paths of one to three KNOWS from 200 people (`nodes(p)`);
- `UNWIND $rows AS r MATCH (p:Person {id: r.id}) FOREACH (t IN r.tags | SET p.last_tag = t)`;
- a CREATE in the body, from one looked-up person (`range(1, 1000)`).

Run after `make install`:  python3 bench/foreach_writes.py [--nodes N] [--class C] [--networkx]
"""

import argparse
import random
import statistics
import time

import kyv
from kyv import _kyv


def median_time(run, repeats):
    times = []
    for i in range(repeats):
        start = time.perf_counter()
        run(i)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def build(cls, nodes, seed):
    rng = random.Random(seed)
    g = cls()
    people = [{"id": i, "age": rng.randrange(90), "tags": rng.sample(["a", "b", "c", "d"], rng.randrange(4))}
              for i in range(nodes)]
    g.execute("UNWIND $rows AS r CREATE (:Person {id: r.id, age: r.age, tags: r.tags})", {"rows": people})
    knows = [{"a": rng.randrange(nodes), "b": rng.randrange(nodes)} for _ in range(2 * nodes)]
    g.execute("UNWIND $rows AS r MATCH (a:Person {id: r.a}), (b:Person {id: r.b}) CREATE (a)-[:KNOWS]->(b)",
              {"rows": knows})
    return g, people, knows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nodes", type=int, default=20_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--repeats", type=int, default=9)
    parser.add_argument("--class", dest="cls", default="Graph",
                        choices=["Graph", "GraphrsGraph", "NetworKitGraph", "RustworkxGraph"])
    parser.add_argument("--networkx", action="store_true", help="time the same changes on a networkx copy")
    parser.add_argument("--only", default="", help="run only the cases whose text contains this")
    args = parser.parse_args()
    cls = getattr(kyv, args.cls)
    g, people, knows = build(cls, args.nodes, args.seed)
    print(f"{args.cls}: {args.nodes:,} :Person, {2 * args.nodes:,} :KNOWS", flush=True)

    nxg = None
    if args.networkx:
        import networkx
        nxg = networkx.MultiDiGraph()
        nxg.add_nodes_from((p["id"], dict(p)) for p in people)
        nxg.add_edges_from((k["a"], k["b"]) for k in knows)

    def nx_each(change):
        return lambda: [change(d) for _, d in nxg.nodes(data=True)]

    def nx_two(d):
        for x in (1, 2):
            d["fx"] = x

    def nx_items(d):
        for x in (1, 2):
            d["fx"] = x
            d["fy"] = d["age"] + x
            d.pop("gone", None)

    def nx_row_list(d):
        for x in (d["age"], d["id"]):
            d["last"] = x * 2

    def nx_conditional(d):
        if d["age"] > 60:
            d["senior"] = True

    def nx_nested(d):
        for x in (1, 2):
            for y in (x, 10):
                d["n"] = x * y

    rows = [{"id": random.Random(i).randrange(args.nodes), "tags": people[i % args.nodes]["tags"]}
            for i in range(10_000)]

    def nx_tags():
        for r in rows:
            d = nxg.nodes[r["id"]]
            for t in r["tags"]:
                d["last_tag"] = t

    starts = list(range(0, args.nodes, args.nodes // 200))

    def nx_paths():
        for s in starts:
            frontier = [(s,)]
            for _ in range(3):
                frontier = [path + (b,) for path in frontier for b in nxg.successors(path[-1])]
                for path in frontier:
                    for n in path:
                        nxg.nodes[n]["marked"] = True

    cases = [
        ("MATCH (p:Person) FOREACH (x IN [1, 2] | SET p.fx = x)", {}, nx_each(nx_two)),
        ("MATCH (p:Person) FOREACH (x IN [1, 2] | SET p.fx = x, p.fy = p.age + x REMOVE p.gone)", {},
         nx_each(nx_items)),
        ("MATCH (p:Person) FOREACH (x IN [p.age, p.id] | SET p.last = x * 2)", {}, nx_each(nx_row_list)),
        ("MATCH (p:Person) FOREACH (_ IN CASE WHEN p.age > 60 THEN [1] ELSE [] END | SET p.senior = true)", {},
         nx_each(nx_conditional)),
        ("MATCH (p:Person) FOREACH (x IN [1, 2] | SET p:Seen)", {}, None),
        ("MATCH (p:Person) FOREACH (x IN [1, 2] | FOREACH (y IN [x, 10] | SET p.n = x * y))", {},
         nx_each(nx_nested)),
        ("MATCH path = (a:Person)-[:KNOWS*1..3]->(b) WHERE a.id IN $starts "
         "FOREACH (n IN nodes(path) | SET n.marked = true)", {"starts": starts}, nx_paths),
        ("UNWIND $rows AS r MATCH (p:Person {id: r.id}) FOREACH (t IN r.tags | SET p.last_tag = t)",
         {"rows": rows}, nx_tags),
        ("MATCH (a:Person {id: $id}) FOREACH (i IN range(1, $n) | CREATE (a)-[:HAS]->(:Item {i: i}))",
         {"id": 3, "n": 1000}, None),
    ]
    for query, params, loop in cases:
        if args.only not in query:
            continue
        run = lambda i: g.execute(query, params)  # noqa: E731
        run(0)
        ours = median_time(run, args.repeats)
        previous = _kyv.__reference_pipeline__(True)
        try:
            reference = median_time(run, args.repeats)
        finally:
            _kyv.__reference_pipeline__(previous)
        text = f"{query[:96]:96} {ours * 1e3:8.2f} ms   row pipeline {reference * 1e3:8.2f} ms"
        if nxg is not None and loop is not None:
            peer = median_time(lambda i: loop(), args.repeats)
            text += f"   networkx loop {peer * 1e3:8.2f} ms"
        print(text, flush=True)


if __name__ == "__main__":
    main()
