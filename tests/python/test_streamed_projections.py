"""A grouping or ordering RETURN takes its rows one at a time; WITH still takes them all
at once. Both must give the same rows in the same order, and the same error, so each
case runs as `... RETURN items` and as `... WITH items RETURN *` and compares."""

import pytest

import kyv

CLASSES = [kyv.Graph, kyv.NetworKitGraph]

SETUP = (
    "UNWIND range(1, 60) AS i "
    "CREATE (:P {i: i, city: 'c' + toString(i % 7), age: i % 13, zero: 0, name: 'n' + toString(i), "
    "maybe: CASE WHEN i % 5 = 0 THEN null ELSE i END})"
)

# (pattern, items with ORDER BY / SKIP / LIMIT)
CASES = [
    ("MATCH (p:P)", "p.city AS city, count(*) AS c"),
    ("MATCH (p:P)", "p.city AS city, count(*) AS c ORDER BY c DESC, city LIMIT 3"),
    ("MATCH (p:P)", "p.age AS age, p.city AS city, sum(p.i) AS s, avg(p.i) AS a ORDER BY s SKIP 2 LIMIT 5"),
    ("MATCH (p:P)", "DISTINCT p.age % 3 AS m, count(*) AS c ORDER BY m"),
    ("MATCH (p:P)", "p.city AS city, collect(p.maybe) AS xs, count(p.maybe) AS n, count(DISTINCT p.age) AS d"),
    ("MATCH (p:P)", "p.city AS city, percentileCont(p.i, 0.5) AS m, min(p.name) AS lo, max(p.age) AS hi"),
    ("MATCH (p:P)", "p.city AS city, count(*) AS c ORDER BY count(*) DESC, city"),
    ("MATCH (p:P)", "count(*) AS c ORDER BY c"),
    ("MATCH (p:Nope)", "p.city AS city, count(*) AS c"),
    ("MATCH (p:Nope)", "count(*) AS c, collect(p) AS ps ORDER BY c"),
    # errors: a failing key wins over a failing aggregate; then the first group's.
    ("MATCH (p:P)", "p.city AS city, sum(p.name) AS s"),
    ("MATCH (p:P)", "p.i - CASE WHEN p.i = 40 THEN 'x' ELSE 0 END AS k, sum(p.name) AS s"),
    ("MATCH (p:P)", "p.city AS city, percentileCont(p.i, 2.0) AS m"),
    ("MATCH (p:P)", "p.city AS city, count(*) AS c LIMIT -1"),
    # ordering without aggregates
    ("MATCH (p:P)", "p.name AS name, p.age AS age ORDER BY age DESC, name LIMIT 5"),
    ("MATCH (p:P)", "p.name AS name ORDER BY p.age SKIP 3 LIMIT 4"),
    ("MATCH (p:P)", "p ORDER BY p.age, p.i LIMIT 3"),
    ("MATCH (p:P)", "p.maybe AS m, p.i AS i ORDER BY m DESC"),
    ("MATCH (p:P)", "p.name AS name ORDER BY p.age LIMIT 0"),
    ("MATCH (p:P)", "p.i - CASE WHEN p.i = 40 THEN 'x' ELSE 0 END AS k ORDER BY k LIMIT 2"),
    # enough rows for the kept best rows to be pruned several times; many ties
    ("UNWIND range(1, 5000) AS i", "i % 97 AS k, i ORDER BY k DESC LIMIT 10"),
    ("UNWIND range(1, 5000) AS i", "i % 7 AS k, i ORDER BY k SKIP 700 LIMIT 20"),
]


def outcome(g, query):
    try:
        return ("rows", g.execute(query))
    except Exception as e:  # the error's kind and text must agree too
        return ("error", type(e).__name__, str(e))


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("pattern, items", CASES)
def test_streamed_grouping_matches_the_whole_set_projection(cls, pattern, items):
    g = cls()
    g.execute(SETUP)
    streamed = outcome(g, f"{pattern} RETURN {items}")
    whole = outcome(g, f"{pattern} WITH {items} RETURN *")
    assert streamed == whole
