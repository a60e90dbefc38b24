"""A text that looks nodes up by a property value, called again and again: every call
answers as the row pipeline answers it, whatever kind of number, text or list the
value is, and whatever labels and keys the graph gained or lost since the last call."""

import math
import random

import pytest

from conftest import GRAPH_CLASSES, reference_pipeline

BIG = 2**53

# Stored values that compare equal, unequal or undecided across kinds.
STORED = [1, 1.0, 2, 2.5, float("nan"), True, "1", [1, 2], [1.0, 2.0], BIG, BIG + 1, float(BIG), None, -0.0, 0]

VALUES = [1, 1.0, 2, 2.5, float("nan"), True, False, "1", [1, 2], [1.0, 2.0], [1], BIG, BIG + 1, float(BIG),
          0, 0.0, None, "", [None], math.inf]

TEXTS = [
    "MATCH (n:N {v: $v}) RETURN n.k AS k",
    "MATCH (n:N:M {v: $v}) RETURN n.k AS k, n.v AS v",
    # Entries past the first ones the constraint holds in place.
    "MATCH (n:N {w: $w, v: $v, k: $k}) RETURN n.k AS k",
    "MATCH (n:N {v: 1}) RETURN n.k AS k",
    "MATCH (n:N {v: 1.0, w: $w}) RETURN n.k AS k",
]


def filled(graph_class):
    g = graph_class()
    for i, v in enumerate(STORED * 80):
        props = {"k": i, "w": i % 3}
        if v is not None:
            props["v"] = v
        g.execute("CREATE (n:N) SET n = $p" + (" SET n:M" if i % 2 else ""), {"p": props})
    return g


def equal(a, b):
    """Whether a node whose property is `a` (None: lacks it) matches a pattern value `b`:
    a pattern's null matches a node lacking the property, and nothing else."""
    if a is None or b is None:
        return a is None and b is None
    if isinstance(a, bool) or isinstance(b, bool):
        return isinstance(a, bool) and isinstance(b, bool) and a == b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return a == b
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(equal(x, y) for x, y in zip(a, b))
    return type(a) is type(b) and a == b


def answer(g, query, params):
    """The rows as lists of (key, value) pairs with NaN made comparable, or the error."""
    try:
        return [[(k, "NaN" if isinstance(v, float) and math.isnan(v) else v) for k, v in row.items()]
                for row in g.execute(query, params)]
    except Exception as e:  # noqa: BLE001 - the error is part of the answer
        return (type(e).__name__, str(e))


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_lookups_by_values_of_every_kind_answer_as_the_row_pipeline(graph_class):
    g = filled(graph_class)
    calls = [(q, {"v": v, "w": w, "k": k}) for q in TEXTS for v in VALUES for w, k in [(1, 4), (2, 17), (0, 15)]]
    calls += [(TEXTS[0], {}), (TEXTS[2], {"v": 1})]  # a parameter missing
    with reference_pipeline():
        expected = [answer(g, q, p) for q, p in calls]
    for _ in range(2):  # the second round runs plans kept from the first
        got = [answer(g, q, p) for q, p in calls]
        for call, ours, theirs in zip(calls, got, expected):
            assert ours == theirs, call
    assert any(len(rows) > 1 for rows in expected if isinstance(rows, list))


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_lookups_find_exactly_the_equal_values(graph_class):
    """Worked out here rather than by the row pipeline, which tests candidates the
    same way: integers against floats, NaN, booleans, texts, lists and nulls."""
    g = filled(graph_class)
    stored = STORED * 80
    for _ in range(2):
        for v in VALUES:
            if isinstance(v, (int, float)) and abs(v) >= BIG:
                continue  # integers past a float's exactness are left to the comparison above
            assert g.execute(TEXTS[0], {"v": v}) == [{"k": i} for i, s in enumerate(stored) if equal(s, v)], v
            for w, k in [(1, 4), (2, 17), (0, 15), (1, 31)]:
                wanted = [{"k": k}] if k % 3 == w and equal(stored[k], v) else []
                assert g.execute(TEXTS[2], {"v": v, "w": w, "k": k}) == wanted, (v, w, k)


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_kept_lookups_see_labels_and_keys_that_come_and_go(graph_class):
    g = graph_class()
    by_label = "MATCH (n:Late {v: $v}) RETURN n.k AS k"
    by_two = "MATCH (n:Late:Later {v: $v}) RETURN n.k AS k"
    by_key = "MATCH (n:Late {fresh: $v}) RETURN n.k AS k"
    for query in (by_label, by_two, by_key):
        assert g.execute(query, {"v": 1}) == []
    g.execute("CREATE (:Late {v: 1, k: 'a'}), (:Late:Later {v: 1.0, k: 'b'}), (:Other {v: 1, k: 'c'})")
    assert g.execute(by_label, {"v": 1}) == [{"k": "a"}, {"k": "b"}]
    assert g.execute(by_two, {"v": 1}) == [{"k": "b"}]
    assert g.execute(by_key, {"v": 1}) == []
    g.execute("MATCH (n:Late {k: 'b'}) SET n.fresh = 1 REMOVE n:Later")
    assert g.execute(by_two, {"v": 1}) == []
    assert g.execute(by_key, {"v": 1.0}) == [{"k": "b"}]
    g.execute("MATCH (n:Late {k: 'a'}) REMOVE n:Late SET n:Later")
    assert g.execute(by_label, {"v": 1}) == [{"k": "b"}]
    assert g.execute(by_two, {"v": 1}) == []


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_kept_plans_read_each_calls_parameters_in_every_value(graph_class):
    """Values that take something from the call (functions, lists, patterns of text)
    beside plain property reads, called again with other parameters."""
    g = filled(graph_class)
    query = ("MATCH (n:N {w: $w}) WHERE n.k < $top "
             "RETURN n.k AS k, n.v AS v, toString(n.k) =~ $re AS r, n.k IN $ks AS i, "
             "coalesce(n.missing, $d) AS c, size($ks) AS s, toString(n.k) STARTS WITH $p AS sw ORDER BY k")
    calls = [{"w": 1, "top": 1200, "re": "1.*", "ks": [1, 4, 7], "d": "x", "p": "1"},
             {"w": 2, "top": 20, "re": ".*2", "ks": [], "d": None, "p": ""},
             {"w": 0, "top": 1200, "re": "[", "ks": [3], "d": 1.5, "p": "9"},
             {"w": 1, "top": 30, "re": "4", "ks": None, "d": [1], "p": None},
             {"w": 1, "top": 40, "re": "1.*", "ks": [1, 4, 7], "d": "x", "p": "1"}]
    with reference_pipeline():
        expected = [answer(g, query, p) for p in calls]
    for _ in range(2):
        assert [answer(g, query, p) for p in calls] == expected
    assert sum(len(rows) for rows in expected if isinstance(rows, list)) > 400


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_kept_hops_take_each_calls_values(graph_class):
    """The hops of a kept plan's scans are kept with it from call to call: each call's
    far-node values, looked-up far nodes and lists are its own, after a hub's long list as
    after short ones, and for each element of an UNWIND."""
    rng = random.Random(5)
    g = graph_class()
    hub = g.create_node(["A"], {"k": 0})
    others = [g.create_node(["A"], {"k": i}) for i in range(1, 30)]
    far = [g.create_node(["B"], {"k": i, "v": i % 3}) for i in range(60)]
    for b in far * 80:  # a list longer than a kept hop holds
        g.create_relationship(hub, b, "R")
    for a in others:
        for b in rng.sample(far, 5):
            g.create_relationship(a, b, rng.choice(["R", "R", "S"]))
    queries = [
        "MATCH (p:A {k: $k})-[:R]->(f:B {v: $v}) RETURN f.k AS k",
        "MATCH (p:A {k: $k})-[:R]->(f:B {k: $f}) RETURN count(*) AS n",
        "MATCH (p:A {k: $k})-[r:R|S]->(f) WHERE f.v = $v RETURN type(r) AS t, count(*) AS n ORDER BY t",
        "UNWIND $ks AS k MATCH (p:A {k: k})-[:R]->(f:B {v: $v}) RETURN k, count(f) AS n",
        "MATCH (p:A {k: $k}) WITH p OPTIONAL MATCH (p)-[:R]->(f:B {v: $v}) RETURN p.k AS k, count(f) AS n",
        "MATCH (p:A {k: $k})-[:R]->(f:B)<-[:R|S]-(q:A {k: $q}) RETURN count(*) AS n",
    ]
    failures = []
    for call in range(30):
        params = {"k": 0 if rng.random() < 0.3 else rng.randrange(30), "v": rng.randrange(4), "f": rng.randrange(60),
                  "q": rng.randrange(30), "ks": rng.sample(range(30), 4) + [0]}
        for query in queries:
            ours = answer(g, query, params)
            with reference_pipeline():
                theirs = answer(g, query, params)
            if ours != theirs:
                failures.append(f"call={call} {query} {params}\n  planned   {ours}\n  reference {theirs}")
    assert not failures, f"{len(failures)} differ:\n" + "\n".join(failures[:4])
