#!/usr/bin/env python3
"""Writes shortest_paths.txt: small random directed multigraphs (self-loops and
parallel relationships included) and, for every ordered pair of distinct nodes,
the length of a shortest path and the set of all shortest paths (as node
sequences) computed by networkx, in three modes:
  out   along relationships from start to end, any type
  outA  the same over the relationships of type A only
  both  ignoring direction
Lines:
  graph <nodes>
  edge <from> <to> <type>
  pair <start> <end> <mode> <length or -1> <path>[;<path>...]   (path: 0-3-2, "-" when none)
  end
Run: python3 make_shortest_paths.py > shortest_paths.txt
"""
import random

import networkx as nx

GRAPHS = 40
SEED = 20240611


def paths_line(g, s, t, mode):
    try:
        length = nx.shortest_path_length(g, s, t)
        paths = sorted("-".join(map(str, p)) for p in nx.all_shortest_paths(g, s, t))
    except nx.NetworkXNoPath:
        return f"pair {s} {t} {mode} -1 -"
    return f"pair {s} {t} {mode} {length} {';'.join(paths)}"


def main():
    rng = random.Random(SEED)
    out = []
    for _ in range(GRAPHS):
        n = rng.randint(2, 8)
        m = rng.randint(0, 3 * n)
        g = nx.MultiDiGraph()
        g.add_nodes_from(range(n))
        edges = []
        for _ in range(m):
            u, v = rng.randrange(n), rng.randrange(n)
            t = "A" if rng.random() < 0.6 else "B"
            edges.append((u, v, t))
            g.add_edge(u, v, type=t)
        only_a = nx.MultiDiGraph()
        only_a.add_nodes_from(range(n))
        only_a.add_edges_from((u, v) for u, v, t in edges if t == "A")
        undirected = g.to_undirected()
        out.append(f"graph {n}")
        out.extend(f"edge {u} {v} {t}" for u, v, t in edges)
        for s in range(n):
            for t in range(n):
                if s == t:
                    continue
                out.append(paths_line(g, s, t, "out"))
                out.append(paths_line(only_a, s, t, "outA"))
                out.append(paths_line(undirected, s, t, "both"))
        out.append("end")
    print("\n".join(out))


if __name__ == "__main__":
    main()
