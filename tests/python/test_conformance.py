"""Corrections seen from a query: OPTIONAL MATCH over several parts, null fields of temporal maps,
machine-independent standard deviations."""

import datetime
import math
import random
import statistics

import pytest

import kyv
from conftest import GRAPH_CLASSES


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize(
    "query, expected",
    [
        ("OPTIONAL MATCH (a:A), (b:Nope) RETURN a.x AS a, b", [{"a": 1, "b": None}, {"a": 2, "b": None}]),
        (
            "OPTIONAL MATCH (a:A {x: 1}), (b:Nope), (c:Nada) RETURN a.x AS a, b, c",
            [{"a": 1, "b": None, "c": None}],
        ),
        ("OPTIONAL MATCH (a:A), (b:Nope) WHERE a.x > 1 RETURN a.x AS a, b", [{"a": 2, "b": None}]),
        ("OPTIONAL MATCH (a:A), (b:Nope) WHERE b.x > 1 RETURN a, b", [{"a": None, "b": None}]),
        (
            "OPTIONAL MATCH (a:A), (b:Nope) WITH a, b RETURN count(a) AS ca, count(b) AS cb, collect(b) AS bs",
            [{"ca": 2, "cb": 0, "bs": []}],
        ),
        (
            "MATCH (n:A {x: 2}) OPTIONAL MATCH (n)-[r:R]->(m), (k:Nope) RETURN n.x AS n, r.w AS r, m.x AS m, k",
            [{"n": 2, "r": 5, "m": 1, "k": None}],
        ),
        # A part that found nothing does not hide the matched parts' rows.
        ("OPTIONAL MATCH (a:A)-[:R]->(b), (c:Nope) RETURN a.x AS a, b.x AS b, c", [{"a": 2, "b": 1, "c": None}]),
    ],
)
def test_optional_match_binds_unmatched_parts_to_null(cls, query, expected):
    g = cls()
    g.execute("CREATE (:A {x: 1})<-[:R {w: 5}]-(:A {x: 2})")
    assert g.execute(query) == expected


@pytest.mark.parametrize(
    "query, params, expected",
    [
        ("RETURN date({year: 2024, day: null}) AS v", {}, datetime.date(2024, 1, 1)),
        ("RETURN date({year: $y, month: $m}) AS v", {"y": 2024, "m": None}, datetime.date(2024, 1, 1)),
        ("RETURN localtime({hour: 5, minute: null}) AS v", {}, datetime.time(5, 0)),
        ("RETURN duration({seconds: null}) AS v", {}, datetime.timedelta(0)),
        ("RETURN duration({days: 1, hours: $h}) AS v", {"h": None}, datetime.timedelta(days=1)),
    ],
)
def test_null_temporal_fields_count_as_absent(query, params, expected):
    assert kyv.execute(query, params) == [{"v": expected}]


@pytest.mark.parametrize(
    "query, message",
    [
        ("RETURN date({year: 2024, month: '6'}) AS v", "month must be an integer"),
        ("RETURN localtime({hour: 1.5}) AS v", "hour must be an integer"),
        ("RETURN duration({seconds: '10'}) AS v", "seconds must be a number, got STRING"),
        ("RETURN duration({days: true}) AS v", "days must be a number, got BOOLEAN"),
    ],
)
def test_wrong_kind_temporal_fields_are_refused(query, message):
    with pytest.raises(RuntimeError, match=message):
        kyv.execute(query)


def two_pass_stdev(xs, population):
    """The documented formula in 64-bit floats, summed in arrival order."""
    n = len(xs)
    total = 0.0
    for x in xs:  # left to right in plain floats (newer sum() compensates)
        total += x
    mean = total / n
    squares = 0.0
    for x in xs:
        squares += (x - mean) * (x - mean)
    return math.sqrt(squares / (n if population else n - 1))


def query_stdevs(xs):
    rows = kyv.execute("UNWIND $xs AS x RETURN stdev(x) AS s, stdevp(x) AS p", {"xs": xs})
    return rows[0]["s"], rows[0]["p"]


def test_stdev_is_the_plain_two_pass_formula_bit_for_bit():
    rng = random.Random(7)
    for _ in range(300):
        n = rng.randint(2, 40)
        scale = 10.0 ** rng.randint(-6, 9)
        xs = [rng.uniform(-1, 1) * scale + rng.choice([0.0, 1e3 * scale]) for _ in range(n)]
        s, p = query_stdevs(xs)
        assert s == two_pass_stdev(xs, False) and p == two_pass_stdev(xs, True), xs
        assert math.isclose(s, statistics.stdev(xs), rel_tol=1e-12, abs_tol=1e-300)
        assert math.isclose(p, statistics.pstdev(xs), rel_tol=1e-12, abs_tol=1e-300)


@pytest.mark.parametrize(
    "xs, sample, population",
    [
        ([1e308, 1e308], 0.0, 0.0),
        ([1e308, -1e308], math.sqrt(2) * 1e308, 1e308),
        ([1e308, 1e308, 0.0], statistics.stdev([1.0, 1.0, 0.0]) * 1e308, statistics.pstdev([1.0, 1.0, 0.0]) * 1e308),
    ],
)
def test_stdev_of_huge_finite_values_is_finite(xs, sample, population):
    s, p = query_stdevs(xs)
    assert math.isclose(s, sample, rel_tol=1e-14) and math.isclose(p, population, rel_tol=1e-14)


def test_stdev_edge_cases():
    assert query_stdevs([5]) == (None, 0.0)
    assert kyv.execute("UNWIND [] AS x RETURN stdev(x) AS s")[0]["s"] is None
    s, p = query_stdevs([1.0, math.inf])
    assert math.isnan(s) and math.isnan(p)
