"""How much the process grows while it holds a loaded graph, kyv beside igraph.

Two graphs, each loaded in a fresh process per library:
  medium: 100,000 :Person nodes (id, name, age, city) and 1,000,000 :KNOWS
          relationships with a float weight;
  large:  1,000,000 nodes and 10,000,000 relationships with one float each.
Input is made and handed over in batches of 100,000 relationships (kyv:
bulk_create_nodes / bulk_create_relationships; igraph: add_vertices / add_edges with
the attributes as lists), so the input lists do not stay alive beside the graph.
The growth is the resident size once the graph is loaded and the last batch is
gone, less the resident size before the first batch was made; igraph keeps the
attribute values as Python objects, and those count as its own.

With --scan, kyv's rows also give the growth once a scan of every relationship
has read the weight (`MATCH ()-[k:KNOWS]->() RETURN avg(k.weight)`), which keeps
a copy of the weights in walk order until the next change.

With --keep-input, every batch is made first and kept, and the growth is that of
the load alone (as bench/query.py --load measures it): igraph then shares the
attribute objects with the input and adds only its references to them.

The libraries kyv-graphrs, kyv-networkit and kyv-rustworkx load kyv's other graph
classes, one call per element (only Graph has bulk methods).

Run:  python3 bench/memory.py [--graphs medium,large] [--libraries kyv,igraph] [--keep-input] [--scan]
      (kyv from the installed module, igraph from the path; PYTHONPATH picks both)
"""

import argparse
import gc
import random
import subprocess
import sys
import time

CITIES = [f"city{i:02d}" for i in range(50)]
GRAPHS = {
    "medium": (100_000, 1_000_000, True),
    "large": (1_000_000, 10_000_000, False),
}
BATCH = 100_000


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def node_batches(nodes, with_properties, rng):
    for lo in range(0, nodes, BATCH):
        if with_properties:
            yield [(["Person"], {"id": i, "name": f"p{i}", "age": rng.randint(18, 80), "city": rng.choice(CITIES)})
                   for i in range(lo, min(nodes, lo + BATCH))]
        else:
            yield [(["Person"], {}) for _ in range(lo, min(nodes, lo + BATCH))]


def relationship_batches(nodes, relationships, rng):
    for lo in range(0, relationships, BATCH):
        yield [(rng.randint(1, nodes), rng.randint(1, nodes), "KNOWS", {"weight": rng.random()})
               for _ in range(min(BATCH, relationships - lo))]


def load(library, node_input, relationship_input):
    if library == "kyv":
        import kyv
        g = kyv.Graph()
        for batch in node_input:
            g.bulk_create_nodes(batch)
        for batch in relationship_input:
            g.bulk_create_relationships(batch)
        return g
    if library in ("kyv-graphrs", "kyv-networkit", "kyv-rustworkx"):
        # No bulk methods: one call per element, ids as the bulk load gives them.
        import kyv
        g = {"kyv-graphrs": kyv.GraphrsGraph, "kyv-networkit": kyv.NetworKitGraph,
             "kyv-rustworkx": kyv.RustworkxGraph}[library]()
        for batch in node_input:
            for labels, properties in batch:
                g.create_node(labels, properties)
        for batch in relationship_input:
            for a, b, rel_type, properties in batch:
                g.create_relationship(a, b, rel_type, properties)
        return g
    if library == "igraph":
        import igraph
        g = igraph.Graph(directed=True)
        g.add_vertices(1)  # vertex 0 stands unused, so vertex i is node id i
        for batch in node_input:
            start = g.vcount()
            g.add_vertices(len(batch))
            g.vs[start:]["label"] = [labels[0] for labels, _ in batch]
            for key in batch[0][1]:
                g.vs[start:][key] = [p[key] for _, p in batch]
        for batch in relationship_input:
            g.add_edges([(a, b) for a, b, _, _ in batch],
                        attributes={"type": [t for _, _, t, _ in batch], "weight": [p["weight"] for *_, p in batch]})
        return g
    raise ValueError(library)


def row(library, graph, seed, keep_input, scan=False):
    nodes, relationships, with_properties = GRAPHS[graph]
    rng = random.Random(seed)
    node_input = node_batches(nodes, with_properties, rng)
    relationship_input = relationship_batches(nodes, relationships, rng)
    if keep_input:
        node_input, relationship_input = list(node_input), list(relationship_input)
    gc.collect()
    before = resident_bytes()
    start = time.perf_counter()
    g = load(library, node_input, relationship_input)
    took = time.perf_counter() - start
    gc.collect()
    grown = resident_bytes() - before
    print(f"{graph:7} {library:14} {'load only' if keep_input else 'whole   '} grew {grown / 2**20:8.1f} MB  ({grown / relationships:6.1f} B/relationship)  "
          f"load {took:6.2f} s", flush=True)
    if scan and library.startswith("kyv"):
        g.execute("MATCH ()-[k:KNOWS]->() RETURN avg(k.weight) AS w")
        gc.collect()
        grown = resident_bytes() - before
        print(f"{graph:7} {library:14} after a scan grew {grown / 2**20:8.1f} MB  ({grown / relationships:6.1f} B/relationship)",
              flush=True)
    del g


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--graphs", default="medium,large")
    parser.add_argument("--libraries", default="kyv,igraph")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--keep-input", action="store_true")
    parser.add_argument("--scan", action="store_true")
    parser.add_argument("--row", nargs=2, metavar=("LIBRARY", "GRAPH"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.row:
        row(args.row[0], args.row[1], args.seed, args.keep_input, args.scan)
        return
    for graph in args.graphs.split(","):
        for library in args.libraries.split(","):
            subprocess.run([sys.executable, __file__, "--row", library, graph, "--seed", str(args.seed)]
                           + (["--keep-input"] if args.keep_input else []) + (["--scan"] if args.scan else []),
                           check=True)


if __name__ == "__main__":
    main()
