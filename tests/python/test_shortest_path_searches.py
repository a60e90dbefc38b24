"""shortestPath and allShortestPaths searches of every class against networkx: random
multigraphs with self-loops, parallel relationships and several types, some relationships
deleted and some deletions taken back by a failed statement, every direction and type
filter; and a type numbered past the first 65,535 a store names."""

import random

import networkx
import pytest

from conftest import scaled

TYPES = ["R", "S", "T"]
FILTERS = ["", ":R", ":R|S", ":T|R", ":S"]
OVERFLOW = "9223372036854775807 + {}"


def random_graph(cls, seed, nodes=30, relationships=90):
    rng = random.Random(seed)
    g = cls()
    ids = [g.create_node(["N"], {"k": i}) for i in range(nodes)]
    rels = [g.create_relationship(rng.choice(ids), rng.choice(ids), rng.choice(TYPES), {}) for _ in range(relationships)]
    deleted = rng.sample(rels, relationships // 6)
    g.execute("MATCH ()-[r]->() WHERE id(r) IN $ids DELETE r", {"ids": deleted[: len(deleted) // 2]})
    # Deleted and put back when the statement fails.
    with pytest.raises(Exception):
        g.execute(f"MATCH ()-[r]->() WHERE id(r) IN $ids DELETE r WITH count(*) AS n RETURN {OVERFLOW.format('n')} AS x",
                  {"ids": deleted[len(deleted) // 2:]})
    return g, ids


def relationships(g):
    return g.execute("MATCH (x)-[r]->(y) RETURN id(x) AS x, id(r) AS r, type(r) AS t, id(y) AS y")


def nx_graph(rels, types, arrow):
    kept = [(e["x"], e["y"]) for e in rels if not types or e["t"] in types]
    if arrow == "-":
        g = networkx.Graph()
    else:
        g = networkx.DiGraph()
        if arrow == "<-":
            kept = [(y, x) for x, y in kept]
    g.add_edges_from(kept)
    return g


def pattern(arrow, kind):
    inner = f"[{kind}*]"
    return {"->": f"-{inner}->", "<-": f"<-{inner}-", "-": f"-{inner}-"}[arrow]


def check_route(route, by_id, types, arrow, a, b):
    nodes, rels = route["ns"], route["rs"]
    assert nodes[0] == a and nodes[-1] == b and len(rels) == len(nodes) - 1
    assert len(set(rels)) == len(rels)
    for i, r in enumerate(rels):
        e = by_id[r]
        assert not types or e["t"] in types
        step = (e["x"], e["y"])
        allowed = {"->": [(nodes[i], nodes[i + 1])], "<-": [(nodes[i + 1], nodes[i])],
                   "-": [(nodes[i], nodes[i + 1]), (nodes[i + 1], nodes[i])]}[arrow]
        assert step in allowed


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_searches_against_networkx(graph_class, seed):
    g, ids = random_graph(graph_class, seed)
    rels = relationships(g)
    by_id = {e["r"]: e for e in rels}
    rng = random.Random(seed * 7)
    pairs = [tuple(rng.sample(ids, 2)) for _ in range(scaled(12))]
    for kind in FILTERS:
        types = kind[1:].split("|") if kind else []
        for arrow in ["->", "<-", "-"]:
            nx = nx_graph(rels, types, arrow)
            hop = pattern(arrow, kind)
            for a, b in pairs:
                params = {"a": a, "b": b}
                ends = "MATCH (a), (b) WHERE id(a) = $a AND id(b) = $b "
                items = "RETURN [x IN nodes(p) | id(x)] AS ns, [r IN relationships(p) | id(r)] AS rs"
                one = g.execute(f"{ends}MATCH p = shortestPath((a){hop}(b)) {items}", params)
                every = g.execute(f"{ends}MATCH p = allShortestPaths((a){hop}(b)) {items}", params)
                try:
                    expected = {tuple(p) for p in networkx.all_shortest_paths(nx, a, b)}
                except (networkx.NetworkXNoPath, networkx.NodeNotFound):
                    expected = set()
                where = f"{graph_class.__name__} {a}{hop}{b}"
                assert len(one) == (1 if expected else 0), where
                for route in one + every:
                    check_route(route, by_id, types, arrow, a, b)
                    assert len(route["rs"]) == len(next(iter(expected))) - 1, where
                assert {tuple(r["ns"]) for r in every} == expected, where


def test_types_past_the_tag_range(graph_class):
    # 65,540 types named before the one searched: its number lies past what a
    # list entry of the NetworKit-style store can carry.
    g = graph_class()
    a, b, c, spare = (g.create_node([], {}) for _ in range(4))
    for i in range(65_540):
        g.create_relationship(spare, spare, f"F{i}", {})
    g.create_relationship(a, c, "R", {})
    g.create_relationship(c, b, "R", {})
    g.create_relationship(b, a, "LATE", {})
    ends = "MATCH (a), (b) WHERE id(a) = $a AND id(b) = $b "
    for hop, length in [("-[:R|LATE*]-", 1), ("-[:R*]->", 2), ("<-[:LATE*]-", 1), ("-[:LATE*]->", None),
                        ("-[:F65539|R*]-", 2)]:
        rows = g.execute(f"{ends}MATCH p = shortestPath((a){hop}(b)) RETURN length(p) AS n", {"a": a, "b": b})
        assert [r["n"] for r in rows] == ([] if length is None else [length]), hop
    # Counts of one type on either side of the range.
    counts = g.execute("MATCH (a), (s) WHERE id(a) = $a AND id(s) = $s RETURN size([(a)-[:R]->(x) | x]) AS r, "
                       "size([(a)<-[:LATE]-(x) | x]) AS late, size([(s)-[:F65539]->(x) | x]) AS f, "
                       "size([(s)<-[:F3]-(x) | x]) AS g", {"a": a, "s": spare})
    assert counts == [{"r": 1, "late": 1, "f": 1, "g": 1}]
