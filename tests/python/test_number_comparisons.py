"""How an integer and a float compare, pinned on 2^53 + 1 and 2^53.0 (which the nearest
float of the integer cannot tell apart): the operators, IN, CASE and the equality of lists
and maps turn the integer into the nearest float; ORDER BY, min and max compare exactly
(values equal exactly are ties, kept in the order met); DISTINCT, grouping and UNION keep an
integer and a float apart. Values come from literals and from stored properties, on every
class and both roads."""

import pytest

from conftest import reference_pipeline

BIG = 2 ** 53 + 1  # 9007199254740993
NEAR = float(2 ** 53)  # 9007199254740992.0, the nearest float of BIG

# (expression over the stored a.v = BIG and b.v = NEAR, its value)
OPERATORS = [
    ("a.v = b.v", True),
    ("a.v <> b.v", False),
    ("a.v < b.v", False),
    ("a.v <= b.v", True),
    ("a.v > b.v", False),
    ("a.v >= b.v", True),
    ("b.v < a.v", False),
    ("9007199254740993 > 9007199254740992.0", False),
    ("9007199254740993 = 9007199254740992.0", True),
    ("a.v IN [b.v]", True),
    ("[a.v] = [b.v]", True),
    ("[a.v, 'x'] <> [b.v, 'x']", False),
    ("[a.v] < [b.v]", False),
    ("[a.v] >= [b.v]", True),
    ("{k: a.v} = {k: b.v}", True),
    ("CASE a.v WHEN b.v THEN 'same' ELSE 'other' END", "same"),
    ("CASE WHEN a.v = b.v THEN 'same' ELSE 'other' END", "same"),
]

# (query over (:V {v: BIG}) created before (:V {v: NEAR}), its rows)
ROWS = [
    ("MATCH (n:V) RETURN n.v AS v ORDER BY v", [{"v": NEAR}, {"v": BIG}]),
    ("MATCH (n:V) RETURN n.v AS v ORDER BY v DESC", [{"v": BIG}, {"v": NEAR}]),
    ("MATCH (n:V) WITH n ORDER BY n.v RETURN collect(n.v) AS c", [{"c": [NEAR, BIG]}]),
    ("MATCH (n:V) RETURN [n.v] AS l ORDER BY l", [{"l": [NEAR]}, {"l": [BIG]}]),
    ("MATCH (n:V) RETURN {k: n.v} AS m ORDER BY m", [{"m": {"k": NEAR}}, {"m": {"k": BIG}}]),
    ("MATCH (n:V) RETURN min(n.v) AS lo, max(n.v) AS hi", [{"lo": NEAR, "hi": BIG}]),
    ("MATCH (n:V) RETURN min([n.v]) AS lo, max([n.v]) AS hi", [{"lo": [NEAR], "hi": [BIG]}]),
    ("MATCH (n:V) RETURN min({k: n.v}) AS lo, max({k: n.v}) AS hi", [{"lo": {"k": NEAR}, "hi": {"k": BIG}}]),
    ("MATCH (n:V) RETURN DISTINCT n.v AS v ORDER BY v", [{"v": NEAR}, {"v": BIG}]),
    ("MATCH (n:V) RETURN n.v AS v, count(*) AS c ORDER BY v", [{"v": NEAR, "c": 1}, {"v": BIG, "c": 1}]),
    ("MATCH (n:V) RETURN count(DISTINCT n.v) AS c", [{"c": 2}]),
    ("MATCH (n:V {v: 9007199254740992.0}) RETURN n.v AS v", [{"v": BIG}, {"v": NEAR}]),
    ("MATCH (n:V) WHERE n.v = 9007199254740993 RETURN n.v AS v", [{"v": BIG}, {"v": NEAR}]),
    ("MATCH (n:V) WHERE n.v IN [9007199254740992.0] RETURN count(*) AS c", [{"c": 2}]),
    # Equal exactly: ties in the order met, the first met kept, two values apart.
    ("UNWIND [1.0, 1, 1.0, 1] AS x RETURN x ORDER BY x", [{"x": 1.0}, {"x": 1}, {"x": 1.0}, {"x": 1}]),
    ("UNWIND [1, 1.0] AS x RETURN x ORDER BY x DESC", [{"x": 1}, {"x": 1.0}]),
    ("UNWIND [1.0, 1] AS x RETURN min(x) AS lo, max(x) AS hi", [{"lo": 1.0, "hi": 1.0}]),
    ("UNWIND [1, 1.0] AS x RETURN min(x) AS lo, max(x) AS hi", [{"lo": 1, "hi": 1}]),
    ("UNWIND [1, 1.0, 1] AS x RETURN DISTINCT x", [{"x": 1}, {"x": 1.0}]),
    ("UNWIND [1, 1.0, 1] AS x RETURN x, count(*) AS c", [{"x": 1, "c": 2}, {"x": 1.0, "c": 1}]),
    ("UNWIND [1, 1.0] AS x RETURN collect(DISTINCT x) AS c", [{"c": [1, 1.0]}]),
    ("RETURN 1 AS x UNION RETURN 1.0 AS x", [{"x": 1}, {"x": 1.0}]),
]


def typed(value):
    """The value with each number's kind kept (Python takes 1 == 1.0 and compares an int
    with a float exactly)."""
    if isinstance(value, bool) or value is None or isinstance(value, str):
        return value
    if isinstance(value, (int, float)):
        return (type(value).__name__, value)
    if isinstance(value, list):
        return [typed(v) for v in value]
    if isinstance(value, dict):
        return {k: typed(v) for k, v in value.items()}
    return value


@pytest.fixture
def numbers(graph_class):
    g = graph_class()
    g.execute("CREATE (:A:V {v: $big}), (:B:V {v: $near})", {"big": BIG, "near": NEAR})
    return g


@pytest.mark.parametrize("reference", [False, True], ids=["engine", "row_pipeline"])
def test_operators_turn_the_integer_into_the_nearest_float(numbers, reference):
    query = "MATCH (a:A), (b:B) RETURN " + ", ".join(f"{e} AS c{i}" for i, (e, _) in enumerate(OPERATORS))
    if reference:
        with reference_pipeline():
            rows = numbers.execute(query)
    else:
        rows = numbers.execute(query)
    got = [rows[0][f"c{i}"] for i in range(len(OPERATORS))]
    assert [(e, g) for (e, _), g in zip(OPERATORS, got)] == OPERATORS


@pytest.mark.parametrize("reference", [False, True], ids=["engine", "row_pipeline"])
@pytest.mark.parametrize("query, rows", ROWS, ids=[q for q, _ in ROWS])
def test_orders_compare_exactly_and_identity_keeps_kinds_apart(numbers, reference, query, rows):
    if reference:
        with reference_pipeline():
            got = numbers.execute(query)
    else:
        got = numbers.execute(query)
    assert typed(got) == typed(rows)
