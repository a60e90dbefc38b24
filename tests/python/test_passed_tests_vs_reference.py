"""Tests that every node passes, dropped when the part is planned, compared with the row
pipeline: far ends of hops (single, counted, OPTIONAL, variable-length), pattern predicates,
EXISTS subqueries and pattern comprehensions whose far node gives a label every node
carries, and `IS NOT NULL` of a key every node holds. The same query text runs again on the
same graph after the store changes (a node loses the label or the key, a node without them
is made and linked, a key's value turns text, the label comes back), so a kept plan that
dropped a test must find it needed again."""

import random

import pytest

from conftest import scaled
from test_planned_vs_reference import both_roads, same, shown


def build(cls, seed, nodes=16, relationships=55):
    """Every node :P (some :Q too), an integer v on every node of most graphs; relationships R
    and S with w, self-loops and parallel ones among them."""
    rng = random.Random(seed)
    g = cls()
    ids = []
    every_v = rng.random() < 0.7
    for _ in range(nodes):
        labels = ["P", "Q"] if rng.random() < 0.3 else ["P"]
        props = {"v": rng.randrange(4)} if every_v or rng.random() < 0.8 else {}
        ids.append(g.create_node(labels, props))
    for _ in range(relationships):
        a = rng.choice(ids[:3]) if rng.random() < 0.3 else rng.choice(ids)
        b = a if rng.random() < 0.15 else rng.choice(ids)
        g.create_relationship(a, b, rng.choice(["R", "R", "S"]), {"w": rng.randrange(3)})
    return g, ids


# Forms whose far ends give labels; {h} is a hop, {x} a far end.
FORMS = [
    "MATCH (p:P){h}{x} WITH p, count(*) AS d WHERE d > 1 RETURN id(p) AS i, d ORDER BY d DESC, i LIMIT 5",
    "MATCH (p:P){h}{x} WITH p, count(r) AS d RETURN d, count(*) AS n ORDER BY d",
    "MATCH (p:P){h}{x} RETURN id(p) AS i, count(*) AS c",
    "MATCH (p){h}{x} RETURN count(*) AS c",
    "MATCH (p:P) OPTIONAL MATCH (p){h}{x} WITH p, count(r) AS d RETURN d, count(*) AS n ORDER BY d",
    "MATCH (p:P) OPTIONAL MATCH (p){h}{x} RETURN id(p) AS i, count(r) AS d ORDER BY i",
    "MATCH (p:P) RETURN id(p) AS i, size([(p){h}{x} | 1]) AS n ORDER BY i",
    "MATCH (p:P) WHERE (p){h}{x} RETURN count(p) AS n",
    "MATCH (p:P) WHERE NOT EXISTS {{ MATCH (p){h}{x} }} RETURN id(p) AS i ORDER BY i",
    "MATCH (p:P){h}{x} WHERE p.v > 0 RETURN id(p) AS i, r.w AS w",
    "MATCH (p:P){h}{x}-[:R]->(y:P) RETURN id(p) AS i, id(y) AS j",
    "MATCH (p:P)-[:R*1..2]->{x} RETURN DISTINCT id(p) AS i",
    "MATCH (p:P)-[r2:R*1..3]->{x} RETURN count(DISTINCT p) AS n",
    "MATCH (p:P){h}{x} WITH p, count(r) AS d MATCH (p)-[:S]->(q:P) RETURN id(p) AS i, d, count(q) AS n",
    "MATCH (p:P){h}{x} RETURN p.v AS v, sum(r.w) AS s ORDER BY v",
    # Null checks of a key every node may hold.
    "MATCH (p:P){h}(y) WHERE y.v IS NOT NULL RETURN id(p) AS i, count(*) AS c",
    "MATCH (p:P) WHERE p.v IS NOT NULL AND p.v > 0 RETURN id(p) AS i ORDER BY i",
    "MATCH (p) WHERE p.v IS NOT NULL RETURN count(*) AS c",
    "MATCH (p:P){h}(y{x2}) WHERE y.v IS NOT NULL AND p.v IS NOT NULL WITH p, count(y) AS d "
    "RETURN d, count(*) AS n ORDER BY d",
    "MATCH (p:P) OPTIONAL MATCH (p){h}(y) WHERE y.v IS NOT NULL RETURN id(p) AS i, count(y) AS d ORDER BY i",
    "MATCH (p:P){h}(y) WHERE (y.v IS NOT NULL AND r.w > 0) OR y.v IS NULL RETURN count(*) AS c",
]

# Store changes between the runs of one query text.
CHANGES = [
    "MATCH (n) WHERE id(n) = $id REMOVE n:P",
    "MATCH (n) WHERE id(n) = $id CREATE (n)-[:R {w: 1}]->(:Q {v: 2})",
    "MATCH (n) WHERE id(n) = $id CREATE (n)<-[:R {w: 2}]-(:Q)",
    "MATCH (n) WHERE id(n) = $id SET n:P",
    "MATCH (n) WHERE NOT n:P DETACH DELETE n",
    "MATCH (n) SET n:P",
    "MATCH (n) WHERE id(n) = $id REMOVE n.v",
    "MATCH (n) WHERE id(n) = $id SET n.v = 'text'",
    "MATCH (n) WHERE n.v IS NULL OR NOT n.v IN [0, 1, 2, 3] SET n.v = 1",
    "CREATE (:P)",
]


def gen(rng):
    h = rng.choice(["-[r:R]->", "<-[r:R]-", "-[r]-", "-[r:R|S]->", "-[r:S]-"])
    x = rng.choice(["(:P)", "(x:P)", "(x:P:Q)", "(x:Q)", "(:P:P)", "(x:P {v: 1})"])
    return rng.choice(FORMS).format(h=h, x=x, x2=x[2:-1] if x.startswith("(x") else x[1:-1])


def check(g, query, where, failures):
    normal, reference, slow = both_roads(g, g, query, {}, where)
    if slow:
        failures.append(slow)
    if not same(normal, reference):
        failures.append(f"{where}: {query}\n  planned   {shown(normal)}\n  reference {shown(reference)}")


@pytest.mark.parametrize("seed", [5, 23])
def test_dropped_label_tests_follow_the_store(graph_class, seed):
    rng = random.Random(f"passed/{seed}")
    failures = []
    for case in range(scaled(12)):
        g, ids = build(graph_class, seed + case)
        queries = [gen(rng) for _ in range(4)]
        for step in range(5):
            for query in queries:
                check(g, query, f"{graph_class.__name__} seed={seed} case={case} step={step}", failures)
            g.execute(rng.choice(CHANGES), {"id": rng.choice(ids)})
    assert not failures, f"{len(failures)} differ:\n" + "\n".join(failures[:6])


@pytest.mark.parametrize("query, totals", [
    # A counted OPTIONAL hop.
    ("MATCH (p:P) OPTIONAL MATCH (p)-[r:R]->(:P) WITH p, count(r) AS d RETURN sum(d) AS total", [2, 2, 1, 3]),
    # A hop counted per start from the lists.
    ("MATCH (p:P)-[:R]->(f:P) WITH p, count(f) AS d RETURN sum(d) AS total", [2, 2, 1, 3]),
    # A pattern comprehension only sized.
    ("MATCH (p:P) RETURN sum(size([(p)-[:R]->(:P) | 1])) AS total", [2, 2, 1, 3]),
    # A pattern predicate.
    ("MATCH (p:P) WHERE (p)-[:R]->(:P) RETURN count(p) AS total", [2, 2, 1, 2]),
    # The far end of a variable-length hop.
    ("MATCH (p:P)-[:R*1..2]->(f:P) RETURN count(*) AS total", [3, 3, 1, 4]),
    # A null check of a key every node holds until the new node comes.
    ("MATCH (p:P)-[:R]->(f) WHERE f.v IS NOT NULL RETURN count(*) AS total", [2, 2, 2, 2]),
])
def test_kept_plan_sees_a_node_without_the_label(graph_class, query, totals):
    """a -> b -> c, all :P with v; then a -> a new node without :P or v, c loses :P, every
    node :P."""
    g = graph_class()
    a, b, c = (g.create_node(["P"], {"v": 1}) for _ in range(3))
    g.create_relationship(a, b, "R")
    g.create_relationship(b, c, "R")
    changes = [
        ("MATCH (n) WHERE id(n) = $a CREATE (n)-[:R]->(:Q)", {"a": a}),
        ("MATCH (n) WHERE id(n) = $c REMOVE n:P", {"c": c}),
        ("MATCH (n) SET n:P", {}),
    ]
    seen = [g.execute(query)[0]["total"]]
    for change, params in changes:
        g.execute(change, params)
        seen.append(g.execute(query)[0]["total"])
    assert seen == totals
