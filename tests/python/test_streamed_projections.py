"""Grouping and ordering projections take their rows one at a time. They must give the
rows, the order and the error of the projection over the whole set of rows, which a
projection still takes when an aggregate is wrapped in an expression (head([count(*)]))
or when a non-aggregating WITH has a WHERE: each case runs both ways and compares."""

import re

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
    # many groups; keys that only look alike are different groups
    ("UNWIND range(1, 5000) AS i", "i % 1000 AS k, count(*) AS c, avg(i) AS a, collect(i)[0] AS f ORDER BY a DESC LIMIT 5"),
    ("UNWIND range(1, 3000) AS i", "[i % 300, toFloat(i % 2)] AS k, count(DISTINCT i % 7) AS d ORDER BY k[0] LIMIT 4"),
    ("UNWIND [1, 1.0, 0.0, -0.0, [1], [1.0], {a: 1, b: 2}, {b: 2, a: 1}, null, 1, -0.0, {a: 1, b: 2}] AS x",
     "x AS k, count(*) AS c"),
    # enough rows for the kept best rows to be pruned several times; many ties
    ("UNWIND range(1, 5000) AS i", "i % 97 AS k, i ORDER BY k DESC LIMIT 10"),
    ("UNWIND range(1, 5000) AS i", "i % 7 AS k, i ORDER BY k SKIP 700 LIMIT 20"),
]


WHERE_CASES = [
    ("MATCH (p:P)", "p.city AS city, count(*) AS c", "c > 8"),
    ("MATCH (p:P)", "p.age AS age, collect(p.i) AS xs ORDER BY age DESC LIMIT 6", "size(xs) > 4"),
    ("MATCH (p:P)", "count(*) AS c", "c > 100"),
    ("MATCH (p:P)", "p.city AS city, sum(p.i) AS s", "s / 0 > 1"),
    ("MATCH (p:P)", "p.city AS city, sum(p.i) AS s", "s > 'x'"),
]

AGGREGATE = re.compile(r"\b(count|sum|avg|collect|min|max|percentileCont)\((DISTINCT )?([^()]*)\)")


def whole_set(items):
    """The same items, each aggregate wrapped so that the projection takes all rows first."""
    return AGGREGATE.sub(lambda m: f"head([{m.group(0)}])", items)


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
    whole = outcome(g, f"{pattern} WITH {whole_set(items)} WHERE true RETURN *")
    assert streamed == whole


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("pattern, items, where", WHERE_CASES)
def test_an_aggregating_with_judges_its_rows_as_the_whole_set_projection(cls, pattern, items, where):
    g = cls()
    g.execute(SETUP)
    streamed = outcome(g, f"{pattern} WITH {items} WHERE {where} RETURN *")
    whole = outcome(g, f"{pattern} WITH {whole_set(items)} WHERE {where} RETURN *")
    assert streamed == whole


def test_grouping_keeps_look_alike_keys_apart():
    rows = kyv.execute(
        "UNWIND [1, 1.0, 0.0, -0.0, [1], [1.0], {a: 1, b: 2}, {b: 2, a: 1}, null, 1, -0.0, {a: 1, b: 2}, 'x'] AS x "
        "RETURN x AS k, count(*) AS c, count(DISTINCT x) AS d"
    )
    got = [(repr(r["k"]), r["c"], r["d"]) for r in rows]
    assert got == [
        ("1", 2, 1), ("1.0", 1, 1), ("0.0", 1, 1), ("-0.0", 2, 1), ("[1]", 1, 1), ("[1.0]", 1, 1),
        ("{'a': 1, 'b': 2}", 2, 1), ("{'b': 2, 'a': 1}", 1, 1), ("None", 1, 0), ("'x'", 1, 1),
    ]
